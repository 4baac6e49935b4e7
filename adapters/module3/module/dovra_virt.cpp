// The virtual functions of the Dovra family. The PF side switches SR-IOV on
// (the capability at its fixed place, the pools and the VFs' receive
// addresses) and lists its VFs. A VF is opened as an adapter of its own
// without a register window: it opens its parent PF and reaches every VF
// register through the parent's window at the PF offset the hardware code's
// map gives for the VF's index. The VF talks to the PF over the mailbox.
#include "dovra_virt.h"

#include <cstring>
#include <initializer_list>

#include "dovra_i_link.h"
#include "dovra_i_stats.h"
#include "dovra_mbx.h"
#include "dovra_txrx.h"
#include "dovra_txrx_offload.h"
#include "nalapi.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalmemory.h"
#include "nalmodule.h"
#include "nalopen.h"
#include "nalos.h"
#include "nalpci.h"
#include "nalpciexp.h"
#include "nalqueues.h"
#include "nalregbits.h"
#include "nalvfdevice.h"

namespace {

// ---- PF registers and the SR-IOV capability ----

constexpr u32 kConfigBytes = 4096;
// Config offsets are kept as dword indices, the unit that Dword and the config dword calls take:
// byte 0x168 becomes index 0x5A.
constexpr u32 kSriovControl = 0x168 / 4, kSriovTotalVfs = 0x16C / 4, kSriovNumVfs = 0x170 / 4,
              kSriovOffsetStride = 0x174 / 4;
// Bits of the SR-IOV control word: bit 0 makes the VFs appear on the bus, bit 3 lets them answer
// memory accesses.
constexpr u32 kVfEnable = 0x1, kVfMemoryEnable = 0x8;

constexpr u32 kMrqc = 0x5818, kMrqcPoolsWithRss = 0xA;
constexpr u32 kMpsar = 0xA600;  // + 8n low word (pools 0-31), + 8n + 4 high word
constexpr u32 kIndirectSelect = 0x11088, kIndirectData = 0x1108C;
constexpr u32 kIndirectEnable = 0x80000000;
constexpr NAL_VF_INDIRECT_WINDOW kIndirectWindow = {kIndirectSelect, kIndirectData};
constexpr u32 kVtControl = 0x11000, kVtControlBits = 0x3;
// The off mask is written as the bits to keep. Its complement, 0x04C4B403, covers every bit of
// kSecTxOn and also bit 0, so disabling clears one bit more than enabling sets.
constexpr u32 kSecTxControl = 0x11050, kSecTxOn = 0x4C4B402, kSecTxOffMask = 0xFB3B4BFC;
// The mode field is bits 14-15: the mask empties it and 0x8000 puts the value 2 there.
constexpr u32 kGpie = 0x898, kGpieVtModeMask = 0xFFFF3FFF, kGpieVt64 = 0x8000;
constexpr u32 kPfqde = 0x51B0;
constexpr u32 kRtTxControl = 0x8120, kRtTxArbiter = 0x4900, kArbiterDisable = 0x40;
constexpr u32 kVfRxEnable = 0x51E0, kVfTxEnable = 0x8110;  // + 4 for VFs 32-63
constexpr u32 kPfRxControl = 0x3000, kPfTxDmaControl = 0x4A80, kRdrxctl = 0x2F00;
constexpr u32 kLinks = 0x42A4, kLinksUp = 1u << 30, kLinks10G = 1u << 29, kLinksChange = 1u << 31;

// ---- VF register offsets (translated to the parent's) ----

constexpr u32 kVfCtrl = 0x0000, kVfStatus = 0x0008, kVfLinks = 0x0010;
// These are the offsets of queue 0. Queue q adds kQueueStride x q, so the receive tail of queue 1
// is at 0x1018 + 0x40 = 0x1058.
constexpr u32 kVfRdbal = 0x1000, kVfRdbah = 0x1004, kVfRdlen = 0x1008, kVfRdh = 0x1010,
              kVfSrrctl = 0x1014, kVfRdt = 0x1018, kVfRxdctl = 0x1028;
constexpr u32 kVfTdbal = 0x2000, kVfTdbah = 0x2004, kVfTdlen = 0x2008, kVfTdh = 0x2010,
              kVfTdt = 0x2018, kVfTxdctl = 0x2028, kVfTdwbal = 0x2038, kVfTdwbah = 0x203C;
constexpr u32 kVfRxPackets = 0x101C, kVfRxOctets = 0x1020, kVfRxMulticast = 0x1034,
              kVfTxPackets = 0x201C, kVfTxOctets = 0x2020;
constexpr u32 kQueueStride = 0x40;
constexpr u32 kQueueEnable = 1u << 25;
constexpr u32 kVfReset = 1u << 26;
constexpr u32 kVmolrBits = 0x19000000;

constexpr u32 kEnablePolls = 500;
constexpr u32 kMaxBuffer = 16384;
// The size of the whole block, and the least buffer _NalDovraVirtGetAdapterStatistics accepts: 200
// counters of 8 bytes.
constexpr u32 kStatisticsBytes = NAL_DOVRA_STATISTICS_COUNT * sizeof(u64);  // 1,600

// Counters of the statistics block.
constexpr u32 kStatRxPackets = 58, kStatRxMulticast = 60, kStatTxPackets = 61, kStatRxOctets = 62,
              kStatTxOctets = 63, kStatRxOctetsTotal = 79, kStatRxTotal = 80, kStatTxTotal = 81;

// Mailbox and handshake.
constexpr u32 kSendAckPolls = 1000, kSendAckPollMs = 5;
constexpr u32 kReceivePolls = 5001;
constexpr u32 kResetExtraPolls = 200;
constexpr u32 kHandshakePolls = 2000;
constexpr u32 kResetRequest = 0x00000001, kResetAccepted = 0x80000001;

constexpr u32 kDebugVf = 0x400000, kDebugOpen = 0x200, kDebugStart = 0x800,
              kDebugRelease = 0x400;

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

// Valid only on a VF adapter whose PrivateData is set. The block holds two parts: Pf, which has
// the hardware structure, queues and statistics in the PF's layout, and Vf, which has what only a
// VF needs.
NAL_DOVRA_VF_PRIVATE_DATA* VfDataOf(NAL_ADAPTER_HANDLE Handle) {
  return static_cast<NAL_DOVRA_VF_PRIVATE_DATA*>(AdapterOf(Handle)->PrivateData);
}

NAL_DOVRA_VF_STATE& StateOf(NAL_ADAPTER_HANDLE Handle) {
  return VfDataOf(Handle)->Vf;
}

// Null when the parent could not be opened. The open then fails, so the operations below may count
// on a parent once the open has succeeded.
NAL_ADAPTER_HANDLE ParentOf(NAL_ADAPTER_HANDLE Handle) {
  return StateOf(Handle).Link.ParentHandle;
}

using nalreg::Accumulate;
using nalreg::ClearBits;
using nalreg::Read;
using nalreg::SetBits;
using nalreg::Write;

// The VF's rings: the PF's layout, written through the VF's register path.
constexpr NAL_RING_LAYOUT kVfRingLayout = {NAL_DOVRA_DESCRIPTOR_SIZE, 4096, 8, Write};

// Sets the enable bit and polls it back, 1 ms apart (a poll that runs out
// does not fail the caller).
bool EnableAndPoll(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  SetBits(Handle, Offset, kQueueEnable);
  // At most 500 reads with 1 ms between them, so a queue that never comes up holds the caller for
  // about half a second.
  for (u32 i = 0; i < kEnablePolls; i++) {
    if (Read(Handle, Offset) & kQueueEnable) return true;
    NalDelayMilliseconds(1);
  }
  return false;
}

// Index counts dwords, not bytes: index 0x5A reads bytes 0x168 to 0x16B. The copy avoids reading
// the byte buffer through a u32 pointer.
u32 Dword(const u8* Config, u32 Index) {
  u32 value = 0;
  std::memcpy(&value, Config + 4 * Index, sizeof(value));
  return value;
}

// The VF count each PF's last enable stored, by the PF's packed location.
struct VfCount {
  // Meaningful only while Count is not 0. A zero count marks the slot as free, whatever location
  // it still holds.
  u32 Location;
  u32 Count;
};
// One slot is used for each PF that has VFs enabled, so this bounds the PFs whose counts can be
// kept at the same time.
constexpr u32 kCountSlots = 64;
VfCount Global_VfCounts[kCountSlots];

// Finds the slot in use for Location. Failing that, it gives the first free slot when Create is
// set, or null when Create is clear or the table is full.
VfCount* CountSlot(u32 Location, bool Create) {
  VfCount* free_slot = nullptr;
  for (VfCount& slot : Global_VfCounts) {
    // The count is tested too, because a freed slot keeps its old location and an unused one holds
    // location 0.
    if (slot.Count != 0 && slot.Location == Location) return &slot;
    // The free slot is only remembered here. The search goes on, since the location's own slot may
    // come later and a second one for the same PF would leave two counts.
    if (slot.Count == 0 && free_slot == nullptr) free_slot = &slot;
  }
  return Create ? free_slot : nullptr;
}

void StoreVfCount(u32 Location, u32 Count) {
  // A count of 0 asks for no new slot: it frees the slot the PF has, or does nothing when it has
  // none. With a full table a new PF's count is dropped, and StoredVfCount then answers 0 for it.
  VfCount* slot = CountSlot(Location, Count != 0);
  if (slot == nullptr) return;
  slot->Location = Location;
  slot->Count = Count;
}

u32 StoredVfCount(u32 Location) {
  const VfCount* slot = CountSlot(Location, false);
  return slot != nullptr ? slot->Count : 0;
}

// The pools and receive addresses of n VFs: entry 0 (the PF's address) in
// pool 0, VF i's derived address in entry i + 1 in pool i.
void ProgramPools(NAL_ADAPTER_HANDLE Handle, u32 Count) {
  SetBits(Handle, kMrqc, kMrqcPoolsWithRss);
  u8 mac[6] = {};
  NalReadAdapterMacAddress(Handle, mac);
  // Entry 0 is the PF's own address. Setting the bit rather than writing the word keeps any other
  // pools it already serves.
  SetBits(Handle, kMpsar, 1);
  for (u32 i = 0; i < Count; i++) {
    u8 address[6] = {};
    // The derivation starts at i + 1, so the number that goes into a VF's address is also the
    // number of its receive address entry.
    NalDeriveMacAddress(mac, i + 1, address);
    NalSetReceiveAddress(Handle, address, i + 1);
    // Each entry has a 64-bit pool mask in two words. For i = 33 the entry is 34, at 0xA600 + 8 x
    // 34 = 0xA710; pool 33 is in the high word, so 1 << 1 goes to 0xA714.
    const u32 entry = kMpsar + 8 * (i + 1);
    Write(Handle, i < 32 ? entry : entry + 4, 1u << (i % 32));
    // The select word must be written before the data register is touched, as it decides which
    // VF's register the data register reaches. For i = 3 it is 0x80030004.
    Write(Handle, kIndirectSelect, i << 16 | kIndirectEnable | 1 * 4);
    SetBits(Handle, kIndirectData, 0x4);
  }
  SetBits(Handle, kVtControl, kVtControlBits);
  SetBits(Handle, kSecTxControl, kSecTxOn);
  // The field is emptied before the mode goes in, so bits of an earlier mode can't mix with it.
  Write(Handle, kGpie, (Read(Handle, kGpie) & kGpieVtModeMask) | kGpieVt64);
  SetBits(Handle, kPfqde, 1);
  // The arbiter is held off while the transmit mode changes. The value read here is written back
  // at the end, so an arbiter that was already disabled stays disabled.
  const u32 arbiter = Read(Handle, kRtTxArbiter);
  Write(Handle, kRtTxArbiter, arbiter | kArbiterDisable);
  // Keeps the low four bits, sets bits 1 and 3 among them and clears the rest: 0x0 becomes 0xA and
  // 0x5 becomes 0xF.
  Write(Handle, kRtTxControl, (Read(Handle, kRtTxControl) & 0xF) | 0xA);
  Write(Handle, kRtTxArbiter, arbiter);
}

}  // namespace

