// The Dovra adapter statistics: a running 64-bit total per hardware
// counter in the private block. The hardware counters restart from zero
// when read, so each call adds the current readings to the totals and
// copies the whole block out. One variant for DovraA, one for the later
// models (and DovraA of revision 0).
#include <cstring>

#include "dovra_i.h"
#include "dovra_i_stats.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "nalmodule.h"
#include "nalregbits.h"

namespace {

constexpr u32 kStatisticsBytes = NAL_DOVRA_STATISTICS_COUNT * sizeof(u64);

using nalreg::Read;

// Adds one register reading to its counter and answers the reading.
u32 Add(NAL_ADAPTER_HANDLE Handle, u64* Block, u32 Index, u32 Offset) {
  const u32 value = Read(Handle, Offset);
  Block[Index] += value;
  return value;
}

// A count of two registers: bits 0-31 first, then bits 32-63.
void AddPair(NAL_ADAPTER_HANDLE Handle, u64* Block, u32 Index, u32 Low) {
  const u64 low = Read(Handle, Low);
  const u64 high = Read(Handle, Low + 4);
  Block[Index] += high << 32 | low;
}

// Consecutive counters of consecutive registers.
void AddRun(NAL_ADAPTER_HANDLE Handle, u64* Block, u32 First, u32 Offset, u32 Count,
            u32 Stride = 4) {
  for (u32 i = 0; i < Count; i++) Add(Handle, Block, First + i, Offset + i * Stride);
}

// The size and handle checks both variants share: nothing is read before
// they pass, so the hardware counters keep their values.
NAL_STATUS Check(NAL_ADAPTER_HANDLE Handle, const u8* Buffer, u32 BufferSize) {
  if (BufferSize < kStatisticsBytes) return NAL_NOT_ENOUGH_SPACE;
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  return Buffer == nullptr ? NAL_INVALID_PARAMETER : NAL_SUCCESS;
}

// Counters 80 and 81 (0x40D0, 0x40D4) and 0 (0x4000), kept by the
// transmit and receive paths' own operations when they are installed.
void AddPathCounters(NAL_ADAPTER_HANDLE Handle, u64* Block) {
  NAL_ADAPTER_INTERFACE& ops = _NalHandleToStructurePtr(Handle)->NalInterface;
  if (ops.UpdatePacketCounters != nullptr) {
    ops.UpdatePacketCounters(Handle, TRUE, TRUE);
  } else {
    AddRun(Handle, Block, 80, 0x40D0, 2);
  }
  if (ops.GetHwStatFailures != nullptr) {
    ops.GetHwStatFailures(Handle);
  } else {
    Add(Handle, Block, 0, 0x4000);
  }
}

// Indices 1-3, 13-19 (the middle four at the variant's offsets).
void AddErrorCounters(NAL_ADAPTER_HANDLE Handle, u64* Block, bool A) {
  Add(Handle, Block, 1, 0x4004);
  Add(Handle, Block, 2, 0x4008);
  Add(Handle, Block, 3, 0x4010);
  Add(Handle, Block, 13, 0x4034);
  Add(Handle, Block, 14, 0x4038);
  Add(Handle, Block, 15, 0x4040);
  Add(Handle, Block, 16, 0x3F60);
  Add(Handle, Block, 17, A ? 0xCF60 : 0x41A4);
  Add(Handle, Block, 18, 0x3F68);
  Add(Handle, Block, 19, A ? 0xCF68 : 0x41A8);
}

// The per-class loops from index 20 and the per-queue loops.
void AddClassAndQueueCounters(NAL_ADAPTER_HANDLE Handle, u64* Block, bool A, bool DovraA) {
  AddRun(Handle, Block, 20, 0x3F00, 8);
  AddRun(Handle, Block, 28, A ? 0xCF00 : 0x4140, 8);
  AddRun(Handle, Block, 36, 0x3F20, 8);
  AddRun(Handle, Block, 44, A ? 0xCF20 : 0x4160, 8);
  AddRun(Handle, Block, 91, 0x1030, 16, 0x40);
  AddRun(Handle, Block, 123, 0x1034, 16, 0x40);
  AddRun(Handle, Block, 107, 0x6030, 16, 0x40);
  if (DovraA) {
    AddRun(Handle, Block, 139, 0x6034, 16, 0x40);
  } else {
    AddRun(Handle, Block, 139, 0x8700, 16, 8);
  }
}

NAL_STATUS CopyOut(const u64* Block, u8* Buffer) {
  std::memcpy(Buffer, Block, kStatisticsBytes);
  return NAL_SUCCESS;
}

}  // namespace

