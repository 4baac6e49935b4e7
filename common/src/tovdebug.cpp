/*
 * Writes a shared trace log to a file and brackets function calls with entry and exit lines.
 * Configure() must succeed before output appears: it settles the level, builds the path, opens the
 * file and then lets PrintV() through. Print() and Error() both end in PrintV(), which filters by
 * level and file size, adds the prefix and flushes. CTovTraceScope raises the tier of g_TovDebug
 * on construction and lowers it on destruction, so nested calls show their depth. One lock covers
 * the open file, and it must be re-entrant because Error() holds it while PrintV() enters it
 * again.
 */
#include "tovdebug.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "osl/registry.h"
#include "osl/system.h"
#include "osl/time.h"
#include "tovcolib/tovstring.h"
#include "tovsecure.h"

// The scopes below and the bounded string functions report here, even while another CTovDebug
// object is the one being configured.
CTovDebug g_TovDebug;

namespace {

constexpr const char* kTov2Key = "SOFTWARE\\VELMAR\\NETWORK_SERVICES\\TOV2";
constexpr size_t kPathChars = 1024;
constexpr size_t kTempChars = 260;
constexpr size_t kMaxFileNameChars = 245;
constexpr size_t kErrorChars = 1024;

// Opens the log file for this user only: a planted link is not followed, the
// file must be a regular file of ours, and other writers are kept out.
FILE* OpenLogFile(const std::wstring& path, bool append) {
  std::string native = osl::NativePath(CTovString::TovWideCharToMultiByte(path.c_str()));
  // O_TRUNC is left out on purpose of order: overwriting happens through ftruncate() below, after
  // the owner, type and lock checks, so a file that fails them keeps its content.
  int flags = O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_RDWR | O_APPEND : O_WRONLY);
  int fd = ::open(native.c_str(), flags, 0644);
  if (fd < 0) return nullptr;
  struct stat st;
  // LOCK_NB makes a file locked elsewhere fail at once instead of waiting, which sends Configure()
  // to its temp folder attempt. The lock lasts until the file is closed.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      ::flock(fd, LOCK_EX | LOCK_NB) != 0 || (!append && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return nullptr;
  }
  // fdopen() does not truncate, even with "w". On success the FILE owns the descriptor and
  // fclose() releases both; on failure it must be closed here.
  FILE* file = ::fdopen(fd, append ? "a+" : "w");
  if (!file) ::close(fd);
  return file;
}

std::wstring TempFolder() {
  std::wstring temp = CTovString::TovMultiByteToWideChar(osl::GetTempDirectory().c_str());
  if (temp.size() > kTempChars) temp.resize(kTempChars);
  return temp;
}

}  // namespace

CTovDebug::CTovDebug() : lock_(&critical_section_) {}

CTovDebug::~CTovDebug() {
  Close();
  lock_ = nullptr;
}

// Can be called repeatedly, since each pointer is nulled after release. Configure() uses it both
// to drop the previous log and to undo a failed attempt.
void CTovDebug::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  delete[] tag_;
  tag_ = nullptr;
  configured_ = false;
}

