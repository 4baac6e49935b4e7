// The masked debug print of the adapter library, its mask stack and its
// log files (a log the client names, and "BQSDK.LOG").
//
// A message carries a category mask and is printed only when one of its
// bits is enabled in the debug mask (or in the SDK log mask). Lines go to the
// debugger output, or to the named log when one is open, and also to
// "BQSDK.LOG" when the SDK log is enabled and open.
#pragma once

#include "naltypes.h"

typedef u32 NAL_DEBUG_MASK;

inline constexpr NAL_DEBUG_MASK NAL_DEBUG_PLAIN_MESSAGE = 0x1;
inline constexpr NAL_DEBUG_MASK NAL_DEBUG_MAC_READ = 0x2;
inline constexpr NAL_DEBUG_MASK NAL_DEBUG_MAC_WRITE = 0x4;
inline constexpr NAL_DEBUG_MASK NAL_DEBUG_ADMIN_QUEUE = 0x40;
// The families' hardware-code messages share the admin queue's bit.
inline constexpr NAL_DEBUG_MASK NAL_DEBUG_MESSAGE = 0x40;
inline constexpr NAL_DEBUG_MASK NAL_DEBUG_PHY = 0x80;
inline constexpr NAL_DEBUG_MASK NAL_DEBUG_ADAPTER_RELEASE = 0x400;
inline constexpr NAL_DEBUG_MASK NAL_DEBUG_LINK = 0x2000;
inline constexpr NAL_DEBUG_MASK NAL_DEBUG_OS = 0x4000;
inline constexpr NAL_DEBUG_MASK NAL_DEBUG_FUNCTION_ENTRY = 0x10000;
inline constexpr NAL_DEBUG_MASK NAL_DEBUG_DRIVER_DEBUG_MODE = 0x20000;
inline constexpr NAL_DEBUG_MASK NAL_DEBUG_EEPROM = 0x40000;
inline constexpr NAL_DEBUG_MASK NAL_DEBUG_FLASH = 0x80000;
inline constexpr NAL_DEBUG_MASK NAL_DEBUG_DIAGNOSTICS = 0x100000;
inline constexpr NAL_DEBUG_MASK NAL_DEBUG_MEMORY = 0x200000;
inline constexpr NAL_DEBUG_MASK NAL_DEBUG_PCI = 0x400000;
inline constexpr NAL_DEBUG_MASK NAL_DEBUG_ERROR = 0x800000;
inline constexpr NAL_DEBUG_MASK NAL_DEBUG_TIMESYNC = 0x1000000;
inline constexpr NAL_DEBUG_MASK NAL_DEBUG_RDMA = 0x2000000;
inline constexpr NAL_DEBUG_MASK NAL_DEBUG_ALL = 0xFFFFFFFF;

// Depth limit of the mask stack (entries 0 to 255).
inline constexpr u32 NAL_DEBUG_MASK_STACK_SIZE = 256;

#define NAL_PRINTF_FORMAT(format_index, first_arg) \
  __attribute__((format(printf, format_index, first_arg)))

// Prints one line with the "mask:milliseconds: " prefix; returns 0.
NAL_STATUS NalDebugPrint(NAL_DEBUG_MASK Mask, const char* Format, ...) NAL_PRINTF_FORMAT(2, 3);
// As NalDebugPrint, with "name:line: " before the text.
NAL_STATUS NalDebugPrintSupport(NAL_DEBUG_MASK Mask, const char* Name, u32 Line, const char* Format,
                                ...) NAL_PRINTF_FORMAT(4, 5);
// Unprefixed text, printed only when category 0x1 is on; never to BQSDK.LOG.
NAL_STATUS NalPrintMessage(const char* Format, ...) NAL_PRINTF_FORMAT(1, 2);

// The lines of a 32-bit MAC register access, for the public operations and
// the hardware code's own accessors alike.
#define NAL_DEBUG_MAC_READ32(Offset, Value)                                                  \
  NalDebugPrint(NAL_DEBUG_MAC_READ, "Read  MAC Register offset 0x%08x = 0x%08x\n", (Offset), \
                (Value))
#define NAL_DEBUG_MAC_WRITE32(Offset, Value)                                                  \
  NalDebugPrint(NAL_DEBUG_MAC_WRITE, "Write MAC Register offset 0x%08x = 0x%08x\n", (Offset), \
                (Value))

// The hardware code's lines: "Entering <routine>" on entry of every named
// routine; a message whose format starts with "%s" for the routine's name;
// the same for a helper that prints on behalf of the routine named.
#define NAL_DEBUGFUNC() NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering %s\n", __func__)
#define NAL_DEBUGOUT(format, ...) \
  NalDebugPrint(NAL_DEBUG_MESSAGE, format, __func__ __VA_OPT__(, ) __VA_ARGS__)
#define NAL_DEBUGOUT_AS(name, format, ...) \
  NalDebugPrint(NAL_DEBUG_MESSAGE, format, name __VA_OPT__(, ) __VA_ARGS__)

void NalSetDebugPrintMask(NAL_DEBUG_MASK Mask);
NAL_DEBUG_MASK NalGetDebugPrintMask();
// Switches further categories on for a stretch of work: pushes NewMask (or
// NewMask | the current mask when Merge) when the current mask holds all
// RequiredBits. *Depth receives the depth to give back to the pop.
NAL_STATUS NalPushDebugPrintMask(NAL_DEBUG_MASK RequiredBits, NAL_DEBUG_MASK NewMask, u32* Depth,
                                 BOOLEAN Merge);
NAL_DEBUG_MASK NalPopDebugPrintMask(NAL_DEBUG_MASK RequiredBits, u32 SavedDepth);

void NalSetSdkDebugMask(NAL_DEBUG_MASK Mask);
NAL_STATUS NalOpenSdkDebugLog();
NAL_STATUS NalCloseSdkDebugLog();
NAL_STATUS NalOpenDebugLogFile(const char* Path);
NAL_STATUS NalCloseDebugLogFile();
BOOLEAN NalIsDebugLogFileOpen();

void NalPrintEnvironmentInfo();
BOOLEAN NalIsDebugSyslogEnabled();
NAL_STATUS NalEnableBqDriverDebug();
NAL_STATUS NalDisableBqDriverDebug();

// The debug mask held by the environment variable "BQ_DEBUG_LOG": TRUE and
// the mask when it is valid ("0x" and eight hexadecimal digits, not zero).
// With ReportInvalid, a variable that is present but invalid is reported on
// the debugger output.
BOOLEAN _NalGetDebugMaskFromEnvironment(NAL_DEBUG_MASK* Mask, BOOLEAN ReportInvalid);
