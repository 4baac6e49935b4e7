// The IEEE serial patterns over the platform chip's side-band fabric. Both
// families built into the chip (module 3's MAC types 0x30005 and 0x30006,
// module 5's 0x50003) reach their backplane lanes here, so the set-ups live
// in the library rather than in one family's test set. A set-up records
// each register's value before its first change; the families' stops write
// the records back (_IeeeRestoreSidebandSetup), so a test leaves the lanes
// as it found them.
#include <mutex>
#include <utility>
#include <vector>

#include "nalapi.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "nalmodule.h"
#include "nalos.h"
#include "zaroapi.h"
#include "zaroieee.h"
#include "zaroieee_sideband.h"

namespace {

constexpr u32 kModuleFenra = 5;
constexpr NAL_LINK_MODE kKr = 0x11;
constexpr u32 kPatternTarget = 2;

// Offsets of the register roles within a bank (0x4000 or 0x8000).
constexpr u32 kR1 = 0x20C, kR2 = 0x224, kR3 = 0xE3C, kR4 = 0xE08, kR5 = 0xE50, kR6 = 0xEA8,
              kR7 = 0x264, kR8 = 0x294;
constexpr u32 kPatternWords = 11;
constexpr u32 kW5[5] = {0x07C1F07C, 0x1F07C1F0, 0x7C1F07C1, 0xF07C1F07, 0xC1F07C1F};

// What the set-ups changed, per adapter: (offset, target) and the value
// before the first change.
struct Saved {
  NAL_ADAPTER_HANDLE handle;
  u32 offset, target, value;
};
std::mutex g_saved_mutex;
std::vector<Saved> g_saved;

void Remember(NAL_ADAPTER_HANDLE H, u32 Offset, u32 Target, u32 Value) {
  std::lock_guard<std::mutex> lock(g_saved_mutex);
  for (const Saved& s : g_saved) {
    if (s.handle == H && s.offset == Offset && s.target == Target) return;
  }
  g_saved.push_back({H, Offset, Target, Value});
}

// One set-up's accesses on one bank and target, keeping the first failure.
class Bank {
 public:
  Bank(NAL_ADAPTER_HANDLE H, u32 Base, u32 Target) : h_(H), base_(Base), target_(Target) {}

  void Write(u32 Role, u32 Value) {
    const u32 offset = base_ + Role;
    u32 old = 0;
    const NAL_STATUS read = NalReadSbQuellRegister(h_, offset, target_, &old);
    if (read != NAL_SUCCESS) {
      Keep(read);
      return;
    }
    Remember(h_, offset, target_, old);
    Keep(NalWriteSbQuellRegister(h_, offset, target_, Value));
  }
  void Or(u32 Role, u32 Bits) { Modify(Role, 0xFFFFFFFF, Bits); }
  void And(u32 Role, u32 Mask) { Modify(Role, Mask, 0); }
  void Modify(u32 Role, u32 Mask, u32 Bits) {
    const u32 offset = base_ + Role;
    u32 value = 0;
    const NAL_STATUS read = NalReadSbQuellRegister(h_, offset, target_, &value);
    if (read != NAL_SUCCESS) {
      Keep(read);
      return;
    }
    Remember(h_, offset, target_, value);
    Keep(NalWriteSbQuellRegister(h_, offset, target_, (value & Mask) | Bits));
  }
  // R3 to R5 cleared of the pattern bits, the eleven pattern words zeroed.
  void ClearPattern() {
    And(kR3, ~0x7Fu);
    And(kR4, ~0x01000000u);
    And(kR5, ~0x114u);
    for (u32 i = 0; i < kPatternWords; i++) Write(kR6 + 4 * i, 0);
  }
  void WriteW5() {
    for (u32 i = 0; i < 5; i++) Write(kR6 + 4 * i, kW5[i]);
  }
  NAL_STATUS status() const { return status_; }

 private:
  void Keep(NAL_STATUS s) {
    if (status_ == NAL_SUCCESS) status_ = s;
  }
  NAL_ADAPTER_HANDLE h_;
  u32 base_, target_;
  NAL_STATUS status_ = NAL_SUCCESS;
};

u32 PciFunction(ADAPTER_NODE* Node) {
  return NalPciLocationFunction(Node->DeviceLocation.Pci.Location);
}

bool IsModule5(ADAPTER_NODE* Node) {
  return NalFindModuleNumberForAdapter(&Node->NalDevice) == kModuleFenra;
}

void PhyDebugMode(ADAPTER_NODE* Node) {
  if (IsModule5(Node) && _NalFenraSetPhyDebugMode != nullptr) {
    (void)_NalFenraSetPhyDebugMode(ZaroGetAdapterHandle(Node), TRUE, FALSE);
  }
}

}  // namespace

