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

// The machine: the adapters above, each with a network connection whose
// servers do not answer (192.0.2.0/24 is reserved for documentation; the
// tests run in a network namespace of their own, so no echo request of the
// connection test leaves the process's own loopback).
inline std::unique_ptr<sim::SimMachine> BuildAgentMachine() {
  const std::string json = R"({"pci": [
    {"location": "0000:00:02.0", "model": "sim-test-device"},
    {"location": "0000:00:03.0", "model": "sim-test-device", "params": {"device_id": "0x15FE"}},
    {"location": "0000:00:04.0", "model": "jorva"},
    {"location": "0000:00:05.0", "model": "sim-test-device",
     "params": {"device_id": "0x15FE", "subsystem_vendor_id": "0x7E59", "subsystem_id": "0x0C01"}},
    {"location": "0000:00:06.0", "model": "sim-test-device",
     "params": {"device_id": "0x15FE", "subsystem_id": "0x0C02"}}]})";
  auto machine = sim::LoadMachine(json, "agent-machine.json");
  // The Jorva model has no network side of its own: give it one.
  static sim::SimpleNetworkPort* jorva_port =
      new sim::SimpleNetworkPort({0x02, 0x7E, 0x57, 0x00, 0x04, 0x00});
  sim::NetworkConfig& c = jorva_port->config();
  c = {};
  c.ipv4_addresses = {"192.0.2.10"};
  c.gateways = {"192.0.2.1"};
  c.dns_servers = {"192.0.2.2"};
  c.wins_servers = {"192.0.2.3"};
  c.dhcp_server = "192.0.2.4";
  jorva_port->SetLink({true, 1000, true});
  machine->DeviceAt(kJorvaAt)->SetNetworkPort(jorva_port);
  return machine;
}

inline sim::SimpleNetworkPort* JorvaPort() {
  sim::SimMachine& m = dynamic_cast<sim::SimMachine&>(sim::Machine::Current());
  return dynamic_cast<sim::SimpleNetworkPort*>(m.DeviceAt(kJorvaAt)->network_port());
}

// Gives the Jorva's connection many gateways that do not answer, so that
// pinging them takes long: a stop request is then sure to come while the
// first server kind is pinged.
inline void SlowGateways() {
  std::vector<std::string>& gateways = JorvaPort()->config().gateways;
  gateways.clear();
  for (int i = 1; i <= 12; i++) gateways.push_back("192.0.2." + std::to_string(100 + i));
}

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
    // Where it may not (no rights), the adapters' addresses are not this
    // host's either, so no echo can be sent from them.
    osl::testing::EnterOwnNetworkNamespace();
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

  std::filesystem::path dir_;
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
