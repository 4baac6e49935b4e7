// Malformed requests: answered without a write outside the buffer and
// without a crash; an error status where the payload has a status field;
// the device-control call returns FALSE.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "naldrvproto.h"
#include "osl/errors.h"
#include "sim_fixture.h"

namespace kdrv {
namespace {

using namespace naldrv;

// Bytes placed behind the length the driver is told, so a write past the end of the request lands
// in them and is noticed.
constexpr size_t kCanary = 64;
// Nonzero, so a stray clearing of memory shows up as well as a stray result.
constexpr uint8_t kFill = 0xEE;

// Calls the attached driver's Control directly and compares the whole buffer with a copy taken
// just before the call.
class KdrvMalformedTest : public test::SimFixture {
 protected:
  // Sends in_size bytes (header, then kFill) followed by canary bytes that
  // the driver must not touch; returns the call's result.
  bool Send(uint32_t code, uint32_t in_size, uint32_t function, uint32_t payload_size) {
    // in_size and payload_size are independent, so a case can send a header that claims more than
    // the buffer holds.
    buffer_.assign(in_size + kCanary, kFill);
    // Below 16 bytes no header fits: the driver gets fill bytes only, and function and
    // payload_size go unused.
    if (in_size >= kHeaderSize) {
      const Header h{function, 0, payload_size, 0};
      std::memcpy(buffer_.data(), &h, sizeof h);
    }
    // Taken after the header is in place, so later comparisons cover header, payload and canary
    // alike.
    sent_ = buffer_;
    return driver_.Control(code, buffer_.data(), in_size, nullptr, 0, nullptr);
  }
  bool Untouched() const { return buffer_ == sent_; }
  // Only the first payload word changed, to status.
  bool OnlyStatus(uint32_t status) const {
    std::vector<uint8_t> expected = sent_;
    // The status is the four bytes at offset 16, right behind the header. Everything else, the
    // rest of the payload included, must still be as sent.
    std::memcpy(expected.data() + kHeaderSize, &status, sizeof status);
    return buffer_ == expected;
  }

