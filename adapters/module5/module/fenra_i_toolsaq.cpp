// The services every admin-queue user of the Fenra module leans on: the
// Tools AQ ownership pair (the PF's second queue register set, armed only
// around each use and shared with other tools), the wait for the end of a
// firmware (EMP) reset, the wait for an asynchronous event, the firmware API
// check, the shared-code status texts and the control-queue operations
// (type 1, the admin queue, is the only one).
#include <cstring>
#include <initializer_list>

#include "fenra_i_aq.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

// Admin-queue users bracket their work with acquire and release, which share an owner count in the
// adapter record and use the length and base registers to tell whose ring is armed. The first user
// arms the queue, and the last one out clears its registers for other tools. The waits are polling
// loops: the reset wait first watches the reset status and then the firmware's ready bits, and the
// event wait drains the receive queue until a chosen opcode turns up. The API check grades the
// version already stored in the hardware structure. The control-queue functions test the queue
// type and pass their arguments on to the admin-queue functions.
constexpr u32 kToolsAsqBaseLow = 0x80040;
constexpr u32 kToolsAsqBaseHigh = 0x80140;
constexpr u32 kToolsAsqLength = 0x80240;
constexpr u32 kQueueInUse = 0xF0000000u;  // bits 28-31 of a length register
// Bit 31 is also one of the in-use bits, so a queue can count as in use without being enabled.
constexpr u32 kQueueEnabled = 0x80000000u;

constexpr u32 kResetControl = 0xB8180;
constexpr u32 kResetStatus = 0xB8188;
constexpr u32 kNvmLoadStatus = 0xB6008;
// Two bits, 3 and 4, and both must be set.
constexpr u32 kFirmwareReady = 0x18;
constexpr u32 kResetPolls = 600;
constexpr u32 kReadyPolls = 200;
constexpr u32 kEmpMask = 0x80800;

// The result starts at zero and the read's status is dropped, so a failed read that leaves the
// value alone looks like a register holding zero.
u32 ReadRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u32 value = 0;
  (void)NalReadMacRegister32(Handle, Offset, &value);
  return value;
}

// The 64-bit base address armed in the Tools AQ send-queue registers.
u64 ToolsBase(NAL_ADAPTER_HANDLE Handle) {
  const u64 low = ReadRegister(Handle, kToolsAsqBaseLow);
  const u64 high = ReadRegister(Handle, kToolsAsqBaseHigh);
  return high << 32 | low;
}

}  // namespace

// This takes both driverless mode and an assigned channel, a negative channel number meaning none.
// A null adapter gives false.
BOOLEAN _NalFenraIsBaseDriverMode(const NAL_ADAPTER_STRUCTURE* Adapter) {
  return Adapter != nullptr && NalIsDriverlessMode() && Adapter->DriverlessChannel >= 0;
}

