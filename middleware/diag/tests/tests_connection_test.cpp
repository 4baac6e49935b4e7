// The connection test against real pings. Every case runs in a network
// namespace of its own (each case is its own process), where only the
// loopback interface exists: 127.0.0.0/8 and ::1 answer, other addresses
// have no route, and "silent" makes the namespace ignore echo requests.
// Needs root (namespaces, raw sockets); skipped otherwise.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "sim/clock.h"
#include "sim/description.h"
#include "sim/network.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"
#include "sim/test_device.h"
#include "tests_support.h"
#include "tovconnectiontest.h"

namespace {

using E = TestClassTest::Entry;

constexpr uint32_t kMediaConnectOid = 0x00010114;

class ConnectionTest : public TestClassTest {
 protected:
  void SetUp() override {
    if (!osl::testing::EnterOwnNetworkNamespace())
      GTEST_SKIP() << "needs root for a network namespace";
    int probe = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (probe < 0) GTEST_SKIP() << "needs raw sockets";
    close(probe);
    TestClassTest::SetUp();
    osl::ClearSetting("MACHINE");
    auto m = sim::BuildMinimalMachine();
    m->AddModel(
        std::make_unique<sim::TestDevice>(sim::PciAddress{0, 0, 5, 0}, sim::TestDeviceConfig()));
    machine_ = m.get();
    sim::Machine::Install(std::move(m));
    port_ = machine_->DeviceAt({0, 0, 5, 0})->network_port();
    adapter_id = CTovString::TovMultiByteToWideChar(port_->config().guid.c_str());
    core.oids[kMediaConnectOid] = 0;
    SetResText(1054, L"1054 gateway %s");
    SetResText(1062, L"1062 dns %s");
  }
  void TearDown() override {
    sim::Machine::Install(nullptr);
    TestClassTest::TearDown();
  }

  static void Silence() { ASSERT_TRUE(osl::testing::IgnoreEchoRequests()); }
  sim::NetworkConfig& Config() { return port_->config(); }
  // The message texts of the entries.
  std::vector<std::wstring> Messages() const {
    std::vector<std::wstring> out;
    for (const TOVDiagResult* child : result.children) out.push_back(child->strMessage);
    return out;
  }

  sim::SimMachine* machine_ = nullptr;
  sim::NetworkPort* port_ = nullptr;
};

TEST_F(ConnectionTest, GatewayAnswers) {
  Config().ipv4_addresses = {"127.0.0.1"};
  Config().gateways = {"127.0.0.2"};
  Config().dns_servers = {"127.0.0.3"};
  TOV_RESULT r = Run(L"36");
  EXPECT_EQ(r.ulErrCode, 0u);
  EXPECT_EQ(Entries(), (std::vector<E>{{0x05000000, 1049, 1010, 1054}}));
  EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"1054 gateway 127.0.0.2"}));
  EXPECT_NE(result.stStart.wYear, 0);
  EXPECT_NE(result.stEnd.wYear, 0);
  EXPECT_EQ(Log().find("Ping DNS"), std::string::npos);
}

TEST_F(ConnectionTest, SecondDnsServerAnswersAfterNoGateway) {
  Config().ipv4_addresses = {"127.0.0.1"};
  Config().gateways = {"10.200.0.1"};                  // no route: no answer
  Config().dns_servers = {"10.200.0.2", "127.0.0.9"};  // the second answers
  Config().wins_servers = {"127.0.0.4"};
  Run(L"36");
  EXPECT_EQ(Entries(), (std::vector<E>{{0x05000002, 1049, 1010, 1062}}));
  EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"1062 dns 127.0.0.9"}));
  EXPECT_EQ(Log().find("Ping Wins"), std::string::npos);
}

TEST_F(ConnectionTest, NothingAnswers) {
  Silence();
  Config().ipv4_addresses = {"127.0.0.1"};
  Config().gateways = {"127.0.0.2"};  // silent: every attempt times out
  uint64_t start = sim::Clock::Get().NowNs();
  TOV_RESULT r = Run(L"36");
  EXPECT_EQ(r.ulErrCode, 0u);
  EXPECT_EQ(Entries(), (std::vector<E>{{0x05000046, 1049, 1011, 1107}}));
  EXPECT_LT(sim::Clock::Get().NowNs() - start, 30000000000u);  // bounded attempts
}

TEST_F(ConnectionTest, ApipaAddressOnly) {
  Config().ipv4_addresses = {"169.254.10.20"};
  Config().dhcp_server = "127.0.0.5";
  Config().gateways = {"127.0.0.2"};
  Run(L"36");
  // Its own address is not on this machine: no socket can be bound to it.
  EXPECT_EQ(Entries(), (std::vector<E>{{0x05000048, 1049, 1011, 1111}}));
}

TEST_F(ConnectionTest, NotBoundToTcpIp) {
  Run(L"36");
  EXPECT_EQ(result.ulState, kTovStateDone);
  EXPECT_EQ(Entries(),
            (std::vector<E>{{0x35000005, 1049, 1011, 1064}, {0x05000046, 1049, 1011, 1107}}));
}