// ---- SR-IOV enable and the list ----

// NumVFs is used whole: a count is programmed when none is, bounded by
// TotalVFs and the 64 pools, and disabling clears the whole field. The
// count is kept per PF, so each PF lists its own VFs.
NAL_STATUS _NalDovraEnableVirtualDevices(NAL_ADAPTER_HANDLE Handle, u32 Count, BOOLEAN Enable) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  const NAL_DEVICE_LOCATION location = adapter->DeviceLocation;
  auto* config = static_cast<u8*>(NalAllocateMemory(kConfigBytes, __FILE__, __LINE__));
  if (config == nullptr) return NAL_NOT_ENOUGH_SPACE;
  // Zeroed before the read, so that a field the read does not fill counts as 0 and not as leftover
  // memory.
  std::memset(config, 0, kConfigBytes);
  NalReadPciExConfigBytes(location, 0, kConfigBytes, config);
  const u32 control = Dword(config, kSriovControl);
  const u32 numvfs = Dword(config, kSriovNumVfs);
  if (!Enable) {
    // Disabling undoes the port settings first, then takes the VFs off the bus, and drops the
    // stored count last.
    ClearBits(Handle, kSecTxControl, ~kSecTxOffMask);
    Write(Handle, kGpie, Read(Handle, kGpie) & kGpieVtModeMask);
    ClearBits(Handle, kPfqde, 1);
    ClearBits(Handle, kRtTxControl, 0x2);
    // VF Enable goes off before NumVFs is cleared, because the SR-IOV standard allows NumVFs to
    // change only while VF Enable is clear.
    NalWritePciExConfigDword(location, kSriovControl, control & ~(kVfEnable | kVfMemoryEnable));
    NalWritePciExConfigDword(location, kSriovNumVfs, numvfs & ~0xFFFFu);
    ClearBits(Handle, kVtControl, kVtControlBits);
    // A count of 0 frees the PF's slot, so its list is empty from here on.
    StoreVfCount(location.Pci.Location, 0);
    NalFreeMemory(config, __FILE__, __LINE__);
    return NAL_SUCCESS;
  }
  // A count already in NumVFs is left alone, as it must not change while the VFs are enabled. Only
  // what is listed can then be narrowed.
  if ((numvfs & 0xFFFF) == 0) {
    // TotalVFs is the upper half of this dword. It is the most the device supports, so asking for
    // 100 where it says 63 programs 63.
    const u32 total = Dword(config, kSriovTotalVfs) >> 16;
    if (Count > NAL_DOVRA_MAX_VFS) Count = NAL_DOVRA_MAX_VFS;
    if (Count > total) Count = total;
    // The low half is known to be 0 here, so the OR stores Count and keeps the upper half of the
    // dword as it was.
    NalWritePciExConfigDword(location, kSriovNumVfs, numvfs | Count);
    NalDelayMilliseconds(5);
    // Memory enable is written before VF Enable, with a pause after each step, so the VFs can
    // already answer memory accesses when they appear.
    NalWritePciExConfigDword(location, kSriovControl, control | kVfMemoryEnable);
    NalDelayMilliseconds(5);
    NalWritePciExConfigDword(location, kSriovControl, control | kVfMemoryEnable | kVfEnable);
  } else if (Count > (numvfs & 0xFFFF)) {
    // The functions already enabled bound what may be listed.
    Count = numvfs & 0xFFFF;
  }
  if ((Read(Handle, kMrqc) & kMrqcPoolsWithRss) != kMrqcPoolsWithRss) ProgramPools(Handle, Count);
  // What is stored is the bounded count, not the one asked for, because the list is built from it
  // alone.
  StoreVfCount(location.Pci.Location, Count);
  NalFreeMemory(config, __FILE__, __LINE__);
  return NAL_SUCCESS;
}