  std::vector<uint8_t> buffer_, sent_;
};

TEST_F(KdrvMalformedTest, HeaderAndSizeErrorsLeaveTheBufferAlone) {
  // In the wrapping case, 16 + 0xFFFFFFF8 is 8 in 32-bit arithmetic, which is less than the 24
  // bytes sent, so a length check done on a 32-bit sum would let it pass. The last case has only 3
  // payload bytes, too few for a four-byte status, so nothing may be written.
  struct Case {
    const char* what;
    uint32_t code, in_size, function, payload_size;
  } cases[] = {
      {"no header", kOsRequest, 0, 0, 0},
      {"half a header", kOsRequest, 8, 0, 0},
      {"header one byte short", kPciRequest, 15, 0, 0},
      {"payload past the buffer", kOsRequest, 16 + 7, kOsDriverVersion, 8},
      {"payload size wraps", kOsRequest, 16 + 8, kOsDriverVersion, 0xFFFFFFF8},
      {"huge payload size", kBookkeepingRequest, 16 + 4, kBkNewEntry, 0x7FFFFFFF},
      {"unknown request code", ControlCode(nalids::kVendorId, 0x803, 3, 0), 16 + 8, 0, 8},
      {"other device type", ControlCode(0x22, 0x801, 3, 0), 16 + 8, 0, 8},
      {"unknown function, payload too small for a status", kOsRequest, 16 + 3, 99, 3},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so an error left by the previous one cannot satisfy the check below.
    osl::SetLastError(0);
    EXPECT_FALSE(Send(c.code, c.in_size, c.function, c.payload_size)) << c.what;
    EXPECT_TRUE(Untouched()) << c.what;
    EXPECT_EQ(osl::LastError(), osl::kErrInvalidParameter) << c.what;
  }
  // A null buffer with a plausible length must be refused before the header is read.
  EXPECT_FALSE(driver_.Control(kOsRequest, nullptr, 64, nullptr, 0, nullptr));
}

TEST_F(KdrvMalformedTest, UnknownFunctionIdsGetTheInvalidFunctionStatus) {
  struct Case {
    uint32_t code, function;
  } cases[] = {{kOsRequest, 4},          {kOsRequest, 60},        {kOsRequest, 0xFFFFFFFF},
               {kPciRequest, 0},         {kPciRequest, 8},        {kBookkeepingRequest, 5},
               {kBookkeepingRequest, 0}, {kBookkeepingRequest, 9}};
  for (const Case& c : cases) {
    // A 32-byte payload that matches its buffer leaves the function id as the only thing wrong,
    // and gives the status room to be written.
    EXPECT_FALSE(Send(c.code, 16 + 32, c.function, 32)) << c.function;
    EXPECT_TRUE(OnlyStatus(0xC86A2018)) << c.code << " " << c.function;
  }
}

// Every function with a payload one byte shorter than its layout.
TEST_F(KdrvMalformedTest, PayloadsTooShortForTheirFunction) {
  // size is the full payload length in bytes, and status chooses which of the two answers the loop
  // below expects.
  struct Layout {
    uint32_t code, function, size;
    bool status;  // the payload starts with a status field
  } layouts[] = {
      {kOsRequest, kOsDriverVersion, 8, true},
      {kOsRequest, kOsPortRead8, 16, false},
      {kOsRequest, kOsPortRead16, 16, false},
      {kOsRequest, kOsPortRead32, 16, false},
      {kOsRequest, kOsPortWrite8, 16, false},
      {kOsRequest, kOsPortWrite16, 16, false},
      {kOsRequest, kOsPortWrite32, 16, false},
      {kOsRequest, kOsRegisterRead8, 16, false},
      {kOsRequest, kOsRegisterRead16, 16, false},
      {kOsRequest, kOsRegisterRead32, 16, false},
      {kOsRequest, kOsRegisterWrite8, 16, false},
      {kOsRequest, kOsRegisterWrite16, 16, false},
      {kOsRequest, kOsRegisterWrite32, 16, false},
      {kOsRequest, kOsMapMemory, 24, true},
      {kOsRequest, kOsUnmapMemory, 24, true},
      {kOsRequest, kOsQuery64, 8, false},
      {kOsRequest, kOsDelay, 4, false},
      {kOsRequest, kOsPhysicalAddress, 16, false},
      {kOsRequest, kOsAllocateDma, 32, false},
      {kOsRequest, kOsFreeDma, 8, false},
      {kOsRequest, kOsDriverOp1a, 8, true},
      {kOsRequest, kOsDriverOp1b, 8, true},
      {kOsRequest, kOsDriverOp3, 16, true},
      {kOsRequest, kOsDebugText, 204, true},
      {kOsRequest, kOsKernelFill, 12, false},
      {kOsRequest, kOsCopyKernelToUser, 12, false},
      {kOsRequest, kOsCopyKernelToKernel, 12, false},
      {kOsRequest, kOsCopyUserToKernel, 12, false},
      {kOsRequest, kOsDriverDebugMode, 1, false},
      {kOsRequest, kOsAllocateDmaProcess, 32, false},
      {kOsRequest, kOsFreeDmaProcess, 8, false},
      {kOsRequest, kOsMapMemoryProcess, 24, true},
      {kOsRequest, kOsUnmapMemoryProcess, 24, true},
      {kOsRequest, kOsPhysicalAddressProcess, 16, false},
      {kPciRequest, kPciQuery16, 2, false},
      {kPciRequest, kPciDeviceList, 8, true},  // status and count; records as room allows
      {kPciRequest, kPciConfigSpace, 536, true},
      {kPciRequest, kPciReadConfig, 280, true},
      {kPciRequest, kPciWriteConfig, 280, true},
      {kPciRequest, kPciWriteConfigMasked, 288, true},
      {kPciRequest, kPciPermitDevice, 272, true},
      {kBookkeepingRequest, kBkRegisterEntry, 272, false},
      {kBookkeepingRequest, kBkEntryName, 264, false},
      {kBookkeepingRequest, kBkNewEntry, 4, false},
      {kBookkeepingRequest, kBkReleaseEntry, 4, false},
      {kBookkeepingRequest, kBkReferenceCount, 4, false},
      {kBookkeepingRequest, kBkMarkInUse, 272, false},
      {kBookkeepingRequest, kBkQueryLocation, 272, false},
  };
  for (const Layout& l : layouts) {
    // Buffer and header are shortened together, so they agree and only the function's own length
    // check can refuse. For kOsDriverVersion that is 7 payload bytes in a 23-byte request; for
    // kOsDriverDebugMode the payload becomes empty.
    const uint32_t short_size = l.size - 1;
    EXPECT_FALSE(Send(l.code, 16 + short_size, l.function, short_size)) << l.function;
    // A status can be written only if all four of its bytes fit. The shortest layout here with a
    // status is 8 bytes, which leaves 7, so the size test matters only if a smaller one is added.
    if (l.status && short_size >= 4) {
      EXPECT_TRUE(OnlyStatus(0xC86A0002)) << l.code << " " << l.function;
    } else {
      // Without a status field the FALSE result has to carry the refusal; an error code in the
      // payload could be taken for data.
      EXPECT_TRUE(Untouched()) << l.code << " " << l.function;
    }
  }
}

TEST_F(KdrvMalformedTest, ALongerBufferThanThePayloadIsFine) {
  // The sender's buffer has room for the largest payload; only payload_size counts.
  buffer_.assign(sizeof(Request), 0);
  // The header claims 8 payload bytes although the buffer is as long as a whole Request.
  const Header h{kOsDriverVersion, 0, 8, 0};
  std::memcpy(buffer_.data(), &h, sizeof h);
  // Fills everything from offset 24 on, behind the 8-byte payload; the payload itself stays zero.
  std::memset(buffer_.data() + kHeaderSize + 8, kFill, sizeof(Request) - kHeaderSize - 8);
  sent_ = buffer_;
  EXPECT_TRUE(driver_.Control(kOsRequest, buffer_.data(), static_cast<uint32_t>(buffer_.size()),
                              nullptr, 0, nullptr));
  // Compares only the bytes behind the payload, since the driver is meant to change the payload
  // itself.
  EXPECT_TRUE(std::equal(buffer_.begin() + kHeaderSize + 8, buffer_.end(),
                         sent_.begin() + kHeaderSize + 8));
  // Offset 20 lies just behind the four-byte status. It was sent as 0, so the 1 shows that the
  // driver really answered.
  EXPECT_EQ(buffer_[kHeaderSize + 4], 1);  // the version's first part
}

}  // namespace
}  // namespace kdrv
