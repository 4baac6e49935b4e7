// The receive-side switches the diagnostics flip around their traffic:
// receive addresses with their pool bits, receive pools (Quepart), VLAN
// filtering, promiscuous modes, storing bad packets and the two packet
// buffers per direction of AmbriZ; and the total-packet and receive-error
// counters that the adapter statistics add up.
#include "ambri_i_priv.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"

namespace {

constexpr u32 kCtrl = 0x0000;
constexpr u32 kCtrlVlanMode = 1u << 30;
constexpr u32 kCtrlExt = 0x0018;
constexpr u32 kCtrlExtMultipleBuffers = 1u << 29;

constexpr u32 kRctl = 0x0100;
constexpr u32 kRctlStoreBadPackets = 1u << 2;
constexpr u32 kRctlUnicastPromiscuous = 1u << 3;
constexpr u32 kRctlMulticastPromiscuous = 1u << 4;
constexpr u32 kRctlBroadcastAccept = 1u << 15;
constexpr u32 kRctlVlanFilter = 1u << 18;
constexpr u32 kRctlCanonicalFormCheck = 1u << 19;
constexpr u32 kRctlAcceptance =
    kRctlBroadcastAccept | kRctlMulticastPromiscuous | kRctlUnicastPromiscuous;

// Receive-address high word: the last two address bytes, the pool field
// and the address-valid bit.
constexpr u32 kRahPoolShift = 18;
constexpr u32 kRahPoolMask = 0xFFu << kRahPoolShift;
constexpr u32 kRahValid = 1u << 31;

// Multiple receive queues control: its mode field, and the word beside it.
constexpr u32 kMrqc = 0x5818;
constexpr u32 kMrqcModeAmbriQ = 0x3;
constexpr u32 kMrqcPoolsAmbriQ = 0x2;
constexpr u32 kMrqcMode = 0x7;
constexpr u32 kMrqcPools = 0x3;
constexpr u32 kMrqcMultipleBuffers = 0x1;
constexpr u32 kMrqcNext = 0x581C;

constexpr u32 kVlanFilterWords = 128;

// The packet-buffer sizes of AmbriZ: two buffers each direction.
constexpr u32 kRxPacketBufferSize = 0x2404;
constexpr u32 kTxPacketBufferSize = 0x3404;
constexpr u32 kTxTwoBuffers = 0x140014;  // 20 KB each
constexpr u32 kRxTwoBuffers = 0x200020;  // 32 KB each
constexpr u32 kPacketBuffers = 2;
constexpr u32 kQueuesPerBuffer = 8;

constexpr u32 kTotalPacketsReceived = 0x40D0;
constexpr u32 kTotalPacketsTransmitted = 0x40D4;
constexpr u32 kCrcErrors = 0x4000;
constexpr u32 kAlignmentErrors = 0x4004;
constexpr u32 kStatCrcErrors = 0;
constexpr u32 kStatAlignmentErrors = 1;
constexpr u32 kStatTotalReceived = 42;
constexpr u32 kStatTotalTransmitted = 43;

constexpr NAL_MAC_TYPE kAmbriQ = 52;

NAL_MAC_TYPE MacOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle)->MacType;
}

// The chipset-integrated MACs keep VLAN filtering in the device control alone.
bool IsVlanModeOnly(NAL_MAC_TYPE Mac) {
  return Mac >= NAL_AMBRIO && Mac <= NAL_AMBRIX;
}

// The highest set bit of the pool field (0 for 0 and 1).
u32 HighestPool(u32 Field) {
  u32 pool = 0;
  while (Field >>= 1) pool++;
  return pool;
}

}  // namespace

// ---- Receive addresses ----