NAL_STATUS _NalDovraAGetAdapterStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 BufferSize) {
  const NAL_STATUS status = Check(Handle, Buffer, BufferSize);
  if (status != NAL_SUCCESS) return status;
  u64* block = _NalDovraGetPrivateData(Handle)->Statistics;
  AddPathCounters(Handle, block);
  // The missed-packet counts, summed into index 4 and taken off the
  // receive-no-buffer count below (never past zero).
  u64 missed = 0;
  for (u32 i = 0; i < 8; i++) missed += Add(Handle, block, 5 + i, 0x3FA0 + 4 * i);
  block[4] += missed;
  Add(Handle, block, 58, 0x4074);
  if (block[58] >= missed) block[58] -= missed;
  const u32 received_flow_control = Add(Handle, block, 59, 0x4078);
  Add(Handle, block, 60, 0x407C);
  if (block[60] >= received_flow_control) block[60] -= received_flow_control;
  AddErrorCounters(Handle, block, true);
  AddRun(Handle, block, 52, 0x405C, 6);
  Add(Handle, block, 61, 0x4080);
  Add(Handle, block, 62, 0x408C);
  Add(Handle, block, 63, 0x4094);
  AddRun(Handle, block, 72, 0x40A4, 6);
  Add(Handle, block, 78, 0xCF90);
  Add(Handle, block, 79, 0x40C4);
  AddRun(Handle, block, 82, 0x40D8, 8);
  Add(Handle, block, 90, 0x4120);
  AddRun(Handle, block, 64, 0x3FC0, 8);
  AddClassAndQueueCounters(Handle, block, true, true);
  return CopyOut(block, Buffer);
}

NAL_STATUS _NalDovraGetAdapterStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 BufferSize) {
  const NAL_STATUS status = Check(Handle, Buffer, BufferSize);
  if (status != NAL_SUCCESS) return status;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_DOVRA_PRIVATE_DATA* data = _NalDovraGetPrivateData(Handle);
  u64* block = data->Statistics;
  AddPathCounters(Handle, block);
  AddErrorCounters(Handle, block, false);
  AddRun(Handle, block, 52, 0x405C, 9);  // 52 to 60
  Add(Handle, block, 61, 0x4080);
  AddPair(Handle, block, 62, 0x4088);
  AddPair(Handle, block, 63, 0x4090);
  AddPair(Handle, block, 79, 0x40C0);
  AddRun(Handle, block, 72, 0x40A4, 6);
  Add(Handle, block, 78, 0xCF90);
  AddRun(Handle, block, 82, 0x40D8, 8);
  Add(Handle, block, 90, 0x4120);
  AddRun(Handle, block, 64, 0x3FC0, 8);
  AddRun(Handle, block, 5, 0x3FA0, 8);
  AddClassAndQueueCounters(Handle, block, false, adapter->MacType == NAL_DOVRAA);
  if (adapter->MacType == NAL_DOVRAC && !data->Hw.mac.emulation_mode) {
    u16 low = 0, high = 0;
    dovra_read_phy_reg(&data->Hw, 0xE820, 3, &low);
    dovra_read_phy_reg(&data->Hw, 0xE821, 3, &high);
    block[194] += static_cast<u64>(high) << 16 | low;
    dovra_read_phy_reg(&data->Hw, 0xE811, 3, &high);
    dovra_read_phy_reg(&data->Hw, 0xE810, 3, &low);
    block[195] += static_cast<u64>(high & 0x1F) << 16 | low;
  }
  return CopyOut(block, Buffer);
}

