// The masked debug print, its mask stack and the debug log files.
#include "naldebug.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "nalcodes.h"
#include "nallibrary.h"
#include "nalos.h"
#include "osl/system.h"
#include "winnt_wdm/library/winnaldriver_i.h"

namespace {

constexpr u32 NAL_DEBUG_LINE_SIZE = 550;
constexpr u32 NAL_DEBUG_TEXT_LIMIT = 500;  // characters of the caller's text per line

constexpr char NAL_SDK_LOG_NAME[] = "BQSDK.LOG";
constexpr char NAL_LOG_OPENING[] = "-------------Opening debuglog file-------------\n";
constexpr char NAL_LOG_CLOSING[] = "-------------Closing debuglog file-------------\n";

// The masks are read by every print on any thread; the setters run while no
// other thread prints.
std::atomic<NAL_DEBUG_MASK> Global_DebugMask{0};
std::atomic<NAL_DEBUG_MASK> Global_SdkLogMask{0};
NAL_DEBUG_MASK Global_DebugMaskStack[NAL_DEBUG_MASK_STACK_SIZE];
u32 Global_DebugMaskDepth = 0;

// Serialises output, so lines of several threads never interleave.
NAL_SPIN_LOCK Global_DebugLock;

FILE* Global_NamedLog = nullptr;
u8 Global_NamedLogActive = 0;
FILE* Global_SdkLog = nullptr;
u8 Global_SdkLogEnabled = 0;

u64 Global_FirstTimeStamp = 0;

void _NalSetDebugMask(NAL_DEBUG_MASK Mask) {
  Global_DebugMask.store(Mask, std::memory_order_relaxed);
}

// Formats at most NAL_DEBUG_TEXT_LIMIT characters; a longer text is cut.
void _NalFormatText(char* Buffer, const char* Format, va_list Arguments) {
  std::vsnprintf(Buffer, NAL_DEBUG_TEXT_LIMIT + 1, Format, Arguments);
}

void _NalWriteLog(FILE* Log, const char* Text) {
  std::fputs(Text, Log);
  std::fflush(Log);
}

// The named log when it is active (and open), else the debugger.
void _NalWriteLine(const char* Line) {
  if (Global_NamedLogActive) {
    if (Global_NamedLog != nullptr) _NalWriteLog(Global_NamedLog, Line);
  } else {
    osl::OutputDebugString(Line);
  }
}

NAL_STATUS _NalDebugPrintVaList(NAL_DEBUG_MASK Mask, const char* Format, va_list Arguments) {
  if ((Mask & Global_DebugMask.load(std::memory_order_relaxed)) == 0 &&
      (Mask & Global_SdkLogMask.load(std::memory_order_relaxed)) == 0) {
    return NAL_SUCCESS;
  }
  const u64 TicksPerMs = NalGetTimeStampsPerMillisecond();
  // The counter is read before the lock is taken: a thread that is being
  // terminated ends at a clock call and so never while holding the lock.
  const u64 Now = TicksPerMs != 0 ? NalGetTimeStamp() : 0;
  NalAcquireSpinLock(&Global_DebugLock);

  char Line[NAL_DEBUG_LINE_SIZE];
  int Prefix = 0;
  if (TicksPerMs != 0) {
    if (Global_FirstTimeStamp == 0) Global_FirstTimeStamp = Now;
    const u64 Elapsed = Now > Global_FirstTimeStamp ? Now - Global_FirstTimeStamp : 0;
    const u32 Milliseconds = static_cast<u32>(Elapsed / TicksPerMs) & 0xFFFF;
    Prefix = std::snprintf(Line, sizeof(Line), "%08x:%05d: ", Mask, Milliseconds);
  } else {
    Prefix = std::snprintf(Line, sizeof(Line), "%08x: ", Mask);
  }
  _NalFormatText(Line + Prefix, Format, Arguments);

  _NalWriteLine(Line);
  if (Global_SdkLogEnabled && Global_SdkLog != nullptr) _NalWriteLog(Global_SdkLog, Line);

  NalReleaseSpinLock(&Global_DebugLock);
  return NAL_SUCCESS;
}

// The debug mask from an "0xXXXXXXXX" text; a character that is not a
// hexadecimal digit counts as 0 in its place.
BOOLEAN _NalParseDebugMask(const char* Text, NAL_DEBUG_MASK* Mask) {
  if (std::strlen(Text) != 10 || Text[0] != '0' || (Text[1] != 'x' && Text[1] != 'X')) {
    return FALSE;
  }
  NAL_DEBUG_MASK Value = 0;
  for (int i = 2; i < 10; i++) {
    const char c = Text[i];
    u32 Digit = 0;
    if (c >= '0' && c <= '9') {
      Digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      Digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      Digit = c - 'A' + 10;
    }
    Value = Value << 4 | Digit;
  }
  if (Value == 0) return FALSE;
  *Mask = Value;
  return TRUE;
}

}  // namespace