// Takes a share in the queue, starting or re-arming it if needed. A ring that belongs to someone
// else gives NAL_RESOURCE_NOT_AVAILABLE, and the owner count is then unchanged. In base driver
// mode the registers are not looked at.
NAL_STATUS _NalFenraAcquireToolsAq(NAL_ADAPTER_HANDLE Handle, u8 SetPfContext) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (adapter == nullptr || record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  fenra_hw* hw = &record->Hw;

  if (!_NalFenraIsBaseDriverMode(adapter)) {
    // Without a Tools AQ there is nothing to share, so this succeeds without counting an owner.
    if (hw->aq.tools_aq == 0) return NAL_SUCCESS;
    if (record->AqRunning == 0) {
      const NAL_STATUS status = NalInitializeAdminQ(Handle, hw->aq.num_arq_entries);
      // A queue that could not be set up is reported to callers in the same way as one held by
      // another owner.
      if (status == NAL_TOOLS_AQ_INIT_FAILED) return NAL_RESOURCE_NOT_AVAILABLE;
      if (status != NAL_SUCCESS) return status;
    }
    // Read after a possible initialization, so it shows the state that initialization left. With
    // our base address, 0x80000020 counts as armed, while 0x40000020 is in use but not enabled and
    // is resumed below. With bits 28-31 clear the base address is not compared at all.
    const u32 length = ReadRegister(Handle, kToolsAsqLength);
    bool armed = false;
    if ((length & kQueueInUse) != 0) {
      // Another process's ring in the registers: the queue is not ours to touch.
      if (ToolsBase(Handle) != hw->aq.asq.desc_buf.pa) return NAL_RESOURCE_NOT_AVAILABLE;
      armed = (length & kQueueEnabled) != 0;
    }
    if (!armed) {
      fenra_resume_aq(hw);
      // The PF context is set only when the queue has just been resumed and the caller passed
      // exactly 1. A failure is logged, and the acquisition still succeeds.
      if (SetPfContext == 1 && fenra_aq_set_pf_context(hw, hw->pf_id, nullptr) != FENRA_SUCCESS) {
        NalDebugPrint(NAL_DEBUG_MESSAGE, "ERROR: Failed to set PF context for TOOLS AQ\n");
      }
    }
  }
  if (hw->aq.tools_aq == 1) record->ToolsAqOwners++;
  return NAL_SUCCESS;
}

// Gives back one share. The registers are cleared only when the count drops below one, so other
// holders in this process keep a working queue.
NAL_STATUS _NalFenraReleaseToolsAq(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (adapter == nullptr || record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (_NalFenraIsBaseDriverMode(adapter)) return NAL_SUCCESS;
  fenra_hw* hw = &record->Hw;
  if (record->AqRunning == 0 || hw->aq.tools_aq == 0) return NAL_RESOURCE_NOT_AVAILABLE;

  const u32 length = ReadRegister(Handle, hw->aq.asq.len);
  // If the registers no longer hold our ring, neither they nor the count are touched, because they
  // may be serving another owner.
  if (ToolsBase(Handle) != hw->aq.asq.desc_buf.pa || (length & kQueueInUse) == 0) {
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  record->ToolsAqOwners--;
  // With two holders the first release takes the count from 2 to 1 and stops here; the second
  // takes it to 0 and goes on to clear the registers.
  if (record->ToolsAqOwners >= 1) return NAL_SUCCESS;

  // The last holder leaves: the queue is free for another owner.
  record->ToolsAqOwners = 0;
  // Zero in the length registers drops the in-use and enable bits, which is what the next acquire
  // looks at. The base address registers are not written, and AqRunning stays set, so a later
  // acquire resumes the queue without initializing it again.
  for (u32 offset : {hw->aq.arq.len, hw->aq.arq.tail, hw->aq.arq.head, hw->aq.asq.len,
                     hw->aq.asq.tail, hw->aq.asq.head}) {
    (void)NalWriteMacRegister32(Handle, offset, 0);
  }
  return NAL_SUCCESS;
}

// Hands out pointers into the live record, not copies: a write through them changes the very state
// that acquire and release work from. They must not outlive the record. On FALSE the outputs are
// left untouched.
BOOLEAN _NalFenraGetToolsAqFields(NAL_ADAPTER_HANDLE Handle, u8** Acquired, s32** OwnerCount) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr || Acquired == nullptr || OwnerCount == nullptr) return FALSE;
  *Acquired = &record->AqRunning;
  *OwnerCount = &record->ToolsAqOwners;
  return TRUE;
}

BOOLEAN _NalFenraAreMacRegistersAccessible(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter == nullptr) return FALSE;
  return Adapter->NalInterface.ReadMacRegister32 != _NalFenraReadMacRegister32NoAccess &&
         Adapter->NalInterface.WriteMacRegister32 != _NalFenraWriteMacRegister32NoAccess;
}

