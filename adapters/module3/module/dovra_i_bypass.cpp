// The bypass adapters' controller: event actions and watchdog in the
// control word of command 0, and the event log in the controller's EEPROM.
// Every exchange goes through the hardware code's bypass operations.
#include "dovra_i.h"
#include "dovra_i_stats.h"
#include "naldebug.h"
#include "nalcodes.h"
#include "naldevids.h"

namespace {

constexpr u32 kControlCommand = 0x00000000;
constexpr u32 kWatchdogEnable = 0x4000;
constexpr u32 kWatchdogTimeoutMask = 0x70000;
constexpr u32 kWatchdogTimeoutShift = 16;
constexpr u32 kLogAddressQuery = 0xA0000100;
constexpr u32 kWriteEnable = 0x20000000;
constexpr u32 kEepromWrite = 0xA0010000;
constexpr u32 kLogSlots = 44;
constexpr u32 kLogSlotBytes = 5;
constexpr u32 kLogMostEntries = 43;
constexpr u32 kEntryPresent = 1u << 26;
constexpr u32 kEntryEnd = 1u << 27;
constexpr NAL_DEBUG_MASK kBypassDebug = 0x40;

struct dovra_hw* Hw(NAL_ADAPTER_HANDLE Handle) { return _NalDovraGetHw(Handle); }

// The field of an event's action: event 0 in bits 0-1, event n in bits
// 2n + 2 and 2n + 3.
u32 EventShift(u32 Event) { return Event == 0 ? 0 : 2 * Event + 2; }

NAL_STATUS ReadControl(NAL_ADAPTER_HANDLE Handle, u32* Control) {
  return dovra_bypass_rw(Hw(Handle), kControlCommand, Control) == DOVRA_SUCCESS
             ? NAL_SUCCESS
             : NAL_CONFIGURATION_FAILED;
}

NAL_STATUS Set(NAL_ADAPTER_HANDLE Handle, u32 Mask, u32 Value) {
  return dovra_bypass_set(Hw(Handle), kControlCommand, Mask, Value) == DOVRA_SUCCESS
             ? NAL_SUCCESS
             : NAL_INVALID_PARAMETER;
}

void RwFailed() {
  NalDebugPrint(kBypassDebug, "Error in _NalDovraClearBypassLog: dovra_bypass_rw() failed ");
}

struct LogEntry {
  u32 word;  // bytes 0-3, little-endian
  u8 extra;  // byte 4
  u32 address;
};

}  // namespace

bool _NalDovraIsBypassDevice(u16 DeviceId) {
  for (const u16 id : nalids::dovra::kDeviceBypass)
    if (id == DeviceId) return true;
  return false;
}

// The pins of the bypass controller, kept in the adapter's family fields.
// Set at open on PCI function 1 of a bypass board only; the operations
// themselves go through the hardware code and never read it.
void _NalDovraInitializeBypass(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  if (!_NalDovraIsBypassDevice(Adapter->DeviceId) ||
      NalPciLocationFunction(Adapter->DeviceLocation.Pci.Location) != 1)
    return;
  NAL_DOVRA_BYPASS_RECORD record = {};
  record.Present = 1;
  const bool b = Adapter->MacType == NAL_DOVRAB;
  const NAL_DOVRA_BYPASS_PIN pins[3] = {
      b ? NAL_DOVRA_BYPASS_PIN{0x20, 0x1, 0x100} : NAL_DOVRA_BYPASS_PIN{0x20, 0x8, 0x800},
      b ? NAL_DOVRA_BYPASS_PIN{0x20, 0x80, 0x8000} : NAL_DOVRA_BYPASS_PIN{0x20, 0x2, 0x200},
      b ? NAL_DOVRA_BYPASS_PIN{0x20, 0x40, 0x4000} : NAL_DOVRA_BYPASS_PIN{0x20, 0x1, 0x100}};
  for (u32 i = 0; i < 3; i++) record.Pins[i] = pins[i];
  static_cast<NAL_DOVRA_PRIVATE_DATA*>(Adapter->PrivateData)->Bypass = record;
}

NAL_STATUS _NalDovraSetBypassEventAction(NAL_ADAPTER_HANDLE Handle, u32 Event, u32 Action) {
  if (Event > 5 || Action > 4) return NAL_INVALID_PARAMETER;
  const u32 field = Action == 4 ? 0 : Action;  // 0 and 4 share field value 0
  const u32 shift = EventShift(Event);
  return Set(Handle, 3u << shift, field << shift);
}