// Takes the routing number from bits 8-14 of the packed location and counts in steps of two from
// the first VF's number. The arithmetic is signed, so a number below the first gives a negative
// result and not a huge index.
s32 _NalDovraGetVfNumber(u32 PackedLocation) {
  return (static_cast<s32>((PackedLocation >> 8) & 0x7F) - static_cast<s32>(NAL_DOVRA_FIRST_VF_NUMBER)) >> 1;
}

NAL_STATUS _NalDovraGetVirtualDeviceList(NAL_ADAPTER_HANDLE Handle, NAL_DEVICE_LOCATION* List,
                                         u32* Count) {
  const NAL_DEVICE_LOCATION parent = AdapterOf(Handle)->DeviceLocation;
  u32 offset_stride = 0;
  NalReadPciExConfigDword(parent, kSriovOffsetStride, &offset_stride);
  // The low half is the offset of the first VF and the high half the stride between VFs. An offset
  // of 0x80 gives first = 16.
  const u32 first = (offset_stride & 0xFFFF) >> 3, stride = offset_stride >> 16;
  // A location names routing numbers up to 0x7F: a VF past them would
  // wrap onto another number, so it is not listed.
  u32 n = StoredVfCount(parent.Pci.Location);
  // The bound is the number of VFs whose routing number stays within 0x7F. With first = 16 and
  // stride = 2 it is 111 / 2 + 1 = 56, and the last VF is at 16 + 55 x 2 = 126. The stride test
  // also keeps the division from a zero divisor.
  if (stride != 0 && first <= 0x7F && (0x7F - first) / stride + 1 < n) {
    n = (0x7F - first) / stride + 1;
  }
  *Count = n;
  // Count is already set at this point, so a call with a null List is the way to ask for the size.
  // The next call needs a List with room for that many entries.
  if (List == nullptr) return NAL_NOT_ENOUGH_SPACE;
  for (u32 i = 0; i < n; i++) {
    _NalSetVfDeviceLocation(parent.Pci.Location, first + i * stride, NAL_DOVRA_MODULE_NUMBER,
                            &List[i].Vf);
  }
  return NAL_SUCCESS;
}

// Gives the two SR-IOV operations to PFs only. MAC types below NAL_DOVRAB are left without them,
// and so is a VF, which can't have VFs of its own.
NAL_DOVRA_INSTALLER(_NalDovraInstallVirtualOperations) {
  (void)InitFlags;
  if (Adapter->MacType < NAL_DOVRAB || Adapter->MacType == NAL_DOVRA_VF) return;
  Ops.EnableVirtualDevices = _NalDovraEnableVirtualDevices;
  Ops.GetVirtualDeviceList = _NalDovraGetVirtualDeviceList;
}

// ---- Module entries and the device record ----

BOOLEAN _NalDovraIsVfLocation(NAL_DEVICE_LOCATION* Location) {
  return Location != nullptr && NalIsFullDeviceLocation(Location) &&
                 Location->Vf.IsVirtualFunction == 1
             ? TRUE
             : FALSE;
}

// Builds a VF's device record from its parent's: the parent's PCI IDs give the MAC type, the MAC
// type gives the VF's device ID, and the rest of the record is filled from both. It finds the
// parent through the location and needs no open adapter.
NAL_STATUS _NalDovraGetVfDeviceInformation(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device) {
  if (Device == nullptr) return NAL_INVALID_PARAMETER;
  auto* parent = _NalAllocateZeroed<NAL_DEVICE>(1);
  auto* image = _NalAllocateZeroed<PCI_DEVICE>(1);
  NAL_STATUS status = NAL_SUCCESS;
  NAL_DEVICE_LOCATION parent_location = {};
  // Both allocations are tested together and every path runs on to the end, where whichever of the
  // two exists is freed.
  if (parent == nullptr || image == nullptr) {
    status = NAL_RESOURCE_ALLOCATION_FAILED;
  } else if (Location.Vf.IsVirtualFunction != 1) {
    status = NAL_INVALID_PCI_SLOT;
  } else {
    // The caller's record is cleared only once the location is known to name a VF, so the two
    // failures above leave it untouched.
    std::memset(Device, 0, sizeof(NAL_DEVICE));
    status = _NalGetVfParentDevice(Location, &parent_location, parent);
  }
  if (status == NAL_SUCCESS) {
    NAL_PCI_IDS ids = {parent->VendorId, parent->DeviceId, parent->SubsystemVendorId,
                       parent->SubsystemId, parent->Revision};
    // The MAC type lookup works on a PCI device image, so the parent's IDs are put into an
    // otherwise zeroed one.
    NalApplyPciIdsToPciDevice(image, &ids);
    const NAL_MAC_TYPE mac = _NalDovraGetMacTypeFromPci(image);
    u16 vf_device = 0;
    if (mac == NAL_DOVRAB) vf_device = DOVRA_DEVICE_B_VF[0];
    if (mac == NAL_DOVRAC) vf_device = DOVRA_DEVICE_C_VF[0];
    // Stays 0 for a parent of any other MAC type, which is then refused like a location that is no
    // VF.
    if (vf_device == 0) {
      NalDebugPrint(kDebugVf, "Couldn't find a matching MAC type for the parent device: 0x%04x\n",
                    parent->DeviceId);
      status = NAL_INVALID_PCI_SLOT;
    } else {
      _NalFillVfDeviceRecord(Device, *parent, vf_device, Location);
      // The VF has no register window of its own, so its record shows the parent's resources.
      std::memcpy(Device->Resources, parent->Resources, sizeof(Device->Resources));
    }
  }
  if (parent != nullptr) NalFreeMemory(parent, __FILE__, __LINE__);
  if (image != nullptr) NalFreeMemory(image, __FILE__, __LINE__);
  return status;
}

namespace {
// The module's filler of VF device records.
const bool kFillerInstalled =
    (_NalSetVirtualDeviceInformationFiller(NAL_VF_MODULE_DOVRA, _NalDovraGetVfDeviceInformation),
     true);
}  // namespace

// ---- Open and release ----

