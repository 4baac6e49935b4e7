// The connection test against real pings. Every case runs in a network
// namespace of its own (each case is its own process), where only the
// loopback interface exists: 127.0.0.0/8 and ::1 answer, other addresses
// have no route, and "silent" makes the namespace ignore echo requests.
// Needs a network namespace of its own (root, or an unprivileged user
// namespace) and raw sockets there; skipped otherwise.
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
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
    std::string why;
    if (!osl::testing::EnterOwnNetworkNamespace(&why)) GTEST_SKIP() << why;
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
  // Echo requests this namespace has sent so far.
  static uint64_t EchoRequestsSent() {
    std::ifstream snmp("/proc/net/snmp");
    std::string names, values;
    while (std::getline(snmp, names) && std::getline(snmp, values)) {
      if (names.rfind("Icmp: ", 0) != 0) continue;
      std::istringstream n(names), v(values);
      std::string name, value;
      while (n >> name && v >> value)
        if (name == "OutEchos") return std::stoull(value);
    }
    return 0;
  }
  // One address list of the test's adapter, as the connection test makes it.
  struct Listed {
    NAL_STATUS status;
    uint32_t count;
    std::vector<std::string> addresses;
  };
  Listed List(uint32_t kind, uint32_t family) {
    std::unique_ptr<TOVDiagTest> made = Make(L"36");
    auto* test = static_cast<TOVConnectionTest*>(made.get());
    ColdAdapter* adapter = nullptr;
    ADAPTER_NODE* node = reinterpret_cast<ADAPTER_NODE*>(&port_);  // only looked at for null
    EXPECT_EQ(test->TOV_ColdInitializeAdapter(node, &adapter), 0u);
    Listed out{};
    if (!adapter) return out;
    ColdIpAddress* list = nullptr;
    out.status = test->ColdGetIpAddress(adapter, kind, family, &out.count, &list);
    for (ColdIpAddress* at = list; at; at = at->pNext) out.addresses.push_back(at->szAddress);
    TOVConnectionTest::_ColdFreeIpList(&list);
    test->TOV_ColdReleaseAdapter(adapter);
    return out;
  }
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

// The addresses of a kind are pinged in order until one answers.
TEST_F(ConnectionTest, ThirdGatewayAnswersAndTheFourthIsNotPinged) {
  Config().ipv4_addresses = {"127.0.0.1"};
  Config().gateways = {"10.200.0.1", "10.200.0.2", "127.0.0.3", "127.0.0.4"};
  Run(L"36");
  EXPECT_EQ(Entries(), (std::vector<E>{{0x05000000, 1049, 1010, 1054}}));
  EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"1054 gateway 127.0.0.3"}));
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
  uint64_t sent = EchoRequestsSent();
  TOV_RESULT r = Run(L"36");
  EXPECT_EQ(r.ulErrCode, 0u);
  EXPECT_EQ(Entries(), (std::vector<E>{{0x05000046, 1049, 1011, 1107}}));
  EXPECT_EQ(EchoRequestsSent() - sent, 3u);                    // three attempts per address
  EXPECT_LT(sim::Clock::Get().NowNs() - start, 30000000000u);  // bounded attempts
}

void IgnoreSignal(int) {}

// Signals while the echo replies are waited for (Ctrl-C pressed again and
// again, the handler installed as the host does, without restart) cut no
// wait short: each of the three attempts waits its 300 ms for the socket
// to turn quiet and its 300 ms for a reply.
TEST_F(ConnectionTest, SignalsDoNotCutTheReplyWaitsShort) {
  Silence();
  Config().ipv4_addresses = {"127.0.0.1"};
  Config().gateways = {"127.0.0.2"};
  struct sigaction action = {}, before = {};
  action.sa_handler = IgnoreSignal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGINT, &action, &before), 0);
  std::atomic<bool> done{false};
  const pthread_t runner = pthread_self();
  std::thread press([&] {
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      pthread_kill(runner, SIGINT);
    }
  });
  const uint64_t start = sim::Clock::Get().NowNs();
  const uint64_t sent = EchoRequestsSent();
  TOV_RESULT r = Run(L"36");
  const uint64_t took = sim::Clock::Get().NowNs() - start;
  done.store(true);
  press.join();
  sigaction(SIGINT, &before, nullptr);
  EXPECT_EQ(r.ulErrCode, 0u);
  EXPECT_EQ(Entries(), (std::vector<E>{{0x05000046, 1049, 1011, 1107}}));
  EXPECT_EQ(EchoRequestsSent() - sent, 3u);
  EXPECT_GE(took, 3 * 600'000'000ull);  // real time: the waits are on the network
}