// Returns 0 once a file is open and -1 otherwise. Refusals made before the lock is entered also
// come before Close(), so a log opened earlier stays open.
int CTovDebug::Configure(const wchar_t* tag, uint32_t& tagMaxLength, const wchar_t* fileName,
                         uint32_t& fileNameMaxLength, uint32_t level, int append,
                         uint32_t maximumFileSize, const wchar_t*) {
  if (level == 0) {
    level_ = 0;
    return -1;
  }
  // Only levels 1 and 2 depend on the registry: without the TOV2 key they are refused, while 3 and
  // 4 go on as asked. With TRACE = 2, a request for level 1 continues as level 2.
  if (level == 1 || level == 2) {
    // The registry value "TRACE" overrides the level asked for.
    osl::RegKeyHandle key = 0;
    if (osl::RegOpenKey(osl::RegRoot::kLocalMachine, kTov2Key, osl::kRegRead, &key) != 0) return -1;
    osl::RegValue value;
    if (osl::RegQueryValue(key, "TRACE", &value) == 0 && value.type == osl::kRegDword &&
        value.data.size() == 4) {
      std::memcpy(&level, value.data.data(), 4);
    }
    osl::RegCloseKey(key);
    if (level == 0) return -1;
  }
  // The scan stops at fileNameMaxLength, so the name need not be terminated within that limit.
  // Lengths 1 to 245 pass.
  size_t name_length = fileName ? ::wcsnlen(fileName, fileNameMaxLength) : 0;
  if (name_length < 1 || name_length > kMaxFileNameChars || !tag) return -1;

  lock_->Enter();
  // From here until the new file is open file_ is null, so trace and error lines caused by the
  // string calls below are dropped when this object is g_TovDebug.
  Close();
  std::wstring tag_text(tag, ::wcsnlen(tag, tagMaxLength));
  tag_ = new wchar_t[tag_text.size() + 1];
  TovSafeCopy(TOV_FILE, __LINE__, tag_, tag_text.size() + 1, tag_text.c_str());
  maximum_file_size_ = maximumFileSize;
  std::wstring name(fileName, name_length);

  wchar_t path[kPathChars];
  path[0] = 0;
  if (CTovString(tag_).CompareI(L"DoZevad")) {
    TovSafeCopy(TOV_FILE, __LINE__, path, name.c_str());
  } else {
    std::wstring folder;
    osl::RegKeyHandle key = 0;
    bool opened = osl::RegOpenKey(osl::RegRoot::kLocalMachine, kTov2Key, osl::kRegRead, &key) == 0;
    // InstalledDir is used when the key opened and the tag is not "Tov2Setp"; otherwise the log
    // starts out in the temp folder.
    if (opened && !CTovString(tag_).CompareI(L"Tov2Setp")) {
      osl::RegValue value;
      if (osl::RegQueryValue(key, "InstalledDir", &value) == 0 &&
          (value.type == osl::kRegString || value.type == osl::kRegExpandString)) {
        std::string text(value.data.begin(), value.data.end());
        folder = CTovString::TovMultiByteToWideChar(text.c_str());
        if (folder.size() >= kPathChars) folder.resize(kPathChars - 1);
      }
    } else {
      folder = TempFolder();
    }
    if (opened) osl::RegCloseKey(key);
    TovSafeCat(TOV_FILE, __LINE__, path, folder.c_str());
    TovSafeCat(TOV_FILE, __LINE__, path, L"\\");
    TovSafeCat(TOV_FILE, __LINE__, path, name.c_str());
  }

  file_ = OpenLogFile(path, append != 0);
  if (!file_) {
    // Second attempt: the file's own name in the temp folder. A path with
    // no folder part has no other place to go and fails.
    const wchar_t* last = std::wcsrchr(path, L'\\');
    if (last) {
      wchar_t temp_path[kTempChars];
      temp_path[0] = 0;
      TovSafeCat(TOV_FILE, __LINE__, temp_path, TempFolder().c_str());
      TovSafeCat(TOV_FILE, __LINE__, temp_path, last);
      file_ = OpenLogFile(temp_path, append != 0);
    }
    if (!file_) {
      Close();
      lock_->Leave();
      return -1;
    }
  }
  // Set only after a file is open, because PrintV() relies on it together with file_.
  configured_ = true;
  level_ = level;
  lock_->Leave();
  return 0;
}

void CTovDebug::Print(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  PrintV(false, format, args);
  va_end(args);
}

void CTovDebug::Error(const wchar_t* sourceFile, int line, const wchar_t* format, ...) {
  if (level_ == 0 || !file_) return;
  lock_->Enter();
  try {
    CTovString message;
    va_list args;
    va_start(args, format);
    message.FormatStringV(format, args);
    va_end(args);
    // Cuts the message alone to 1023 characters; source name and line number are added afterwards.
    // The message is then passed as a "%ls" argument, so percent signs in it are not read as
    // formats again.
    if (message.size() > kErrorChars - 1) message.resize(kErrorChars - 1);
    // Error lines are written at level 2 too: printed as error lines rather
    // than by lowering the shared level, which other threads read.
    PrintErrorLine(L"%ls (%d): %ls", sourceFile ? sourceFile : L"", line, message.c_str());
  } catch (...) {
  }
  lock_->Leave();
}

void CTovDebug::PrintErrorLine(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  PrintV(true, format, args);
  va_end(args);
}

