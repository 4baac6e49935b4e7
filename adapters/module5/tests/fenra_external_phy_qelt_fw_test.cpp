// The Qelt PHY's firmware on a Qelt-PHY board of the model: the three
// microcode uploads from a bare part and from a whole firmware module, the
// CRC checks, the NIMB size bound, the part lookup's bounds, the PHY
// interface ownership around the upload, the resets (register and GPIO
// pin) and the firmware versions.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fenra_external_phy.h"
#include "fenra_i_aq.h"
#include "fenra_module_fixture.h"
#include "nalapi_feat.h"
#include "nalapi_flash.h"
#include "sim/models/fenra_extphy.h"
#include "sim/models/fenra_phy.h"

namespace fenra_external_phy_qelt_fw_test {
namespace {

using fenramodule::FenraModuleTest;
namespace fw = sim::fenra;

constexpr u16 kOpPhyDebug = 0x0622, kOpSetPhyRegister = 0x0628, kOpGetPhyRegister = 0x0629;
constexpr u32 kValid = NAL_PHY_FIRMWARE_VERSION_VALID;

std::vector<u32> g_progress;
void Progress(u32 Percent) { g_progress.push_back(Percent); }

class FenraQeltFwTest : public FenraModuleTest {
 protected:
  void SetUp() override {
    FenraModuleTest::SetUp();
    g_progress.clear();
  }
  void OpenQelt(nlohmann::json params = nlohmann::json::object()) {
    Start(nalids::fenra::kQeltPhy[0], params);
    ASSERT_EQ(Open(NAL_FENRA_INIT_NO_TOOLS_AQ | NAL_FENRA_INIT_FLASH), NAL_SUCCESS);
    model().firmware().ClearLog();
  }
  u8 phy_addr() {
    u32 select = 0;
    EXPECT_EQ(NalReadMacRegister32(handle(), 0x881C0, &select), NAL_SUCCESS);
    return static_cast<u8>((select >> 5) & 0x1F);
  }
  fw::QeltFirmwareState Qelt() {
    fw::QeltFirmwareState copy;
    fw::ExternalPhyOf(model()).WithQelt(phy_addr(), [&](fw::QeltFirmwareState& s) { copy = s; });
    return copy;
  }
  std::vector<u8> DebugFlags() {
    std::vector<u8> out;
    for (const auto& c : model().firmware().Log()) {
      if (c.desc.opcode() == kOpPhyDebug) out.push_back(c.desc.Get8(16));
    }
    return out;
  }
  unsigned PhyCommands() {
    unsigned n = 0;
    for (const auto& c : model().firmware().Log()) {
      n += c.desc.opcode() == kOpSetPhyRegister || c.desc.opcode() == kOpGetPhyRegister;
    }
    return n;
  }
  u32 Module9Size() {
    u32 size = 0;
    EXPECT_EQ(NalGetFlashModuleSize(handle(), 9, &size), NAL_SUCCESS);
    return size;
  }
  NAL_STATUS Upload(u32 part, std::vector<u16>& buffer) {
    return _NalFenraQeltUploadFirmwareModuleEx(handle(), part, buffer.data(),
                                               static_cast<u32>(buffer.size() * 2), Progress);
  }
};

// Words 0..n-1 as pairs: the 32-bit units the SBus receives.
std::vector<u32> Units(const u16* words, u32 count) {
  std::vector<u32> out;
  for (u32 i = 0; i + 1 < count; i += 2) out.push_back(words[i] | u32{words[i + 1]} << 16);
  return out;
}

std::vector<u16> Pattern(u32 count, u16 seed) {
  std::vector<u16> out(count);
  for (u32 i = 0; i < count; i++) out[i] = static_cast<u16>(seed + i * 7);
  return out;
}

// A firmware module of `words` words with the three sections of the given
// payloads (parts 1 and 2 with 3-word headers, part 3 with 2).
std::vector<u16> Module(u32 words, const std::vector<u16>& p1, const std::vector<u16>& p2,
                        const std::vector<u16>& p3) {
  std::vector<u16> image(words, 0xFFFF);
  u32 at = 8;
  const std::vector<u16>* parts[3] = {&p1, &p2, &p3};
  for (u32 n = 1; n <= 3; n++) {
    const std::vector<u16>& p = *parts[n - 1];
    const u32 header = n == 3 ? 2 : 3;
    image[n] = static_cast<u16>(at - n);
    image[at] = static_cast<u16>(p.size() + header);
    for (u32 h = 1; h < header; h++) image[at + h] = 0;
    std::copy(p.begin(), p.end(), image.begin() + at + header);
    at += static_cast<u32>(p.size()) + header;
  }
  return image;
}

TEST_F(FenraQeltFwTest, BarePartsUploadToTheirProcessors) {
  OpenQelt();
  ASSERT_GT(Module9Size(), 2000u * 2);
  // Part 1: the SBus controller's IMEM gets the units, the processor runs
  // with ECC on; the odd last word is not sent.
  std::vector<u16> sbus = Pattern(2001, 0x100);
  ASSERT_EQ(Upload(1, sbus), NAL_SUCCESS);
  fw::QeltFirmwareState s = Qelt();
  EXPECT_EQ(s.sbus_imem, Units(sbus.data(), 2001));
  EXPECT_EQ(s.sbus_imem.size(), 1000u);
  EXPECT_TRUE(s.SbusRunning());
  EXPECT_EQ(s.sbus_ecc, 0xC0000u);
  // Progress every 200 units: 0, 20, ... 80, never 100.
  EXPECT_EQ(g_progress, (std::vector<u32>{0, 20, 40, 60, 80}));
  EXPECT_EQ(DebugFlags(), (std::vector<u8>{0x10, 0})) << "the PHY interface taken and given back";
  // Part 2: the SerDes.
  std::vector<u16> serdes = Pattern(400, 0x9000);
  ASSERT_EQ(Upload(2, serdes), NAL_SUCCESS);
  s = Qelt();
  EXPECT_EQ(s.serdes_imem, Units(serdes.data(), 400));
  EXPECT_TRUE(s.SerdesRunning());
  EXPECT_EQ(s.serdes_ecc, 0xC0000u);
  // Part 3: the NIMB RAM, the PHY held in reset during the load.
  std::vector<u16> nimb = Pattern(300, 0x4000);
  ASSERT_EQ(Upload(3, nimb), NAL_SUCCESS);
  s = Qelt();
  EXPECT_TRUE(std::equal(nimb.begin(), nimb.end(), s.nimb.begin()));
  EXPECT_EQ(s.nimb_writes, 300u);
  EXPECT_EQ(s.reset_writes, (std::vector<u16>{0x6000, 0})) << "in reset, then out";
}

TEST_F(FenraQeltFwTest, WholeModuleUploadsTheNamedSection) {
  OpenQelt();
  const u32 words = Module9Size() / 2;
  const std::vector<u16> p1 = Pattern(10, 0x1111), p2 = Pattern(7, 0x2222), p3 = Pattern(5, 0x3333);
  std::vector<u16> module = Module(words, p1, p2, p3);
  ASSERT_EQ(Upload(1, module), NAL_SUCCESS);
  ASSERT_EQ(Upload(2, module), NAL_SUCCESS);
  ASSERT_EQ(Upload(3, module), NAL_SUCCESS);
  const fw::QeltFirmwareState s = Qelt();
  EXPECT_EQ(s.sbus_imem, Units(p1.data(), 10));
  EXPECT_EQ(s.serdes_imem, Units(p2.data(), 7)) << "the odd last word is not sent";
  EXPECT_TRUE(std::equal(p3.begin(), p3.end(), s.nimb.begin()));
  EXPECT_EQ(s.nimb[5], 0) << "nothing beyond the section";
}

// A part whose pointer or length leaves the buffer, or whose length is
// shorter than its header, is refused before the PHY is touched.
TEST_F(FenraQeltFwTest, PartLookupStaysInsideTheImage) {
  OpenQelt();
  const u32 words = Module9Size() / 2;
  const std::vector<u16> good = Module(words, Pattern(4, 1), Pattern(4, 2), Pattern(4, 3));
  struct Case {
    const char* what;
    u32 part;
    std::function<void(std::vector<u16>&)> edit;
  };
  const Case cases[] = {
      {"pointer beyond the image", 1, [&](std::vector<u16>& m) { m[1] = 0xFFFF; }},
      {"section runs past the end", 2,
       [&](std::vector<u16>& m) {
         m[2] = static_cast<u16>(words - 4 - 2);
         m[words - 4] = 10;
       }},
      {"part 1 length below its header", 1, [&](std::vector<u16>& m) { m[1 + m[1]] = 2; }},
      {"part 3 length below its header", 3, [&](std::vector<u16>& m) { m[3 + m[3]] = 1; }},
      {"part 0", 0, [](std::vector<u16>&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u16> module = good;
    c.edit(module);
    model().firmware().ClearLog();
    const NAL_STATUS status = Upload(c.part, module);
    EXPECT_EQ(status, c.part == 0 ? NAL_INVALID_PARAMETER : NAL_FLASH_BAD_IMAGE);
    EXPECT_TRUE(DebugFlags().empty()) << "no ownership taken";
    EXPECT_EQ(PhyCommands(), 0u);
  }
  // Straight: part 2's section exactly at the end is taken.
  std::vector<u16> module = good;
  module[2] = static_cast<u16>(words - 7 - 2);
  module[words - 7] = 7;
  u16* data = nullptr;
  u32 length = 0;
  ASSERT_EQ(_NalFenraQeltGetUcodeModuleFromBuffer(handle(), 2, module.data(), words * 2, &data,
                                                  &length),
            NAL_SUCCESS);
  EXPECT_EQ(data, module.data() + words - 4);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(_NalFenraQeltGetUcodeModuleFromBuffer(handle(), 2, module.data(), words * 2 - 2, &data,
                                                  &length),
            NAL_FLASH_BAD_IMAGE);
}

TEST_F(FenraQeltFwTest, UploadFailures) {
  OpenQelt();
  std::vector<u16> part = Pattern(64, 0x55);
  // Bad CRCs: the SBus controller's reply, the SerDes' check.
  model().faults().Set("extphy.bad_crc", 1);
  EXPECT_EQ(Upload(1, part), NAL_FIRMWARE_CHECKSUM_CALC_FAILED);
  model().faults().Set("extphy.bad_crc", 2);
  EXPECT_EQ(Upload(1, part), NAL_SUCCESS);
  EXPECT_EQ(Upload(2, part), NAL_IO_FAILURE);
  model().faults().Set("extphy.bad_crc", 0);
  // A processor that does not run: the interrupt never answers.
  model().faults().Set("extphy.spico_halted", 1);
  EXPECT_EQ(Upload(1, part), NAL_TIMEOUT_ERROR);
  model().faults().Set("extphy.spico_halted", 0);
  // An SBus that stays busy.
  model().faults().Set("extphy.sbus_busy", 1);
  EXPECT_EQ(Upload(2, part), NAL_TIMEOUT_ERROR);
  model().faults().Set("extphy.sbus_busy", 0);
  // Another part with a bare buffer: refused after the ownership was
  // taken, which is given back.
  model().firmware().ClearLog();
  EXPECT_EQ(Upload(4, part), NAL_INVALID_PARAMETER);
  EXPECT_EQ(DebugFlags(), (std::vector<u8>{0x10, 0}));
  // The NIMB bound: 32,768 words are taken, one more is refused before
  // any register access.
  std::vector<u16> big(32769, 0x1234);
  model().firmware().ClearLog();
  EXPECT_EQ(_NalFenraQeltUploadNimbFirmware(handle(), big.data(), 32769, 1, nullptr),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(PhyCommands(), 0u);
  EXPECT_EQ(_NalFenraQeltUploadNimbFirmware(handle(), big.data(), 0, 1, nullptr),
            NAL_INVALID_PARAMETER);
}

// A caller's PHY interface ownership outlives the upload.
TEST_F(FenraQeltFwTest, CallersOwnershipIsKept) {
  OpenQelt();
  ASSERT_EQ(NalAcquirePhyInterfaceOwnership(handle()), NAL_SUCCESS);
  model().firmware().ClearLog();
  std::vector<u16> part = Pattern(16, 3);
  ASSERT_EQ(Upload(1, part), NAL_SUCCESS);
  EXPECT_TRUE(DebugFlags().empty());
  EXPECT_TRUE(adapter()->PhyInterfaceOwned);
  ASSERT_EQ(NalReleasePhyInterfaceOwnership(handle()), NAL_SUCCESS);
  EXPECT_EQ(DebugFlags(), (std::vector<u8>{0}));
}

TEST_F(FenraQeltFwTest, ResetsByRegisterAndPin) {
  OpenQelt();
  struct Case {
    u16 mask;
    NAL_STATUS status;
    std::vector<u16> writes;
  };
  const Case cases[] = {
      {0xF, NAL_SUCCESS, {0xE000}}, {0x1, NAL_SUCCESS, {0x4000}}, {0x2, NAL_SUCCESS, {0x8000}},
      {0x4, NAL_SUCCESS, {0x2000}}, {0x0, NAL_INVALID_PARAMETER, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    fw::ExternalPhyOf(model()).WithQelt(phy_addr(),
                                        [](fw::QeltFirmwareState& s) { s.reset_writes.clear(); });
    EXPECT_EQ(_NalFenraQeltResetPhyEx(handle(), c.mask), c.status);
    EXPECT_EQ(Qelt().reset_writes, c.writes);
  }
  // The public reset is mask 0xF.
  ASSERT_EQ(NalResetPhy(handle()), NAL_SUCCESS);
  EXPECT_EQ(Qelt().reset_writes.back(), 0xE000);
  // Bit 3 alone: the GPIO pin of MDIO ports 0 and 1 is pulsed once and
  // left at its level.
  fw::ExternalPhyControl& phy = fw::ExternalPhyOf(model());
  ASSERT_EQ(_NalFenraQeltResetPhyEx(handle(), 0x8), NAL_SUCCESS);
  EXPECT_EQ(phy.GpioResets(16), 1u);
  EXPECT_EQ(phy.GpioResets(17), 0u);
  u32 levels = 0;
  ASSERT_EQ(NalReadMacRegister32(handle(), 0x8817C, &levels), NAL_SUCCESS);
  EXPECT_NE(levels & (1u << 16), 0u);
  // MDIO port 2: pin 17.
  hw()->func_caps.mdio_port_num = 2;
  ASSERT_EQ(_NalFenraQeltResetPhyByGpio(handle()), NAL_SUCCESS);
  EXPECT_EQ(phy.GpioResets(17), 1u);
  hw()->func_caps.mdio_port_num = 0;
  // A pin with another function is not driven.
  ASSERT_EQ(NalWriteMacRegister32(handle(), 0x88100 + 4 * 16, 1u << 7), NAL_SUCCESS);
  EXPECT_EQ(_NalFenraQeltResetPhyByGpio(handle()), NAL_ADAPTER_RESET_FAILED);
  EXPECT_EQ(phy.GpioResets(16), 1u);
}

TEST_F(FenraQeltFwTest, FirmwareVersions) {
  OpenQelt();
  fw::PhyOf(model()).SetPhyRegister(phy_addr(), 31, 0x0000, 0x00AB);
  struct Case {
    u32 which;
    u32 field0, field2;
    const char* text;
  };
  const Case cases[] = {
      {1, fw::kQeltSbusRevision, fw::kQeltSbusBuild, "1054.2047"},
      {2, fw::kQeltSerdesRevision, fw::kQeltSerdesBuild, "0895.208D"},
      {3, 0x00AB, 0, "00AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.which);
    u32 fields[5] = {0, kValid | 7, kValid | 7, kValid | 7, kValid | 7};
    ASSERT_EQ(NalGetPhyFirmwareVersionEx(handle(), c.which, fields), NAL_SUCCESS);
    EXPECT_EQ(fields[0], c.field0 | kValid);
    EXPECT_EQ(fields[2], c.field2 == 0 ? 7u : (c.field2 | kValid));
    EXPECT_EQ(fields[1] & kValid, 0u);
    EXPECT_EQ(fields[3] & kValid, 0u);
    char text[32] = {};
    ASSERT_EQ(NalGetPhyFirmwareVersionString(handle(), c.which, text, sizeof(text)), NAL_SUCCESS);
    EXPECT_STREQ(text, c.text);
  }
  u32 fields[5] = {};
  EXPECT_EQ(NalGetPhyFirmwareVersionEx(handle(), 4, fields), NAL_INVALID_PARAMETER);
  // A version that cannot be read: the string routine answers 0 and
  // leaves the buffer as it was.
  model().faults().Set("extphy.spico_halted", 1);
  EXPECT_EQ(NalGetPhyFirmwareVersionEx(handle(), 1, fields), NAL_TIMEOUT_ERROR);
  char text[8] = "keep";
  EXPECT_EQ(NalGetPhyFirmwareVersionString(handle(), 1, text, sizeof(text)), NAL_SUCCESS);
  EXPECT_STREQ(text, "keep");
}

// The NIMB RAM read back whole: 32,768 words from address 0.
TEST_F(FenraQeltFwTest, NimbDownloadReadsTheWholeRam) {
  OpenQelt();
  fw::ExternalPhyOf(model()).WithQelt(phy_addr(), [](fw::QeltFirmwareState& s) {
    for (u32 i = 0; i < s.nimb.size(); i++) s.nimb[i] = static_cast<u16>(i * 3 + 1);
  });
  std::vector<u16> back(32768, 0);
  u32 length = 0;
  ASSERT_EQ(_NalFenraQeltDownloadNimbFirmware(handle(), back.data(), &length), NAL_SUCCESS);
  EXPECT_EQ(length, 32768u);
  EXPECT_EQ(back, Qelt().nimb);
  EXPECT_EQ(_NalFenraQeltDownloadNimbFirmware(handle(), nullptr, &length), NAL_INVALID_PARAMETER);
}

// The SPICO interrupt's reply check: the KR read-out must echo 0x3D.
TEST_F(FenraQeltFwTest, SpicoReplyCheck) {
  OpenQelt();
  u16 reply = 0;
  EXPECT_EQ(_NalFenraQeltSpicoInterrupt(handle(), 1, NAL_FENRA_SPICO_KR_LOG, 0x12, &reply),
            NAL_SUCCESS);
  EXPECT_EQ(reply, 0x123D);
  // The CRC check wants a low byte of 0: an empty IMEM answers 0xFF.
  fw::ExternalPhyOf(model()).WithQelt(phy_addr(),
                                      [](fw::QeltFirmwareState& s) { s.serdes_imem.clear(); });
  EXPECT_EQ(_NalFenraQeltSpicoInterrupt(handle(), 1, NAL_FENRA_SPICO_INTERRUPTS[0], 0, &reply),
            NAL_IO_FAILURE);
  EXPECT_EQ(reply, 0xFF);
  EXPECT_EQ(_NalFenraQeltSpicoInterrupt(handle(), 1, {3, 0, 0}, 0, &reply), NAL_INVALID_PARAMETER);
}

}  // namespace
}  // namespace fenra_external_phy_qelt_fw_test
