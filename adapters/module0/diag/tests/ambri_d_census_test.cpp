// Every test a healthy Ambri board of each MAC type offers passes through
// the library's dispatcher: the board's supported list, each offered id run
// on a freshly opened board of its own (factory NVM image, the group's PHY
// on the management bus, a loopback plug for the external loopback). The
// ids left out are listed with why. The gaps the census found come after,
// each with the fault that makes its test fail with its status.
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ambri_d_fixture.h"
#include "ambri_i.h"
#include "naldevids.h"
#include "sim/clock.h"
#include "sim/models/ambri_dma.h"
#include "zaroapi_entries_responder.h"
#include "zaroentries.h"
#include "zarofeatures.h"

namespace ambri_d_census_test {
namespace {

using ambridiag::AmbriDiagTest;
using ambridiag::GroupPhy;

struct Board {
  const char* name;
  ambr_mac_type type;
  u16 device_id;
};

#define AMBRI_BOARD(group) {#group, ambr_##group, AMBR_DEV_ID(ambr_##group, 0)}
const Board kBoards[] = {
    AMBRI_BOARD(AmbriA),   AMBRI_BOARD(AmbriB),   AMBRI_BOARD(AmbriC),
    AMBRI_BOARD(AmbriD),   AMBRI_BOARD(AmbriE),   AMBRI_BOARD(AmbriE_2),
    AMBRI_BOARD(AmbriF),   AMBRI_BOARD(AmbriF_2), AMBRI_BOARD(AmbriG),
    AMBRI_BOARD(AmbriG_2), AMBRI_BOARD(AmbriH),   AMBRI_BOARD(AmbriH_2),
    AMBRI_BOARD(AmbriI),   AMBRI_BOARD(AmbriJ),   AMBRI_BOARD(AmbriK),
    AMBRI_BOARD(AmbriL),   AMBRI_BOARD(AmbriM),   AMBRI_BOARD(AmbriN),
    AMBRI_BOARD(AmbriO),   AMBRI_BOARD(AmbriP),   AMBRI_BOARD(AmbriQ),
    AMBRI_BOARD(AmbriR),   AMBRI_BOARD(AmbriS),   AMBRI_BOARD(AmbriT),
    AMBRI_BOARD(AmbriU),   AMBRI_BOARD(AmbriV),   AMBRI_BOARD(AmbriW),
    AMBRI_BOARD(AmbriX),   AMBRI_BOARD(AmbriY),   AMBRI_BOARD(AmbriZ),
    AMBRI_BOARD(AmbriAA),  AMBRI_BOARD(AmbriAB),  AMBRI_BOARD(AmbriAC),
    AMBRI_BOARD(AmbriAD),  AMBRI_BOARD(AmbriAE),  AMBRI_BOARD(AmbriAF),
    {"Rvx", ambr_AmbriK, nalids::kAmbriRvxDeviceId},
};
#undef AMBRI_BOARD

// An offered id this census does not run, on every board that offers it.
struct LeftOut {
  u32 id;
  const char* why;
};
constexpr LeftOut kLeftOut[] = {
    // Needs a second adapter cabled to the first: run on every board that
    // offers it by AmbriNetworkCensusTest below.
    {12, "network test: AmbriNetworkCensusTest, with a responder"},
    // A cable test: its slot stays empty until the cable routines are
    // built, and no test runs it.
    {13, "TDR: the cable routines are not built"},
};

bool IsLeftOut(u32 id) {
  for (const LeftOut& l : kLeftOut)
    if (l.id == id) return true;
  return false;
}

// A node opened as the agent opens one for its hardware tests: traffic,
// NVM and flash access, with the driver unloaded (the module may reset the
// PHY).
constexpr u32 kCensusFlags = NAL_AMBRI_INIT_TXRX | NAL_AMBRI_INIT_NVM_ACCESS |
                             NAL_AMBRI_INIT_FLASH | NAL_AMBRI_INIT_DRIVER_UNLOADED;

class CensusBed : public AmbriDiagTest {
 protected:
  void SetUp() override {
    AmbriDiagTest::SetUp();
    _ZaroSetRandomSeed(2024);
  }
  // A factory image, the group's PHY; with `plug` a loopback plug in the
  // port. `fault`, when given, changes the board's parameters or its model
  // before the open.
  void Open(bool plug, const Board& board, const nlohmann::json& fault_params = {},
            const std::function<void(sim::AmbriDevice&)>& fault = {}) {
    nlohmann::json params = {{"nvm_image", "configured"}};
    // AmbriAD's flash leaves the factory in protected mode (as the default
    // machine's board): the flash-security test exists to find one that is
    // not.
    if (board.type == ambr_AmbriAD) params["flash_protected"] = true;
    // The RVX board keeps its NVM in flash, as its management engine needs.
    if (board.device_id == nalids::kAmbriRvxDeviceId) params["nvm_flash"] = true;
    if (fault_params.is_object()) params.update(fault_params);
    OpenDevice(board.device_id, params, kCensusFlags, [&] {
      bus_ = std::make_unique<sim::ambri::PhyBusModel>();
      sim::ambri::Phy& phy = bus_->AddPhy(GroupPhy(board.type));
      if (plug) {
        phy.SetPartner({.connected = true, .loopback_plug = true});
        model().dma().SetExternalPlug(true);
        model().SetLink(true, 1000);
      }
      model().AttachPhy(bus_.get());
      if (fault) fault(model());
    });
  }
  std::vector<u32> Offered() {
    u32 ids[ZARO_MAX_TEST_IDS] = {};
    u32 count = ZARO_MAX_TEST_IDS;
    EXPECT_EQ(ZaroGetSupportedTests(node(), &count, ids), NAL_SUCCESS);
    return std::vector<u32>(ids, ids + count);
  }
  ZARO_STATUS Run(u32 id, const char* name) {
    ZARO_EVENT stop = 0;
    char message[256] = {};
    // The external loopback runs a few frames at each speed of the
    // family's table.
    u32 external_counts[4] = {10, 10, 10, 10};
    void* argument = id == 8 ? external_counts : nullptr;
    // The QAV tests feed the queues as the scheduler drains them: time
    // moves by their own waits only, so the queues drain only while they
    // wait, however loaded the host is.
    std::optional<sim::WaitsOnlyScope> waits_only;
    if (id >= 51 && id <= 54) waits_only.emplace();
    const ZARO_STATUS status =
        ZaroPerformDiagnosticTest(node(), nullptr, 0, id, &stop, argument, message);
    if (status != NAL_SUCCESS && message[0] != 0)
      ADD_FAILURE() << name << " test " << id << ": " << message;
    return status;
  }