NAL_STATUS NalDebugPrint(NAL_DEBUG_MASK Mask, const char* Format, ...) {
  // Most prints are masked off: they return before the arguments are taken.
  if ((Mask & Global_DebugMask.load(std::memory_order_relaxed)) == 0 &&
      (Mask & Global_SdkLogMask.load(std::memory_order_relaxed)) == 0) {
    return NAL_SUCCESS;
  }
  va_list Arguments;
  va_start(Arguments, Format);
  _NalDebugPrintVaList(Mask, Format, Arguments);
  va_end(Arguments);
  return NAL_SUCCESS;
}

NAL_STATUS NalDebugPrintSupport(NAL_DEBUG_MASK Mask, const char* Name, u32 Line, const char* Format,
                                ...) {
  if ((Mask & Global_DebugMask.load(std::memory_order_relaxed)) == 0 &&
      (Mask & Global_SdkLogMask.load(std::memory_order_relaxed)) == 0) {
    return NAL_SUCCESS;
  }
  char Text[NAL_DEBUG_LINE_SIZE];
  va_list Arguments;
  va_start(Arguments, Format);
  std::vsnprintf(Text, sizeof(Text), Format, Arguments);
  va_end(Arguments);
  return NalDebugPrint(Mask, "%s:%d: %s", Name, Line, Text);
}

NAL_STATUS NalPrintMessage(const char* Format, ...) {
  if ((Global_DebugMask.load(std::memory_order_relaxed) & NAL_DEBUG_PLAIN_MESSAGE) == 0) {
    return NAL_SUCCESS;
  }
  NalAcquireSpinLock(&Global_DebugLock);
  char Text[NAL_DEBUG_LINE_SIZE];
  va_list Arguments;
  va_start(Arguments, Format);
  _NalFormatText(Text, Format, Arguments);
  va_end(Arguments);
  _NalWriteLine(Text);
  NalReleaseSpinLock(&Global_DebugLock);
  return NAL_SUCCESS;
}

// ---- Masks and the mask stack ----

void NalSetDebugPrintMask(NAL_DEBUG_MASK Mask) {
  _NalSetDebugMask(Mask);
  Global_DebugMaskDepth = 0;
  Global_DebugMaskStack[0] = Mask;
  if (Mask & NAL_DEBUG_DRIVER_DEBUG_MODE) _NalDriverSetDebugMode(TRUE);
  NalInitializeSpinLock(&Global_DebugLock);
}

NAL_DEBUG_MASK NalGetDebugPrintMask() {
  return Global_DebugMask.load(std::memory_order_relaxed);
}

