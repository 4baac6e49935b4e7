// The Dovra register test: one pattern table per register layout (DovraA,
// DovraB, DovraC and later), each run as a register script of the
// diagnostics library between two MAC resets.
#include <vector>

#include "dovra_d.h"

namespace {

constexpr u32 kScriptWrite = 3;
constexpr u32 kScriptCompare = 2;
constexpr u32 kMemoryCsr = 1;
constexpr u32 kAll = 0xFFFFFFFF;
constexpr u32 kFirst = 0xAAAAAAAA;
constexpr u32 kSecond = 0x55555555;

// One pattern of a register: the value written, the value expected back and
// the compare mask.
struct Pattern {
  u32 Written;
  u32 Expected;
  u32 Mask = kAll;
};

// A register tried with the first pattern, then the second.
struct Row {
  u32 Offset;
  Pattern First;
  Pattern Second;
};

// Both patterns read back as written.
Row Same(u32 Offset) {
  return {Offset, {kFirst, kFirst}, {kSecond, kSecond}};
}
// Both patterns written in full and read back through the register's bits.
Row Kept(u32 Offset, u32 Bits) {
  return {Offset, {kFirst, kFirst & Bits}, {kSecond, kSecond & Bits}};
}

constexpr u32 kRingBaseLow = 0xFFFFFF80;
constexpr u32 kTxBase = 0x6000, kRxBase = 0x1000, kRxUpperBase = 0xD000;

// The packet-buffer size pair of DovraB and later: written inside bits 19:10;
// the transmit row compares without its low seven bits.
Row PacketBufferSize(u32 Offset, u32 Mask) {
  return {Offset, {0xAAC00, 0xAAC00, Mask}, {0x55C00, 0x55C00, Mask}};
}
// A receive ring's base-low register written with its low seven bits clear.
Row RxBaseLow(u32 Offset) {
  return {Offset, {0xAAAAAA80, 0xAAAAAA80}, {0x55555580, 0x55555580}};
}

u32 RxQueue(u32 Index) {
  return Index < 64 ? kRxBase + 64 * Index : kRxUpperBase + 64 * (Index - 64);
}

void AddPauseTimers(std::vector<Row>& rows) {
  for (u32 i = 0; i < 4; i++) rows.push_back(Same(0x3200 + 4 * i));
}

std::vector<Row> TableA() {
  std::vector<Row> rows = {Kept(0x200, 0xCFCFCFEF), Same(0x810)};
  AddPauseTimers(rows);
  rows.push_back(Kept(0x5008, 0x34FFF));
  rows.push_back(Same(0x3D04));
  for (u32 i = 0; i < 32; i++) {
    rows.push_back(Same(kTxBase + 4 + 64 * i));
    rows.push_back(Kept(kTxBase + 64 * i, kRingBaseLow));
  }
  for (u32 i = 0; i < 64; i++) {
    rows.push_back(Same(kRxBase + 4 + 64 * i));
    rows.push_back(Kept(kRxBase + 64 * i, kRingBaseLow));
  }
  for (u32 i = 0; i < 8; i++) {
    rows.push_back(Kept(0xCC00 + 4 * i, 0xFFC00));
    rows.push_back(Kept(0x3C00 + 4 * i, 0xFFC00));
  }
  rows.push_back(Same(0x4298));
  rows.push_back(Kept(0x11010, 0xF800000F));
  return rows;
}

std::vector<Row> TableB() {
  std::vector<Row> rows = {Same(0x810)};
  AddPauseTimers(rows);
  for (u32 i = 0; i < 32; i++) {
    rows.push_back(Same(kTxBase + 4 + 64 * i));
    rows.push_back(Kept(kTxBase + 64 * i, kRingBaseLow));
  }
  for (u32 i = 0; i < 64; i++) {
    rows.push_back(Same(kRxBase + 4 + 64 * i));
    rows.push_back(RxBaseLow(kRxBase + 64 * i));
  }
  for (u32 i = 0; i < 8; i++) {
    rows.push_back(PacketBufferSize(0xCC00 + 4 * i, 0xFFFFFF80));
    rows.push_back(PacketBufferSize(0x3C00 + 4 * i, kAll));
  }
  rows.push_back(Same(0x4298));
  rows.push_back(Kept(0x11010, 0xF80000FF));
  return rows;
}

std::vector<Row> TableC(NAL_MAC_TYPE Mac) {
  std::vector<Row> rows = {Same(0x810), Same(0x4330), Same(0xF630)};
  AddPauseTimers(rows);
  for (u32 i = 0; i < 128; i++) {
    rows.push_back(Same(kTxBase + 4 + 64 * i));
    rows.push_back(Kept(kTxBase + 64 * i, kRingBaseLow));
    rows.push_back(Same(RxQueue(i) + 4));
    rows.push_back(RxBaseLow(RxQueue(i)));
  }
  for (u32 i = 0; i < 8; i++) {
    rows.push_back(PacketBufferSize(0xCC00 + 4 * i, 0xFFFFFF80));
    rows.push_back(PacketBufferSize(0x3C00 + 4 * i, kAll));
  }
  if (Mac == NAL_DOVRAC) rows.push_back(Kept(0x11010, 0xF80000FF));
  return rows;
}

ZARO_STATUS AddPattern(ADAPTER_NODE* Node, u32 Offset, const Pattern& P) {
  ZARO_STATUS status = _ZaroAddRegisterScriptLine(Node, kScriptWrite, kMemoryCsr, Offset,
                                                  P.Written, kAll, 0);
  if (status == NAL_SUCCESS)
    status = _ZaroAddRegisterScriptLine(Node, kScriptCompare, kMemoryCsr, Offset, P.Expected,
                                        P.Mask, 0);
  return status;
}

// Resets the MAC, runs the table's script and resets the MAC again.
ZARO_STATUS RunTable(ADAPTER_NODE* Node, const std::vector<Row>& Rows, u32* FailingOffset) {
  struct dovra_hw* hw = _ZaroDovraHw(Node);
  if (hw != nullptr) (void)dovra_reset_hw(hw);
  ZARO_STATUS status = NAL_SUCCESS;
  for (const Row& row : Rows) {
    status = AddPattern(Node, row.Offset, row.First);
    if (status == NAL_SUCCESS) status = AddPattern(Node, row.Offset, row.Second);
    if (status != NAL_SUCCESS) break;
  }
  u32 offset = 0;
  u32 value = 0;
  if (status == NAL_SUCCESS) status = ZaroRunRegisterScript(Node, &offset, &value, nullptr);
  if (FailingOffset != nullptr) *FailingOffset = offset;
  _ZaroFreeRegisterScript(Node);
  if (hw != nullptr) (void)dovra_reset_hw(hw);
  return status;
}

}  // namespace

ZARO_STATUS _ZaroDovraTestAdapterRegistersA(ADAPTER_NODE* Node, u32* FailingOffset, ZARO_EVENT*) {
  return RunTable(Node, TableA(), FailingOffset);
}

ZARO_STATUS _ZaroDovraTestAdapterRegistersB(ADAPTER_NODE* Node, u32* FailingOffset, ZARO_EVENT*) {
  return RunTable(Node, TableB(), FailingOffset);
}

ZARO_STATUS _ZaroDovraTestAdapterRegistersC(ADAPTER_NODE* Node, u32* FailingOffset, ZARO_EVENT*) {
  return RunTable(Node, TableC(_ZaroDovraMacType(Node)), FailingOffset);
}