// Waits in two stages, first for the reset to end and then for the firmware to come up, each with
// its own poll limit. Success means that both were seen.
NAL_STATUS _NalFenraWaitForEmpReset(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  // Without registers there is nothing to poll, so the wait is a fixed two seconds. The answer is
  // a timeout because the end of the reset could not be observed.
  if (!_NalFenraAreMacRegistersAccessible(adapter)) {
    NalDelayMilliseconds(2000);
    NalDebugPrint(kEmpMask, "EMP reset - waiting for reset (MAC Registers no accessible).\n");
    return NAL_TIMEOUT_ERROR;
  }

  // The low six bits count units of 100 ms: 10 gives 1000 ms, and the largest value, 63, gives
  // 6300 ms.
  const u32 delay = (ReadRegister(Handle, kResetControl) & 0x3F) * 100;
  u32 polls = 0;
  bool done = false;
  for (; polls < kResetPolls; polls++) {
    // The first look is immediate, the second comes after the delay taken from the register, and
    // later ones follow at 100 ms. A reset that is already over therefore costs no waiting.
    if (polls == 1) NalDelayMilliseconds(delay);
    if (polls > 1) NalDelayMilliseconds(100);
    if ((ReadRegister(Handle, kResetStatus) & 0x3) == 0) {
      done = true;
      break;
    }
  }
  const u32 waited = 100 * polls;
  if (!done) {
    NalDebugPrint(kEmpMask, "ERROR: EMP Image Update: EMP reset timeout after %d + %d [ms].\n",
                  delay, waited);
    return NAL_TIMEOUT_ERROR;
  }
  if (polls != 0) {
    NalDebugPrint(kEmpMask, "EMP Image Update: EMP reset done after %d + %d [ms]\n", delay,
                  waited);
  }

  // The end of the reset does not mean the firmware is up, hence this second loop. It looks 200
  // times with 10 ms between looks, so it sleeps at most 1990 ms.
  u32 ready_polls = 0;
  bool ready = false;
  for (; ready_polls < kReadyPolls; ready_polls++) {
    if (ready_polls != 0) NalDelayMilliseconds(10);
    if ((ReadRegister(Handle, kNvmLoadStatus) & kFirmwareReady) == kFirmwareReady) {
      ready = true;
      break;
    }
  }
  if (!ready) {
    NalDebugPrint(kEmpMask,
                  "ERROR: EMP Image Update: FW or other modules affected are not ready after "
                  "EMPR\n");
    return NAL_TIMEOUT_ERROR;
  }
  if (ready_polls != 0) {
    NalDebugPrint(kEmpMask, "EMP Image Update: FW ready after EMPR (+%d[ms])\n", 10 * ready_polls);
  }
  NalDebugPrint(kEmpMask, "EMP reset - waiting for reset done finished successfuly.\n");
  return NAL_SUCCESS;
}