TEST_F(ConnectionTest, EndsEarly) {
  struct Case {
    const char* name;
    void (*set)(TestClassTest&);
    uint32_t error, state;
    E entry;
  } cases[] = {
      {"teaming",
       [](TestClassTest& t) { t.core.kts = true; },
       0,
       4,
       {0x35000012, 1049, 1011, 1051}},
      {"no link",
       [](TestClassTest& t) { t.core.link = false; },
       0,
       3,
       {0x35000033, 1049, 1011, 1031}},
      {"refused",
       [](TestClassTest& t) { t.core.enabled = false; },
       0,
       4,
       {0x340000AE, 1049, 1011, 0x340000AE}},
      {"no node",
       [](TestClassTest&) { Fake().node_fails = true; },
       0,
       4,
       {0x35000004, 1049, 1011, 1009}},
  };
  Config().ipv4_addresses = {"127.0.0.1"};
  Config().gateways = {"127.0.0.2"};
  for (const Case& c : cases) {
    result.children.DeleteAll();
    result.Initialize();
    Fake() = FakeFramework();
    FakeCoreAgent fresh;
    fresh.oids[kMediaConnectOid] = 0;
    core = fresh;
    c.set(*this);
    TOV_RESULT r = Run(L"36");
    EXPECT_EQ(r.ulErrCode, c.error) << c.name;
    EXPECT_EQ(result.ulState, c.state) << c.name;
    EXPECT_EQ(Entries(), (std::vector<E>{c.entry})) << c.name;
  }
  auto held = HoldAdapterLock();
  result.children.DeleteAll();
  EXPECT_EQ(Run(L"36").ulErrCode, 0x8FFF1004u);
  EXPECT_EQ(Entries(), (std::vector<E>{{0x35000004, 1049, 1011, 1009}}));
}

// The machine's first connection (0000:00:02.0) has no IPv6: the
// adapter's own entry decides.
TEST_F(ConnectionTest, Ipv6GatewayAnswers) {
  Config().ipv6_addresses = {"::1"};
  Config().gateways = {"::1"};
  Run(L"36");
  EXPECT_EQ(Entries(), (std::vector<E>{{0x05000000, 1049, 1010, 1054}}));
  EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"1054 gateway ::1"}));
}

TEST_F(ConnectionTest, StopFromAnotherThreadEndsTheRunAfterTheCurrentPing) {
  Silence();
  Config().ipv4_addresses = {"127.0.0.1"};
  Config().gateways = {"127.0.0.2"};
  Config().dns_servers = {"127.0.0.3"};
  std::atomic<bool> pinging{false};
  std::thread runner = sim::Clock::Get().Spawn([&] {
    pinging = true;
    Run(L"36");
  });
  while (!pinging) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::unique_ptr<TOVDiagTest> stopper = Make(L"36");
  EXPECT_EQ(stopper->StopTest(nullptr).ulErrCode, 0u);
  {
    sim::IdleScope idle;
    runner.join();
  }
  EXPECT_EQ(result.ulState, kTovStateStopped);
  EXPECT_TRUE(Entries().empty());  // no "nothing answered" entry
  EXPECT_EQ(Log().find("Ping DNS"), std::string::npos);
}

// The pieces of the ping.
TEST(ColdPingTest, ChecksumOfTheRequestVerifies) {
  uint8_t request[44] = {};
  TOVConnectionTest::_ColdFillEchoRequest(request, 44);
  EXPECT_EQ(request[0], 8);
  EXPECT_EQ(request[12], 'E');
  EXPECT_EQ(request[43], 'E');
  uint16_t checksum = TOVConnectionTest::_ColdChecksum(request, 44);
  std::memcpy(request + 2, &checksum, 2);
  EXPECT_EQ(TOVConnectionTest::_ColdChecksum(request, 44), 0);
  uint8_t odd[3] = {1, 2, 3};
  EXPECT_EQ(TOVConnectionTest::_ColdChecksum(odd, 3), static_cast<uint16_t>(~(0x0201 + 3)));
}

TEST(ColdPingTest, ReplyMustComeFromTheTargetForThisRequest) {
  uint8_t reply[28] = {0x45};
  uint16_t id = static_cast<uint16_t>(getpid());
  uint16_t sequence = 2;
  std::memcpy(reply + 24, &id, 2);
  std::memcpy(reply + 26, &sequence, 2);
  const uint32_t target = 0x0200007F, other = 0x0300007F;
  EXPECT_EQ(TOVConnectionTest::DecodeResp(reply, 28, target, target, 2), 0u);
  EXPECT_NE(TOVConnectionTest::DecodeResp(reply, 28, other, target, 2), 0u);   // other sender
  EXPECT_NE(TOVConnectionTest::DecodeResp(reply, 28, target, target, 1), 0u);  // old request
  EXPECT_NE(TOVConnectionTest::DecodeResp(reply, 27, target, target, 2), 0u);  // too short
  uint16_t other_id = static_cast<uint16_t>(id + 1);
  std::memcpy(reply + 24, &other_id, 2);
  EXPECT_NE(TOVConnectionTest::DecodeResp(reply, 28, target, target, 2), 0u);
  std::memcpy(reply + 24, &id, 2);
  reply[20] = 3;  // destination unreachable
  EXPECT_NE(TOVConnectionTest::DecodeResp(reply, 28, target, target, 2), 0u);
}

}  // namespace
