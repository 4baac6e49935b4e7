// DovraE and DovraF: the side-band fabric through the indirect pair (both
// ports' register spaces, busy, error responses, the semaphore refused) and
// through the firmware on DovraF, the DovraE semaphore with the I2C
// multiplexer pin, the DovraF semaphore with the PHY token (granted,
// retried, refused, token only, bits only, two ports contending), the
// locked PHY access of the DovraF boards, and DovraD's driver-information
// and receive-disable commands.
#include <limits>
#include <string>
#include <vector>

#include "dovra_DovraEf_fixture.h"

namespace dovra_DovraEf_sideband_test {
namespace {

namespace ids = nalids::dovra;

// Passed as the count of token answers, so the prepared answer does not run out during a test.
// kNever plays the same part as the hold time for the semaphore register.
constexpr u32 kForever = std::numeric_limits<u32>::max();
constexpr u64 kNever = std::numeric_limits<u64>::max();
constexpr u32 kPhyBits = DOVRA_GSSR_PHY0_SM | DOVRA_GSSR_PHY1_SM;

using DovraSidebandTest = dovratest::DovraEfFixture;

// ---- The indirect pair ----

TEST_F(DovraSidebandTest, BothPortsReachTheirOwnLinkBlockThroughThePair) {
  Start(ids::kEKr);
  for (u32 p = 0; p < 2; p++) {
    SCOPED_TRACE(p);
    // Port 0 gets 0x420C and port 1 gets 0x820C. Both lie in the one register space, which is why
    // the model is asked for space 0 whichever port made the access.
    const u32 address = (p == 0 ? 0x4000u : 0x8000u) + 0x20C;
    // The port number is part of the value, so a write that landed in the other port's block would
    // show up as a wrong value.
    const u32 value = 0x20000000u | p;
    ASSERT_EQ(dovra_write_quell_sb_reg(hw(p), address, DOVRA_SB_IOSF_TARGET_KR_PHY, value),
              DOVRA_SUCCESS);
    EXPECT_EQ(model().SidebandGet(0, address), value);
    u32 read = 0;
    ASSERT_EQ(dovra_read_quell_sb_reg(hw(p), address, DOVRA_SB_IOSF_TARGET_KR_PHY, &read),
              DOVRA_SUCCESS);
    EXPECT_EQ(read, value);
    // The access functions take and return the semaphore bits themselves; a caller finds none held
    // afterwards.
    EXPECT_EQ(SoftwareBits(), 0u);
  }
  // The target selects the register space: the KX4 block is another one.
  ASSERT_EQ(dovra_write_quell_sb_reg(hw(), 0x4C, DOVRA_SB_IOSF_TARGET_KX4_PCS, 0x1234),
            DOVRA_SUCCESS);
  // The KX4 target shows up as space 2 in the model. The same address 0x4C in space 0 stays zero,
  // so the target, not the address, separates the two.
  EXPECT_EQ(model().SidebandGet(2, 0x4C), 0x1234u);
  EXPECT_EQ(model().SidebandGet(0, 0x4C), 0u);
}

TEST_F(DovraSidebandTest, ABusyOrRefusedAccessFailsWithAPhyErrorAndChangesNothing) {
  Start(ids::kEKr);
  model().SidebandSet(0, 0x420C, 0x55);
  struct Case {
    const char* name;
    bool busy;
    uint8_t error;
  };
  // Each pass sets both faults, so one is active at a time: first busy with error 0, then not busy
  // with error 2. Both end in the same DOVRA_ERR_PHY, so the status does not tell a caller which
  // it was.
  for (const Case& c : {Case{"busy for good", true, 0}, Case{"error response", false, 2}}) {
    SCOPED_TRACE(c.name);
    port().faults().Set("sideband.busy_forever", c.busy);
    port().faults().Set("sideband.error", sim::dovra::SidebandError(c.error, 0x3C));
    EXPECT_EQ(dovra_write_quell_sb_reg_dovrad(hw(), 0x420C, 0, 0x66), DOVRA_ERR_PHY);
    // A recognisable start value: a failed read has to leave the caller's variable as it was,
    // which a start value of 0 could not show.
    u32 read = 0xABCD;
    EXPECT_EQ(dovra_read_quell_sb_reg_dovrad(hw(), 0x420C, 0, &read), DOVRA_ERR_PHY);
    EXPECT_EQ(read, 0xABCDu);  // no data read
    EXPECT_EQ(model().SidebandGet(0, 0x420C), 0x55u);
    // The error paths must return the semaphore bits too, or the next access on either port would
    // be kept out.
    EXPECT_EQ(SoftwareBits(), 0u);
    port().faults().Clear("sideband.busy_forever");
    port().faults().Set("sideband.error", sim::dovra::SidebandError(0, 0));
    // Let an access left in flight complete before the next case.
    NalDelayMicroseconds(10);
    (void)Peek(DOVRA_SB_IOSF_INDIRECT_CTRL);
  }
}

TEST_F(DovraSidebandTest, TheAccessWaitsOutTheBusyBitWithinItsPolls) {
  Start(ids::kEKr);
  // Busy for most of the 100 polls of 10 us: still a success.
  port().SetSidebandBusyNs(900'000);
  // The 900'000 ns set above are 900 us, and 100 polls of 10 us cover about 1000 us, so the bit
  // clears shortly before the polls run out.
  ASSERT_EQ(dovra_write_quell_sb_reg(hw(), 0x420C, 0, 0x42), DOVRA_SUCCESS);
  EXPECT_EQ(model().SidebandGet(0, 0x420C), 0x42u);
  // Busy past them: the wait gives up with the busy value. Time barely moves
  // with the real clock meanwhile, so a loaded host cannot outlast the busy
  // time between the polls.
  sim::Clock::Get().SetRealRate(0.001);
  // 2 ms is about twice what the polls cover, so the wait has to end while the bit is still set.
  port().SetSidebandBusyNs(2'000'000);
  Poke(DOVRA_SB_IOSF_INDIRECT_CTRL, 0);
  // Writing an address to the control register starts an access by hand, without semaphore or
  // data, so that dovra_quell_wait can be tested by itself.
  dovra_write_reg(hw(), DOVRA_SB_IOSF_INDIRECT_CTRL, 0x420C);
  u32 ctrl = 0;
  const auto waited = dovra_quell_wait(hw(), &ctrl);
  // The rate belongs to the shared clock and not to this machine, so it is put back as soon as the
  // wait returns.
  sim::Clock::Get().SetRealRate(1.0);
  EXPECT_EQ(waited, DOVRA_ERR_PHY);
  EXPECT_NE(ctrl & DOVRA_SB_IOSF_CTRL_BUSY, 0u);
  // The first wait used up about 1 ms of the 2 ms, so the rest fits into a second round of polls.
  // A null pointer is accepted when the caller does not want the control value.
  EXPECT_EQ(dovra_quell_wait(hw(), nullptr), DOVRA_SUCCESS);
}

TEST_F(DovraSidebandTest, ASidebandAccessWithoutThePhyBitsIsNotMade) {
  Start(ids::kEKr);
  // Another driver holds the semaphore register for good.
  model().HoldSmbi(kNever);
  // The failure comes from the semaphore step, hence DOVRA_ERR_SWFW_SYNC and not the DOVRA_ERR_PHY
  // of a busy or refused access.
  EXPECT_EQ(dovra_write_quell_sb_reg(hw(), 0x420C, 0, 1), DOVRA_ERR_SWFW_SYNC);
  u32 read = 7;
  EXPECT_EQ(dovra_read_quell_sb_reg(hw(), 0x420C, 0, &read), DOVRA_ERR_SWFW_SYNC);
  EXPECT_EQ(read, 7u);
  // Counting accesses shows that neither call reached the indirect pair. Unchanged data alone
  // would not prove that for the read.
  EXPECT_EQ(port().sideband_accesses(), 0u);
  EXPECT_EQ(model().SidebandGet(0, 0x420C), 0u);
}

// The fabric is shared: an access takes both ports' PHY bits, so the other
// port's driver holding its own bit keeps this port out.
TEST_F(DovraSidebandTest, ASidebandAccessWaitsForTheOtherPortsPhyBitToo) {
  Start(ids::kEKr);
  for (u32 p = 0; p < 2; p++) {
    SCOPED_TRACE(p);
    const u32 other_bit = p == 0 ? DOVRA_GSSR_PHY1_SM : DOVRA_GSSR_PHY0_SM;
    // The bit is written straight into the register through the other port, standing in for a
    // driver that already owns it. No acquire call is involved, so nothing but this bit is set.
    dovra_write_reg(hw(1 - p), dovra_mval(hw(), DOVRA_MV_SWFW_SYNC), other_bit);
    EXPECT_EQ(dovra_write_quell_sb_reg(hw(p), 0x420C, 0, 1), DOVRA_ERR_SWFW_SYNC);
    // Cleared before the next pass, where this bit would be the port's own and would block it for
    // the wrong reason.
    dovra_write_reg(hw(1 - p), dovra_mval(hw(), DOVRA_MV_SWFW_SYNC), 0);
  }
  EXPECT_EQ(port(0).sideband_accesses() + port(1).sideband_accesses(), 0u);
}

// ---- Through the firmware (DovraF) ----

TEST_F(DovraSidebandTest, DovraFBoardsUseTheFirmwareExceptTheSgmiiBoards) {
  for (u16 id : {ids::kFKr, ids::kFSfp, ids::kF10GT, ids::kFSgmii, ids::kFSgmiiB}) {
    SCOPED_TRACE(id);
    Start(id);
    // The same public calls are used for all five boards; the device id decides the route. One
    // write and one read give two side-band accesses and no commands on the SGMII boards, and the
    // reverse on the others.
    const bool direct = id == ids::kFSgmii || id == ids::kFSgmiiB;
    for (u32 p = 0; p < 2; p++) {
      const u32 address = (p == 0 ? 0x4000u : 0x8000u) + 0x20C;
      ASSERT_EQ(dovra_write_quell_sb_reg(hw(p), address, 0, 0x80000000u | p), DOVRA_SUCCESS);
      EXPECT_EQ(model().SidebandGet(0, address), 0x80000000u | p);
      // The value is changed behind the driver's back between write and read, so the read must
      // fetch it from the fabric and cannot pass by returning what was written.
      model().SidebandSet(0, address, 0x12345678u + p);
      u32 read = 0;
      ASSERT_EQ(dovra_read_quell_sb_reg(hw(p), address, 0, &read), DOVRA_SUCCESS);
      EXPECT_EQ(read, 0x12345678u + p);
      EXPECT_EQ(port(p).sideband_accesses(), direct ? 2u : 0u);
      EXPECT_EQ(Commands(DOVRA_FW_INT_PHY_REQ_CMD, p).size(), direct ? 0u : 2u);
    }
    StopMachine();
  }
}

TEST_F(DovraSidebandTest, TheInternalPhyRequestCarriesPortDirectionAddressAndData) {
  Start(ids::kFKr);
  ASSERT_EQ(dovra_write_fw_sb_reg_dovraf(hw(1), 0x820C, 0, 0xA1B2C3D4), DOVRA_SUCCESS);
  const auto sent = Commands(DOVRA_FW_INT_PHY_REQ_CMD, 1);
  ASSERT_EQ(sent.size(), 1u);
  // Byte 1 counts what follows the four-byte header: 14 bytes in all, so 0x0A. Then come port 1,
  // direction 1 for a write, the address 0x820C and, after two zero bytes, the data. Address and
  // data go out with the high byte first, whatever the host's byte order.
  const std::vector<uint8_t> expected = {0x0B, 0x0A, 0, 0xFF, 1,    1,    0x82,
                                         0x0C, 0,    0, 0xA1, 0xB2, 0xC3, 0xD4};
  EXPECT_EQ(sent[0], expected);
  u32 read = 0;
  ASSERT_EQ(dovra_read_fw_sb_reg_dovraf(hw(1), 0x820C, 0, &read), DOVRA_SUCCESS);
  EXPECT_EQ(read, 0xA1B2C3D4u);
  EXPECT_EQ(Commands(DOVRA_FW_INT_PHY_REQ_CMD, 1).back()[5], 0);  // a read
}

TEST_F(DovraSidebandTest, ARequestTheFirmwareRefusesIsAFailureNotStaleData) {
  Start(ids::kFKr);
  model().SidebandSet(0, 0x420C, 0x11);
  port().SetHostReplyStatus(0x02);
  // The firmware answers here, but with a refusing status. The driver has to look at that status:
  // the command completing is not enough for success.
  EXPECT_EQ(dovra_write_fw_sb_reg_dovraf(hw(), 0x420C, 0, 0x22), DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(model().SidebandGet(0, 0x420C), 0x11u);
  u32 read = 0x99;
  EXPECT_EQ(dovra_read_fw_sb_reg_dovraf(hw(), 0x420C, 0, &read), DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(read, 0x99u);
  // A host interface that never answers is its own failure.
  port().SetHostReplyStatus(1);
  port().faults().Set("hostif.never_completes");
  // The status was set back to 1 first, so this error comes from the missing completion alone. It
  // is the same code as for a refusal.
  EXPECT_EQ(dovra_read_fw_sb_reg_dovraf(hw(), 0x420C, 0, &read), DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(SoftwareBits(), 0u);
}

// ---- DovraE: the semaphore and the I2C multiplexer ----

TEST_F(DovraSidebandTest, DovraEDrivesTheMultiplexerPinOnPortOneWhileTheI2cBitsAreHeld) {
  Start(ids::kESfp);
  struct Case {
    u32 port;
    u32 mask;
    bool pin_while_held;
  };
  // The pin follows two conditions together: port 1 and an I2C bit in the mask. 0x0800 alone is
  // enough for the second; a PHY bit on port 1 or the I2C mask on port 0 leaves the pin low.
  for (const Case& c :
       {Case{1, DOVRA_GSSR_SHARED_I2C_SM, true}, Case{1, 0x0800, true},
        Case{1, DOVRA_GSSR_PHY1_SM, false}, Case{0, DOVRA_GSSR_SHARED_I2C_SM, false}}) {
    SCOPED_TRACE(testing::Message() << c.port << " " << std::hex << c.mask);
    Poke(DOVRA_ESDP, 0, c.port);
    ASSERT_EQ(dovra_acquire_swfw_semaphore(hw(c.port), c.mask), DOVRA_SUCCESS);
    EXPECT_EQ(Peek(DOVRA_ESDP, c.port) & 0x2, c.pin_while_held ? 0x2u : 0u);
    // A mask may name bits outside 0x1C1F, which are not expected to appear in the register.
    EXPECT_EQ(SoftwareBits(), c.mask & 0x1C1F);
    dovra_release_swfw_semaphore(hw(c.port), c.mask);
    EXPECT_EQ(Peek(DOVRA_ESDP, c.port) & 0x2, 0u);
    EXPECT_EQ(SoftwareBits(), 0u);
  }
  // Refused bits leave the pin alone.
  Poke(DOVRA_ESDP, 0, 1);
  model().HoldSmbi(kNever);
  // The pin may be driven only once the bits are granted; otherwise this port would switch the
  // multiplexer while another owner is using the bus.
  EXPECT_NE(dovra_acquire_swfw_semaphore(hw(1), 0x0800), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_ESDP, 1), 0u);
}

// ---- DovraF: the semaphore and the PHY token ----

TEST_F(DovraSidebandTest, TheTokenAloneTouchesNoBitsAndBitsAloneAskForNoToken) {
  Start(ids::kF10GT);
  ASSERT_EQ(dovra_acquire_swfw_semaphore(hw(1), DOVRA_GSSR_TOKEN_SM), DOVRA_SUCCESS);
  // The owner is a port number, with -1 for nobody, so port 0 holding the token is not confused
  // with a free one.
  EXPECT_EQ(model().phy_token_owner(), 1);
  EXPECT_EQ(SoftwareBits(), 0u);
  const auto token = Commands(DOVRA_FW_PHY_TOKEN_REQ_CMD, 1);
  ASSERT_EQ(token.size(), 1u);
  // Two bytes follow the header: the port, then 0 to ask for the token. The release below differs
  // in that last byte, which is 1.
  EXPECT_EQ(token[0], (std::vector<uint8_t>{0x0A, 2, 0, 0xFF, 1, 0}));
  dovra_release_swfw_semaphore(hw(1), DOVRA_GSSR_TOKEN_SM);
  EXPECT_EQ(model().phy_token_owner(), -1);
  EXPECT_EQ(Commands(DOVRA_FW_PHY_TOKEN_REQ_CMD, 1).back()[5], 1);  // given back

  ASSERT_EQ(dovra_acquire_swfw_semaphore(hw(), DOVRA_GSSR_PHY0_SM), DOVRA_SUCCESS);
  EXPECT_EQ(SoftwareBits(), DOVRA_GSSR_PHY0_SM);
  dovra_release_swfw_semaphore(hw(), DOVRA_GSSR_PHY0_SM);
  // Still the one request port 1 made: giving the token back is not counted, and the acquire with
  // a PHY bit alone added none.
  EXPECT_EQ(TokenRequests(), 1u);
  EXPECT_EQ(SoftwareBits(), 0u);
}

TEST_F(DovraSidebandTest, TheTokenIsRetriedBoundedlyAndRefusalsGiveTheBitsBack) {
  constexpr u32 kMask = DOVRA_GSSR_PHY0_SM | DOVRA_GSSR_TOKEN_SM;
  struct Case {
    const char* name;
    uint8_t answer;
    u32 count;
    s32 status;
    u32 requests;
  };
  // Five retry answers and then a grant make 6 requests. With retry answers that do not end, the
  // driver gives up after 999. An answer that is neither a grant nor a retry ends the loop at
  // once, after 1 request.
  for (const Case& c : {Case{"granted after retries", 0x80, 5, DOVRA_SUCCESS, 6},
                        Case{"retry for good", 0x80, kForever, DOVRA_ERR_TOKEN_RETRY, 999},
                        Case{"an invalid answer", 0x02, 1, DOVRA_ERR_FW_RESP_INVALID, 1}}) {
    SCOPED_TRACE(c.name);
    Start(ids::kF10GT);
    model().SetPhyTokenAnswer(c.answer, c.count);
    EXPECT_EQ(dovra_acquire_swfw_sync_DovraF(hw(), kMask), c.status);
    EXPECT_EQ(TokenRequests(), c.requests);
    // The bits and the token are held together or not at all: a failed acquire leaves nothing for
    // the caller to release.
    EXPECT_EQ(SoftwareBits(), c.status == DOVRA_SUCCESS ? DOVRA_GSSR_PHY0_SM : 0u);
    if (c.status == DOVRA_SUCCESS) {
      dovra_release_swfw_sync_DovraF(hw(), kMask);
      EXPECT_EQ(model().phy_token_owner(), -1);
      EXPECT_EQ(SoftwareBits(), 0u);
    }
    StopMachine();
  }
}

TEST_F(DovraSidebandTest, TheTokenHeldByOnePortIsRetriedByTheOtherUntilGivenBack) {
  Start(ids::kF10GT);
  constexpr u32 kPort0 = DOVRA_GSSR_PHY0_SM | DOVRA_GSSR_TOKEN_SM;
  constexpr u32 kPort1 = DOVRA_GSSR_PHY1_SM | DOVRA_GSSR_TOKEN_SM;
  ASSERT_EQ(dovra_acquire_swfw_semaphore(hw(0), kPort0), DOVRA_SUCCESS);
  // Port 1's own PHY bit is free, so the token alone keeps it out. That is why the status is
  // DOVRA_ERR_TOKEN_RETRY and not DOVRA_ERR_SWFW_SYNC.
  EXPECT_EQ(dovra_acquire_swfw_semaphore(hw(1), kPort1), DOVRA_ERR_TOKEN_RETRY);
  // Between the retries port 1 gave its bit back each time.
  EXPECT_EQ(SoftwareBits(), DOVRA_GSSR_PHY0_SM);
  dovra_release_swfw_semaphore(hw(0), kPort0);
  ASSERT_EQ(dovra_acquire_swfw_semaphore(hw(1), kPort1), DOVRA_SUCCESS);
  EXPECT_EQ(model().phy_token_owner(), 1);
  dovra_release_swfw_semaphore(hw(1), kPort1);
}

TEST_F(DovraSidebandTest, TokenCommandFailuresArePassedOn) {
  Start(ids::kF10GT);
  // The semaphore bits refused: no token is asked for.
  model().HoldSmbi(kNever);
  // The bits are taken before the token. Asking in the other order would leave a token to give
  // back whenever the bits were refused.
  EXPECT_EQ(dovra_acquire_swfw_sync_DovraF(hw(), DOVRA_GSSR_PHY0_SM | DOVRA_GSSR_TOKEN_SM),
            DOVRA_ERR_SWFW_SYNC);
  EXPECT_EQ(TokenRequests(), 0u);
  StopMachine();

  Start(ids::kF10GT);
  port().faults().Set("hostif.disabled");
  EXPECT_EQ(dovra_get_phy_token(hw()), DOVRA_ERR_HOST_INTERFACE_COMMAND);
  // A host interface failure is not a retry answer: its own status reaches the caller, and the
  // bits already taken are returned.
  EXPECT_EQ(dovra_acquire_swfw_sync_DovraF(hw(), DOVRA_GSSR_PHY0_SM | DOVRA_GSSR_TOKEN_SM),
            DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(SoftwareBits(), 0u);
  EXPECT_EQ(dovra_put_phy_token(hw()), DOVRA_ERR_HOST_INTERFACE_COMMAND);
  port().faults().Clear("hostif.disabled");
  // A release the firmware does not confirm.
  ASSERT_EQ(dovra_get_phy_token(hw()), DOVRA_SUCCESS);
  // The shift binds before the OR, giving 0x0003000A: the token command 0x0A in the low byte and
  // 0x03 in byte 2.
  port().SetHostReply(std::vector<uint32_t>{0x0000000A | 0x03 << 16});
  EXPECT_EQ(dovra_put_phy_token(hw()), DOVRA_ERR_FW_RESP_INVALID);
}

TEST_F(DovraSidebandTest, DovraFPhyRegistersAreReachedUnderTheBitsAndTheToken) {
  Start(ids::kF10GT, {{"phy", "copper"}, {"phy_id", 0x01540240u}});
  for (u32 p = 0; p < 2; p++) {
    struct dovra_hw* h = hw(p);
    ASSERT_EQ(h->phy.ops.init(h), DOVRA_SUCCESS);
    EXPECT_EQ(h->phy.type, dovra_phy_ext_t);
    EXPECT_EQ(h->phy.phy_semaphore_mask, p == 0 ? DOVRA_GSSR_PHY0_SM : DOVRA_GSSR_PHY1_SM);
    const u32 before = TokenRequests();
    // The driver takes the register first and the device second, while the model's Get takes the
    // device first. 0x1E is the device and 0xC430 the register in both.
    ASSERT_EQ(dovra_write_phy_reg(h, 0xC430, 0x1E, 0x0100), DOVRA_SUCCESS);
    EXPECT_EQ(port(p).phy()->Get(0x1E, 0xC430), 0x0100);
    u16 value = 0;
    ASSERT_EQ(dovra_read_phy_reg(h, 0xC430, 0x1E, &value), DOVRA_SUCCESS);
    EXPECT_EQ(value, 0x0100);
    // The write and the read each take the token once and give it back, so no token is carried
    // over from one access to the next.
    EXPECT_EQ(TokenRequests(), before + 2);
    EXPECT_EQ(model().phy_token_owner(), -1);
    EXPECT_EQ(SoftwareBits(), 0u);
  }
  // Without the token the PHY is not touched.
  model().SetPhyTokenAnswer(0x02, kForever);
  u16 value = 0x77;
  // The PHY access reports DOVRA_ERR_SWFW_SYNC, although the acquire itself gives
  // DOVRA_ERR_FW_RESP_INVALID for this answer. Callers of the register functions do not see the
  // token's own status.
  EXPECT_EQ(dovra_read_phy_reg(hw(), 0xC430, 0x1E, &value), DOVRA_ERR_SWFW_SYNC);
  EXPECT_EQ(value, 0x77);
  EXPECT_EQ(dovra_write_phy_reg(hw(), 0xC430, 0x1E, 0), DOVRA_ERR_SWFW_SYNC);
  // Still the value port 0 wrote in the loop, so the refused write of 0 did not get through.
  EXPECT_EQ(port().phy()->Get(0x1E, 0xC430), 0x0100);
}

// ---- Driver information and receive disable ----

TEST_F(DovraSidebandTest, DriverInformationCarriesVersionAndTextWithItsChecksum) {
  Start(ids::kDCopper[0]);
  hw()->bus.func = 1;
  // 39 characters is the longest text accepted; 0 and 40 are rejected below.
  const std::string text(39, 'x');
  ASSERT_EQ(dovra_set_fw_drv_ver(hw(), 4, 3, 2, 1, 39, text.c_str()), DOVRA_SUCCESS);
  const auto sent = Commands(DOVRA_FW_CEM_CMD_DRIVER_INFO);
  ASSERT_EQ(sent.size(), 1u);
  const std::vector<uint8_t>& c = sent[0];
  // 4 header bytes, 1 for the function, 4 for the version and 39 of text make 48, and byte 1 holds
  // the 44 after the header.
  ASSERT_EQ(c.size(), 48u);
  EXPECT_EQ(c[1], 44);
  // The function number comes first, then the version in reverse order of the arguments: 4, 3, 2,
  // 1 is sent as 1, 2, 3, 4.
  EXPECT_EQ((std::vector<uint8_t>(c.begin() + 4, c.begin() + 9)),
            (std::vector<uint8_t>{1, 1, 2, 3, 4}));
  EXPECT_EQ(std::string(c.begin() + 9, c.end()), text);
  uint8_t sum = 0;
  // The checksum byte is chosen so that all bytes of the command, itself included, add up to 0
  // modulo 256.
  for (uint8_t b : c) sum = static_cast<uint8_t>(sum + b);
  EXPECT_EQ(sum, 0);

  for (u16 len : {u16{0}, u16{40}}) {
    // The text really has 40 characters, so the length argument is the one thing wrong in each
    // call.
    const std::string long_text(40, 'y');
    EXPECT_EQ(dovra_set_fw_drv_ver(hw(), 1, 0, 0, 0, len, long_text.c_str()),
              DOVRA_ERR_INVALID_ARGUMENT);
  }
  EXPECT_EQ(dovra_set_fw_drv_ver(hw(), 1, 0, 0, 0, 3, nullptr), DOVRA_ERR_INVALID_ARGUMENT);
  // Still the single command from the valid call: bad arguments are turned down before anything is
  // sent.
  EXPECT_EQ(Commands(DOVRA_FW_CEM_CMD_DRIVER_INFO).size(), 1u);
}

TEST_F(DovraSidebandTest, DriverInformationIsTriedFourTimesAndTheFirmwareStatusCounts) {
  Start(ids::kDCopper[0]);
  port().faults().Set("hostif.status_invalid");
  EXPECT_EQ(dovra_set_fw_drv_ver(hw(), 1, 0, 0, 0, 3, "abc"), DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(Commands(DOVRA_FW_CEM_CMD_DRIVER_INFO).size(), 4u);
  port().faults().Clear("hostif.status_invalid");
  port().SetHostReplyStatus(0x05);
  EXPECT_EQ(dovra_set_fw_drv_ver(hw(), 1, 0, 0, 0, 3, "abc"), DOVRA_ERR_HOST_INTERFACE_COMMAND);
  // One more than the four before: a command the firmware answered with a refusal is not sent
  // again, unlike one whose exchange failed.
  EXPECT_EQ(Commands(DOVRA_FW_CEM_CMD_DRIVER_INFO).size(), 5u);
}

TEST_F(DovraSidebandTest, ReceiveDisableAsksTheFirmwareAndKeepsTheLoopbackBit) {
  struct Case {
    const char* name;
    u32 pfdtxgswc;
    uint8_t firmware_status;
    bool lben;
  };
  for (const Case& c : {Case{"loopback on", 1, 1, true}, Case{"loopback off", 0, 1, false},
                        Case{"firmware refuses", 1, 2, true}}) {
    SCOPED_TRACE(c.name);
    Start(ids::kEKr);
    // 0x100 is an extra bit that has to survive: disabling receive may clear RXEN and nothing else
    // in this register.
    Poke(DOVRA_RXCTRL, DOVRA_RXCTRL_RXEN | 0x100, 1);
    Poke(DOVRA_PFDTXGSWC, c.pfdtxgswc, 1);
    port(1).SetHostReplyStatus(c.firmware_status);
    // Starts as the opposite of the expected value, so the test fails if dovra_disable_rx does not
    // record the loopback state.
    hw(1)->mac.set_lben = !c.lben;
    dovra_disable_rx(hw(1));
    // Cleared by the firmware, or by the fall-back when it refused.
    EXPECT_EQ(Peek(DOVRA_RXCTRL, 1), 0x100u);
    EXPECT_EQ(Peek(DOVRA_PFDTXGSWC, 1), 0u);
    EXPECT_EQ(hw(1)->mac.set_lben, c.lben);
    const auto sent = Commands(DOVRA_FW_DISABLE_RXEN_CMD, 1);
    // One command even in the refused case: the driver turns to its fall-back without asking
    // again.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (std::vector<uint8_t>{0xDE, 1, 0, 0xFF, 1}));
    StopMachine();
  }
  // Receive already off: no command, the loopback record as it was.
  Start(ids::kDCopper[0]);
  hw()->mac.set_lben = true;
  dovra_disable_rx(hw());
  EXPECT_TRUE(hw()->mac.set_lben);
  EXPECT_TRUE(Commands(DOVRA_FW_DISABLE_RXEN_CMD).empty());
}

}  // namespace
}  // namespace dovra_DovraEf_sideband_test