// Polls the receive queue until an event with Opcode arrives or the time is up. Events with other
// opcodes are taken off the queue and dropped, so nothing else may be waiting for them at the same
// time. A zero timeout makes one pass without sleeping.
NAL_STATUS _NalFenraWaitForAqEvent(NAL_ADAPTER_HANDLE Handle, u16 Opcode, u64 TimeoutMs,
                                   void* Descriptor, u32 DescriptorSize) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering function %s\n", __func__);
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  fenra_hw* hw = &record->Hw;

  u64 rate = NalGetTimeStampsPerMillisecond();
  // Guards the divisions below against a zero rate; raw time stamps then count as milliseconds.
  if (rate == 0) rate = 1;
  const u64 start = NalGetTimeStamp() / rate;
  // With no timeout the drain loop still needs a bound, so it stops after 10 ms even if events
  // keep coming.
  const u64 limit = TimeoutMs != 0 ? TimeoutMs : 10;
  NAL_STATUS result = NAL_AQ_COMMAND_TIMEOUT;
  bool matched = false;
  u64 elapsed = 0;

  do {
    bool drain = true;
    while (drain) {
      // A fresh zeroed event for each attempt keeps an earlier opcode from being mistaken for a
      // match.
      fenra_arq_event_info event = {};
      u16 pending = 0;
      const fenra_status status = fenra_clean_arq_element(hw, &event, &pending);
      if (status == FENRA_SUCCESS) {
        if (event.desc.opcode == Opcode) {
          if (Descriptor != nullptr) {
            NalMemoryCopySafe(Descriptor, DescriptorSize, &event.desc, sizeof(event.desc));
          }
          // The awaited event may itself carry an error. That ends the wait just like a good one,
          // but with a failure status.
          result = event.desc.retval != 0 ? NAL_AQ_COMMAND_FAILED : NAL_SUCCESS;
          matched = true;
          // This leaves only the drain loop; the matched flag is what ends the outer one.
          break;
        }
      } else if (status == FENRA_ERR_ADMIN_QUEUE_NO_WORK) {
        if (TimeoutMs != 0) NalDelayMilliseconds(100);
        // An empty queue is the final answer for a zero timeout, while a timed wait goes round
        // again.
        result = NAL_NO_RECEIVE_PENDING;
      } else {
        NalDebugPrint(0xC0000, "%s - SC error %d on AQ (0x%X) \n", __func__, status,
                      hw->aq.arq_last_status);
        // An error on the awaited event ends the wait as failed; an error on another event is
        // logged and polling goes on.
        if (event.desc.opcode == Opcode) {
          result = NAL_AQ_COMMAND_FAILED;
          matched = true;
          break;
        }
      }
      elapsed = NalGetTimeStamp() / rate - start;
      if (elapsed >= limit) {
        if (TimeoutMs != 0) result = NAL_AQ_COMMAND_TIMEOUT;
        drain = false;
      } else {
        // Keep draining without a pause as long as the last read reported more events.
        drain = pending != 0;
      }
    }
    if (TimeoutMs != 0) NalDelayMilliseconds(2);
    if (matched) break;
    elapsed = NalGetTimeStamp() / rate - start;
  } while (elapsed < TimeoutMs);

  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Function %s returned status 0x%X\n", __func__, result);
  return result;
}

// Accepts major version 1 with a minor from 4 up to the supported one. Thus 2.0 is too new by
// major, 0.9 too old by major, and 1.3 too old by minor because it is under the floor of 4.
NAL_STATUS _NalFenraCheckFwApiSupport(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering %s.\n", __func__);
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  const u32 major = record->Hw.aq.api_maj_ver;
  const u32 minor = record->Hw.aq.api_min_ver;
  NalPrintMessage("Detected AQ API version: %d.%d, SW supported version: %d.%d.\n", major, minor,
                  NAL_FENRA_SUPPORTED_API_MAJOR, NAL_FENRA_SUPPORTED_API_MINOR);

  // Stays null for an accepted version, and then no advice is printed.
  const char* text = nullptr;
  NAL_STATUS result = NAL_SUCCESS;
  if (major >= 2) {
    text =
        "The application for the device stopped because the NVM image is newer than the "
        "expected.\nYou must install the most recent version of the network software.\n";
    result = NAL_FW_MAJOR_API_NEWER;
  } else if (major == 0) {
    text =
        "The application for the device detected an older version of the NVM image than "
        "expected.\nPlease update the NVM image.\n";
    result = NAL_FW_MAJOR_API_OLDER;
  } else if (minor > NAL_FENRA_SUPPORTED_API_MINOR) {
    text =
        "The application for the device detected a newer version of the NVM image than "
        "expected.\nPlease install the most recent version of the network software.\n";
    result = NAL_FW_MINOR_API_NEWER;
  } else if (minor < 4) {
    text =
        "The application for the device detected an older version of the NVM image than "
        "expected.\nPlease update the NVM image.\n";
    result = NAL_FW_MINOR_API_OLDER;
  }
  // The debug mask is replaced while the advice is printed and restored afterwards. A return added
  // between the two calls would leave the changed mask in force.
  const NAL_DEBUG_MASK saved = NalGetDebugPrintMask();
  NalSetDebugPrintMask(NAL_DEBUG_PLAIN_MESSAGE);
  if (text != nullptr) NalPrintMessage("%s", text);
  NalSetDebugPrintMask(saved);
  return result;
}

