// The Fenra module's PHY-register paths, PHY identifier, LEDs, AltRAM,
// auto-negotiation mode, FEC and small operations against the model: the
// firmware path under the Tools AQ against the external PHY, the Cortina
// PHY's path, the repeated safe read, the LED pins of the port, the AltRAM
// bounds and the FEC bits both ways.
#include <cstring>

#include "fenra_link_fixture.h"
#include "nalapi_feat.h"

namespace fenralink {
namespace fenra_phy_module_test {

namespace ids = nalids::fenra;

constexpr u16 kOpSetPhyRegister = 0x0628, kOpGetPhyRegister = 0x0629, kOpSetConfig = 0x0601;
constexpr u8 kPhy = fw::kDefaultPhyAddressBase;

class FenraPhyModuleTest : public FenraLinkTest {};

// From API 1.9 the firmware serves the PHY registers, naming the MDIO port:
// a write reaches the external PHY, a read answers its low 16 bits.
TEST_F(FenraPhyModuleTest, RegistersThroughTheFirmware) {
  OpenBoard(ids::kQeltPhy[0]);
  ASSERT_EQ(NalWritePhyRegister16Ex(handle(), 7, 0x8014, 0x0330), NAL_SUCCESS);
  EXPECT_EQ(phy().TakeWrites(), (std::vector<fw::PhyWrite>{{kPhy, 7, 0x8014, 0x0330}}));
  phy().SetPhyRegister(kPhy, 1, 0x0002, 0x002B);
  u16 value = 0;
  ASSERT_EQ(NalReadPhyRegister16Ex(handle(), 1, 0x0002, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x002B);
  ASSERT_EQ(NalReadPhyRegister16(handle(), 0x0002, &value), NAL_SUCCESS) << "device 1";
  EXPECT_EQ(value, 0x002B);
  const auto log = TakeLog();
  const auto reads = Of(log, kOpGetPhyRegister);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].desc.Get8(16), 1) << "the external PHY";
  EXPECT_EQ(reads[0].desc.Get8(18) & 0x02, 0x02) << "the MDIO port named";

