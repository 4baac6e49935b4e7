// The registry: one tree under one lock, loaded on first use from the file
// named by the setting REGISTRY and saved back to it after every change.
// A change that cannot be saved is undone and reported.
#include "osl/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

#include "osl/errors.h"
#include "osl/settings.h"
#include "pnp.h"
#include "reg_tree.h"

namespace osl {

namespace {

using internal::RegKeyNode;

struct OpenKey {
  RegRoot root;
  std::vector<std::string> parts;
  uint32_t access;
};

struct Registry {
  std::mutex mu;
  bool loaded = false;
  internal::RegTree tree;
  std::string path;  // the file saved to; empty = memory only
  std::map<RegKeyHandle, OpenKey> keys;
  RegKeyHandle next_key = 1;
};

Registry& Reg() {
  static auto* reg = new Registry();
  return *reg;
}

uint32_t ErrnoToError(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
      return kErrAccessDenied;
    case ENOENT:
    case ENOTDIR:
      return kErrPathNotFound;
    default:
      return kErrWriteFault;
  }
}

// Reads the whole file; false with errno set.
bool ReadFile(const std::string& path, std::string* out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    close(fd);
    errno = err;
    return false;
  }
  out->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      errno = err;
      return false;
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// Writes the file atomically: a temporary file beside it, then a rename.
// Returns 0 or an errno value.
int WriteFileAtomically(const std::string& path, const std::string& text) {
  std::error_code ec;
  std::string target = path;
  if (std::filesystem::is_symlink(path, ec)) {
    auto resolved = std::filesystem::canonical(path, ec);
    if (!ec) target = resolved.string();  // keep the link, replace what it names
  }
  std::string tmp = target + ".XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return errno;
  struct stat st;
  mode_t mode = stat(target.c_str(), &st) == 0 ? st.st_mode & 07777 : 0644;
  int err = fchmod(fd, mode) == 0 ? 0 : errno;
  for (size_t done = 0; !err && done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      err = errno;
    else
      done += static_cast<size_t>(n);
  }
  if (!err && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(tmp.c_str(), target.c_str()) != 0) err = errno;
  if (err) unlink(tmp.c_str());
  return err;
}

// (Re)loads from the setting. A file that does not exist yet is an empty
// registry that the first change creates; one that cannot be read is
// reported and not written over.
std::vector<RegFileProblem> LoadLocked(Registry& r) {
  r.tree.Clear();
  r.loaded = true;
  r.path = Setting("REGISTRY");
  if (r.path.empty()) return {};
  std::string text;
  if (!ReadFile(r.path, &text)) {
    int err = errno;
    if (err == ENOENT) return {};
    std::string why =
        "cannot read " + r.path + ": " + std::strerror(err) + " (changes are kept in memory only)";
    r.path.clear();
    return {{0, why}};
  }
  return internal::ParseRegText(text, &r.tree);
}

void EnsureLoadedLocked(Registry& r) {
  if (r.loaded) return;
  for (const auto& p : LoadLocked(r))
    std::fprintf(stderr, "registry %s: line %d: %s\n", Setting("REGISTRY").c_str(), p.line,
                 p.reason.c_str());
}

uint32_t SaveLocked(Registry& r) {
  if (r.path.empty()) return kErrSuccess;
  int err = WriteFileAtomically(r.path, internal::FormatRegText(r.tree));
  if (!err) return kErrSuccess;
  std::fprintf(stderr, "registry %s: cannot save: %s\n", r.path.c_str(), std::strerror(err));
  return ErrnoToError(err);
}

// The device registry's keys are answered from the machine: a lookup in or
// above them generates them afresh.
void RefreshLocked(Registry& r, RegRoot root, const std::vector<std::string>& parts) {
  if (internal::TouchesGeneratedKeys(root, parts)) internal::GenerateDeviceRegistry(&r.tree);
}

// The key an open handle names; null with the error when the handle is not
// open or its key was deleted.
RegKeyNode* KeyOf(Registry& r, RegKeyHandle h, const OpenKey** open, uint32_t* error) {
  auto it = r.keys.find(h);
  if (it == r.keys.end()) {
    *error = kErrInvalidHandle;
    return nullptr;
  }
  if (open) *open = &it->second;
  RefreshLocked(r, it->second.root, it->second.parts);
  RegKeyNode* key = internal::FindKey(r.tree, it->second.root, it->second.parts);
  if (!key) *error = kErrFileNotFound;
  return key;
}

uint32_t OpenOrCreate(RegRoot root, std::vector<std::string> parts, uint32_t access, bool create,
                      RegKeyHandle* out) {
  if (!out) return kErrInvalidParameter;
  *out = 0;
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  EnsureLoadedLocked(r);
  RefreshLocked(r, root, parts);
  if (!internal::FindKey(r.tree, root, parts)) {
    if (!create) return kErrFileNotFound;
    if (internal::InGeneratedKeys(root, parts)) return kErrAccessDenied;
    RegKeyNode* created_in;
    std::string created_name;
    internal::CreateKey(r.tree, root, parts, &created_in, &created_name);
    if (uint32_t err = SaveLocked(r)) {
      created_in->subkeys.erase(created_name);
      return err;
    }
  }
  *out = r.next_key++;
  r.keys.emplace(*out, OpenKey{root, std::move(parts), access});
  return kErrSuccess;
}

uint32_t SplitOrFail(const std::string& path, std::vector<std::string>* parts) {
  std::string why;
  return internal::SplitKeyPath(path, parts, &why) ? kErrSuccess : kErrInvalidParameter;
}

}  // namespace