// Bound to both families: the IPv4 servers are pinged.
TEST_F(ConnectionTest, Ipv4IsPreferredWhenBoundToBoth) {
  Config().ipv4_addresses = {"127.0.0.1"};
  Config().ipv6_addresses = {"::1"};
  Config().gateways = {"127.0.0.2", "::1"};
  Run(L"36");
  EXPECT_EQ(Entries(), (std::vector<E>{{0x05000000, 1049, 1010, 1054}}));
  EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"1054 gateway 127.0.0.2"}));
}

TEST_F(ConnectionTest, AddressListsOfTheServerKinds) {
  Config().ipv4_addresses = {"10.1.2.3"};
  Config().gateways = {"0.0.0.0"};
  Config().wins_servers = {"0.0.0.0", "10.0.0.9"};
  Listed gateways = List(kColdGateway, kColdFamilyV4);
  EXPECT_EQ(gateways.status, COLD_IP_INVALID);
  EXPECT_EQ(gateways.count, 1u);
  Listed wins = List(kColdWinsServer, kColdFamilyV4);
  EXPECT_EQ(wins.status, 0u);
  EXPECT_EQ(wins.addresses, (std::vector<std::string>{"10.0.0.9"}));
  Listed broadcast = List(kColdBroadcast, kColdFamilyV4);  // the mask is 255.255.255.0
  EXPECT_EQ(broadcast.status, 0u);
  EXPECT_EQ(broadcast.addresses, (std::vector<std::string>{"10.1.2.255"}));
  Config().wins_servers = {"0.0.0.0"};  // no secondary: nothing usable
  EXPECT_EQ(List(kColdWinsServer, kColdFamilyV4).status, COLD_FUNCTION_FAILURE);
}

TEST_F(ConnectionTest, ApipaAddressOnly) {
  Config().ipv4_addresses = {"169.254.10.20"};
  Config().dhcp_server = "127.0.0.5";
  Config().gateways = {"127.0.0.2"};
  Run(L"36");
  // Its own address is not on this machine: no socket can be bound to it.
  EXPECT_EQ(Entries(), (std::vector<E>{{0x05000048, 1049, 1011, 1111}}));
}

// DHCP on both families and neither gives a usable address: no pings.
TEST_F(ConnectionTest, DhcpOnBothFamiliesWithoutAUsableAddress) {
  Config().ipv4_addresses = {"169.254.10.20"};
  Config().ipv6_addresses = {"fe80::20"};
  Config().dhcp_server = "127.0.0.5";
  Config().gateways = {"127.0.0.2"};
  Run(L"36");
  EXPECT_EQ(result.ulState, kTovStateDone);
  EXPECT_EQ(Entries(),
            (std::vector<E>{{0x35000009, 1049, 1011, 1068}, {0x05000048, 1049, 1011, 1111}}));
  EXPECT_EQ(Log().find("Ping Gateway"), std::string::npos);
}

// A link-local address set by hand (no DHCP) is an ordinary address.
TEST_F(ConnectionTest, StaticApipaAddressIsAnOrdinaryOne) {
  Config().ipv4_addresses = {"169.254.10.20"};
  Config().gateways = {"127.0.0.2"};
  Run(L"36");
  EXPECT_EQ(Entries(), (std::vector<E>{{0x05000046, 1049, 1011, 1107}}));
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
  // Bound to the teaming service: the lock is not even waited for.
  core.kts = true;
  result.children.DeleteAll();
  uint64_t start = sim::Clock::Get().NowNs();
  EXPECT_EQ(Run(L"36").ulErrCode, 0u);
  EXPECT_EQ(Entries(), (std::vector<E>{{0x35000012, 1049, 1011, 1051}}));
  EXPECT_LT(sim::Clock::Get().NowNs() - start, 1000000000u);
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