void CTovDebug::PrintV(bool error_line, const wchar_t* format, va_list args) {
  // Read once, so the filter here and the debugger test at the end agree even if another thread
  // changes level_. Level 2 lets only error lines through.
  uint32_t level = level_;
  if (level == 0 || (level == 2 && !error_line) || !configured_ || !file_) return;
  lock_->Enter();
  try {
    struct stat st;
    // The size is tested before writing, so the line that crosses the limit is still written
    // whole. With a limit of 10, a first line of 80 bytes goes in and the second is dropped. Zero
    // means no limit.
    if (maximum_file_size_ != 0 && ::fstat(::fileno(file_), &st) == 0 &&
        static_cast<uint64_t>(st.st_size) >= maximum_file_size_) {
      lock_->Leave();
      return;
    }
    osl::SystemTime local;
    osl::GetLocalTime(&local);
    const uint64_t counter = osl::QueryPerformanceCounter();
    CTovString prefix;
    if (!prefix.FormatString(
            L"%ls\tPID:%x\tTID:%x\t%02.2d:%02.2d:%02.2d.%03.3d\t(%llX)\tTIER %d\t\t", tag_,
            osl::GetCurrentProcessId(), osl::GetCurrentThreadId(), local.hour, local.minute,
            local.second, local.milliseconds, static_cast<unsigned long long>(counter),
            tier_.load())) {
      lock_->Leave();
      return;
    }
    CTovString message;
    message.FormatStringV(format ? format : L"", args);
    std::string text = CTovString::TovWideCharToMultiByte(prefix.c_str()) +
                       CTovString::TovWideCharToMultiByte(message.c_str()) + "\n";
    std::fputs(text.c_str(), file_);
    // Flushing per line also keeps the size that fstat() reports current for the limit check.
    std::fflush(file_);
    if (level == 4) osl::OutputDebugString(text.c_str());
  } catch (...) {
    // The Print() below comes back into PrintV() on this thread; the flag stops a second exception
    // there from recursing without end.
    static thread_local bool reporting = false;
    if (!reporting) {
      reporting = true;
      Print(L"CTovDebug::Error - EXCEPTION DURING DEBUG PRINT.");
      reporting = false;
    }
  }
  lock_->Leave();
}

// The tier rises before the ENTRY line and falls after the EXIT line, so both carry the same
// number. The name is copied, so the caller's string need not outlive the scope.
CTovTraceScope::CTovTraceScope(const wchar_t* name, Kind kind) : kind_(kind) {
  g_TovDebug.EnterTier();
  if (!name) name = L"";
  size_t size = std::wcslen(name) + 1;
  name_ = new wchar_t[size];
  TovSafeCopy(TOV_FILE, __LINE__, name_, size, name);
  g_TovDebug.Print(L"ENTRY:  %ls", name_);
}

// A null result pointer turns the scope into a plain one. The pointer is kept, not the value, so
// the variable must be declared before the scope to be alive at exit.
CTovTraceScope::CTovTraceScope(const wchar_t* name, bool* result)
    : CTovTraceScope(name, result ? kBool : kPlain) {
  bool_result_ = result;
}

CTovTraceScope::CTovTraceScope(const wchar_t* name, int* result)
    : CTovTraceScope(name, result ? kInt : kPlain) {
  int_result_ = result;
}

CTovTraceScope::CTovTraceScope(const wchar_t* name, TOV_RESULT* result)
    : CTovTraceScope(name, result ? kResult : kPlain) {
  record_result_ = result;
}

CTovTraceScope::~CTovTraceScope() {
  if (!name_) return;
  if (kind_ == kBool && bool_result_) {
    g_TovDebug.Print(L"EXIT:  %ls, bReturn=%ls", name_, *bool_result_ ? L"true" : L"false");
  } else if (kind_ == kInt && int_result_) {
    g_TovDebug.Print(L"EXIT:  %ls, nReturn=%d", name_, *int_result_);
  } else if (kind_ == kResult && record_result_) {
    g_TovDebug.Print(L"EXIT:  %ls, res.ulErrCode=%d", name_,
                     static_cast<int>(record_result_->ulErrCode));
  } else if (kind_ == kHresult && hresult_) {
    g_TovDebug.Print(L"EXIT:  %ls, HRESULT=0X%x", name_, static_cast<unsigned>(*hresult_));
  } else {
    g_TovDebug.Print(L"EXIT:  %ls", name_);
  }
  g_TovDebug.LeaveTier();
  delete[] name_;
}