// The parent is opened before anything can fail after it, and the release
// (installed first) gives it back on every failing path.
NAL_STATUS _NalDovraVirtInitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                          NAL_ADAPTER_HANDLE* Handle, u32 InitFlags) {
  NalDebugPrint(0x10200, "Entering _NalDovraInitializeAdapter\n");
  if (Device == nullptr || Handle == nullptr) return NAL_INVALID_PARAMETER;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(*Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  // A routing number below the first VF's names no VF: its index would
  // wrap into register offsets and another function's address entry.
  const s32 number = _NalDovraGetVfNumber(Location.Vf.Location);
  if (number < static_cast<s32>(NAL_DOVRA_FIRST_VF_NUMBER)) return NAL_INVALID_PCI_SLOT;

  // The returns above this line come before anything is attached to the adapter, so they leave
  // nothing to undo.
  auto* data = _NalAllocateZeroed<NAL_DOVRA_VF_PRIVATE_DATA>(1);
  if (data == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  adapter->PrivateData = data;
  // Set together with PrivateData and before the parent is opened. From here on a failing return
  // frees nothing itself and leaves all of it to this release.
  adapter->NalInterface.ReleaseAdapter = _NalDovraVirtReleaseAdapter;
  // Must be set before the interface is installed further down, because
  // _NalDovraVfInstallInterface passes these flags on.
  adapter->InitFlags = InitFlags;
  NAL_DOVRA_VF_STATE& state = data->Vf;
  // An adapter starts out stopped. Without this the first start would take it for a running one
  // and return at once.
  state.Stopped = 1;

  (void)_NalVfOpenParent(Location, &state.Link);

  state.VfNumber = static_cast<u32>(number);
  // The zero-based index used for the parent's side of everything: the register map, the offload
  // register of the pool, and the receive address at index + 1.
  state.Link.VfIndex = state.VfNumber - NAL_DOVRA_FIRST_VF_NUMBER;
  adapter->IsVirtualFunction = TRUE;
  adapter->VirtualFunctionNumber = state.VfNumber;

  if (_NalDovraSetMacType(adapter) == NAL_DOVRA_MAC_NONE) return NAL_INITIALIZATION_BASE_FAILED;
  u64 physical = 0;
  NAL_ADAPTER_HANDLE parent = state.Link.ParentHandle;
  // The result of opening the parent was not checked, so this is where a missing parent is caught:
  // it gives base 0, as does a parent without a mapped window.
  const uintptr_t base = parent != nullptr ? NalGetRegisterBaseAddress(parent, &physical) : 0;
  if (base == 0) {
    NalDebugPrint(kDebugOpen, "Register set address for parent is NULL. Cannot continue init\n");
    return NAL_INITIALIZATION_BASE_FAILED;
  }
  // This is the parent's window. VF offsets don't apply to it directly; they have to go through
  // the register operations, which translate them.
  adapter->RegisterVirtualAddress = base;
  adapter->RegisterPhysicalAddress = physical;

  _NalDovraVfInstallInterface(adapter);
  NAL_DOVRA_PRIVATE_DATA& pf = data->Pf;
  std::memset(pf.Statistics, 0, sizeof(pf.Statistics));
  struct dovra_hw* hw = &pf.Hw;
  // Cleared before any field is filled in, since the clearing covers the whole structure.
  std::memset(static_cast<void*>(hw), 0, sizeof(*hw));
  hw->hw_addr = reinterpret_cast<u8*>(base);
  // The release reads a set back pointer as the sign that the interface is installed and the
  // adapter can be stopped, so it must not be set before the installation above.
  hw->back = adapter;
  hw->adapter_stopped = true;
  hw->device_id = adapter->DeviceId;
  hw->vendor_id = adapter->VendorId;
  hw->subsystem_device_id = adapter->SubsystemId;
  hw->subsystem_vendor_id = adapter->SubsystemVendorId;
  hw->revision_id = adapter->RevisionId;
  (void)dovra_init_shared_code(hw);
  if (hw->mbx.ops.init_params != nullptr) (void)hw->mbx.ops.init_params(hw);

  std::memset(&adapter->FlashInfo, 0, sizeof(adapter->FlashInfo));
  // The counts come from the hardware code, so they are right only after its initialization above.
  pf.TxQueueCount = dovra_get_num_of_tx_queues(hw);
  pf.RxQueueCount = dovra_get_num_of_rx_queues(hw);
  NalDebugPrint(kDebugOpen, "Queue Counts: Tx = %d, Rx = %d\n", pf.TxQueueCount, pf.RxQueueCount);
  const u32 tx_record = _NalDovraTxQueueRecordSize();
  const u32 rx_record = _NalDovraRxQueueRecordSize();
  // A count of 0 leaves the record pointer null. The queue functions test the pointer or the count
  // before they use a record.
  if (pf.TxQueueCount != 0) {
    pf.TxQueues = static_cast<DOVRA_TX_QUEUE*>(
        NalAllocateMemory(tx_record * pf.TxQueueCount, __FILE__, __LINE__));
    if (pf.TxQueues == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
    std::memset(static_cast<void*>(pf.TxQueues), 0, u64{tx_record} * pf.TxQueueCount);
  }
  if (pf.RxQueueCount != 0) {
    pf.RxQueues = static_cast<DOVRA_RX_QUEUE*>(
        NalAllocateMemory(rx_record * pf.RxQueueCount, __FILE__, __LINE__));
    if (pf.RxQueues == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
    std::memset(static_cast<void*>(pf.RxQueues), 0, u64{rx_record} * pf.RxQueueCount);
  }
  const u32 largest = NalGetMaximumContiguousAllocationSize();
  // A packet buffer has to fit into one contiguous allocation: a largest allocation of 8192 gives
  // 8192, and one of 4 MB gives 16384.
  adapter->MaximumPacketSize = largest < kMaxBuffer ? largest : kMaxBuffer;
  return NAL_SUCCESS;
}

// Safe on every partial open: only what exists is stopped, freed or released.
NAL_STATUS _NalDovraVirtReleaseAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x10400, "_NalDovraVirtReleaseAdapter: Begin ");
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  auto* data = static_cast<NAL_DOVRA_VF_PRIVATE_DATA*>(adapter->PrivateData);
  // A second release, or one after an open that failed before it attached its data, ends here.
  if (data == nullptr) return NAL_SUCCESS;
  NAL_DOVRA_VF_STATE& state = data->Vf;
  // Stopping the adapter and freeing its rings may touch registers, which needs both the installed
  // operations and the parent. Queue records are allocated only after both exist, so without them
  // there are no rings to free.
  const bool opened = data->Pf.Hw.back != nullptr && state.Link.ParentHandle != nullptr;
  if (opened && (adapter->InitFlags & NAL_DOVRA_INIT_TXRX)) {
    NalDebugPrint(kDebugRelease, "Stopping the adapter\n");
    NalStopAdapter(Handle);
    NalDelayMilliseconds(10);
    state.HardwareInitialized = 0;
  }
  NalDebugPrint(kDebugRelease, "Freeing tx/rx resources\n");
  if (opened) {
    // The rings and buffers go first, as they are found through the queue records, and the records
    // are freed after them.
    if (data->Pf.TxQueues != nullptr) {
      _NalDovraFreeTransmitResources(Handle);
    }
    if (data->Pf.RxQueues != nullptr) {
      _NalDovraFreeReceiveResources(Handle);
    }
  }
  _NalFreeAndClear(data->Pf.TxQueues);
  _NalFreeAndClear(data->Pf.RxQueues);
  // The parent is given back only after the last step that may reach a register through it.
  _NalVfReleaseParent(&state.Link);
  NalDebugPrint(kDebugRelease, "Unmapping registerset and flash\n");
  adapter->RegisterVirtualAddress = 0;
  adapter->RegisterPhysicalAddress = 0;
  // The state reference above points into this block, so nothing may use it after this line.
  // Clearing PrivateData is what lets a repeated release return early.
  NalFreeMemory(data, __FILE__, __LINE__);
  adapter->PrivateData = nullptr;
  return NAL_SUCCESS;
}

// ---- Registers ----

NAL_STATUS _NalDovraVirtReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  NAL_ADAPTER_HANDLE parent = ParentOf(Handle);
  return NalReadMacRegister32(parent, dovra_map_vf_reg_to_pf(Offset, StateOf(Handle).Link.VfIndex),
                              Value);
}

NAL_STATUS _NalDovraVirtWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  NAL_ADAPTER_HANDLE parent = ParentOf(Handle);
  return NalWriteMacRegister32(parent, dovra_map_vf_reg_to_pf(Offset, StateOf(Handle).Link.VfIndex),
                               Value);
}

