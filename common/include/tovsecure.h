// Bounded wide-string copy and append (wcscpy_s / wcscat_s semantics):
// 0 on success, 22 (EINVAL) for a null destination, a zero size or a null
// source, 34 (ERANGE) when the destination is too small; on 22 with a
// destination and on 34 the destination is left empty. Failures write a
// trace-log error line naming the caller's file and line.
#pragma once

#include <cstddef>
#include <cstdint>

int TovSafeCopy(const wchar_t* file, int line, wchar_t* destination, size_t size,
                const wchar_t* source);
int TovSafeCat(const wchar_t* file, int line, wchar_t* destination, size_t size,
               const wchar_t* source);

// The handler the bounded functions call for an invalid argument: prints
// one trace line and returns, so that the function returns its error code.
void TovSecureInvalidParameterHandler(const wchar_t* expression, const wchar_t* function,
                                      const wchar_t* file, unsigned line, uintptr_t reserved);

// For tests: forgets the handler installed, as at process start, so the
// next call installs it again.
void TovSecureForgetHandlerForTesting();

// Array forms, each inside a trace scope with its integer result.
int TovSafeCopyTraced(const wchar_t* file, int line, wchar_t* destination, size_t size,
                      const wchar_t* source);
int TovSafeCatTraced(const wchar_t* file, int line, wchar_t* destination, size_t size,
                     const wchar_t* source);

template <size_t N>
int TovSafeCopy(const wchar_t* file, int line, wchar_t (&destination)[N], const wchar_t* source) {
  return TovSafeCopyTraced(file, line, destination, N, source);
}
template <size_t N>
int TovSafeCat(const wchar_t* file, int line, wchar_t (&destination)[N], const wchar_t* source) {
  return TovSafeCatTraced(file, line, destination, N, source);
}