NAL_STATUS _NalAmbriSetReceiveAddress(NAL_ADAPTER_HANDLE Handle, u8* Address, u32 Index) {
  // Past the model's own table the pair's offsets name other registers
  // (AmbriA's entry 16 is the interrupt cause register).
  if (Index >= NalGetReceiveAddressCount(Handle)) return NAL_INVALID_PARAMETER;
  ambr_rar_set(_NalAmbriGetHw(Handle), Address, Index);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriGetReceiveAddress(NAL_ADAPTER_HANDLE Handle, u32 Index, u8* Address, u64* Pool,
                                      BOOLEAN* Valid) {
  if (Index >= NalGetReceiveAddressCount(Handle)) return NAL_INVALID_PARAMETER;
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  const u32 low = ambr_read_rar(hw, Index, 0);
  const u32 high = ambr_read_rar(hw, Index, 1);
  for (u32 i = 0; i < 4; i++) Address[i] = static_cast<u8>(low >> (8 * i));
  Address[4] = static_cast<u8>(high);
  Address[5] = static_cast<u8>(high >> 8);
  if (Pool != nullptr) {
    const u32 field = (high & kRahPoolMask) >> kRahPoolShift;
    *Pool = MacOf(Handle) >= NAL_AMBRIZ ? HighestPool(field) : field;
  }
  if (Valid != nullptr) *Valid = (high & kRahValid) ? TRUE : FALSE;
  return NAL_SUCCESS;
}

// ---- Receive pools ----

NAL_STATUS _NalAmbriGetQuepartCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Pools,
                                           u32* QueuesPerPool, BOOLEAN* QueueIndexScaled) {
  u32 pools = 1;
  u32 per_pool = 1;
  BOOLEAN scaled = TRUE;
  switch (MacOf(Handle)) {
    case kAmbriQ:
      pools = 2;
      per_pool = 2;
      scaled = FALSE;
      break;
    case NAL_AMBRIY:
      pools = 4;
      break;
    case NAL_AMBRIZ:
      pools = 8;
      per_pool = 2;
      scaled = FALSE;
      break;
    case NAL_AMBRIAA:
    case NAL_AMBRIAB:
    case NAL_AMBRIAC:
      pools = 8;
      break;
    default:
      break;
  }
  if (Pools != nullptr) *Pools = pools;
  if (QueuesPerPool != nullptr) *QueuesPerPool = per_pool;
  if (QueueIndexScaled != nullptr) *QueueIndexScaled = scaled;
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriSetQuepartMode(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  const NAL_MAC_TYPE mac = MacOf(Handle);
  const u32 mode = mac == kAmbriQ ? kMrqcModeAmbriQ : kMrqcMode;
  const u32 count = NalGetReceiveAddressCount(Handle);
  if (Enable) {
    if (mac == kAmbriQ) {
      _NalAmbriUpdateMacRegister(Handle, kMrqc, kMrqcPoolsAmbriQ, mode);
    } else {
      NalWriteMacRegister32(Handle, kMrqcNext, 0);
      _NalAmbriUpdateMacRegister(Handle, kMrqc, kMrqcPools, mode);
    }
    u32 pools = 1;
    _NalAmbriGetQuepartCapabilities(Handle, &pools, nullptr, nullptr);
    for (u32 i = 0; i < count; i++) {
      const u32 pool = i % pools;
      u32 bits = kRahValid;
      if (mac == NAL_AMBRIY || mac == kAmbriQ) {
        bits |= pool << kRahPoolShift;
      } else if (mac > NAL_AMBRIY) {
        bits |= 1u << (pool + kRahPoolShift);
      }
      ambr_write_rar(hw, i, 1, ambr_read_rar(hw, i, 1) | bits);
    }
    return NAL_SUCCESS;
  }
  _NalAmbriUpdateMacRegister(Handle, kMrqc, 0, mode);
  for (u32 i = 0; i < count; i++) {
    ambr_write_rar(hw, i, 0, 0);
    ambr_write_rar(hw, i, 1, 0);
  }
  return NAL_SUCCESS;
}

// ---- VLAN filtering ----

NAL_STATUS _NalAmbriEnableVlanFiltering(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  const NAL_MAC_TYPE mac = MacOf(Handle);
  if (Enable) {
    _NalAmbriUpdateMacRegister(Handle, kCtrl, kCtrlVlanMode, 0);
  } else {
    _NalAmbriUpdateMacRegister(Handle, kCtrl, 0, kCtrlVlanMode);
  }
  if (IsVlanModeOnly(mac)) return NAL_SUCCESS;
  if (Enable) {
    _NalAmbriUpdateMacRegister(Handle, kRctl, kRctlVlanFilter, kRctlCanonicalFormCheck);
    // Every VLAN ID passes but 32 to 63 and the even IDs of 4064 to 4095.
    // The model's own write keeps AmbriC's even entries.
    void (*write_vfta)(struct ambr_hw*, u32, u32) = hw->mac.ops.write_vfta;
    if (write_vfta == nullptr || write_vfta == ambr_null_write_vfta)
      write_vfta = ambr_write_vfta_generic;
    for (u32 word = 0; word < kVlanFilterWords; word++) write_vfta(hw, word, 0xFFFFFFFF);
    write_vfta(hw, 1, 0);
    write_vfta(hw, kVlanFilterWords - 1, 0xAAAAAAAA);
  } else {
    _NalAmbriUpdateMacRegister(Handle, kRctl, 0, kRctlVlanFilter);
    ambr_clear_vfta(hw);
  }
  return NAL_SUCCESS;
}

BOOLEAN _NalAmbriIsVlanIdEnabled(NAL_ADAPTER_HANDLE Handle, u32 VlanId) {
  if (IsVlanModeOnly(MacOf(Handle))) return TRUE;
  const u32 word = ambr_read_reg_array(_NalAmbriGetHw(Handle), AMBR_VLAN_FILTER,
                                       (VlanId >> 5) & (kVlanFilterWords - 1));
  return (word >> (VlanId & 31)) & 1 ? TRUE : FALSE;
}

// ---- Promiscuous modes and bad packets ----

NAL_STATUS _NalAmbriSetPromiscuousMode(NAL_ADAPTER_HANDLE Handle, u32 Mode) {
  u32 set = 0;
  if (Mode & 0x4) set |= kRctlBroadcastAccept;
  if (Mode & 0x2) set |= kRctlMulticastPromiscuous;
  if (Mode & 0x1) set |= kRctlUnicastPromiscuous;
  _NalAmbriUpdateMacRegister(Handle, kRctl, set, kRctlAcceptance);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriSetStoreBadPacket(NAL_ADAPTER_HANDLE Handle, BOOLEAN KeepBadFrames) {
  if (KeepBadFrames) {
    _NalAmbriUpdateMacRegister(Handle, kRctl, kRctlStoreBadPackets, 0);
  } else {
    _NalAmbriUpdateMacRegister(Handle, kRctl, 0, kRctlStoreBadPackets);
  }
  return NAL_SUCCESS;
}

// ---- Two packet buffers per direction (AmbriZ) ----

NAL_STATUS _NalAmbriEnableMultiplePacketBuffers(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                                u32* BufferCount) {
  *BufferCount = kPacketBuffers;
  if (Enable && MacOf(Handle) == NAL_AMBRIZ) {
    NalDebugPrint(0x18, "Setting TX FIFO size to 2 buffers of 20K\n");
    NalWriteMacRegister32(Handle, kTxPacketBufferSize, kTxTwoBuffers);
    NalDebugPrint(0x18, "Setting RX FIFO size to 2 buffers of 32K\n");
    NalWriteMacRegister32(Handle, kRxPacketBufferSize, kRxTwoBuffers);
    _NalAmbriUpdateMacRegister(Handle, kCtrlExt, kCtrlExtMultipleBuffers, 0);
    _NalAmbriUpdateMacRegister(Handle, kMrqc, kMrqcMultipleBuffers, 0);
    NalSetTxDescriptorType(Handle, 1);
    NalSetRxDescriptorType(Handle, 1);
    NAL_STATUS status = NAL_SUCCESS;
    for (u32 i = 0; i < kPacketBuffers; i++) {
      NalSetCurrentTxQueue(Handle, kQueuesPerBuffer * i);
      status = NalSetCurrentRxQueue(Handle, kQueuesPerBuffer * i);
    }
    return status;
  }
  NalFreeReceiveResources(Handle);
  NalSetCurrentTxQueue(Handle, 0);
  NalSetCurrentRxQueue(Handle, 0);
  return NAL_SUCCESS;
}

// ---- Packet counters ----

NAL_STATUS _NalAmbriUpdatePacketCounters(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmitted,
                                         BOOLEAN Received) {
  u64* statistics = _NalAmbriGetPrivateData(Handle)->Statistics;
  if (Transmitted) {
    statistics[kStatTotalTransmitted] +=
        NalReadMacRegister32Value(Handle, kTotalPacketsTransmitted);
  }
  if (Received) {
    statistics[kStatTotalReceived] += NalReadMacRegister32Value(Handle, kTotalPacketsReceived);
  }
  return NAL_SUCCESS;
}

u32 _NalAmbriGetHwStatFailures(NAL_ADAPTER_HANDLE Handle) {
  u64* statistics = _NalAmbriGetPrivateData(Handle)->Statistics;
  statistics[kStatCrcErrors] += NalReadMacRegister32Value(Handle, kCrcErrors);
  u32 failures = static_cast<u32>(statistics[kStatCrcErrors]);
  if (MacOf(Handle) >= NAL_AMBRIB) {
    statistics[kStatAlignmentErrors] += NalReadMacRegister32Value(Handle, kAlignmentErrors);
    failures += static_cast<u32>(statistics[kStatAlignmentErrors]);
  }
  return failures;
}