NAL_STATUS _NalDovraClearAdapterStatistics(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_DOVRA_PRIVATE_DATA* data = _NalDovraGetPrivateData(Handle);
  dovra_clear_hw_cntrs(&data->Hw);
  std::memset(data->Statistics, 0, sizeof(data->Statistics));
  return NAL_SUCCESS;
}

// ---- The installer's part: statistics, packet buffer, bypass ----

NAL_DOVRA_INSTALLER(_NalDovraInstallStatisticsOperations) {
  (void)InitFlags;
  const NAL_MAC_TYPE mac = Adapter->MacType;
  const bool a = mac == NAL_DOVRAA;
  Ops.ClearAdapterStatistics = _NalDovraClearAdapterStatistics;
  Ops.GetFifoSize = _NalDovraGetFifoSize;
  Ops.GetFifoRegion = _NalDovraGetFifoRegion;
  Ops.GetDescriptorCacheSize = _NalDovraGetDescriptorCacheSize;
  Ops.GetDescriptorCacheRange = _NalDovraGetDescriptorCacheRange;
  Ops.GetMaximumPacketSize = _NalDovraGetMaximumPacketSize;
  Ops.GetMsixCauseMask = NalAnyFunc(_NalDovraGetMsixCauseMask);
  // The MSI-X cause mask is also the family's extended interrupt mask, from
  // which the core's MSI-X capability answer takes its vector mask.
  Ops.GetExtendedInterruptMask = _NalDovraGetMsixCauseMask;
  Ops.SetTransmitContext = _NalDovraSetTransmitContext;
  // The DovraA variants, except the statistics of revision 0.
  Ops.GetAdapterStatistics = a && Adapter->RevisionId != 0 ? _NalDovraAGetAdapterStatistics
                                                           : _NalDovraGetAdapterStatistics;
  Ops.ReadFifo32 = a ? _NalDovraAReadFifo32 : _NalDovraReadFifo32;
  Ops.WriteFifo32 = a ? _NalDovraAWriteFifo32 : _NalDovraWriteFifo32;
  Ops.GetSiliconInfo = a ? NalAnyFunc(_NalDovraAGetSiliconInfo) : NalAnyFunc(_NalDovraGetSiliconInfo);
  Ops.EnableMultiplePacketBuffers =
      a ? _NalDovraAEnableMultiplePacketBuffers : _NalDovraEnableMultiplePacketBuffers;
  Ops.ReadDescriptorCache32 = a ? _NalDovraAReadDescriptorCache32 : _NalDovraReadDescriptorCache32;
  // The bypass operations live on function 0 of a bypass board only.
  const bool bypass = _NalDovraIsBypassDevice(Adapter->DeviceId) &&
                      NalPciLocationFunction(Adapter->DeviceLocation.Pci.Location) == 0;
  Ops.DovraBypass341 = bypass ? NalAnyFunc(_NalDovraSetBypassEventAction) : nullptr;
  Ops.DovraBypass342 = bypass ? NalAnyFunc(_NalDovraSetBypassWatchdogTimeout) : nullptr;
  Ops.DovraBypass343 = bypass ? NalAnyFunc(_NalDovraEnableBypassWatchdog) : nullptr;
  Ops.DovraBypass344 = bypass ? NalAnyFunc(_NalDovraGetBypassEventAction) : nullptr;
  Ops.DovraBypass345 = bypass ? NalAnyFunc(_NalDovraGetBypassWatchdog) : nullptr;
  Ops.DovraBypass346 = bypass ? NalAnyFunc(_NalDovraClearBypassLog) : nullptr;
}
