// Files: the system and temp directories, driver image files and the file
// version information they carry.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "osl/errors.h"
#include "osl/settings.h"
#include "osl/system.h"

#ifndef DIAG_DEFAULT_SYSTEM_DIR
#error "DIAG_DEFAULT_SYSTEM_DIR must name the default system directory"
#endif

namespace osl {

namespace {

constexpr const char* kImageMagic = "NLKDRV-IMAGE 1";
// ReadDriverImage reads one byte more than this, which is how it tells a file of exactly 65536
// bytes, accepted, from a longer one, refused.
constexpr std::streamsize kMaxImageSize = 64 * 1024;

// "a.b.c.d": four decimal parts of 16 bits.
bool ParseVersion(const std::string& s, FileVersion* out) {
  uint32_t part[4] = {};
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && (pos >= s.size() || s[pos++] != '.')) return false;
    size_t digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      part[i] = part[i] * 10 + static_cast<uint32_t>(s[pos++] - '0');
      // Checked after each digit, so the sum never passes 655359 and cannot overflow, however many
      // digits follow.
      if (part[i] > 0xFFFF) return false;
      ++digits;
    }
    if (digits == 0) return false;
  }
  if (pos != s.size()) return false;
  out->ms = part[0] << 16 | part[1];
  out->ls = part[2] << 16 | part[3];
  return true;
}

}  // namespace

std::string NativePath(const std::string& path) {
  std::string out = path;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string GetSystemDirectory() {
  std::string dir = Setting("SYSTEM_DIR");
  return dir.empty() ? DIAG_DEFAULT_SYSTEM_DIR : dir;
}

std::string GetTempDirectory() {
  std::string dir = Setting("TEMP_DIR");
  // The setting comes first, then TMPDIR, then "/tmp"; a TMPDIR that is set but empty counts as
  // unset.
  if (!dir.empty()) return dir;
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

bool WriteDriverImage(const std::string& path, const std::string& driver_name,
                      FileVersion version) {
  // The image holds one field per line, so a newline in the name would cut it short and start a
  // line of its own.
  if (driver_name.empty() || driver_name.find('\n') != std::string::npos) {
    SetLastError(kErrInvalidParameter);
    return false;
  }
  std::filesystem::path file = NativePath(path);
  std::error_code ec;
  // The error code is not looked at: if the folder is missing, the stream fails to open and the
  // check after close reports it.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << kImageMagic << "\n"
      << "driver: " << driver_name << "\n"
      << "file-version: " << (version.ms >> 16) << "." << (version.ms & 0xFFFF) << "."
      << (version.ls >> 16) << "." << (version.ls & 0xFFFF) << "\n";
  // Closed before the test so that a failed flush of buffered data is caught as well.
  out.close();
  if (!out) {
    SetLastError(kErrAccessDenied);
    return false;
  }
  return true;
}

bool ReadDriverImage(const std::string& path, std::string* driver_name, FileVersion* version) {
  std::ifstream in(NativePath(path), std::ios::binary);
  if (!in) {
    SetLastError(kErrFileNotFound);
    return false;
  }
  std::string text(kMaxImageSize + 1, '\0');
  in.read(text.data(), kMaxImageSize + 1);
  text.resize(static_cast<size_t>(in.gcount()));
  // Set ahead for every early return below; only the success path puts it back to kErrSuccess.
  SetLastError(kErrResourceTypeNotFound);
  if (text.size() > static_cast<size_t>(kMaxImageSize)) return false;

  std::istringstream lines(text);
  std::string line, name, version_text;
  bool first = true;
  while (std::getline(lines, line)) {
    // Accepts images saved with CRLF line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      if (line != kImageMagic) return false;
      first = false;
    } else if (line.rfind("driver: ", 0) == 0 && name.empty()) {
      name = line.substr(8);
    } else if (line.rfind("file-version: ", 0) == 0 && version_text.empty()) {
      version_text = line.substr(14);
    }
  }
  FileVersion v;
  // first is still true when the file is empty. Unknown lines are skipped, and of repeated fields
  // the first one with text counts.
  if (first || name.empty() || !ParseVersion(version_text, &v)) return false;
  if (driver_name) *driver_name = name;
  if (version) *version = v;
  SetLastError(kErrSuccess);
  return true;
}

// Runs the full parse with no outputs, so a size other than 0 means the version can be read. On 0,
// LastError tells why.
uint32_t GetFileVersionInfoSize(const std::string& path) {
  return ReadDriverImage(path, nullptr, nullptr) ? sizeof(FileVersion) : 0;
}

bool GetFileVersion(const std::string& path, FileVersion* out) {
  if (!out) {
    SetLastError(kErrInvalidParameter);
    return false;
  }
  return ReadDriverImage(path, nullptr, out);
}

}  // namespace osl