NAL_STATUS _NalDovraWriteVfRegisterIndirect(NAL_ADAPTER_HANDLE Handle, u32 Register, u32 Value) {
  return _NalVfWriteRegisterIndirect(StateOf(Handle).Link, kIndirectWindow, Register, Value);
}

NAL_STATUS _NalDovraReadVfRegisterIndirect(NAL_ADAPTER_HANDLE Handle, u32 Register, u32* Value) {
  return _NalVfReadRegisterIndirect(StateOf(Handle).Link, kIndirectWindow, Register, Value);
}

// ---- Start, stop, reset ----

namespace {

// SRRCTL of VF queue q for its descriptor type, and the pool's offload
// register on the parent.
void SetupReceiveControl(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_DOVRA_PRIVATE_DATA* data = &VfDataOf(Handle)->Pf;
  u32 size = _NalDovraBufferSize();
  // The register takes the buffer size in whole KB. A size that is not a multiple of 1024 is
  // replaced by 2048.
  if (size % 1024 != 0) size = 2048;
  // Without a record for the queue, type 1 is used, the same type the VF forces on all its queues.
  const u32 type = data->RxQueues != nullptr && Queue < data->RxQueueCount
                       ? data->RxQueues[Queue].DescriptorType
                       : 1;
  const u32 offset = kVfSrrctl + kQueueStride * Queue;
  u32 srrctl = Read(Handle, offset);
  // The low six bits hold the size in KB. A 2048-byte buffer with type 1 on a cleared register
  // gives 0x02000002.
  srrctl = (srrctl & ~0x3Fu) | ((size >> 10) & 0x3F);
  srrctl &= ~(0x3F00u | 0x01C00000u | 0x06000000u);
  srrctl |= type << 25;
  Write(Handle, offset, srrctl);
  NalDebugPrint(kDebugStart, "Wrote 0x%08x to the VF SRRCTL%d\n", srrctl, Queue);
  NAL_ADAPTER_HANDLE parent = ParentOf(Handle);
  // The offload register belongs to the PF, with one dword per pool, so it is written on the
  // parent and not through the VF's translation. The bits are added to what is there.
  const u32 vmolr_offset = NAL_DOVRA_VMOLR + 4 * StateOf(Handle).Link.VfIndex;
  const u32 vmolr = Read(parent, vmolr_offset) | kVmolrBits;
  Write(parent, vmolr_offset, vmolr);
  NalDebugPrint(kDebugStart, "Wrote 0x%08x to the VMOLR\n", vmolr);
}

// Turns on receive and transmit for all 64 pools, two registers of 32 bits each way, and not just
// for the pool of the calling VF.
void EnableAllPools(NAL_ADAPTER_HANDLE Parent) {
  for (u32 offset : {kVfRxEnable, kVfRxEnable + 4, kVfTxEnable, kVfTxEnable + 4}) {
    Write(Parent, offset, 0xFFFFFFFF);
  }
}

}  // namespace

// Runs the reset handshake and the hardware code's init once. HardwareInitialized then skips it on
// later starts, until _NalDovraVirtResetAdapter or the release clears it. The answer is TRUE even
// when the handshake fails.
BOOLEAN _NalDovraVirtInitHardware(NAL_ADAPTER_STRUCTURE* Adapter) {
  NalDebugPrint(0x10800, "Entering _NalDovraVirtInitHardware\n");
  NAL_DOVRA_VF_STATE& state = StateOf(Adapter);
  if (state.HardwareInitialized) {
    NalDebugPrint(kDebugStart, "Initialization skipped because NIC is already initialized.\n");
    return TRUE;
  }
  struct dovra_hw* hw = _NalDovraGetHw(Adapter);
  NalDebugPrint(kDebugStart, "Reading MAC Address from shared code\n");
  // Takes the address from the parent's receive entry before the reset. The handshake replaces it
  // only when the PF accepts, so an unanswered handshake does not leave the field unset.
  _NalDovraVirtReadAdapterMacAddress(Adapter, hw->mac.perm_addr);
  (void)_NalDovraVirtResetHardware(Adapter);
  NalDelayMilliseconds(5);
  _NalDovraResetTransmitBuffers(Adapter);
  u32 depth = 0;
  // The depth filled in here is what the pop below needs to restore the debug mask, so the two
  // calls must stay paired around the init.
  NalPushDebugPrintMask(0x800, 0x40, &depth, TRUE);
  (void)dovra_init_hw(hw);
  NalPopDebugPrintMask(0x800, depth);
  state.HardwareInitialized = 1;
  return TRUE;
}

// Stops the units, initializes the hardware if the flags ask for it, opens the pools, then
// allocates and programs the rings. A failing step returns with Stopped still 1, so the next call
// runs the whole sequence again.
NAL_STATUS _NalDovraVirtStartAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x10000, "_NalDovraVirtStartAdapter: Begin ");
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  NAL_DOVRA_VF_STATE& state = StateOf(Handle);
  if (!state.Stopped) {
    NalDebugPrint(kDebugStart, "Adapter is already started, exiting _NalDovraVirtStartAdapter\n");
    return NAL_SUCCESS;
  }
  NalStopAdapter(Handle);
  const u32 flags = adapter->InitFlags;
  const u32 top = flags & 0xFF000000u;
  // The top byte of the flags decides. Zero, or exactly NAL_DOVRA_INIT_TXRX, starts the adapter
  // without the hardware init.
  const bool init = top != 0 && top != NAL_DOVRA_INIT_TXRX;
  if (init) _NalDovraVirtInitHardware(adapter);
  EnableAllPools(ParentOf(Handle));
  if (flags & NAL_DOVRA_INIT_TXRX) {
    NAL_STATUS status = NalAllocateTransmitResources(Handle, 0xFFFFFFFF, 0);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugStart, "_NalDovraVirtStartAdapter failed to allocate TX resources\n");
      return status;
    }
    status = NalAllocateReceiveResources(Handle, 0xFFFFFFFF, 0);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugStart, "_NalDovraVirtStartAdapter failed to allocate RX resources\n");
      return status;
    }
    NAL_DOVRA_PRIVATE_DATA* data = &VfDataOf(Handle)->Pf;
    // The types are put into the records before the ring setup, because SetupReceiveControl copies
    // the record's type into the register.
    for (u32 q = 0; q < data->TxQueueCount; q++) data->TxQueues[q].DescriptorType = 1;
    for (u32 q = 0; q < data->RxQueueCount; q++) data->RxQueues[q].DescriptorType = 1;
    status = _NalDovraSetupRings(Handle);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugStart, "_NalDovraVirtStartAdapter setup TX and RX resources\n");
      return status;
    }
    if (init) {
      NalDebugPrint(kDebugStart,
                    "Setting up tx/rx defaults by writing to several tx and rx registers\n");
      SetupReceiveControl(Handle, 0);
    }
  }
  state.Stopped = 0;
  return NAL_SUCCESS;
}

// Leaves HardwareInitialized alone, so a stop followed by a start does not repeat the reset
// handshake.
NAL_STATUS _NalDovraVirtStopAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x10000, "_NalDovraVirtStopAdapter: Begin ");
  _NalVfStopUnits(Handle);
  StateOf(Handle).Stopped = 1;
  return NAL_SUCCESS;
}

// Both flags have to change before the start: the stop sets Stopped, without which the start
// returns at once, and clearing HardwareInitialized makes the start's init run in full.
NAL_STATUS _NalDovraVirtResetAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalStopAdapter(Handle);
  StateOf(Handle).HardwareInitialized = 0;
  return NalStartAdapter(Handle);
}

