// The agent module loaded by path, as the host loads it, over a simulated
// machine with adapters of each kind the agent tells apart and a registry
// holding the suite's installation (a copy of the build's install.reg).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "naldevids.h"
#include "osl/iphelper.h"
#include "osl/library.h"
#include "osl/registry.h"
#include "osl/settings.h"
#include "sim/description.h"
#include "sim/network.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"
#include "tovdiagagent.h"

namespace agenttest {

// The adapters of the test machine, by their adapter ids (the connection
// guids the machine gives their locations).
//   Jorva      0000:00:04.0  the one adapter whose node opens
//   Plain      0000:00:02.0  the simulated test device (not the maker's)
//   Maker      0000:00:03.0  a maker's device id on a test device: its node
//                            does not open
//   Tolmead    0000:00:05.0  the Brenlow OEM's Tolmead line
//   Carnbrook  0000:00:06.0  the maker's Carnbrook line
inline const wchar_t kJorva[] = L"{5E7C0000-0000-0000-0400-000000000000}";
inline const wchar_t kPlain[] = L"{5E7C0000-0000-0000-0200-000000000000}";
inline const wchar_t kMaker[] = L"{5E7C0000-0000-0000-0300-000000000000}";
inline const wchar_t kTolmead[] = L"{5E7C0000-0000-0000-0500-000000000000}";
inline const wchar_t kCarnbrook[] = L"{5E7C0000-0000-0000-0600-000000000000}";

inline constexpr sim::PciAddress kJorvaAt{0, 0, 0x04, 0};

inline std::string Narrow(const wchar_t* text) {
  return CTovString::TovWideCharToMultiByte(text);
}

// The machine: the adapters above; the Jorva's connection has addresses of
// the documentation network 192.0.2.0/24, which in the test's own network
// namespace (AgentTest::OwnNetwork) is neither local nor routed: no echo
// leaves the namespace and none is answered.
inline std::unique_ptr<sim::SimMachine> BuildAgentMachine() {
  const std::string json = R"({"pci": [
    {"location": "0000:00:02.0", "model": "sim-test-device"},
    {"location": "0000:00:03.0", "model": "sim-test-device", "params": {"device_id": "0x15FE"}},
    {"location": "0000:00:04.0", "model": "jorva",
     "network": {"ipv4_addresses": ["192.0.2.10"], "gateways": ["192.0.2.1"],
                 "dns_servers": ["192.0.2.2"], "wins_servers": ["192.0.2.3"],
                 "dhcp_server": "192.0.2.4"}},
    {"location": "0000:00:05.0", "model": "sim-test-device",
     "params": {"device_id": "0x15FE", "subsystem_vendor_id": "0x7E59", "subsystem_id": "0x0C01"}},
    {"location": "0000:00:06.0", "model": "sim-test-device",
     "params": {"device_id": "0x15FE", "subsystem_id": "0x0C02"}}]})";
  return sim::LoadMachine(json, "agent-machine.json");
}

inline sim::NetworkPort* JorvaPort() {
  sim::SimMachine& m = dynamic_cast<sim::SimMachine&>(sim::Machine::Current());
  return m.DeviceAt(kJorvaAt)->network_port();
}

// Gives the Jorva's connection a loopback address and one gateway there
// that never answers (the namespace ignores echo requests), so that the
// connection test runs until the gateway's three attempts time out (about
// 2 s): a stop request is sure to come while that server kind is pinged,
// and is read after it. Only in the test's own network namespace.
inline bool SilentGateway() {
  sim::NetworkConfig& c = JorvaPort()->config();
  c.ipv4_addresses = {"127.0.0.10"};
  c.gateways = {"127.0.0.1"};
  return osl::testing::IgnoreEchoRequests();
}

// For tests that run the connection test: it sends real echo requests,
// which must stay inside the test's own network namespace.
#define SKIP_WITHOUT_OWN_NETWORK() \
  if (!OwnNetwork()) GTEST_SKIP() << no_own_network_

inline const std::string kStoreKey = "SOFTWARE\\VELMAR\\Network_Services\\TOV2\\Agents\\Hublink";
inline const std::string kTov2Key = "SOFTWARE\\VELMAR\\Network_Services\\TOV2";

inline void SetDword(const std::string& key_path, const std::string& name, uint32_t value) {
  osl::RegKeyHandle key = 0;
  ASSERT_EQ(osl::RegCreateKey(osl::RegRoot::kLocalMachine, key_path, osl::kRegAll, &key), 0u);
  ASSERT_EQ(osl::RegSetValue(key, name, osl::RegDwordValue(value)), 0u);
  osl::RegCloseKey(key);
}

inline void SetText(const std::string& key_path, const std::string& name, const std::string& v) {
  osl::RegKeyHandle key = 0;
  ASSERT_EQ(osl::RegCreateKey(osl::RegRoot::kLocalMachine, key_path, osl::kRegAll, &key), 0u);
  ASSERT_EQ(osl::RegSetValue(key, name, osl::RegStringValue(v)), 0u);
  osl::RegCloseKey(key);
}

// A value of the core agent's per-adapter store.
inline void SetAdapterFact(const wchar_t* adapter_id, const std::string& name, uint32_t value) {
  SetDword(kStoreKey + "\\Adapters\\" + Narrow(adapter_id), name, value);
}

class AgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("agent_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    std::filesystem::copy_file(DIAG_INSTALL_REG, dir_ / "install.reg",
                               std::filesystem::copy_options::overwrite_existing);
    osl::SetSetting("REGISTRY", (dir_ / "install.reg").string());
    osl::SetSetting("TEMP_DIR", dir_.string());
    osl::RegLoad();
    // The trace log goes to the test's own folder.
    SetText(kTov2Key, "InstalledDir", dir_.string());
    // The connection test sends real echo requests: only ever inside a
    // network namespace of the test's own (each case is its own process).
    own_network_ = osl::testing::EnterOwnNetworkNamespace(&no_own_network_);
    sim::Machine::Install(BuildAgentMachine());
  }

  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Loads the module and obtains the agent (null when it does not start).
  CTovDiagAgentIntf* LoadAgent() {
    if (!module_) module_ = osl::LoadLibrary(DIAG_AGENT_MODULE);
    EXPECT_NE(module_, nullptr);
    if (!module_) return nullptr;
    get_ = reinterpret_cast<TovGetDiagAgentFn>(osl::GetProcAddress(module_, kTovGetDiagAgentEntry));
    free_ =
        reinterpret_cast<TovFreeDiagAgentFn>(osl::GetProcAddress(module_, kTovFreeDiagAgentEntry));
    EXPECT_NE(get_, nullptr);
    EXPECT_NE(free_, nullptr);
    return get_ ? get_() : nullptr;
  }

  std::string TraceLog() const {
    std::ifstream in(dir_ / "RaruVEVuvir.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // True inside a network namespace of the test's own; tests that run the
  // connection test are skipped without one.
  bool OwnNetwork() const { return own_network_; }

  std::filesystem::path dir_;
  bool own_network_ = false;
  std::string no_own_network_;  // why there is none
  osl::Module module_ = nullptr;
  TovGetDiagAgentFn get_ = nullptr;
  TovFreeDiagAgentFn free_ = nullptr;
  uint32_t client_id_ = 7;
  TovRunContext context_ = &client_id_;
};

inline std::vector<uint16_t> TestNumbers(const CTovPointerArray<DiagTest*>& list) {
  std::vector<uint16_t> out;
  for (const DiagTest* t : list) out.push_back(t ? t->usTestId : 0);
  return out;
}

}  // namespace agenttest