// The texts are string literals, so callers must not free or change them. Codes without a row,
// such as -3, get the default text.
const char* _NalFenraStatusToString(s32 Status) {
  switch (Status) {
    case 0: return "Success";
    case -1: return "NVM Error";
    case -2: return "NVM Checksum error";
    case -4: return "Wrong configuration";
    case -5: return "Invalid Parameter";
    case -11: return "Device not supported";
    case -15: return "Reset failed";
    case -18: return "No memory";
    case -19: return "Bad pointer";
    case -26: return "Invalid size";
    case -37: return "Timeout";
    case -53: return "Admin Queue error";
    case -54: return "Admin Queue timeout";
    case -55: return "Buffer is too short";
    case -56: return "Admin Queue is full";
    case -57: return "Admin Queue no work";
    case -59: return "NVM Blank mode";
    case -60: return "Not implemented";
    case -63: return "Not ready";
    case -64: return "Not supported";
    case -65: return "Wrong FW API ver";
    default: return "Unknown Status returned";
  }
}

// ---- Control queues: type 1 is the admin queue, no other exists ----

NAL_STATUS _NalFenraInitializeControlQ(NAL_ADAPTER_HANDLE Handle, u32 QueueType, u32 Entries) {
  // The type is tested before the handle is used, so a wrong type gives NAL_INVALID_PARAMETER even
  // with a bad handle. The four wrappers below do the same.
  if (QueueType != NAL_FENRA_CONTROLQ_ADMIN) return NAL_INVALID_PARAMETER;
  return _NalFenraInitializeAdminQ(Handle, Entries);
}

NAL_STATUS _NalFenraSendControlQCommand(NAL_ADAPTER_HANDLE Handle, u32 QueueType,
                                        void* Descriptor, u32 DescriptorSize, void* Buffer,
                                        u32 BufferSize, u8 Asynchronous) {
  if (QueueType != NAL_FENRA_CONTROLQ_ADMIN) return NAL_INVALID_PARAMETER;
  return _NalFenraSendAdminQCommand(Handle, Descriptor, DescriptorSize, Buffer, BufferSize,
                                    Asynchronous);
}

NAL_STATUS _NalFenraShutdownControlQ(NAL_ADAPTER_HANDLE Handle, u32 QueueType) {
  if (QueueType != NAL_FENRA_CONTROLQ_ADMIN) return NAL_INVALID_PARAMETER;
  return _NalFenraShutdownAdminQ(Handle);
}

NAL_STATUS _NalFenraCleanControlQ(NAL_ADAPTER_HANDLE Handle, u32 QueueType) {
  if (QueueType != NAL_FENRA_CONTROLQ_ADMIN) return NAL_INVALID_PARAMETER;
  return _NalFenraCleanAdminQ(Handle);
}

NAL_STATUS _NalFenraReceiveControlQCmd(NAL_ADAPTER_HANDLE Handle, u32 QueueType,
                                       void* Descriptor, u32 DescriptorSize, void* Buffer,
                                       u32 BufferSize, u32* Pending) {
  if (QueueType != NAL_FENRA_CONTROLQ_ADMIN) return NAL_INVALID_PARAMETER;
  return _NalFenraReceiveAdminQCmd(Handle, Descriptor, DescriptorSize, Buffer, BufferSize,
                                   Pending);
}

// Makes the same test as the wrappers, so TRUE means that they will pass a call for this type on;
// the handle plays no part.
BOOLEAN _NalFenraIsControlQSupported(NAL_ADAPTER_HANDLE Handle, u32 QueueType) {
  (void)Handle;
  return QueueType == NAL_FENRA_CONTROLQ_ADMIN ? TRUE : FALSE;
}
