#include "osl/icmp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <vector>

#include "osl/iphelper.h"

namespace {

// ICMPv6 echo only to ::1, or to an address without a route in a network
// namespace of the test's own.
class IcmpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!osl::testing::EnterOwnNetworkNamespace(&why)) GTEST_SKIP() << why;
    handle_ = osl::Icmp6CreateFile();
    if (handle_ == osl::kInvalidIcmpHandle) GTEST_SKIP() << "needs raw ICMPv6 sockets";
  }
  void TearDown() override {
    if (handle_ != osl::kInvalidIcmpHandle) {
      EXPECT_TRUE(osl::IcmpCloseHandle(handle_));
    }
  }

  static sockaddr_in6 Address(const char* text) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &a.sin6_addr);
    return a;
  }
  uint32_t Echo(const sockaddr_in6& source, const sockaddr_in6& target,
                std::vector<uint8_t>* reply) {
    static const char kData[] = "Data Buffer";
    osl::IpOptionInformation options{255, 0, 0, 0, nullptr};
    return osl::Icmp6SendEcho2(handle_, nullptr, nullptr, nullptr, &source, &target, kData,
                               sizeof(kData), &options, reply->data(),
                               static_cast<uint32_t>(reply->size()), 20);
  }

  osl::IcmpHandle handle_ = osl::kInvalidIcmpHandle;
};

TEST_F(IcmpTest, LoopbackAnswersWithTheData) {
  std::vector<uint8_t> reply(48);
  ASSERT_EQ(Echo(Address("::"), Address("::1"), &reply), 1u);
  auto* answer = reinterpret_cast<osl::Icmpv6EchoReply*>(reply.data());
  EXPECT_EQ(answer->status, 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(answer + 1), "Data Buffer");
  // From the own address too, and again on the same handle.
  EXPECT_EQ(Echo(Address("::1"), Address("::1"), &reply), 1u);
  EXPECT_EQ(Echo(Address("::1"), Address("::1"), &reply), 1u);
}

TEST_F(IcmpTest, NoAnswerAndBadArguments) {
  std::vector<uint8_t> reply(48);
  EXPECT_EQ(Echo(Address("::"), Address("2001:db8::9"), &reply), 0u);  // no route here
  std::vector<uint8_t> tiny(8);
  EXPECT_EQ(Echo(Address("::"), Address("::1"), &tiny), 0u);
  EXPECT_EQ(osl::Icmp6SendEcho2(osl::kInvalidIcmpHandle, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, 0, nullptr, reply.data(), 48, 20),
            0u);
  EXPECT_FALSE(osl::IcmpCloseHandle(osl::kInvalidIcmpHandle));
}

}  // namespace