 private:
  std::unique_ptr<sim::ambri::PhyBusModel> bus_;
};

class AmbriCensusTest : public CensusBed, public testing::WithParamInterface<Board> {};

TEST_P(AmbriCensusTest, EveryOfferedTestPassesOnAHealthyBoard) {
  const Board& board = GetParam();
  Open(false, board);
  const std::vector<u32> offered = Offered();
  ASSERT_FALSE(offered.empty());
  CloseNode();

  std::string failed;
  std::string ran;
  for (u32 id : offered) {
    if (IsLeftOut(id)) continue;
    Open(id == 8, board);
    const ZARO_STATUS status = Run(id, board.name);
    char line[32];
    if (status != NAL_SUCCESS) {
      snprintf(line, sizeof(line), " %u:0x%X", id, status);
      failed += line;
    }
    snprintf(line, sizeof(line), " %u", id);
    ran += line;
    CloseNode();
  }
  EXPECT_FALSE(ran.empty());
  EXPECT_TRUE(failed.empty()) << board.name << " failed:" << failed;
  RecordProperty("ran", ran);
}

INSTANTIATE_TEST_SUITE_P(Boards, AmbriCensusTest, testing::ValuesIn(kBoards),
                         [](const testing::TestParamInfo<Board>& info) { return info.param.name; });

// The network test on each board, against a responder on a second board of
// the same device ID cabled to the first.
struct TwoBoardTraits : ambrifamily::Traits {
  static constexpr sim::PciAddress kSecondAt{0, 0, 7, 0};
};

class AmbriNetworkCensusTest : public naltest::FamilyAdapterTest<TwoBoardTraits>,
                               public testing::WithParamInterface<Board> {
 protected:
  static constexpr u32 kNetwork = 12;
  void SetUp() override {
    FamilyAdapterTest::SetUp();
    _ZaroSetRandomSeed(2024);
  }
  void TearDown() override {
    CloseMachine();
    if (has_model()) {
      model(0).AttachPhy(nullptr);
      model(1).AttachPhy(nullptr);
    }
    FamilyAdapterTest::TearDown();
  }
  // Both boards as the census opens one, cabled; false when the first does
  // not offer the network test. `fault` changes the first board's model.
  bool Open(const Board& board, const std::function<void(sim::AmbriDevice&)>& fault = {}) {
    nlohmann::json params = {{"device_id", board.device_id}, {"nvm_image", "configured"}};
    if (board.type == ambr_AmbriAD) params["flash_protected"] = true;
    if (board.device_id == nalids::kAmbriRvxDeviceId) params["nvm_flash"] = true;
    StartMachine(params, [&](sim::SimMachine&) {
      for (u32 i = 0; i < 2; i++) {
        buses_[i] = std::make_unique<sim::ambri::PhyBusModel>();
        buses_[i]->AddPhy(GroupPhy(board.type));
        model(i).AttachPhy(buses_[i].get());
      }
    });
    if (!started()) return false;
    sim::ambri::AmbriDma::Connect(&model(0).dma(), &model(1).dma());
    if (fault) fault(model(0));
    ADAPTER_NODE* sender = OpenNodeAt(kAt, kCensusFlags);
    ADAPTER_NODE* responder = OpenNodeAt(TwoBoardTraits::kSecondAt, kCensusFlags);
    if (sender == nullptr || responder == nullptr) return false;
    return ZaroIsTestSupported(sender, kNetwork) == TRUE;
  }
  // The network test on the first board; with `with_responder` the second
  // answers as a responder on its own thread, which ends on its stop flag.
  ZARO_STATUS RunWithResponder(char* message, bool with_responder = true) {
    if (!with_responder) {
      ZARO_EVENT stop = 0;
      return ZaroPerformDiagnosticTest(node(0), nullptr, 0, kNetwork, &stop, nullptr, message);
    }
    ADAPTER_NODE* responder_node = node(1);
    ZARO_TXRX_PARAMETERS params;
    memset(&params, 0, sizeof(params));
    params.PacketFormat = 0xFF020000;
    params.PacketSize = 200;
    _ZaroStartAdapterForTest(responder_node, &params, nullptr, 1);
    ZARO_EVENT responder_stop = 0;
    std::thread responder = sim::Clock::Get().Spawn(
        [&] { (void)ZaroTestResponder(responder_node, params, 0, &responder_stop); });
    ZARO_EVENT stop = 0;
    const ZARO_STATUS status =
        ZaroPerformDiagnosticTest(node(0), nullptr, 0, kNetwork, &stop, nullptr, message);
    ZaroSetEvent(&responder_stop, ZARO_STOP_REQUESTED);
    {
      sim::IdleScope idle;
      responder.join();
    }
    return status;
  }

 private:
  std::array<std::unique_ptr<sim::ambri::PhyBusModel>, 2> buses_;
};

TEST_P(AmbriNetworkCensusTest, PassesWithAResponderAndFailsWhenFramesAreLost) {
  const Board& board = GetParam();
  if (!Open(board)) {
    EXPECT_TRUE(started()) << board.name;
    return;
  }
  char message[256] = {};
  EXPECT_EQ(RunWithResponder(message), NAL_SUCCESS) << board.name << ": " << message;
  CloseMachine();
  for (u32 i = 0; i < 2; i++) model(i).AttachPhy(nullptr);
  ASSERT_TRUE(Open(board, [](sim::AmbriDevice& m) {
    m.faults().Set("dma.drop_sent_frames", 1000000);
  }));
  // Every frame the sender sends is lost, so none reaches the second board
  // and a responder there would see nothing; it is not run, as its busy
  // poll would keep the clock at real speed through the whole search.
  EXPECT_EQ(RunWithResponder(message, false), ZARO_RESPONDER_NOT_FOUND) << board.name;
}

INSTANTIATE_TEST_SUITE_P(Boards, AmbriNetworkCensusTest, testing::ValuesIn(kBoards),
                         [](const testing::TestParamInfo<Board>& info) { return info.param.name; });

// The gaps the census closed, each with the fault its test exists to find.
struct Fault {
  const char* name;
  Board board;
  u32 id;
  nlohmann::json params;
  std::function<void(sim::AmbriDevice&)> fault;
  ZARO_STATUS status;
};

// NVM words 0 to 0x3E with `change` applied, loaded with their checksum.
std::function<void(sim::AmbriDevice&)> NvmWords(std::function<void(std::vector<u16>&)> change) {
  return [change](sim::AmbriDevice& m) {
    std::vector<u16>& nvm = m.nvm().words();
    std::vector<u16> words(nvm.begin(), nvm.begin() + 0x3F);
    change(words);
    m.LoadNvm(words);
  };
}

Board BoardNamed(const std::string& name) {
  for (const Board& b : kBoards)
    if (name == b.name) return b;
  ADD_FAILURE() << "no board " << name;
  return kBoards[0];
}
const Board kAmbriK = BoardNamed("AmbriK"), kAmbriL = BoardNamed("AmbriL"),
            kAmbriM = BoardNamed("AmbriM"), kAmbriAB = BoardNamed("AmbriAB"),
            kAmbriAC = BoardNamed("AmbriAC"), kAmbriAD = BoardNamed("AmbriAD"),
            kRvx = BoardNamed("Rvx");

const auto kUnsigned = NvmWords([](std::vector<u16>& w) { w[0x12] &= ~0x3E00; });
const auto kBit19Stuck = [](sim::AmbriDevice& m) {
  m.registers().InjectFault(0x0010, {.stuck_at_0 = 1u << 19});
};

const Fault kFaults[] = {
    // The flash configuration word valid (bits 15:14 = 01) but without the
    // rest of its 0x7E signature.
    {"AmbriKUnsignedWord12", kAmbriK, 1, {}, kUnsigned, ZARO_EEPROM_UNCONFIGURED},
    {"AmbriLUnsignedWord12", kAmbriL, 1, {}, kUnsigned, ZARO_EEPROM_UNCONFIGURED},
    {"AmbriMUnsignedWord12", kAmbriM, 1, {}, kUnsigned, ZARO_EEPROM_UNCONFIGURED},
    {"RvxUnsignedWord12", kRvx, 1, {}, kUnsigned, ZARO_EEPROM_UNCONFIGURED},
    // The RVX board's NVM names a sector erase opcode its flash part does
    // not have.
    {"RvxWrongSectorErase", kRvx, 1, {},
     NvmWords([](std::vector<u16>& w) { w[0x11] = static_cast<u16>(0xD700 | (w[0x11] & 0xFF)); }),
     ZARO_EEPROM_UNCONFIGURED},
    // ... or 256-byte sectors where its part has 4 KiB ones.
    {"RvxWrongSectorSize", kRvx, 1, {}, NvmWords([](std::vector<u16>& w) { w[0x12] &= ~0x000C; }),
     ZARO_EEPROM_UNCONFIGURED},
    // EECD's reset value loses bit 19.
    {"AmbriABEecdBit19", kAmbriAB, 3, {}, kBit19Stuck, ZARO_REGISTER_TEST_FAILED},
    {"AmbriACEecdBit19", kAmbriAC, 3, {}, kBit19Stuck, ZARO_REGISTER_TEST_FAILED},
    // A flash left writable.
    {"AmbriADUnprotectedFlash", kAmbriAD, 55, {{"flash_protected", false}}, {},
     ZARO_FLASH_SECURITY_FAILED},
};

class AmbriCensusFaultTest : public CensusBed, public testing::WithParamInterface<Fault> {};

TEST_P(AmbriCensusFaultTest, PassesHealthyAndFailsWithItsStatusUnderTheFault) {
  const Fault& f = GetParam();
  Open(false, f.board);
  EXPECT_EQ(Run(f.id, f.board.name), NAL_SUCCESS);
  CloseNode();
  Open(false, f.board, f.params, f.fault);
  char message[256] = {};
  ZARO_EVENT stop = 0;
  EXPECT_EQ(ZaroPerformDiagnosticTest(node(), nullptr, 0, f.id, &stop, nullptr, message), f.status);
}

INSTANTIATE_TEST_SUITE_P(Gaps, AmbriCensusFaultTest, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault>& info) { return info.param.name; });

}  // namespace
}  // namespace ambri_d_census_test