uint32_t RegOpenKey(RegRoot root, const std::string& path, uint32_t access, RegKeyHandle* key) {
  std::vector<std::string> parts;
  if (uint32_t err = SplitOrFail(path, &parts)) return err;
  return OpenOrCreate(root, std::move(parts), access, false, key);
}

uint32_t RegCreateKey(RegRoot root, const std::string& path, uint32_t access, RegKeyHandle* key) {
  std::vector<std::string> parts;
  if (uint32_t err = SplitOrFail(path, &parts)) return err;
  return OpenOrCreate(root, std::move(parts), access, true, key);
}

uint32_t RegOpenSubKey(RegKeyHandle parent, const std::string& path, uint32_t access,
                       RegKeyHandle* key) {
  std::vector<std::string> parts;
  if (uint32_t err = SplitOrFail(path, &parts)) return err;
  RegRoot root;
  {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.mu);
    auto it = r.keys.find(parent);
    if (it == r.keys.end()) return kErrInvalidHandle;
    root = it->second.root;
    parts.insert(parts.begin(), it->second.parts.begin(), it->second.parts.end());
  }
  if (parts.size() > internal::kMaxKeyDepth) return kErrInvalidParameter;
  return OpenOrCreate(root, std::move(parts), access, false, key);
}

uint32_t RegCloseKey(RegKeyHandle key) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  return r.keys.erase(key) ? kErrSuccess : kErrInvalidHandle;
}

uint32_t RegQueryValue(RegKeyHandle key, const std::string& name, RegValue* value) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  uint32_t err;
  RegKeyNode* node = KeyOf(r, key, nullptr, &err);
  if (!node) return err;
  auto slot = node->FindValue(name);
  if (slot == node->values.end()) return kErrFileNotFound;
  if (value) *value = slot->second;
  return kErrSuccess;
}

uint32_t RegSetValue(RegKeyHandle key, const std::string& name, const RegValue& value) {
  if (name.find('\n') != std::string::npos) return kErrInvalidParameter;
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  uint32_t err;
  const OpenKey* open;
  RegKeyNode* node = KeyOf(r, key, &open, &err);
  if (!node) return err;
  if (!(open->access & kRegWrite) || node->generated) return kErrAccessDenied;
  auto slot = node->FindValue(name);
  if (slot != node->values.end()) {
    RegValue old = std::exchange(slot->second, value);
    if ((err = SaveLocked(r))) slot->second = std::move(old);
  } else {
    node->values.emplace_back(name, value);
    if ((err = SaveLocked(r))) node->values.pop_back();
  }
  return err;
}

uint32_t RegDeleteValue(RegKeyHandle key, const std::string& name) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  uint32_t err;
  const OpenKey* open;
  RegKeyNode* node = KeyOf(r, key, &open, &err);
  if (!node) return err;
  if (!(open->access & kRegWrite) || node->generated) return kErrAccessDenied;
  auto slot = node->FindValue(name);
  if (slot == node->values.end()) return kErrFileNotFound;
  size_t index = static_cast<size_t>(slot - node->values.begin());
  auto removed = std::move(*slot);
  node->values.erase(slot);
  if ((err = SaveLocked(r)))
    node->values.insert(node->values.begin() + static_cast<ptrdiff_t>(index), std::move(removed));
  return err;
}

