// The agent's trace log: one process-wide CTovDebug (g_TovDebug), and the
// entry/exit scope CTovTraceScope that traced operations create.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include <atomic>

#include "osl/thread.h"

// The two-word result of every agent operation.
struct TOV_RESULT {
  uint32_t ulErrCode;
  uint32_t ulExtended;
};

#define TOV_WIDEN2(x) L##x
#define TOV_WIDEN(x) TOV_WIDEN2(x)
// The caller's source file as wide text, for Error and the bounded copies.
#define TOV_FILE TOV_WIDEN(__FILE__)

class CTovDebug {
 public:
  // Trace levels: 0 off, 1 all lines, 2 error lines only, 4 also to the
  // debugger (other nonzero values: all lines).
  CTovDebug();
  virtual ~CTovDebug();
  CTovDebug(const CTovDebug&) = delete;
  CTovDebug& operator=(const CTovDebug&) = delete;

  // Opens the log; 0 when it is open, -1 otherwise (see tovdebug.cpp).
  // The last argument is accepted and ignored.
  int Configure(const wchar_t* tag, uint32_t& tagMaxLength, const wchar_t* fileName,
                uint32_t& fileNameMaxLength, uint32_t level, int append, uint32_t maximumFileSize,
                const wchar_t* unused = nullptr);
  // The format is the caller's own literal, never outside text.
  void Print(const wchar_t* format, ...);
  void Error(const wchar_t* sourceFile, int line, const wchar_t* format, ...);
  uint32_t GetCurrentLogLevel() const { return level_; }
  bool IsConfigured() const { return configured_; }

  // Nesting depth of the trace scopes of all threads.
  int Tier() const { return tier_.load(); }
  void EnterTier() { ++tier_; }
  void LeaveTier() { --tier_; }

 private:
  void PrintV(bool error_line, const wchar_t* format, va_list args);
  void PrintErrorLine(const wchar_t* format, ...);
  void Close();

  std::atomic<int> tier_{0};
  wchar_t* tag_ = nullptr;
  FILE* file_ = nullptr;
  osl::CriticalSection* lock_ = nullptr;
  osl::CriticalSection critical_section_;
  bool configured_ = false;
  std::atomic<uint32_t> level_{0};
  uint32_t maximum_file_size_ = 0;
};

extern CTovDebug g_TovDebug;

class CTovTraceScope {
 public:
  enum Kind : int32_t { kPlain = 0, kBool = 1, kInt = 2, kResult = 3, kHresult = 4 };

  explicit CTovTraceScope(const wchar_t* name) : CTovTraceScope(name, kPlain) {}
  CTovTraceScope(const wchar_t* name, bool* result);
  CTovTraceScope(const wchar_t* name, int* result);
  CTovTraceScope(const wchar_t* name, TOV_RESULT* result);
  ~CTovTraceScope();
  CTovTraceScope(const CTovTraceScope&) = delete;
  CTovTraceScope& operator=(const CTovTraceScope&) = delete;

 private:
  CTovTraceScope(const wchar_t* name, Kind kind);

  wchar_t* name_ = nullptr;
  Kind kind_ = kPlain;
  bool* bool_result_ = nullptr;
  int* int_result_ = nullptr;
  TOV_RESULT* record_result_ = nullptr;
  int32_t* hresult_ = nullptr;
};