// ---- Units and queues ----

NAL_STATUS _NalDovraVirtSetTransmitUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  NAL_DOVRA_PRIVATE_DATA* data = &VfDataOf(Handle)->Pf;
  if (Enable) {
    SetBits(ParentOf(Handle), kPfTxDmaControl, 1);
    const u32 offset = kVfTxdctl + kQueueStride * data->CurrentTxQueue;
    if (!EnableAndPoll(Handle, offset)) NalDebugPrint(0x8, "Unable to Set Transmit Path\n");
  } else {
    for (u32 q = 0; q < data->TxQueueCount; q++) {
      if (_NalDovraVirtIsQueueEnabled(Handle, q, TRUE)) {
        ClearBits(Handle, kVfTxdctl + kQueueStride * q, kQueueEnable);
      }
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraVirtSetReceiveUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  NAL_DOVRA_PRIVATE_DATA* data = &VfDataOf(Handle)->Pf;
  const u32 c = data->CurrentRxQueue;
  if (Enable) {
    NAL_ADAPTER_HANDLE parent = ParentOf(Handle);
    EnableAllPools(parent);
    (void)EnableAndPoll(Handle, kVfRxdctl + kQueueStride * c);
    const u32 count =
        data->RxQueues != nullptr && c < data->RxQueueCount ? data->RxQueues[c].DescriptorCount : 0;
    // The tail is set one short of the ring size, since a tail equal to the head would mean an
    // empty ring: 256 descriptors give 255. Without a queue record the tail is 0.
    Write(Handle, kVfRdt + kQueueStride * c, count != 0 ? count - 1 : 0);
    if (!(Read(parent, kPfRxControl) & 1)) SetBits(parent, kPfRxControl, 1);
    const u32 rdrxctl = Read(parent, kRdrxctl);
    if (!(rdrxctl & (1u << 16))) Write(parent, kRdrxctl, rdrxctl | 1u << 12);
  } else {
    for (u32 q = 0; q < data->RxQueueCount; q++) {
      ClearBits(Handle, kVfRxdctl + kQueueStride * c, kQueueEnable);
    }
  }
  return NAL_SUCCESS;
}

// Asks the hardware and not a stored flag, so the answer also holds after a reset has cleared the
// bit. Queue is not checked against the queue count.
BOOLEAN _NalDovraVirtIsQueueEnabled(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit) {
  const u32 offset = (Transmit ? kVfTxdctl : kVfRxdctl) + kQueueStride * Queue;
  return (Read(Handle, offset) & kQueueEnable) != 0 ? TRUE : FALSE;
}

NAL_STATUS _NalDovraVirtSetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_DOVRA_PRIVATE_DATA* data = &VfDataOf(Handle)->Pf;
  if (data->TxQueues == nullptr || Queue >= data->TxQueueCount) return NAL_INVALID_PARAMETER;
  data->CurrentTxQueue = Queue;
  DOVRA_TX_QUEUE& tx = data->TxQueues[Queue];
  // A queue without a ring has not been used yet, so its resources are allocated on selection and
  // the ring is then reset for use.
  if (tx.RingVirtualAddress == nullptr) {
    if (NalAllocateTransmitResources(Handle, 0xFFFFFFFF, 0) == NAL_SUCCESS) {
      _NalDovraResetTransmitQueue(Handle, &tx, Queue);
    }
  }
  if (!_NalDovraVirtIsQueueEnabled(Handle, Queue, TRUE)) {
    SetBits(Handle, kVfTxdctl + kQueueStride * Queue, kQueueEnable);
  }
  return NAL_SUCCESS;
}

// A queue that already has its ring answers 0, as the PF's selection does.
NAL_STATUS _NalDovraVirtSetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_DOVRA_PRIVATE_DATA* data = &VfDataOf(Handle)->Pf;
  if (data->RxQueues == nullptr || Queue >= data->RxQueueCount) return NAL_INVALID_ADAPTER_HANDLE;
  data->CurrentRxQueue = Queue;
  if (data->RxQueues[Queue].RingVirtualAddress != nullptr) return NAL_SUCCESS;
  // The new queue stays selected when the allocation fails, and the failure goes back to the
  // caller.
  const NAL_STATUS status = _NalDovraAllocateReceiveQueueResources(Handle, 0xFFFFFFFF, Queue);
  if (status == NAL_SUCCESS) _NalDovraSetupReceiveStructuresPerQueue(Handle, Queue);
  return status;
}

// The VF works with descriptor type 1 only. The type asked for is just passed on to be noted, and
// the call succeeds whatever it was.
NAL_STATUS _NalDovraVirtSetTxDescriptorType(NAL_ADAPTER_HANDLE Handle, u32 Type) {
  _NalVfNoteForcedDescriptorType("Tx", Type);
  NAL_DOVRA_PRIVATE_DATA* data = &VfDataOf(Handle)->Pf;
  for (u32 q = 0; q < data->TxQueueCount && data->TxQueues != nullptr; q++) {
    if (data->TxQueues[q].DescriptorType == 1) continue;
    NalDebugPrint(kDebugStart, "Setting TX descriptor type %d\n", 1);
    data->TxQueues[q].DescriptorType = 1;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraVirtSetRxDescriptorType(NAL_ADAPTER_HANDLE Handle, u32 Type) {
  _NalVfNoteForcedDescriptorType("Rx", Type);
  NAL_DOVRA_PRIVATE_DATA* data = &VfDataOf(Handle)->Pf;
  const u32 current = data->CurrentRxQueue;
  bool moved = false;
  for (u32 q = 0; q < data->RxQueueCount && data->RxQueues != nullptr; q++) {
    DOVRA_RX_QUEUE& rx = data->RxQueues[q];
    if (rx.DescriptorType == 1) continue;
    rx.DescriptorType = 1;
    // SRRCTL is rewritten only for queues that have a ring. The others get it from
    // _NalDovraVfSetupReceiveStructuresPerQueue when their ring is set up.
    if (rx.RingVirtualAddress != nullptr) {
      SetupReceiveControl(Handle, q);
      moved = moved || q != current;
    }
  }
  // When the ring of another queue was touched, the queue that was current before the loop is
  // selected again.
  if (moved) NalSetCurrentRxQueue(Handle, current);
  return NAL_SUCCESS;
}

// ---- Ring programming ----

void _NalDovraVfSetupReceiveStructuresPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  DOVRA_RX_QUEUE* rx = _NalDovraRxQueue(Handle, Queue);
  if (rx == nullptr || rx->BufferPhysicalAddresses == nullptr) return;
  const u32 b = kQueueStride * Queue;
  // These are VF offsets. Code that uses them must go through the VF's handle, since on the parent
  // they would name other registers.
  rx->TailOffset = kVfRdt + b;
  rx->HeadOffset = kVfRdh + b;
  rx->ReadyCount = 0;
  rx->DescriptorType = 1;
  for (u32 i = 0; i < rx->DescriptorCount; i++) {
    NalDovraDescriptor d = {};
    d.SetAddress(rx->BufferPhysicalAddresses[i]);
    // The buffer's address goes into both halves of the 16-byte descriptor.
    d.Word[2] = d.Word[0];
    d.Word[3] = d.Word[1];
    _NalDovraStoreDescriptor(Handle, rx->RingVirtualAddress, i, d);
    // The shadow has 16 bytes per descriptor and is cleared along with it, so no result of an
    // earlier run is left. The index is widened so that the offset is computed in 64 bits.
    if (rx->Shadow != nullptr) std::memset(static_cast<u8*>(rx->Shadow) + u64{i} * 16, 0, 16);
  }
  (void)EnableAndPoll(Handle, kVfRxdctl + b);
  SetupReceiveControl(Handle, Queue);
  // The last two fields are the head write-back address, which the transmit ring below fills in. A
  // receive ring has none.
  const NAL_RING_REGISTERS registers = {kVfRdbal + b,  kVfRdbah + b, kVfRdlen + b, rx->HeadOffset,
                                        rx->TailOffset, 0,            0};
  _NalProgramRingBase(Handle, kVfRingLayout, registers, rx->RingPhysicalAddress,
                      rx->DescriptorCount);
  Write(Handle, rx->HeadOffset, 0);
  // With the head at 0, a ring of 512 gets tail 511, which hands all descriptors but one to the
  // hardware.
  Write(Handle, rx->TailOffset, rx->DescriptorCount - 1);
  rx->NextToClean = 0;
}

// Stores the ring's head and tail offsets in the record and programs the ring through the VF's
// register path. Head write-back is used only when the adapter's transmit resource method asks for
// it.
NAL_STATUS _NalDovraVfProgramTransmitQueue(NAL_ADAPTER_HANDLE Handle, DOVRA_TX_QUEUE* Tx,
                                           u32 Queue) {
  const u32 b = kQueueStride * Queue;
  Tx->HeadOffset = kVfTdh + b;
  Tx->TailOffset = kVfTdt + b;
  const NAL_RING_REGISTERS registers = {kVfTdbal + b,  kVfTdbah + b,  kVfTdlen + b, Tx->HeadOffset,
                                        Tx->TailOffset, kVfTdwbal + b, kVfTdwbah + b};
  _NalProgramTxRing(Handle, kVfRingLayout, registers, NalTxRingFieldsOf(*Tx),
                    AdapterOf(Handle)->TxResourceMethod == NAL_RESOURCE_METHOD_HEAD_WRITEBACK);
  return NAL_SUCCESS;
}

// ---- Link ----

NAL_STATUS _NalDovraVirtGetLinkState(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State) {
  if (State == nullptr) return NAL_INVALID_PARAMETER;
  // The VF's own link register, so the parent's link code is not involved.
  const u32 links = Read(Handle, kVfLinks);
  const BOOLEAN up = (links & kLinksUp) != 0 ? TRUE : FALSE;
  State->LinkEstablished = up;
  State->MediaPresent = up;
  // The speed follows the 10G bit alone, so it is filled in even when the link is down and counts
  // only together with LinkEstablished.
  State->LinkSpeedDuplex = (links & kLinks10G) != 0 ? 0x80 : 0x20;
  State->MediaType = 5;
  return NAL_SUCCESS;
}

// The port belongs to the PF, so nothing is reset. The call reports the parent's present link
// state if the caller wants it, and the settings are ignored.
NAL_STATUS _NalDovraVirtResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS*,
                                  NAL_LINK_STATE* State) {
  if (State != nullptr) NalGetLinkState(ParentOf(Handle), State);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraVirtGetLinkCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities) {
  return NalGetLinkCapabilities(ParentOf(Handle), Capabilities);
}

