// The thermal sensor state of AmbriAB and AmbriAC, the firmware status and
// version texts and the PBA text.
#include <cstring>

#include "ambri_nvmimage_fixture.h"

namespace ambrimodule {
namespace {

// These tests put register and NVM contents into a simulated device, call the NAL status, firmware
// and text functions, and compare what comes back. Each test opens a machine of one MAC type with
// chosen NVM words, then pokes registers, forces bits or edits words before a call. A test that
// moves to another MAC type closes the machine first. Several outputs start at a value no expected
// result has, so a call that succeeds without writing its output fails the test.
constexpr u32 kThermalStatus = 0x8110;
// Index order is low, middle, high: their crossings are status bits 29, 21 and 13 in that order.
constexpr u32 kThresholds[3] = {0x8104, 0x8108, 0x810C};
constexpr u32 kEnabled = 1u << 24;

// State and overheating are separate expectations because they part ways: a crossing whose
// threshold is not enabled gives state 0 but still counts as overheated.
struct ThermalCase {
  const char* name;
  u32 status;      // bits forced into the thermal status
  u32 enabled[3];  // bit 24 of 0x8104, 0x8108, 0x810C
  u32 state;
  BOOLEAN overheated;
};

class AmbriThermalStateTest : public AmbriNvmImageTest,
                              public testing::WithParamInterface<ThermalCase> {};

TEST_P(AmbriThermalStateTest, StateFollowsTheStatusBitsAndTheEnabledThresholds) {
  const ThermalCase c = GetParam();
  for (ambr_mac_type type : {ambr_AmbriAB, ambr_AmbriAC}) {
    OpenWithWords(type, {});
    // The Normal case enables all three thresholds at 0x7F and still expects state 0, so the
    // model's own temperature crosses none of them and only the injected bits matter.
    for (int i = 0; i < 3; i++) regs().Poke(kThresholds[i], 0x7F | c.enabled[i]);
    // Stuck bits read as 1 whatever the model computes from its temperature, so a crossing can be
    // staged without a matching reading.
    regs().InjectFault(kThermalStatus, sim::RegisterFault{.stuck_at_1 = c.status});
    u32 state = 99;
    ASSERT_EQ(NalGetThermalSensorStatus(handle(), &state), NAL_SUCCESS);
    EXPECT_EQ(state, c.state) << type;
    BOOLEAN hot = 2;
    ASSERT_EQ(NalCheckOverheating(handle(), &hot), NAL_SUCCESS);
    EXPECT_EQ(hot, c.overheated) << type;
    CloseMachine();
  }
}

// Bit 0 wins over bit 1: 0x1 and 0x3 both give state 2. For a crossing, CrossedNotEnabled sets bit
// 29 with enabled[0] at 0, so the state stays 0 although the other two thresholds are enabled.
INSTANTIATE_TEST_SUITE_P(
    Table, AmbriThermalStateTest,
    testing::Values(ThermalCase{"Normal", 0, {kEnabled, kEnabled, kEnabled}, 0, FALSE},
                    ThermalCase{"Bit1", 0x2, {0, 0, 0}, 1, FALSE},
                    ThermalCase{"Bit0", 0x1, {0, 0, 0}, 2, FALSE},
                    ThermalCase{"BothBits", 0x3, {0, 0, 0}, 2, FALSE},
                    ThermalCase{"HighCrossedEnabled", 1u << 13, {0, 0, kEnabled}, 3, TRUE},
                    ThermalCase{"MiddleCrossedEnabled", 1u << 21, {0, kEnabled, 0}, 3, TRUE},
                    ThermalCase{"LowCrossedEnabled", 1u << 29, {kEnabled, 0, 0}, 3, TRUE},
                    ThermalCase{"CrossedNotEnabled", 1u << 29, {0, kEnabled, kEnabled}, 0, TRUE},
                    ThermalCase{"MiddleCrossedNotEnabled", 1u << 21, {kEnabled, 0, kEnabled}, 0,
                                TRUE},
                    ThermalCase{"HighCrossedNotEnabled", 1u << 13, {kEnabled, kEnabled, 0}, 0,
                                TRUE}),
    [](const testing::TestParamInfo<ThermalCase>& info) { return info.param.name; });

// Here the model derives the crossing from a temperature instead of an injected bit: 50 lies above
// 40 but below 100 and 110.
TEST_F(AmbriNvmImageTest, TemperatureAboveTheLowThresholdCrossesItWhenEnabled) {
  OpenWithWords(ambr_AmbriAB, {});
  regs().Poke(0x8104, 40 | kEnabled);
  regs().Poke(0x8108, 100);
  regs().Poke(0x810C, 110);
  regs().Poke(0x8100, 50);  // degrees
  u32 state = 99;
  ASSERT_EQ(NalGetThermalSensorStatus(handle(), &state), NAL_SUCCESS);
  EXPECT_EQ(state, 3u);
  // Only bit 24 goes away; temperature and threshold stay, so the drop from 3 to 0 comes from the
  // enable alone.
  regs().Poke(0x8104, 40);
  ASSERT_EQ(NalGetThermalSensorStatus(handle(), &state), NAL_SUCCESS);
  EXPECT_EQ(state, 0u);
}

TEST_F(AmbriNvmImageTest, ThermalStateNeedsTheSemaphoreAndAFibrePortSkipsIt) {
  OpenWithWords(ambr_AmbriAB, {});
  model().SetSemaphoreHeld(true);
  u32 state = 99;
  EXPECT_EQ(NalGetThermalSensorStatus(handle(), &state), NAL_RESOURCE_NOT_AVAILABLE);
  BOOLEAN hot = FALSE;
  EXPECT_EQ(NalCheckOverheating(handle(), &hot), NAL_RESOURCE_NOT_AVAILABLE);
  // The semaphore is still held, so success here shows that the fiber path returns state 4 without
  // needing it.
  hw()->phy.media_type = ambr_media_type_fiber;
  ASSERT_EQ(NalGetThermalSensorStatus(handle(), &state), NAL_SUCCESS);
  EXPECT_EQ(state, 4u);
}

TEST_F(AmbriNvmImageTest, ThermalDataIsTheRecordsSensorArea) {
  OpenWithWords(ambr_AmbriAB, {});
  NAL_THERMAL_SENSOR_DATA data = {};
  const NAL_STATUS status = NalReadThermalData(handle(), &data);
  // Either outcome passes on AmbriAB, but a success must deliver exactly the bytes held in the
  // hardware record.
  if (status == NAL_SUCCESS) {
    EXPECT_EQ(std::memcmp(&data, hw()->mac.thermal_sensor_data, sizeof(data)), 0);
  } else {
    EXPECT_EQ(status, NAL_NOT_IMPLEMENTED);
  }
  // Not installed outside AmbriAB and AmbriAC.
  CloseMachine();
  OpenWithWords(ambr_AmbriZ, {});
  EXPECT_EQ(NalReadThermalData(handle(), &data), NAL_NOT_IMPLEMENTED);
}

// Trace: word 0x51 gives P = 0x100, word 0x101 gives Q = 0x110. Word 0x115 = 0x0C1F is month 12
// and day 31, 0x116 = 0x14 is year 20, and 0x117 = 0x0203 is revision 2.3.
TEST_F(AmbriNvmImageTest, FirmwareVersionTextFollowsThePointerWords) {
  // P = word 0x51, Q = word P + 1, date and revision at Q + 5 to Q + 7.
  OpenWithWords(ambr_AmbriAB,
                {{0x51, 0x100}, {0x101, 0x110}, {0x115, 0x0C1F}, {0x116, 0x0014}, {0x117, 0x0203}});
  char text[30] = {};
  ASSERT_EQ(NalGetFirmwareVersionString(handle(), text), NAL_SUCCESS);
  EXPECT_STREQ(text, "DATE:12-31-20 REV:2.3");
  // A pointer of 0xFFFF or 0 names no record: no version, not the MAC words.
  for (u16 none : {u16{0xFFFF}, u16{0}}) {
    nvm()[0x51] = none;
    // The marker text shows that a refused call leaves the caller's buffer as it was.
    std::strcpy(text, "unchanged");
    EXPECT_EQ(NalGetFirmwareVersionString(handle(), text), NAL_NOT_IMPLEMENTED);
    EXPECT_STREQ(text, "unchanged");
  }
  // P is valid again, so the refusal below can only come from Q.
  nvm()[0x51] = 0x100;
  nvm()[0x101] = 0xFFFF;
  EXPECT_EQ(NalGetFirmwareVersionString(handle(), text), NAL_NOT_IMPLEMENTED);
}

// The result is the inverse of the register bit: bit 15 set gives 0, bit 15 clear gives 1.
TEST_F(AmbriNvmImageTest, FirmwareStatusReadsTheValidBit) {
  OpenWithWords(ambr_AmbriAD, {});
  u32 corrupted = 7;
  regs().Poke(0x5B54, 1u << 15);
  ASSERT_EQ(NalGetFirmwareStatus(handle(), &corrupted), NAL_SUCCESS);
  EXPECT_EQ(corrupted, 0u);
  regs().Poke(0x5B54, 0);
  ASSERT_EQ(NalGetFirmwareStatus(handle(), &corrupted), NAL_SUCCESS);
  EXPECT_EQ(corrupted, 1u);
  EXPECT_EQ(NalGetFirmwareStatus(handle(), nullptr), NAL_INVALID_PARAMETER);
}

TEST_F(AmbriNvmImageTest, LoadFirmwareMapsTheHardwareCodesResults) {
  OpenWithWords(ambr_AmbriAD, {});
  u8 image[8] = {};
  regs().Poke(0x8F00, 0x1 | 0x200);  // host interface and its memory base enabled
  ASSERT_EQ(NalLoadFirmware(handle(), image, sizeof(image)), NAL_SUCCESS);
  EXPECT_EQ(NalLoadFirmware(handle(), image, 3), NAL_INVALID_PARAMETER);  // not whole dwords
  regs().Poke(0x8F00, 0x1);  // the memory base disabled: "Feature not enabled in HW"
  EXPECT_EQ(NalLoadFirmware(handle(), image, sizeof(image)), NAL_FEATURE_NOT_ENABLED_IN_HW);
  // With the memory base enabled again, the injected fault is the only reason left for the load to
  // fail.
  regs().Poke(0x8F00, 0x1 | 0x200);
  model().faults().Set("host_if.fw_reset_never_done");
  EXPECT_EQ(NalLoadFirmware(handle(), image, sizeof(image)), NAL_HOST_IF_COMMAND_FAILED);
}

TEST_F(AmbriNvmImageTest, PbaTextIsNotAvailableOnAmbriAEAndTooSmallBuffersGetTheSize) {
  OpenWithWords(ambr_AmbriAE, {});
  u8 text[16] = {};
  u32 size = sizeof(text);
  ASSERT_EQ(NalReadPbaString(handle(), text, &size), NAL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "N/A");
  CloseMachine();

  OpenWithWords(ambr_AmbriZ, {{0x08, 0x1234}, {0x09, 0x5678}});
  size = 4;
  EXPECT_EQ(NalReadPbaString(handle(), text, &size), NAL_NOT_ENOUGH_SPACE);
  // The size goes in as capacity and comes back as the need: the ten characters of "123456-078"
  // plus the terminator make 11.
  EXPECT_EQ(size, 11u);
  size = sizeof(text);
  ASSERT_EQ(NalReadPbaString(handle(), text, &size), NAL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "123456-078");
  EXPECT_EQ(NalReadPbaString(handle(), text, nullptr), NAL_INVALID_PARAMETER);
}

}  // namespace
}  // namespace ambrimodule
