// The agent's hardware tests through the library's one entry, on the
// default machine's Ambri adapter (AmbriZ, its copper PHY and configured NVM
// image) opened for traffic: the EEPROM, FIFO, register, interrupt and
// loopback tests run to their verdicts.
#include <gtest/gtest.h>

#include "ambri_d_fixture.h"
#include "zaroentries.h"

namespace {

using ambridiag::AmbriDiagTest;

class AmbriDispatchTest : public AmbriDiagTest, public testing::WithParamInterface<u32> {};

TEST_P(AmbriDispatchTest, HardwareTestPassesOnTheDefaultBoard) {
  OpenDevice(AMBR_DEV_ID(ambr_AmbriZ, 0), DefaultBoardParams(), 0xA0000000);
  ZARO_EVENT stop = 0;
  char message[256] = {};
  EXPECT_EQ(ZaroPerformDiagnosticTest(node(), nullptr, 0, GetParam(), &stop, nullptr, message),
            NAL_SUCCESS)
      << "test " << GetParam() << ": " << message;
}

INSTANTIATE_TEST_SUITE_P(TestIds, AmbriDispatchTest, testing::Values(1u, 2u, 3u, 4u, 5u, 17u, 18u));

TEST_F(AmbriDiagTest, StuckRegisterBitFailsTheRegisterTestThroughTheEntry) {
  OpenNode(ambr_AmbriZ, 0xA0000000);
  regs().InjectFault(0x0028, {.stuck_at_1 = 0x10});
  ZARO_EVENT stop = 0;
  char message[256] = {};
  EXPECT_EQ(ZaroPerformDiagnosticTest(node(), nullptr, 0, 3, &stop, nullptr, message), 0xC86B8001u);
}

}  // namespace
