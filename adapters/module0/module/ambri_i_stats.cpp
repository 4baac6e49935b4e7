// The Ambri module's packet-buffer split and FIFO size, and the adapter
// statistics accumulated from the clear-on-read statistics registers.
#include <cstring>

#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"

namespace {

constexpr u32 kPba = 0x1000;
constexpr u32 kEarlyRxThreshold = 0x2008;
constexpr u32 kPbaRxMask = 0x3FF;
constexpr u32 kStatisticsBytes = NAL_AMBRI_STATISTICS_COUNT * sizeof(u64);

// One statistics register (or 64-bit pair) and the NAL MAC types it exists on.
struct StatisticsRow {
  u8 index;
  u16 offset;
  bool pair;  // low at offset, high at offset + 4
  NAL_MAC_TYPE first;
  NAL_MAC_TYPE last;
  bool skip_68_69;
};

constexpr NAL_MAC_TYPE kAll = 0xFFFFFFFF;

constexpr StatisticsRow kRows[] = {
    {2, 0x4008, false, 0, kAll, false},   {3, 0x400C, false, 3, kAll, false},
    {4, 0x4010, false, 0, kAll, false},   {5, 0x4014, false, 0, kAll, false},
    {6, 0x4018, false, 0, kAll, false},   {7, 0x401C, false, 0, kAll, false},
    {8, 0x4020, false, 0, kAll, false},   {9, 0x4028, false, 0, kAll, false},
    {10, 0x4030, false, 0, kAll, false},  {11, 0x4034, false, 3, kAll, true},
    {12, 0x4038, false, 0, kAll, false},  {13, 0x403C, false, 3, 60, false},
    {14, 0x4040, false, 0, kAll, false},  {15, 0x4048, false, 0, kAll, false},
    {16, 0x404C, false, 0, kAll, false},  {17, 0x4050, false, 0, kAll, false},
    {18, 0x4054, false, 0, kAll, false},  {19, 0x4058, false, 0, kAll, false},
    {20, 0x405C, false, 0, kAll, false},  {21, 0x4060, false, 0, kAll, false},
    {22, 0x4064, false, 0, kAll, false},  {23, 0x4068, false, 0, kAll, false},
    {24, 0x406C, false, 0, kAll, false},  {25, 0x4070, false, 0, kAll, false},
    {26, 0x4074, false, 0, kAll, false},  {27, 0x4078, false, 0, kAll, false},
    {28, 0x407C, false, 0, kAll, false},  {29, 0x4080, false, 0, kAll, false},
    {30, 0x4088, true, 0, kAll, false},   {31, 0x4090, true, 0, kAll, false},
    {32, 0x40A0, false, 0, kAll, false},  {33, 0x40A4, false, 0, kAll, false},
    {34, 0x40A8, false, 0, kAll, false},  {35, 0x40AC, false, 0, kAll, false},
    {36, 0x40B0, false, 0, kAll, false},  {37, 0x40B4, false, 7, kAll, false},
    {38, 0x40B8, false, 7, kAll, false},  {39, 0x40BC, false, 7, kAll, false},
    {40, 0x40C0, true, 0, kAll, false},   {41, 0x40C8, true, 0, kAll, false},
    {44, 0x40D8, false, 0, kAll, false},  {45, 0x40DC, false, 0, kAll, false},
    {46, 0x40E0, false, 0, kAll, false},  {47, 0x40E4, false, 0, kAll, false},
    {48, 0x40E8, false, 0, kAll, false},  {49, 0x40EC, false, 0, kAll, false},
    {50, 0x40F0, false, 0, kAll, false},  {51, 0x40F4, false, 0, kAll, false},
    {52, 0x40F8, false, 3, kAll, false},  {53, 0x40FC, false, 3, kAll, false},
    {63, 0x402C, false, 61, kAll, false}, {64, 0x403C, false, 61, kAll, false},
    {65, 0x4044, false, 61, kAll, false}, {66, 0x40FC, false, 61, kAll, false},
    {67, 0x4104, false, 61, kAll, false}, {68, 0x4108, false, 61, kAll, false},
    {69, 0x410C, false, 61, kAll, false}, {70, 0x4110, false, 61, kAll, false},
    {71, 0x411C, false, 61, kAll, false}, {72, 0x4118, false, 61, kAll, false},
    {73, 0x4124, false, 61, kAll, false}, {74, 0x4128, true, 61, kAll, false},
    {75, 0x4130, true, 61, kAll, false},  {76, 0x4138, false, 61, kAll, false},
};

bool RowApplies(const StatisticsRow& Row, NAL_MAC_TYPE Mac) {
  if (Mac < Row.first || Mac > Row.last) return false;
  return !(Row.skip_68_69 && (Mac == NAL_AMBRIAD || Mac == NAL_AMBRIAE));
}

void WritePba(NAL_ADAPTER_HANDLE Handle, u32 Receive) {
  NalWriteMacRegister32(Handle, kPba, Receive);
}

}  // namespace

// ---- Packet buffer ----