u32 _NalDovraVirtGetMediaType(NAL_ADAPTER_HANDLE Handle) {
  return NalGetMediaType(ParentOf(Handle));
}

// The previous state is each VF's own: one VF's check does not consume the
// change another VF is yet to see.
BOOLEAN _NalDovraVirtHasLinkStatusChanged(NAL_ADAPTER_HANDLE Handle) {
  NAL_DOVRA_VF_STATE& state = StateOf(Handle);
  // The bit is compared as a level with the one seen at the last call. The state starts zeroed, so
  // a first call reports a change when the bit is set.
  const u8 now = (Read(ParentOf(Handle), kLinks) & kLinksChange) != 0 ? 1 : 0;
  const BOOLEAN changed = now != state.LastLinkChange ? TRUE : FALSE;
  state.LastLinkChange = now;
  return changed;
}

// ---- Address, statistics, offloads ----

NAL_STATUS _NalDovraVirtReadAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u8* Address) {
  if (Address != nullptr) {
    // Entry 0 is the PF's address, so VF 0 reads entry 1, the same placing ProgramPools uses.
    NalGetReceiveAddress(ParentOf(Handle), StateOf(Handle).Link.VfIndex + 1, Address, nullptr, nullptr);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraVirtUpdatePacketCounters(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmit,
                                             BOOLEAN Receive) {
  u64* statistics = VfDataOf(Handle)->Pf.Statistics;
  _NalVfAccumulatePackets(Handle, StateOf(Handle).Link, kVfTxPackets, kVfRxPackets,
                          statistics[kStatTxTotal], statistics[kStatRxTotal], Transmit, Receive);
  return NAL_SUCCESS;
}

// Brings the block up to date and copies it out. The update comes before the checks, so a null or
// short buffer still gets its error but the counters have moved on.
NAL_STATUS _NalDovraVirtGetAdapterStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size) {
  NAL_DOVRA_VF_PRIVATE_DATA* data = VfDataOf(Handle);
  u64* statistics = data->Pf.Statistics;
  NAL_DOVRA_VF_STATE& state = data->Vf;
  // In emulation mode the registers are not read. The totals are taken from the packet counts
  // already in the block.
  if (!data->Pf.Hw.mac.emulation_mode) {
    _NalDovraVirtUpdatePacketCounters(Handle, TRUE, TRUE);
    statistics[kStatTxPackets] = statistics[kStatTxTotal];
    statistics[kStatRxPackets] = statistics[kStatRxTotal];
    u32* wraps = state.Link.Wraps;
    statistics[kStatRxOctets] = Accumulate(Handle, kVfRxOctets, statistics[kStatRxOctetsTotal],
                                           wraps[NAL_VF_WRAP_RX_OCTETS]);
    Accumulate(Handle, kVfTxOctets, statistics[kStatTxOctets], wraps[NAL_VF_WRAP_TX_OCTETS]);
    // Unlike the octets this is a plain register reading, not added up over calls, so it starts
    // over when the register wraps.
    statistics[kStatRxMulticast] = Read(Handle, kVfRxMulticast);
  } else {
    statistics[kStatTxTotal] = statistics[kStatTxPackets];
    statistics[kStatRxTotal] = statistics[kStatRxPackets];
  }
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  if (Size < kStatisticsBytes) return NAL_NOT_ENOUGH_SPACE;
  std::memcpy(Buffer, statistics, kStatisticsBytes);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraVirtSetupOffloadCapabilities(NAL_ADAPTER_HANDLE Handle) {
  AdapterOf(Handle)->OffloadMode.Supported = 0x2055;
  return NAL_SUCCESS;
}

// ---- Mailbox and reset handshake ----

namespace {

// Binds the shared mailbox code to this family's hardware calls at compile time. Sending and
// receiving use the same table and so the same poll limits.
constexpr NAL_VF_MAILBOX kMailbox =
    NalVfMailboxOf<dovra_hw, _NalDovraGetHw, dovra_write_mbx, dovra_read_mbx, dovra_check_for_ack,
                   dovra_check_for_msg, DOVRA_SUCCESS>(kSendAckPolls, kSendAckPollMs,
                                                       kReceivePolls);

}  // namespace

NAL_STATUS _NalDovraVirtSendMailboxMessage(NAL_ADAPTER_HANDLE Handle, NAL_MAILBOX_MESSAGE* Message) {
  return _NalVfSendMailboxMessage(Handle, kMailbox, Message);
}

NAL_STATUS _NalDovraVirtReceiveMailboxMessage(NAL_ADAPTER_HANDLE Handle,
                                              NAL_MAILBOX_MESSAGE* Message) {
  return _NalVfReceiveMailboxMessage(Handle, kMailbox, Message);
}

// NAL_SUCCESS here means a reset indication was seen, and NAL_INVALID_ADAPTER_HANDLE means there
// was none, so the caller's loop runs while this succeeds.
NAL_STATUS _NalDovraVirtCheckForReset(NAL_ADAPTER_STRUCTURE* Adapter) {
  struct dovra_hw* hw = _NalDovraGetHw(Adapter);
  // Bits kept from earlier reads are joined in, so an indication that an earlier read of the
  // register picked up still counts.
  const u32 value = Read(Adapter, DOVRA_VFMAILBOX) | hw->mbx.v2p_mailbox;
  hw->mbx.v2p_mailbox = value & DOVRA_VFMAILBOX_R2C_BITS;
  const bool reset = (value & (DOVRA_VFMAILBOX_RSTI | DOVRA_VFMAILBOX_RSTD)) != 0;
  if (reset) hw->mbx.stats.rsts++;
  // The two reset bits are used up by this call, while the other kept bits stay for later checks.
  hw->mbx.v2p_mailbox &= ~(DOVRA_VFMAILBOX_RSTI | DOVRA_VFMAILBOX_RSTD);
  return reset ? NAL_SUCCESS : NAL_INVALID_ADAPTER_HANDLE;
}

// The reset goes to the VF's control register (VF offset 0, which the
// register access translates to 0x300 + 4 x index); the design named the
// offset already translated with index 0, which the access would have
// translated again, onto the VF's packet-split register.
NAL_STATUS _NalDovraVirtResetHardware(NAL_ADAPTER_STRUCTURE* Adapter) {
  struct dovra_hw* hw = _NalDovraGetHw(Adapter);
  if (hw->mac.ops.stop_adapter != nullptr) (void)hw->mac.ops.stop_adapter(hw);
  Write(Adapter, kVfCtrl, Read(Adapter, kVfCtrl) | kVfReset);
  (void)Read(Adapter, kVfStatus);
  NalDelayMicroseconds(1);
  u32 extra = 0;
  while (_NalDovraVirtCheckForReset(Adapter) == NAL_SUCCESS) {
    // Allows 200 waits of 5 microseconds, about 1 ms. If the next check still sees a reset, the
    // call gives up before it sends anything to the PF.
    if (extra == kResetExtraPolls) return NAL_INVALID_MAC_REGISTER;
    extra++;
    NalDelayMicroseconds(5);
  }
  hw->mbx.timeout = kHandshakePolls;
  u32 message[4] = {kResetRequest, 0, 0, 0};
  (void)dovra_write_posted_mbx(hw, message, 1, 0);
  NalDelayMilliseconds(10);
  (void)dovra_read_posted_mbx(hw, message, 4, 0);
  // The results of the two mailbox calls are not looked at, so this word decides: the request was
  // 1, and only 0x80000001 counts as the PF's acceptance.
  if (message[0] != kResetAccepted) return NAL_INVALID_MAC_REGISTER;
  // The address is bytes 4 to 9 of the reply, which is all of message[1] and the low two bytes of
  // message[2] in memory order. The filter type is the fourth word.
  std::memcpy(hw->mac.perm_addr, reinterpret_cast<const u8*>(message) + 4, 6);
  hw->mac.mc_filter_type = message[3];
  return NAL_SUCCESS;
}

// ---- Operations table ----

namespace {

// Answers success without doing anything, so common code that switches interrupts can run on a VF
// unchanged.
NAL_STATUS NoInterrupts(NAL_ADAPTER_HANDLE, BOOLEAN) {
  return NAL_SUCCESS;
}

u32 ModuleNumber(NAL_ADAPTER_HANDLE) {
  return NAL_DOVRA_MODULE_NUMBER;
}

}  // namespace

// The data path is the PF's ring code (it takes its VF branches from the
// adapter's VF flag); the slots below are the VF's own.
void _NalDovraVfInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_ADAPTER_INTERFACE& ops = Adapter->NalInterface;
  // Must come first: the assignments below replace some of the slots this call may fill, and would
  // be lost if it ran after them.
  _NalDovraInstallTransmitReceiveOperations(Adapter, ops, Adapter->InitFlags);
  // Of the bulk transmit, the VF takes the loaded packets and their release.
  ops.LoadPackets = _NalDovraLoadPackets;
  ops.TransmitPackets = _NalDovraTransmitPackets;
  // The null slots, here and at the end, take away operations the VF does not offer, whatever was
  // installed in them before.
  ops.FreeReceiveResourcesPerQueue = nullptr;
  ops.DisableRxQueue = nullptr;
  ops.InitializeAdapter = reinterpret_cast<NAL_ANY_FUNC>(_NalDovraVirtInitializeAdapter);
  ops.ReleaseAdapter = _NalDovraVirtReleaseAdapter;
  ops.StartAdapter = _NalDovraVirtStartAdapter;
  ops.StopAdapter = _NalDovraVirtStopAdapter;
  ops.ResetAdapter = _NalDovraVirtResetAdapter;
  ops.GetRegisterBaseAddress = _NalDovraGetRegisterBaseAddress;
  ops.ReadMacRegister32 = _NalDovraVirtReadMacRegister32;
  ops.WriteMacRegister32 = _NalDovraVirtWriteMacRegister32;
  ops.SetTransmitUnit = _NalDovraVirtSetTransmitUnit;
  ops.SetReceiveUnit = _NalDovraVirtSetReceiveUnit;
  ops.SetInterrupts = NoInterrupts;
  ops.SetRxDescriptorType = _NalDovraVirtSetRxDescriptorType;
  ops.SetTxDescriptorType = _NalDovraVirtSetTxDescriptorType;
  ops.ResetLink = _NalDovraVirtResetLink;
  ops.GetLinkState = _NalDovraVirtGetLinkState;
  ops.GetLinkSettings = _NalDovraGetLinkSettings;
  ops.GetLinkCapabilities = _NalDovraVirtGetLinkCapabilities;
  ops.HasLinkStatusChanged = _NalDovraVirtHasLinkStatusChanged;
  ops.ReadAdapterMacAddress = _NalDovraVirtReadAdapterMacAddress;
  ops.GetAdapterStatistics = _NalDovraVirtGetAdapterStatistics;
  ops.UpdatePacketCounters = _NalDovraVirtUpdatePacketCounters;
  ops.GetMediaType = _NalDovraVirtGetMediaType;
  ops.SetCurrentTxQueue = _NalDovraVirtSetCurrentTxQueue;
  ops.SetCurrentRxQueue = _NalDovraVirtSetCurrentRxQueue;
  ops.IsQueueEnabled = _NalDovraVirtIsQueueEnabled;
  // Points back to this function, so installing the family again gives the VF's slots and not the
  // PF's.
  ops.InstallFamily = reinterpret_cast<NAL_ANY_FUNC>(_NalDovraVfInstallInterface);
  ops.GetMaximumPacketSize = _NalDovraGetMaximumPacketSize;
  ops.UpdateOffloadModeCapabilities = _NalDovraVirtSetupOffloadCapabilities;
  ops.SendMessageToVirtualDevice = _NalDovraVirtSendMailboxMessage;
  ops.ReceiveMessageFromVirtualDevice = _NalDovraVirtReceiveMailboxMessage;
  ops.GetModuleNumber = ModuleNumber;
  ops.ClearAdapterStatistics = nullptr;
  ops.GetHwStatFailures = nullptr;
  ops.GetFifoSize = nullptr;
  ops.SetOffloadMode = nullptr;
}