uint32_t RegDeleteKey(RegRoot root, const std::string& path) {
  std::vector<std::string> parts;
  if (uint32_t err = SplitOrFail(path, &parts)) return err;
  if (parts.empty()) return kErrAccessDenied;  // a root key stays
  // The device registry's keys, and keys holding them, stay.
  if (internal::TouchesGeneratedKeys(root, parts)) return kErrAccessDenied;
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  EnsureLoadedLocked(r);
  std::string leaf = parts.back();
  parts.pop_back();
  RegKeyNode* parent = internal::FindKey(r.tree, root, parts);
  if (!parent) return kErrFileNotFound;
  auto it = parent->subkeys.find(leaf);
  if (it == parent->subkeys.end()) return kErrFileNotFound;
  auto removed = std::move(*it);
  parent->subkeys.erase(it);
  uint32_t err = SaveLocked(r);
  if (err) parent->subkeys.insert(std::move(removed));
  return err;
}

uint32_t RegEnumSubKey(RegKeyHandle key, uint32_t index, std::string* name) {
  if (!name) return kErrInvalidParameter;
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  uint32_t err;
  RegKeyNode* node = KeyOf(r, key, nullptr, &err);
  if (!node) return err;
  if (index >= node->subkeys.size()) return kErrNoMoreItems;
  *name = std::next(node->subkeys.begin(), index)->second->name;
  return kErrSuccess;
}

uint32_t RegEnumValue(RegKeyHandle key, uint32_t index, std::string* name) {
  if (!name) return kErrInvalidParameter;
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  uint32_t err;
  RegKeyNode* node = KeyOf(r, key, nullptr, &err);
  if (!node) return err;
  if (index >= node->values.size()) return kErrNoMoreItems;
  *name = node->values[index].first;
  return kErrSuccess;
}

namespace {

bool ReadValue(RegRoot root, const std::string& path, const std::string& name, RegValue* value) {
  RegKeyHandle key;
  if (RegOpenKey(root, path, kRegRead, &key) != kErrSuccess) return false;
  bool ok = RegQueryValue(key, name, value) == kErrSuccess;
  RegCloseKey(key);
  return ok;
}

}  // namespace

bool RegReadDword(RegRoot root, const std::string& path, const std::string& name, uint32_t* out) {
  RegValue v;
  if (!out || !ReadValue(root, path, name, &v) || v.type != kRegDword || v.data.size() != 4)
    return false;
  *out = v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<uint32_t>(v.data[3]) << 24;
  return true;
}

bool RegReadString(RegRoot root, const std::string& path, const std::string& name,
                   std::string* out) {
  RegValue v;
  if (!out || !ReadValue(root, path, name, &v) ||
      (v.type != kRegString && v.type != kRegExpandString))
    return false;
  out->assign(v.data.begin(), v.data.end());
  return true;
}

RegValue RegDwordValue(uint32_t v) {
  return {kRegDword,
          {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
           static_cast<uint8_t>(v >> 24)}};
}

RegValue RegStringValue(const std::string& s) {
  return {kRegString, {s.begin(), s.end()}};
}

RegValue RegMultiStringValue(const std::vector<std::string>& parts) {
  RegValue v{kRegMultiString, {}};
  for (const auto& p : parts) {
    v.data.insert(v.data.end(), p.begin(), p.end());
    v.data.push_back(0);
  }
  v.data.push_back(0);
  return v;
}

RegValue RegBinaryValue(const std::vector<uint8_t>& bytes) {
  return {kRegBinary, bytes};
}

std::vector<RegFileProblem> RegLoad() {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  return LoadLocked(r);
}

std::vector<RegFileProblem> RegLoadText(const std::string& text, const std::string& path) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  r.tree.Clear();
  r.loaded = true;
  r.path = path;
  return internal::ParseRegText(text, &r.tree);
}

std::string RegSaveText() {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  EnsureLoadedLocked(r);
  return internal::FormatRegText(r.tree);
}

namespace internal {

void ResetRegistry() {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  r.tree.Clear();
  r.loaded = false;
  r.path.clear();
  r.keys.clear();
}

}  // namespace internal
}  // namespace osl