ZARO_STATUS _IeeeSelsdonAshgroveSetupTest(ADAPTER_NODE* Node, u32 TestNumber,
                                          ZARO_IEEE_TEST_PARAMETERS* Params) {
  if (Node == nullptr) return NAL_INVALID_PARAMETER;
  Bank bank(ZaroGetAdapterHandle(Node), PciFunction(Node) == 1 ? 0x8000 : 0x4000, 0);
  // The KR start-up only when the record asks for a KR link.
  if (Params != nullptr && Params->LinkMode == kKr) {
    bank.Write(kR1, 0x40000400);
    bank.Or(kR2, 0x400000);
    bank.Write(kR1, 0xC0000400);
    bank.Or(kR2, 0x400000);
  }
  bank.ClearPattern();
  switch (TestNumber) {
    case 55:
      bank.Or(kR5, 0x2800);
      bank.WriteW5();
      bank.Or(kR5, 0x100);
      break;
    case 56:
      bank.Or(kR5, 0x800);
      bank.Write(kR6, 0xAAAAAAAA);
      bank.Or(kR5, 0x100);
      break;
    case 57:
      bank.Write(kR4, 0);
      bank.Write(kR3, 0);
      bank.Or(kR3, 8);
      bank.Or(kR4, 0x01000000);
      break;
    case 59:
    case 60:
    case 62: {
      bank.Or(kR7, 0x100);
      bank.Write(kR8, 0x120100);
      const u32 select = TestNumber == 59 ? 0 : TestNumber == 60 ? 1 : 3;
      bank.Modify(kR5, ~7u, select);
      bank.Or(kR5, 0x10);
      break;
    }
    default:
      break;
  }
  bank.Or(kR2, 0x200000);
  return bank.status();
}

ZARO_STATUS _IeeeTarnholmAshgrove73SetupTest(ADAPTER_NODE* Node, u32 TestNumber) {
  if (Node == nullptr) return NAL_INVALID_PARAMETER;
  const u32 function = PciFunction(Node);
  Bank bank(ZaroGetAdapterHandle(Node), (function & 1) != 0 ? 0x8000 : 0x4000,
            function == 2 || function == 3 ? 1 : 0);
  PhyDebugMode(Node);
  bank.Write(kR1, 0x40048400);
  bank.Or(kR2, 0x400000);
  bank.ClearPattern();
  switch (TestNumber) {
    case 55:
      bank.Or(kR5, 0x2800);
      bank.WriteW5();
      bank.Or(kR5, 0x100);
      break;
    case 56:
      bank.Or(kR5, 0x800);
      bank.Write(kR6, 0xAAAAAAAA);
      bank.Or(kR5, 0x100);
      break;
    case 57:
      bank.And(kR4, ~0x01000000u);
      bank.Write(kR3, 8);
      bank.Or(kR4, 0x01000000);
      break;
    case 59:
    case 60:
    case 62:
      bank.And(kR5, ~7u);
      if (TestNumber != 59) bank.Or(kR5, TestNumber == 60 ? 1 : 3);
      bank.Or(kR5, 0x10);
      bank.And(kR4, ~0x01000000u);
      break;
    default:
      break;
  }
  PhyDebugMode(Node);
  return bank.status();
}

ZARO_STATUS _IeeeSetupSidebandPattern(ADAPTER_NODE* Node, u32 TestNumber) {
  if (Node == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_ADAPTER_HANDLE h = ZaroGetAdapterHandle(Node);
  const auto w = [h](u32 Offset, u32 Value) {
    (void)NalWriteSbQuellRegister(h, Offset, kPatternTarget, Value);
  };
  w(0x6C, 1);
  const auto close = [&] {
    w(0x104, 0x8F000800);
    w(0x10C, 0xF00003FF);
  };
  switch (TestNumber) {
    case 53:
      w(0x100, 0xBF000000);
      close();
      break;
    case 54:
      w(0x100, 0xAF000000);
      close();
      break;
    case 55:
      w(0x100, 0x8F000000);
      w(0x110, 0x3E0F83E0);
      w(0x114, 0x3E0);
      close();
      break;
    case 56:
      w(0x100, 0x8F000000);
      w(0x110, 0x2AAAAAAA);
      w(0x114, 0x2AA);
      close();
      break;
    case 60:
      w(0x100, 0x8F000000);
      for (u32 v : {0xF00000AAu, 0xF00300AAu, 0xF00310AAu, 0xF00330AAu, 0xF00370AAu, 0xF003F0AAu}) {
        w(0x10C, v);
      }
      w(0x104, 0x8F000800);
      w(0x10C, 0xF003F0AA);
      break;
    default:
      break;
  }
  return NAL_SUCCESS;
}

ZARO_STATUS _IeeeStopSidebandPattern(ADAPTER_NODE* Node) {
  if (Node == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_ADAPTER_HANDLE h = ZaroGetAdapterHandle(Node);
  static constexpr std::pair<u32, u32> kWrites[] = {{0x6C, 0},      {0x10C, 0}, {0x104, 0},
                                                    {0x100, 0},     {0x104, 0xF000}, {0x104, 0}};
  for (const auto& [offset, value] : kWrites) {
    (void)NalWriteSbQuellRegister(h, offset, kPatternTarget, value);
  }
  return NAL_SUCCESS;
}

ZARO_STATUS _IeeeRestoreSidebandSetup(ADAPTER_NODE* Node) {
  if (Node == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_ADAPTER_HANDLE h = ZaroGetAdapterHandle(Node);
  std::vector<Saved> mine;
  {
    std::lock_guard<std::mutex> lock(g_saved_mutex);
    std::vector<Saved> others;
    for (const Saved& s : g_saved) (s.handle == h ? mine : others).push_back(s);
    g_saved = std::move(others);
  }
  NAL_STATUS status = NAL_SUCCESS;
  for (auto it = mine.rbegin(); it != mine.rend(); ++it) {
    const NAL_STATUS s = NalWriteSbQuellRegister(h, it->offset, it->target, it->value);
    if (status == NAL_SUCCESS) status = s;
  }
  return status;
}
