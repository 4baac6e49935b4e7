/*
 * Copies and appends wide strings within a given buffer size, reporting failures to g_TovDebug and
 * returning an error code. TovSafeCopy() and TovSafeCat() first make sure the handler is
 * installed, then run BoundedCopy(), and Report() turns its code into an error line. The order
 * matters because Invalid() calls through g_installed without a null check. The traced forms add
 * entry and exit lines around the same work.
 */
#include "tovsecure.h"

#include <atomic>
#include <cwchar>

#include "tovdebug.h"

namespace {

constexpr int kEinval = 22;
constexpr int kErange = 34;

// The component's own place in the error lines it writes for itself.
constexpr const wchar_t* kSourceFile = L"tovsecure";
// Fixed numbers rather than __LINE__, so the logged text stays the same when code moves; the tests
// expect these values.
constexpr int kCopyHandlerLine = 94;
constexpr int kCatHandlerLine = 146;
constexpr int kNullDestinationLine = 185;

using InvalidParameterHandler = void (*)(const wchar_t*, const wchar_t*, const wchar_t*, unsigned,
                                         uintptr_t);

// The handler these functions installed (null until the first call), and
// the one in place before it (kept, never restored). This runtime has no
// handler of its own, so the bounded functions below call the installed one.
std::atomic<InvalidParameterHandler> g_installed{nullptr};
InvalidParameterHandler g_previous = nullptr;

// Logs and installs on the first call; later calls return at the comparison. The exchange lets one
// thread win, and g_previous then receives expected, which is null.
void InstallHandler(int line) {
  InvalidParameterHandler expected = nullptr;
  if (g_installed.load() == TovSecureInvalidParameterHandler) return;
  g_TovDebug.Error(kSourceFile, line,
                   L"Setting invalid parameter handler to: TovSecureInvalidParameterHandler");
  if (g_installed.compare_exchange_strong(expected, TovSecureInvalidParameterHandler))
    g_previous = expected;
}

int Invalid(int code) {
  g_installed.load()(nullptr, nullptr, nullptr, 0, 0);
  return code;
}

// wcscpy_s / wcscat_s.
int BoundedCopy(wchar_t* destination, size_t size, const wchar_t* source, bool append) {
  // Nothing can be written here, not even a terminator. The failures further down leave the
  // destination as an empty string, also when appending.
  if (!destination || size == 0) return Invalid(kEinval);
  if (!source) {
    destination[0] = 0;
    return Invalid(kEinval);
  }
  size_t start = 0;
  if (append) {
    while (start < size && destination[start]) ++start;
    if (start == size) {  // no terminator inside the buffer
      destination[0] = 0;
      return Invalid(kEinval);
    }
  }
  size_t length = std::wcslen(source);
  // One place is kept for the terminator. Appending "cde" to "ab" with size 6 leaves 4 places and
  // fits, while size 5 leaves 3 and gives 34. start is below size here, so the subtraction cannot
  // wrap.
  if (length >= size - start) {
    destination[0] = 0;
    return Invalid(kErange);
  }
  std::wmemcpy(destination + start, source, length + 1);
  return 0;
}

int Report(int code, const wchar_t* file, int line, const wchar_t* destination) {
  // A null destination is logged under this component's own name and line, not the caller's. The
  // remaining causes of 22, among them size 0 and a missing terminator, share the next branch.
  // Code 0 logs nothing.
  if (code == kEinval && !destination) {
    g_TovDebug.Error(kSourceFile, kNullDestinationLine,
                     L"TovSafeCopy ERROR: NULL == strDestination");
  } else if (code == kEinval) {
    g_TovDebug.Error(file, line, L"TovSafeCopy ERROR: NULL == strSource");
  } else if (code == kErange) {
    g_TovDebug.Error(file, line, L"TovSafeCopy ERROR: strDestination size 0, or too small");
  }
  return code;
}

}  // namespace

void TovSecureInvalidParameterHandler(const wchar_t*, const wchar_t*, const wchar_t*, unsigned,
                                      uintptr_t) {
  // A plain line, so level 2 hides it while the error line from Report() still appears.
  g_TovDebug.Print(L"TovSecureInvalidParameterHandler : ERROR");
}

int TovSafeCopy(const wchar_t* file, int line, wchar_t* destination, size_t size,
                const wchar_t* source) {
  InstallHandler(kCopyHandlerLine);
  return Report(BoundedCopy(destination, size, source, false), file, line, destination);
}

int TovSafeCat(const wchar_t* file, int line, wchar_t* destination, size_t size,
               const wchar_t* source) {
  InstallHandler(kCatHandlerLine);
  return Report(BoundedCopy(destination, size, source, true), file, line, destination);
}

void TovSecureForgetHandlerForTesting() {
  // Makes the next copy or append install the handler and log it again.
  g_installed = nullptr;
}

int TovSafeCopyTraced(const wchar_t* file, int line, wchar_t* destination, size_t size,
                      const wchar_t* source) {
  // Must be declared before the scope, whose destructor reads it for the EXIT line.
  int result = 0;
  CTovTraceScope scope(L"TovSafeCopy", &result);
  result = TovSafeCopy(file, line, destination, size, source);
  return result;
}

int TovSafeCatTraced(const wchar_t* file, int line, wchar_t* destination, size_t size,
                     const wchar_t* source) {
  int result = 0;
  CTovTraceScope scope(L"TovSafeCat", &result);
  result = TovSafeCat(file, line, destination, size, source);
  return result;
}
