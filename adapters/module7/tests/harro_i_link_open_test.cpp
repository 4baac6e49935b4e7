// The link and small-service operations through the module's open with
// Tx/Rx and the public operations: the installer's slots reach the routines
// of this area.
#include <gtest/gtest.h>

#include <cstring>

#include "harro_family.h"
#include "harro_i_link.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "sim/models/harro_link.h"

namespace harro_i_link_open_test {
namespace {

constexpr u32 kTxRx = 0x80000000u;

class HarroLinkOpen : public naltest::FamilyAdapterTest<harrofamily::Traits> {
 protected:
  // The part is looked up by name in the model on each call, and the cast to a reference means it
  // has to be a LinkControl.
  sim::harro::LinkControl& link() {
    return *dynamic_cast<sim::harro::LinkControl*>(model().FindPart("link"));
  }
};

TEST_F(HarroLinkOpen, PublicLinkOperationsReachTheModule) {
  // With no link-up delay, the state read straight after the reset below already shows the link
  // up.
  StartAndOpen(nlohmann::json{{"device_id", nalids::harro::kHarroBC[0]}, {"link_up_delay_ms", 0}},
               kTxRx);
  u32 caps = 0;
  ASSERT_EQ(NalGetLinkCapabilities(handle(), &caps), NAL_SUCCESS);
  EXPECT_EQ(caps, 0x4000u | 0x1000u);
  NAL_LINK_SETTINGS settings = {};
  ASSERT_EQ(NalGetLinkSettings(handle(), &settings), NAL_SUCCESS);
  EXPECT_EQ(settings.Size, NAL_LINK_RECORD_SIZE);
  NAL_LINK_STATE state = {};
  // Null settings ask for the stored ones, so this reset needs no prepared record.
  ASSERT_EQ(NalResetLink(handle(), nullptr, &state), NAL_SUCCESS);
  EXPECT_TRUE(state.LinkEstablished);
  EXPECT_EQ(state.LinkSpeedDuplex, 0x4000u);
  EXPECT_EQ(NalGetLinkMode(handle()), 48u);
  EXPECT_EQ(NalGetMediaType(handle()), 6u);
  EXPECT_EQ(NalGetSfpType(handle()), 0u);
  u32 fec = 0;
  ASSERT_EQ(NalGetFecCapabilities(handle(), &fec), NAL_SUCCESS);
  EXPECT_EQ(fec, 5u);
  ASSERT_EQ(NalSetFecMode(handle(), 8), NAL_SUCCESS);
  u16 value = 0;
  EXPECT_EQ(NalReadPhyRegister16(handle(), 1, &value), NAL_NOT_IMPLEMENTED);

  // MAC loopback through the link reset, and its report.
  settings.LoopbackMode = 1;
  // Without media the partner cannot bring a link up, so the success below has to come from MAC
  // loopback. A plain reset in this condition ends in NAL_NO_LINK.
  link().SetMedia(0, false);
  EXPECT_EQ(NalResetLink(handle(), &settings, &state), NAL_SUCCESS);
  EXPECT_TRUE(link().Port(0).mac_loopback);
  ASSERT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);
  EXPECT_TRUE(state.LinkEstablished);
  EXPECT_EQ(state.LoopbackMode, 1u);
}

TEST_F(HarroLinkOpen, PublicServiceOperationsReachTheModule) {
  // Firmware 1.20: not legacy, so I2C goes to the module-EEPROM command.
  StartAndOpen(nlohmann::json{{"device_id", nalids::harro::kHarroBC[0]}, {"fw_minor", 20}}, kTxRx);
  u8 byte = 0;
  ASSERT_EQ(NalReadI2CEeprom8(handle(), 0, &byte), NAL_SUCCESS);
  EXPECT_EQ(byte, 0x11) << "QSFP28";
  u32 size = 0;
  ASSERT_EQ(NalGetAltRamSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, 2048u);
  // The pattern is read back from the same index 7, well below the size of 2048 just reported, so
  // write and read must agree on the addressing.
  ASSERT_EQ(NalWriteAltRam32(handle(), 7, 0xA5A5), NAL_SUCCESS);
  u32 word = 0;
  ASSERT_EQ(NalReadAltRam32(handle(), 7, &word), NAL_SUCCESS);
  EXPECT_EQ(word, 0xA5A5u);
  char text[64] = {};
  ASSERT_EQ(NalGetFirmwareVersionString(handle(), text), NAL_SUCCESS);
  // The minor version 20 comes from the start options above. The trailing space is part of the
  // expected text.
  EXPECT_STREQ(text, "FW:1.20 API:1.7.0 ");
  ASSERT_EQ(NalSetWakeUpFilters(handle(), 0xF00FF), NAL_SUCCESS);
  // The register holds 11 and not the 0xF00FF passed in, so the module translates the filter mask
  // before writing it.
  EXPECT_EQ(model().registers(0).Peek(0x9DC00), 11u);
  ASSERT_EQ(NalBlinkAdapterLeds(handle(), 1, 100), NAL_SUCCESS);
  // The port is no longer blinking once the call has returned, so the operation also ends what it
  // began.
  EXPECT_FALSE(link().Port(0).led_blinking);
}

}  // namespace
}  // namespace harro_i_link_open_test