NAL_STATUS _NalDovraSetBypassWatchdogTimeout(NAL_ADAPTER_HANDLE Handle, u32 Code) {
  if (Code > 7) return NAL_INVALID_PARAMETER;
  return Set(Handle, kWatchdogTimeoutMask, Code << kWatchdogTimeoutShift);
}

NAL_STATUS _NalDovraEnableBypassWatchdog(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return Set(Handle, kWatchdogEnable, Enable ? kWatchdogEnable : 0);
}

NAL_STATUS _NalDovraGetBypassEventAction(NAL_ADAPTER_HANDLE Handle, u32 Event, u32* Action) {
  if (Event > 5 || Action == nullptr) return NAL_INVALID_PARAMETER;
  u32 control = 0;
  const NAL_STATUS status = ReadControl(Handle, &control);
  if (status != NAL_SUCCESS) return status;
  const u32 field = (control >> EventShift(Event)) & 3;
  *Action = field == 0 && Event != 0 ? 4 : field;
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraGetBypassWatchdog(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Enabled, u32* Timeout) {
  if (Enabled == nullptr || Timeout == nullptr) return NAL_INVALID_PARAMETER;
  u32 control = 0;
  const NAL_STATUS status = ReadControl(Handle, &control);
  if (status != NAL_SUCCESS) return status;
  *Enabled = (control & kWatchdogEnable) ? TRUE : FALSE;
  *Timeout = (control & kWatchdogTimeoutMask) >> kWatchdogTimeoutShift;
  return NAL_SUCCESS;
}

// Clears the event log: every entry present from the newest back is marked
// absent (its entry-present bit 26 cleared in byte 3), oldest first.
NAL_STATUS _NalDovraClearBypassLog(NAL_ADAPTER_HANDLE Handle) {
  struct dovra_hw* hw = Hw(Handle);
  u32 status_word = 0;
  if (dovra_bypass_rw(hw, kLogAddressQuery, &status_word) != DOVRA_SUCCESS ||
      dovra_bypass_rw(hw, kLogAddressQuery & ~kWriteEnable, &status_word) != DOVRA_SUCCESS) {
    RwFailed();
    return NAL_CONFIGURATION_FAILED;
  }
  const u32 base = status_word & 0xFF;
  u32 slot = (status_word >> 20) & 0xFF;
  LogEntry entries[kLogMostEntries];
  u32 count = 0;
  NAL_STATUS result = NAL_SUCCESS;
  while (count < kLogMostEntries) {
    const u32 address = base + kLogSlotBytes * slot;
    u8 bytes[kLogSlotBytes] = {};
    bool failed = false;
    for (u32 i = 0; i < kLogSlotBytes && !failed; i++) {
      if (dovra_bypass_rd_eep(hw, address + i, &bytes[i]) != DOVRA_SUCCESS) {
        NalDebugPrint(kBypassDebug,
                      "Error in _NalDovraClearBypassLog: dovra_bypass_rd_eep() failed ");
        result = NAL_EEPROM_READ_FAILED;
        failed = true;
      }
    }
    if (failed) break;
    const u32 word = static_cast<u32>(bytes[0]) | static_cast<u32>(bytes[1]) << 8 |
                     static_cast<u32>(bytes[2]) << 16 | static_cast<u32>(bytes[3]) << 24;
    if ((word & kEntryEnd) || !(word & kEntryPresent)) break;
    entries[count++] = {word, bytes[4], address};
    slot = slot == 0 ? kLogSlots - 1 : slot - 1;
  }
  if (result != NAL_SUCCESS) return result;
  for (u32 i = count; i-- > 0;) {
    const LogEntry& e = entries[i];
    const u32 byte3 = ((e.word & ~kEntryPresent) >> 24) & 0xFF;
    const u32 command = kEepromWrite | (((e.address + 3) << 8) & 0xFF00) | byte3;
    u32 ignored = 0;
    if (dovra_bypass_rw(hw, command, &ignored) != DOVRA_SUCCESS) {
      RwFailed();
      return NAL_CONFIGURATION_FAILED;
    }
  }
  return NAL_SUCCESS;
}