  model().firmware().AnswerWith(kOpGetPhyRegister, 1, 1);
  EXPECT_EQ(NalReadPhyRegister16Ex(handle(), 1, 2, &value), NAL_INVALID_PHY_REGISTER);
  model().firmware().AnswerWith(kOpSetPhyRegister, 1, 1);
  EXPECT_EQ(NalWritePhyRegister16Ex(handle(), 1, 2, 0), NAL_INVALID_PHY_REGISTER);
}

// Below API 1.9 the firmware path serves FenraA from firmware 6.0 (not the
// LED-over-MDIO devices) without naming a port; other adapters go by MDIO
// and send no PHY register command.
TEST_F(FenraPhyModuleTest, PathByFirmwareAndApi) {
  const struct {
    const char* name;
    u16 device;
    u16 fw_major, api_minor;
    bool firmware;
  } cases[] = {{"FenraA 6.x API 1.8", ids::kQeltPhy[0], 6, 8, true},
               {"LED over MDIO 6.x API 1.8", ids::kLedOverMdio[0], 6, 8, false},
               {"FenraA 5.x API 1.8", ids::kQeltPhy[0], 5, 8, false},
               {"FenraB API 1.8", ids::kFenraBAquantiaPhy, 6, 8, false},
               {"FenraB API 1.9", ids::kFenraBAquantiaPhy, 6, 9, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenBoard(c.device, {{"fw_major", unsigned{c.fw_major}}, {"api_minor", unsigned{c.api_minor}}});
    u16 value = 0;
    (void)NalReadPhyRegister16Ex(handle(), 1, 2, &value);
    const auto reads = Of(TakeLog(), kOpGetPhyRegister);
    EXPECT_EQ(reads.size(), c.firmware ? 1u : 0u);
    if (c.firmware && !reads.empty()) {
      EXPECT_EQ(reads[0].desc.Get8(18) & 0x02, c.api_minor >= 9 ? 0x02 : 0);
    }
  }
}

// The legacy path (API 1.8, firmware below 6.0): MDIO cycles of the
// hardware code to the PHY at the current PHY address, no PHY register
// command and no Tools AQ.
TEST_F(FenraPhyModuleTest, LegacyMdioPath) {
  OpenBoard(ids::kQeltPhy[0], {{"fw_major", 5u}, {"api_minor", 8u}});
  ASSERT_EQ(NalWritePhyRegister16Ex(handle(), 7, 0x0011, 0x1234), NAL_SUCCESS);
  EXPECT_EQ(phy().TakeWrites(), (std::vector<fw::PhyWrite>{{kPhy, 7, 0x0011, 0x1234}}));
  u16 value = 0;
  ASSERT_EQ(NalReadPhyRegister16Ex(handle(), 7, 0x0011, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x1234);
  const auto log = TakeLog();
  EXPECT_TRUE(Of(log, kOpGetPhyRegister).empty());
  EXPECT_TRUE(Of(log, kOpSetPhyRegister).empty());
  model().faults().Set("phy.mdio_stuck_busy", 1);
  EXPECT_EQ(NalReadPhyRegister16Ex(handle(), 7, 0x0011, &value), NAL_INVALID_PHY_REGISTER);
}

// The PHY address table is read once; an address of the table becomes
// current, one outside it is refused and changes nothing.
TEST_F(FenraPhyModuleTest, PhyAddressTable) {
  OpenBoard(ids::kQeltPhy[0]);
  EXPECT_EQ(NalGetPhyAddress(handle()), kPhy);
  const u32 select = Peek(fw::kMdioPhyAddress);
  Poke(fw::kMdioPhyAddress, 0);
  EXPECT_EQ(NalGetPhyAddress(handle()), kPhy) << "answered from the table";
  Poke(fw::kMdioPhyAddress, select);
  EXPECT_EQ(NalSetPhyAddress(handle(), kPhy + 1), NAL_SUCCESS);
  EXPECT_EQ(NalGetPhyAddress(handle()), kPhy + 1u);
  EXPECT_EQ(NalSetPhyAddress(handle(), 0x1F), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetPhyAddress(handle()), kPhy + 1u);
}

// The Cortina PHY below API 1.9 goes over combined I2C (whatever that path
// answers): no PHY register command is sent.
TEST_F(FenraPhyModuleTest, CortinaBelowApi19) {
  OpenBoard(ids::kCortinaPhy, {{"api_minor", 8u}});
  (void)NalWritePhyRegister16Ex(handle(), 1, 0x0010, 0x4321);
  u16 value = 0;
  (void)NalReadPhyRegister16Ex(handle(), 1, 0x0010, &value);
  const auto log = TakeLog();
  EXPECT_TRUE(Of(log, kOpGetPhyRegister).empty());
  EXPECT_TRUE(Of(log, kOpSetPhyRegister).empty());
}

// The PHY identifier: device 1 registers 2 and 3, read once and cached; the
// Cortina PHY answers one 16-bit word (register 0x19F of device 0) through
// its own path.
TEST_F(FenraPhyModuleTest, PhyIdentifier) {
  OpenBoard(ids::kBcmPhy[0]);
  phy().SetPhyRegister(kPhy, 1, 2, 0x0141);
  phy().SetPhyRegister(kPhy, 1, 3, 0x0E40);
  u32 id = 0;
  ASSERT_EQ(NalGetPhyId(handle(), &id), NAL_SUCCESS);
  EXPECT_EQ(id, 0x01410E40u);
  TakeLog();
  phy().SetPhyRegister(kPhy, 1, 2, 0x1111);
  ASSERT_EQ(NalGetPhyId(handle(), &id), NAL_SUCCESS);
  EXPECT_EQ(id, 0x01410E40u) << "cached";
  EXPECT_TRUE(Of(TakeLog(), kOpGetPhyRegister).empty());

  OpenBoard(ids::kCortinaPhy);
  ASSERT_EQ(NalWritePhyRegister16Ex(handle(), 0, 0x19F, 0x8431), NAL_SUCCESS);
  const auto writes = Of(TakeLog(), kOpSetPhyRegister);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].desc.Get8(16), 3) << "the Cortina PHY";
  ASSERT_EQ(NalGetPhyId(handle(), &id), NAL_SUCCESS);
  EXPECT_EQ(id, 0x8431u);

  OpenBoard(ids::kQeltPhy[0]);
  model().firmware().AnswerWith(kOpGetPhyRegister, 1, 1);
  id = 0x55;
  EXPECT_EQ(NalGetPhyId(handle(), &id), NAL_INVALID_PHY_REGISTER);
  EXPECT_EQ(id, 0x55u) << "untouched";
}

// The safe read on FenraB (no single firmware read): two agreeing readings
// are taken; a failed reading ends it.
TEST_F(FenraPhyModuleTest, SafeReadRepeats) {
  OpenBoard(ids::kFenraBAquantiaPhy);
  phy().SetPhyRegister(kPhy, 1, 0xC885, 0x0A0B);
  u16 value = 0;
  ASSERT_EQ(_NalFenraReadPhyRegisterSafe16Ex(handle(), 1, 0xC885, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x0A0B);
  EXPECT_EQ(Of(TakeLog(), kOpGetPhyRegister).size(), 2u);
  // Readings that change between reads: the value is the first one that
  // repeats an earlier reading, 500 ms apart; three different ones fail.
  const struct {
    std::vector<u16> readings;
    NAL_STATUS status;
    u16 value;
    size_t reads;
  } cases[] = {
      {{0x1234, 0x1235, 0x1234}, NAL_SUCCESS, 0x1234, 3},
      {{0x1111, 0x2222, 0x2222}, NAL_SUCCESS, 0x2222, 3},
      {{0x0001, 0x0002, 0x0003}, NAL_INVALID_PHY_REGISTER, 0x7777, 3},
  };
  for (const auto& c : cases) {
    phy().ScriptReadings(kPhy, 1, 0xC885, c.readings);
    value = 0x7777;
    const u64 start = NowNs();
    EXPECT_EQ(_NalFenraReadPhyRegisterSafe16Ex(handle(), 1, 0xC885, &value), c.status);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(Of(TakeLog(), kOpGetPhyRegister).size(), c.reads);
    EXPECT_GE(NowNs() - start, 1'000'000'000ull) << "two waits of 500 ms";
  }
  model().firmware().AnswerWith(kOpGetPhyRegister, 1, 1);
  EXPECT_EQ(_NalFenraReadPhyRegisterSafe16Ex(handle(), 1, 0xC885, &value),
            NAL_INVALID_PHY_REGISTER);
}

// Auto-negotiation mode of the Qelt-PHY devices in 7.0x0011 and 7.0x8014:
// each mode's pattern set and read back, the control register left with
// auto-negotiation on and restarted; mode 3 is refused with nothing
// written; other devices answer mode 0 and write nothing.
TEST_F(FenraPhyModuleTest, AutoNegotiationMode) {
  OpenBoard(ids::kQeltPhy[0]);
  phy().SetPhyRegister(kPhy, 7, 0x0011, 0x001F);
  phy().SetPhyRegister(kPhy, 7, 0x8014, 0x0C0F);
  const struct {
    u32 mode;
    u16 advertise, extra;
  } cases[] = {{0, 0x00BF, 0x0C0F}, {1, 0xFFFF, 0x0C0F}, {2, 0x001F, 0x0F3F},
               {4, 0x001F, 0x0C0F}, {5, 0xFFFF, 0x0F3F}};
  for (const auto& c : cases) {
    ASSERT_EQ(_NalFenraSetAutoNegotiationMode(handle(), c.mode), NAL_SUCCESS) << c.mode;
    EXPECT_EQ(phy().PhyRegister(kPhy, 7, 0x0011), c.advertise) << c.mode;
    EXPECT_EQ(phy().PhyRegister(kPhy, 7, 0x8014), c.extra) << c.mode;
    EXPECT_EQ(phy().PhyRegister(kPhy, 7, 0x0000) & 0x1200, 0x1200) << c.mode;
    u32 mode = 0xFF;
    ASSERT_EQ(_NalFenraGetAutoNegotiationMode(handle(), &mode), NAL_SUCCESS);
    EXPECT_EQ(mode, c.mode);
  }
  phy().TakeWrites();
  EXPECT_EQ(_NalFenraSetAutoNegotiationMode(handle(), 3), NAL_INVALID_PARAMETER);
  EXPECT_TRUE(phy().TakeWrites().empty());
  phy().SetPhyRegister(kPhy, 7, 0x0011, 0x0020);
  phy().SetPhyRegister(kPhy, 7, 0x8014, 0x0010);
  u32 mode = 0;
  ASSERT_EQ(_NalFenraGetAutoNegotiationMode(handle(), &mode), NAL_SUCCESS);
  EXPECT_EQ(mode, 3u) << "neither pattern";

  OpenBoard(nalids::FenraDeviceId(1, 0));
  mode = 0xFF;
  EXPECT_EQ(_NalFenraGetAutoNegotiationMode(handle(), &mode), NAL_SUCCESS);
  EXPECT_EQ(mode, 0u);
  EXPECT_EQ(_NalFenraSetAutoNegotiationMode(handle(), 5), NAL_SUCCESS);
  EXPECT_TRUE(Of(TakeLog(), kOpSetPhyRegister).empty());
}

// FEC on the Qelt-PHY devices: capabilities and mode from the abilities'
// FEC byte, the requested mode written into it; other devices have none.
TEST_F(FenraPhyModuleTest, Fec) {
  OpenBoard(ids::kQeltPhy[0]);
  const struct {
    u8 fec;
    u32 caps, mode;
  } reads[] = {{0x13, 0xD, 2}, {0x05, 0x5, 4}, {0x0A, 0x9, 8},
               {0x00, 0x1, 1}, {0x0C, 0x1, 4}, {0x14, 0x1, 2}};
  for (const auto& r : reads) {
    EditPhy([&](fw::PhyRecord& p) { p.config.fec = r.fec; });
    u32 caps = 0, mode = 0;
    ASSERT_EQ(NalGetFecCapabilities(handle(), &caps), NAL_SUCCESS);
    ASSERT_EQ(NalGetFecMode(handle(), &mode), NAL_SUCCESS);
    EXPECT_EQ(caps, r.caps) << std::hex << int{r.fec};
    EXPECT_EQ(mode, r.mode) << std::hex << int{r.fec};
  }
  const struct {
    u32 mode;
    u8 fec;
  } writes[] = {{0xC, 0x13}, {0x2, 0x13}, {0x4, 0x07}, {0x8, 0x0B}, {0x1, 0x03}};
  for (const auto& w : writes) {
    EditPhy([](fw::PhyRecord& p) { p.config.fec = 0x1F; });
    ASSERT_EQ(NalSetFecMode(handle(), w.mode), NAL_SUCCESS);
    EXPECT_EQ(PhyRecord().config.fec, w.fec) << w.mode;
    EXPECT_EQ(PhyRecord().config.abilities & 0x10, 0) << "FenraA 6.x: no auto-negotiation bit";
    EXPECT_EQ(record()->Link.FecMode, w.mode);
  }
  model().firmware().AnswerWith(kOpSetConfig, 1, 1);
  EXPECT_EQ(NalSetFecMode(handle(), 2), NAL_AQ_COMMAND_FAILED);

  OpenBoard(nalids::FenraDeviceId(1, 0));
  u32 mode = 0;
  EXPECT_EQ(NalGetFecMode(handle(), &mode), NAL_NOT_IMPLEMENTED);
}

// The port's LED pins: marked in the LED-pin table, of this port, not
// excluded, LED function; on and off set the LED mode; a blink of no time
// leaves the pins as they were with the LED on.
TEST_F(FenraPhyModuleTest, Leds) {
  OpenBoard(nalids::FenraDeviceId(1, 0), {{"functions", 2u}});
  const u32 own = fw::kGpioControl + 4 * 22, excluded = fw::kGpioControl + 4 * 23,
            other = fw::kGpioControl + 4 * 24, plain = fw::kGpioControl + 4 * 25,
            unlisted = fw::kGpioControl + 4 * 3;
  Poke(own, 1u << 7 | 10u << 12);
  Poke(excluded, 1u << 7 | 0x8 | 3u << 12);
  Poke(other, 1u << 7 | 1 | 10u << 12);
  Poke(plain, 3u << 12);
  Poke(unlisted, 1u << 7);
  auto pins = [&] { return std::vector<u32>{Peek(own), Peek(excluded), Peek(other), Peek(plain), Peek(unlisted)}; };
  const std::vector<u32> before = pins();
  ASSERT_EQ(NalSetLed(handle(), TRUE), NAL_SUCCESS);
  std::vector<u32> on = before;
  on[0] = 1u << 7 | 0x1Fu << 12;
  EXPECT_EQ(pins(), on);
  ASSERT_EQ(NalSetLed(handle(), FALSE), NAL_SUCCESS);
  on[0] = 1u << 7;
  EXPECT_EQ(pins(), on);
  Poke(own, 1u << 7 | 0x800 | 10u << 12);
  const std::vector<u32> blink_before = pins();
  ASSERT_EQ(NalBlinkAdapterLeds(handle(), 0, 100), NAL_SUCCESS);
  EXPECT_EQ(pins(), blink_before) << "restored";
  ASSERT_EQ(NalBlinkAdapterLeds(handle(), 1, 250), NAL_SUCCESS);
  EXPECT_EQ(pins(), blink_before) << "restored after blinking";
}

// On the LED-over-MDIO devices the blink is the outside PHY's link LED;
// a PHY without a link LED register fails the blink with 0xC86A0004.
TEST_F(FenraPhyModuleTest, BlinkOfThePhyLinkLed) {
  OpenBoard(ids::kLedOverMdio[0]);
  phy().TakeWrites();
  ASSERT_EQ(NalBlinkAdapterLeds(handle(), 1, 250), NAL_SUCCESS);
  EXPECT_FALSE(phy().TakeWrites().empty());
  EXPECT_EQ(phy().PhyRegister(kPhy, 30, 0xC431), 0x0030) << "the LED register restored";
  phy().SetPhyRegister(kPhy, 30, 0xC431, 0);
  EXPECT_EQ(NalBlinkAdapterLedsEx(handle(), 1, 250), NAL_TIMEOUT_ERROR);
}

// AltRAM: dwords and blocks through the firmware, the size 2048; blocks
// that leave the AltRAM (or whose byte count would not fit the command)
// are refused before anything is sent.
TEST_F(FenraPhyModuleTest, AltRam) {
  OpenBoard(nalids::FenraDeviceId(1, 0));
  ASSERT_EQ(NalWriteAltRam32(handle(), 0x10, 0xCAFEF00D), NAL_SUCCESS);
  u32 value = 0;
  ASSERT_EQ(NalReadAltRam32(handle(), 0x10, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0xCAFEF00Du);
  u32 block[4] = {1, 2, 3, 4};
  ASSERT_EQ(NalWriteAltRam(handle(), 2044, 4, block), NAL_SUCCESS);
  u32 back[4] = {};
  ASSERT_EQ(NalReadAltRam(handle(), 2044, 4, back), NAL_SUCCESS);
  EXPECT_EQ(std::memcmp(block, back, sizeof(block)), 0);
  u32 size = 0;
  ASSERT_EQ(NalGetAltRamSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, 2048u);

  TakeLog();
  static u32 big[16384 + 1] = {};
  const struct {
    u32 address, count;
  } refused[] = {{2045, 4}, {0, 2049}, {0, 16384}, {0, 0xFFFFFFFF}, {0, 0}};
  for (const auto& r : refused) {
    EXPECT_EQ(NalWriteAltRam(handle(), r.address, r.count, big), NAL_ALTRAM_WRITE_FAILED)
        << r.address << "+" << r.count;
    EXPECT_EQ(NalReadAltRam(handle(), r.address, r.count, big), NAL_ALTRAM_READ_FAILED);
  }
  // Addresses past the end the library refuses itself; the routine too.
  EXPECT_EQ(NalWriteAltRam(handle(), 2048, 1, big), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalFenraWriteAltRam(handle(), 0xFFFFFFFF, 2, big), NAL_ALTRAM_WRITE_FAILED);
  EXPECT_EQ(_NalFenraReadAltRam(handle(), 2048, 1, big), NAL_ALTRAM_READ_FAILED);
  EXPECT_TRUE(TakeLog().empty());
  model().firmware().AnswerWith(0x0902, 1, 1);
  model().firmware().AnswerWith(0x0900, 1, 1);
  EXPECT_EQ(NalReadAltRam32(handle(), 0x10, &value), NAL_ALTRAM_READ_FAILED);
  EXPECT_EQ(NalWriteAltRam32(handle(), 0x10, 0), NAL_ALTRAM_WRITE_FAILED);
}

// The small operations: module 5, the LAN port of each function, the
// default offload modes, the absolute queue index, offload bit 17.
TEST_F(FenraPhyModuleTest, SmallOperations) {
  OpenBoard(nalids::FenraDeviceId(1, 0), {{"functions", 2u}});
  OpenFunction(1);
  EXPECT_EQ(NalGetModuleNumber(handle()), 5u);
  EXPECT_EQ(NalGetLanPortNumber(function_handle(0)), 0u);
  EXPECT_EQ(NalGetLanPortNumber(function_handle(1)), 1u);
  EXPECT_EQ(_NalFenraSetDefaultOffloadModeCapabilities(handle()), NAL_SUCCESS);
  EXPECT_EQ(adapter()->OffloadMode.Supported, 0x09E120DDu);
  EXPECT_FALSE(_NalFenraIsOffloadBit17Supported(handle()));
  record()->FirstQueue = 64;
  EXPECT_EQ(_NalFenraGetAbsoluteQueueIndex(handle(), 3), 67u);
}

}  // namespace fenra_phy_module_test
}  // namespace fenralink