NAL_STATUS NalPushDebugPrintMask(NAL_DEBUG_MASK RequiredBits, NAL_DEBUG_MASK NewMask, u32* Depth,
                                 BOOLEAN Merge) {
  if (Depth == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_DEBUG_MASK Current = Global_DebugMaskStack[Global_DebugMaskDepth];
  if ((Current & RequiredBits) != RequiredBits) return NAL_SUCCESS;

  NAL_STATUS Status = NAL_SUCCESS;
  if (Global_DebugMaskDepth >= NAL_DEBUG_MASK_STACK_SIZE - 1) {
    Status = NAL_DEBUG_STACK_SPACE_FULL;
  } else {
    const NAL_DEBUG_MASK Pushed =
        Merge ? NewMask | Global_DebugMask.load(std::memory_order_relaxed) : NewMask;
    Global_DebugMaskStack[++Global_DebugMaskDepth] = Pushed;
    _NalSetDebugMask(Pushed);
  }
  *Depth = Global_DebugMaskDepth;
  return Status;
}

NAL_DEBUG_MASK NalPopDebugPrintMask(NAL_DEBUG_MASK RequiredBits, u32 SavedDepth) {
  if (Global_DebugMaskDepth < SavedDepth ||
      (Global_DebugMaskStack[SavedDepth] & RequiredBits) != RequiredBits) {
    return 0;
  }
  const NAL_DEBUG_MASK Before = Global_DebugMask.load(std::memory_order_relaxed);
  if (Global_DebugMaskDepth > 0) Global_DebugMaskDepth--;
  _NalSetDebugMask(Global_DebugMaskStack[Global_DebugMaskDepth]);
  return Before;
}

// ---- Log files ----

void NalSetSdkDebugMask(NAL_DEBUG_MASK Mask) {
  Global_SdkLogMask.store(Mask, std::memory_order_relaxed);
  if (Mask & NAL_DEBUG_DRIVER_DEBUG_MODE) _NalDriverSetDebugMode(TRUE);
  Global_SdkLogEnabled = 1;
  NalInitializeSpinLock(&Global_DebugLock);
}

NAL_STATUS NalOpenSdkDebugLog() {
  if (Global_SdkLog != nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  Global_SdkLog = std::fopen(NAL_SDK_LOG_NAME, "a");
  if (Global_SdkLog == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  _NalWriteLog(Global_SdkLog, NAL_LOG_OPENING);
  NalPrintEnvironmentInfo();
  return NAL_SUCCESS;
}

NAL_STATUS NalCloseSdkDebugLog() {
  if (Global_SdkLog != nullptr) {
    _NalWriteLog(Global_SdkLog, NAL_LOG_CLOSING);
    std::fclose(Global_SdkLog);
    Global_SdkLog = nullptr;
  }
  return NAL_SUCCESS;
}

NAL_STATUS NalOpenDebugLogFile(const char* Path) {
  if (Path == nullptr || Global_NamedLog != nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  // The two logs never run together.
  if (Global_SdkLogEnabled) {
    NalCloseSdkDebugLog();
    Global_SdkLogMask.store(0, std::memory_order_relaxed);
    Global_SdkLogEnabled = 0;
  }
  Global_NamedLog = std::fopen(Path, "a");
  if (Global_NamedLog == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  Global_NamedLogActive = 1;
  _NalWriteLog(Global_NamedLog, NAL_LOG_OPENING);
  NalPrintEnvironmentInfo();
  return NAL_SUCCESS;
}

NAL_STATUS NalCloseDebugLogFile() {
  if (Global_NamedLog != nullptr) {
    _NalWriteLog(Global_NamedLog, NAL_LOG_CLOSING);
    std::fclose(Global_NamedLog);
    Global_NamedLog = nullptr;
  }
  Global_NamedLogActive = 0;
  return NAL_SUCCESS;
}

BOOLEAN NalIsDebugLogFileOpen() {
  return Global_NamedLogActive;
}

// ---- Environment ----

BOOLEAN _NalGetDebugMaskFromEnvironment(NAL_DEBUG_MASK* Mask, BOOLEAN ReportInvalid) {
  const char* Text = NalGetEnvironmentVariable("BQ_DEBUG_LOG", nullptr, 0);
  if (Text == nullptr) return FALSE;
  if (_NalParseDebugMask(Text, Mask)) return TRUE;
  if (ReportInvalid) {
    osl::OutputDebugString(
        "Env. variable debug mask incorrect, '0xXXXXXXXX' hexadecimal format should be used!\n");
  }
  return FALSE;
}

BOOLEAN NalIsDebugSyslogEnabled() {
  char Value[100] = "";
  if (NalGetEnvironmentVariable("BQ_DEBUG_SYSLOG", Value, sizeof(Value)) == nullptr) return FALSE;
  return std::strcmp(Value, "TRUE") == 0 || std::strcmp(Value, "true") == 0 ? TRUE : FALSE;
}

NAL_STATUS NalEnableBqDriverDebug() {
  if (!NalIsBqDriverConnected()) return NAL_BQ_DRIVER_NOT_CONNECTED;
  _NalDriverSetDebugMode(TRUE);
  return NAL_SUCCESS;
}

NAL_STATUS NalDisableBqDriverDebug() {
  if (!NalIsBqDriverConnected()) return NAL_BQ_DRIVER_NOT_CONNECTED;
  _NalDriverSetDebugMode(FALSE);
  return NAL_SUCCESS;
}

void NalPrintEnvironmentInfo() {
  constexpr NAL_DEBUG_MASK All = NAL_DEBUG_ALL;
  NalDebugPrint(All, "=========== ENVIRONMENTAL INFO ===========\n");
  NalDebugPrint(All, "     SDK mask            : 0x%08X                  \n",
                Global_SdkLogMask.load(std::memory_order_relaxed));
  NalDebugPrint(All, "     DBG mask            : 0x%08X                  \n",
                Global_DebugMask.load(std::memory_order_relaxed));

  NAL_OS_TYPE OsType = NAL_OS_UNKNOWN;
  const BOOLEAN OsCorrect = _NalCheckOperatingSystem(&OsType);
  NalDebugPrint(All, "     OS Type             : %s (%s)                 \n",
                NalGetOsTypeName(OsType), OsCorrect ? "CORRECT" : "INCORRECT");

  const BOOLEAN Loaded = NalIsBqDriverLoaded();
  NalDebugPrint(All, "     BQ Driver           : %s, %s, %s              \n",
                NalIsBqDriverInstalled() ? "INSTALLED" : "NOT INSTALLED",
                Loaded ? "LOADED" : "NOT LOADED",
                NalIsBqDriverConnected() ? "CONNECTED" : "NOT CONNECTED");
  if (Loaded) {
    char Version[24] = "";
    const NAL_STATUS Status = _NalGetBqDriverFileVersion(Version);
    const char* Text = Status == NAL_SUCCESS ? Version : NalGetStatusCodeDescription(Status);
    NalDebugPrint(All, "     BQ driver version : %s (%s)                   \n",
                  Text != nullptr ? Text : "",
                  _NalIsBqDriverVersionCorrect() ? "CORRECT" : "INCORRECT");
  }

  // The base drivers' versions; this layer has no base-driver access.
  auto BaseDriverVersion = [](u32 Id) {
    char Version[64] = "";
    const char* Text =
        NalGetStatusCodeDescription(NalGetBaseDriverVersionById(Id, Version, sizeof(Version)));
    return Text != nullptr ? Text : "";
  };
  NalDebugPrint(All, "     FENRA      Version   : %s                      \n",
                BaseDriverVersion(0));
  NalDebugPrint(All, "     DOVRA     Version   : %s                      \n", BaseDriverVersion(1));
  NalDebugPrint(All, "     GARVO       Version   : %s                      \n",
                BaseDriverVersion(2));
  NalDebugPrint(All, "     HARRO       Version   : %s                      \n",
                BaseDriverVersion(3));

  NAL_DEBUG_MASK EnvironmentMask = 0;
  if (_NalGetDebugMaskFromEnvironment(&EnvironmentMask, FALSE)) {
    NalDebugPrint(All, "     Legacy drivers not available\n");
  }
  NalDebugPrint(All, "==========================================\n");
}