u32 _NalAmbriGetFifoSize(NAL_ADAPTER_HANDLE Handle) {
  const u32 value = NalReadMacRegister32Value(Handle, kPba);
  const u32 total = (value & kPbaRxMask) * 1024 + (value >> 16) * 1024;
  if (_NalAmbriGetHw(Handle)->mac.type == ambr_AmbriP && total > 22528) return 22528;
  return total;
}

NAL_STATUS _NalAmbriSetPba(NAL_ADAPTER_HANDLE Handle, u32 Mode) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const NAL_MAC_TYPE mac = adapter->MacType;
  if (!_NalAmbriGetHw(Handle)->mac.fpga_platform && mac < NAL_AMBRIZ) {
    if (Mode == 1) {
      NalDebugPrint(0x200, "Setting PBA to 0x%08x RX Min\n", 8);
      WritePba(Handle, 8);
    } else if (Mode == 2) {
      const u32 size = NalGetFifoSize(Handle);
      NalDebugPrint(0x200, "Part has a 0x%08x sized FIFO\n", size);
      if (size != 0) {
        const u32 receive = size / 1024 - 8;
        NalDebugPrint(0x200, "Setting PBA to 0x%08x RX Max\n", receive);
        WritePba(Handle, receive);
      } else {
        NalDebugPrint(0x200,
                      "ERROR: FIFO Size not set in _NalAmbriGetFifoSize, not changing PBA\n");
      }
    } else {
      switch (mac) {
        case NAL_AMBRIB:
        case NAL_AMBRIC:
        case NAL_AMBRID:
        case NAL_AMBRIG:
          NalDebugPrint(0x200, "Setting PBA to 40k Rx, 24k TX.\n");
          WritePba(Handle, 40);
          break;
        case NAL_AMBRIE:
          NalDebugPrint(0x200, "Setting PBA to 40k Rx, 24k TX.\n");
          if (adapter->IoBaseAddress != 0) WritePba(Handle, 40);
          break;
        case NAL_AMBRIH:
          NalDebugPrint(0x200, "Setting PBA to 24k Rx, 16k TX.\n");
          WritePba(Handle, 24);
          break;
        case NAL_AMBRII:
        case NAL_AMBRIN:
        case NAL_AMBRIY:
          NalDebugPrint(0x200, "Setting PBA to 32k Rx, 16k TX.\n");
          WritePba(Handle, 32);
          break;
        case NAL_AMBRIK:
          NalDebugPrint(0x200, "Setting PBA to 16k Rx, 16k TX.\n");
          WritePba(Handle, 16);
          break;
        case NAL_AMBRIL:
          NalDebugPrint(0x200, "Setting PBA to 20k Rx, 20k TX.\n");
          WritePba(Handle, 20);
          break;
        case NAL_AMBRIO:
          NalDebugPrint(0x200, "Setting PBA to 10k Rx, 10k TX - enabling ERT @ 2k segments\n");
          WritePba(Handle, 10);
          break;
        case 51:
        case 52:
          NalDebugPrint(0x200, "Setting PBA to 6k Rx, 18k TX - enabling ERT @ 2k segments\n");
          NalWriteMacRegister32(Handle, kEarlyRxThreshold, 0x100);
          WritePba(Handle, 6);
          break;
        case 54:
        case 55:
          NalDebugPrint(0x200, "Setting PBA to 18k Rx, 14k TX.\n");
          WritePba(Handle, 18);
          break;
        case 57:
        case 58:
        case 59:
        case 60:
          NalDebugPrint(0x200, "Setting PBA to 19k Rx, 13k TX.\n");
          WritePba(Handle, 19);
          break;
        default:
          NalDebugPrint(0x200, "PBA no match for mactype, leaving at default.\n");
          break;
      }
    }
  }
  _NalAmbriGetMaximumPacketSize(Handle);
  return NAL_SUCCESS;
}

// ---- Statistics ----

NAL_STATUS _NalAmbriGetAdapterStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 BufferSize) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_AMBRI_PRIVATE_DATA* data = _NalAmbriGetPrivateData(Handle);
  const NAL_MAC_TYPE mac = _NalHandleToStructurePtr(Handle)->MacType;
  _NalAmbriUpdatePacketCounters(Handle, TRUE, TRUE);
  _NalAmbriGetHwStatFailures(Handle);
  for (const StatisticsRow& row : kRows) {
    if (!RowApplies(row, mac)) continue;
    u64 value = NalReadMacRegister32Value(Handle, row.offset);
    if (row.pair) value |= u64{NalReadMacRegister32Value(Handle, row.offset + 4u)} << 32;
    data->Statistics[row.index] += value;
  }
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  if (BufferSize < kStatisticsBytes) return NAL_NOT_ENOUGH_SPACE;
  std::memcpy(Buffer, data->Statistics, kStatisticsBytes);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriClearAdapterStatistics(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  ambr_clear_hw_cntrs(_NalAmbriGetHw(Handle));
  std::memset(_NalAmbriGetPrivateData(Handle)->Statistics, 0,
              sizeof(_NalAmbriGetPrivateData(Handle)->Statistics));
  return NAL_SUCCESS;
}
