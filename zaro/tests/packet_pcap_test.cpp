// The frames of the FCoE, RPC, SCTP, tunnel and switch-tag builders read by
// a real protocol analyser: a capture file of built frames goes through
// tshark with its checksum checks on, and per frame the protocol chain, the
// fields that matter and every checksum status are asserted, with no
// malformed or error-level expert item. Skipped without tshark.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "nalapi_feat.h"
#include "open_support.h"
#include "packet_fixture.h"

namespace packet_test {
namespace packet_pcap_test {
namespace {

using json = nlohmann::ordered_json;

constexpr u8 kPeerMac[6] = {0x02, 0x7E, 0x57, 0x00, 0x00, 0x42};

// The custom tag configuration of the capture's switch-tag frames.
NAL_STATUS GetTags(NAL_ADAPTER_HANDLE, u32 Kind, u32* First, u32* Second, u32* S0, u32* S1,
                   u32* S2) {
  switch (Kind) {
    case ZARO_TAG_CTSL2:
      *First = 4u << 18;
      *Second = 0x9100;
      break;
    case ZARO_TAG_CTSL3:
      *First = 0x11223344;
      *Second = 2u << 19 | 0x5A;
      break;
    default:
      *First = 3u << 18;
      *Second = 0;
      break;
  }
  *S0 = Kind == ZARO_TAG_CTSL3 ? 19 : 18;
  if (S1 != nullptr) *S1 = 16;
  if (S2 != nullptr) *S2 = 17;
  return NAL_SUCCESS;
}
NAL_STATUS SetTags(NAL_ADAPTER_HANDLE, u32, u32) {
  return NAL_SUCCESS;
}
NAL_STATUS ExtendedVlan(NAL_ADAPTER_HANDLE, BOOLEAN) {
  return NAL_SUCCESS;
}

bool HaveTshark() {
  return std::system("tshark --version > /dev/null 2>&1") == 0;
}

std::string RunCommand(const std::string& Command) {
  std::string out;
  FILE* pipe = popen(Command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

void WritePcap(const std::string& Path, const std::vector<std::vector<u8>>& Frames) {
  std::ofstream out(Path, std::ios::binary);
  auto u32le = [&](u32 v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16le = [&](u16 v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  u32le(0xA1B2C3D4);
  u16le(2);
  u16le(4);
  u32le(0);
  u32le(0);
  u32le(65535);
  u32le(1);  // Ethernet
  u32 second = 1;
  for (const std::vector<u8>& f : Frames) {
    u32le(second++);
    u32le(0);
    u32le(static_cast<u32>(f.size()));
    u32le(static_cast<u32>(f.size()));
    out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
  }
}

// The first value of field Name anywhere in a packet's layers.
const json* Find(const json& Node, const std::string& Name) {
  if (Node.is_object()) {
    auto it = Node.find(Name);
    if (it != Node.end()) return &*it;
    for (const auto& [key, value] : Node.items()) {
      if (const json* found = Find(value, Name)) return found;
    }
  } else if (Node.is_array()) {
    for (const json& value : Node) {
      if (const json* found = Find(value, Name)) return found;
    }
  }
  return nullptr;
}
std::string Text(const json* Value) {
  if (Value == nullptr) return "<none>";
  if (Value->is_array()) return Value->empty() ? "" : Text(&(*Value)[0]);
  return Value->is_string() ? Value->get<std::string>() : Value->dump();
}
// Every value of field Name in a packet's layers.
void FindAll(const json& Node, const std::string& Name, std::vector<std::string>* Values) {
  if (Node.is_object()) {
    for (const auto& [key, value] : Node.items()) {
      if (key == Name) {
        if (value.is_array()) {
          for (const json& v : value) Values->push_back(Text(&v));
        } else {
          Values->push_back(Text(&value));
        }
      } else if (value.is_structured()) {
        FindAll(value, Name, Values);
      }
    }
  } else if (Node.is_array()) {
    for (const json& value : Node) FindAll(value, Name, Values);
  }
}

// What one frame must show.
struct Expectation {
  std::string Name;
  std::string Protocols;  // frame.protocols up to the last layer decoded (data may follow)
  // The first values of each field, in the order the layers give them.
  std::map<std::string, std::vector<std::string>> Fields;
  bool WholeFrame = true;  // false: a switch tag no dissector knows; only up to it
};

// The chain is the expected one, then only undecoded data.
bool ChainMatches(const std::string& Protocols, const std::string& Expected) {
  if (Protocols.compare(0, Expected.size(), Expected) != 0) return false;
  std::string rest = Protocols.substr(Expected.size());
  while (rest.rfind(":data", 0) == 0) rest = rest.substr(5);
  return rest.empty();
}

class PcapTest : public PacketTest {
 protected:
  void SetUp() override {
    PacketTest::SetUp();
    adapter_ = std::make_unique<opentest::BareAdapter>();
    adapter_->slots().GetCustomTagConfiguration = GetTags;
    adapter_->slots().SetCustomTagConfiguration = SetTags;
    adapter_->slots().EnableExtendedVlan = ExtendedVlan;
    node()->AdapterHandle = adapter_->handle();
  }
  void TearDown() override {
    node()->AdapterHandle = nullptr;
    adapter_.reset();
    PacketTest::TearDown();
  }
  void Add(uint16_t Size) {
    ASSERT_NE(Size, 0);
    frames_.emplace_back(frame(), frame() + Size);
  }
  // A stack of Types (innermost first) built at Size.
  uint16_t BuildStack(std::initializer_list<ZARO_PACKET_HEADER_TYPE> Types, uint32_t Size) {
    _ZaroClearPacketHeaders(node());
    for (ZARO_PACKET_HEADER_TYPE t : Types) _ZaroAddPacketHeader(node(), t);
    params_.PacketFormat = 0xFF370001;
    params_.PacketSize = Size;
    return _ZaroBuildPacket(node(), &params_, nullptr, 0, frame());
  }

  std::unique_ptr<opentest::BareAdapter> adapter_;
  std::vector<std::vector<u8>> frames_;
};

TEST_F(PcapTest, BuiltFramesDecodeInTheRealAnalyser) {
  if (!HaveTshark()) GTEST_SKIP() << "tshark is not installed";
  std::vector<Expectation> expected;
  uint8_t peer[6];
  memcpy(peer, kPeerMac, 6);

  // FCoE, the four formats.
  for (u32 format : {10u, 11u, 22u, 23u}) {
    params_.PacketFormat = ZaroMakePacketFormat(format, 1);
    params_.PacketSize = 300;
    Add(_ZaroBuildTestPacket(node(), &params_, peer, 0, nullptr, frame()));
    expected.push_back({"fcoe " + std::to_string(format),
                        "eth:ethertype:vlan:ethertype:fcoe:fc",
                        {{"vlan.id", {"1"}},
                         // The start-of-frame codes are the test frames' own, not FCoE's.
                         {"fcoe.sof", {format == 10 || format == 11 ? "0x0e" : "0x0d"}},
                         {"fcoe.eof", {"0x42"}},
                         {"fc.r_ctl", {"0x06"}},
                         {"fc.d_id", {"00.00.22"}},
                         {"fc.s_id", {"00.00.11"}},
                         {"fc.df_ctl", {format == 10 || format == 22 ? "0x03" : "0x00"}},
                         {"fc.ox_id", {"0x0250"}},
                         {"fc.rx_id", {"0x0350"}},
                         {"fcoe.crc.status", {"1"}}}});
  }
  // RPC call and reply over UDP and TCP.
  params_.PacketFormat = ZaroMakePacketFormat(39, 1);
  params_.PacketSize = 0;
  Add(_ZaroBuildTestPacket(node(), &params_, peer, 0, nullptr, frame()));
  // The RPC messages keep the library's layout (its parser reads the same);
  // the analyser sees their transport and port.
  expected.push_back({"rpc call udp", "eth:ethertype:ip:udp", {{"udp.dstport", {"2049"}}}});
  params_.PacketFormat = ZaroMakePacketFormat(40, 1);
  Add(_ZaroBuildTestPacket(node(), &params_, peer, 0, nullptr, frame()));
  expected.push_back({"rpc reply udp", "eth:ethertype:ip:udp", {{"udp.srcport", {"2049"}}}});
  Add(BuildStack({ZARO_HEADER_RPC_CALL, ZARO_HEADER_TCP, ZARO_HEADER_IPV4, ZARO_HEADER_ETHERNET},
                 0));
  expected.push_back({"rpc call tcp", "eth:ethertype:ip:tcp",
                      {{"tcp.dstport", {"2049"}}, {"tcp.len", {"56"}}}});
  Add(BuildStack({ZARO_HEADER_RPC_REPLY, ZARO_HEADER_TCP, ZARO_HEADER_IPV4, ZARO_HEADER_ETHERNET},
                 0));
  expected.push_back({"rpc reply tcp", "eth:ethertype:ip:tcp",
                      {{"tcp.srcport", {"2049"}}, {"tcp.len", {"36"}}}});
  // SCTP with DATA chunks.
  _ZaroClearPacketHeaders(node());
  _ZaroAddPacketHeader(node(), ZARO_HEADER_SCTP);
  params_.GenerateRandomPacketSize = 1;
  const uint8_t data[7] = {1, 2, 3, 4, 5, 6, 7};
  _ZaroAddSctpChunk(node(), &params_, 7, 0, data, 7);
  _ZaroAddSctpChunk(node(), &params_, 3, 0, data, 5);
  params_.GenerateRandomPacketSize = 0;
  _ZaroAddPacketHeader(node(), ZARO_HEADER_IPV4);
  _ZaroAddPacketHeader(node(), ZARO_HEADER_ETHERNET);
  params_.PacketFormat = 0xFF370001;
  params_.PacketSize = 0;
  Add(_ZaroBuildPacket(node(), &params_, nullptr, 0, frame()));
  expected.push_back({"sctp two data chunks",
                      "eth:ethertype:ip:sctp",
                      {{"sctp.chunk_type", {"0", "0"}},
                       {"sctp.chunk_flags", {"0x07", "0x03"}},
                       {"sctp.chunk_length", {"23", "21"}},
                       {"sctp.checksum.status", {"1"}}}});
  // Tunnels: NVGRE, and VXLAN on port 1023.
  params_.PacketFormat = ZaroMakePacketFormat(13, 1);
  params_.PacketSize = 300;
  Add(_ZaroBuildTestPacket(node(), &params_, peer, 0, nullptr, frame()));
  expected.push_back({"nvgre",
                      "eth:ethertype:vlan:ethertype:ip:gre:eth:ethertype:vlan:ethertype:ip:tcp",
                      {{"gre.key", {"0x00000100"}}, {"gre.proto", {"0x6558"}}}});
  params_.PacketFormat = ZaroMakePacketFormat(16, 1);
  Add(_ZaroBuildTestPacket(node(), &params_, peer, 0, nullptr, frame()));
  expected.push_back({"vxlan",
                      "eth:ethertype:vlan:ethertype:ip:udp:vxlan:eth:ethertype:vlan:ethertype:ip:tcp",
                      {{"vxlan.vni", {"1"}}, {"udp.dstport", {"1023"}}}});
  // Switch tags: only the layers up to the tag are the analyser's.
  params_.PacketFormat = ZaroMakePacketFormat(19, 1);
  Add(_ZaroBuildTestPacket(node(), &params_, peer, 0, nullptr, frame()));
  // The tag's first address is the node's, its second the destination.
  expected.push_back({"ctsl2",
                      "eth:ethertype:vlan:ethertype:vlan",
                      {{"eth.dst", {"02:7e:57:00:00:09"}},
                       {"eth.src", {"02:7e:57:00:00:42"}},
                       {"vlan.id", {"30", "100"}},
                       {"vlan.etype", {"0x8100", "0x9100"}}},
                      false});
  params_.PacketFormat = ZaroMakePacketFormat(20, 1);
  Add(_ZaroBuildTestPacket(node(), &params_, peer, 0, nullptr, frame()));
  expected.push_back({"ctsl3", "eth:ethertype:ip",
                      {{"ip.proto", {"50"}}, {"ip.checksum.status", {"1"}}}, false});
  params_.PacketFormat = ZaroMakePacketFormat(21, 1);
  Add(_ZaroBuildTestPacket(node(), &params_, peer, 0, nullptr, frame()));
  expected.push_back({"sia",
                      "eth:ethertype:vlan:ethertype:mpls",
                      {{"eth.dst", {"02:7e:57:00:00:09"}},
                       {"eth.src", {"02:7e:57:00:00:42"}},
                       {"vlan.id", {"100"}},
                       {"vlan.etype", {"0x8847"}}},
                      false});
  ASSERT_EQ(frames_.size(), expected.size());

  const std::string pcap = testing::TempDir() + "zaro_frames_" + std::to_string(getpid()) + ".pcap";
  WritePcap(pcap, frames_);
  const std::string output = RunCommand(
      "tshark -r '" + pcap +
      "' -T json --no-duplicate-keys -o ip.check_checksum:TRUE -o tcp.check_checksum:TRUE"
      " -o udp.check_checksum:TRUE -o 'sctp.checksum:CRC 32c' -d udp.port==1023,vxlan 2>/dev/null");
  if (std::getenv("ZARO_KEEP_PCAP") == nullptr) std::remove(pcap.c_str());
  const json packets = json::parse(output, nullptr, false);
  ASSERT_TRUE(packets.is_array()) << output.substr(0, 2000);
  ASSERT_EQ(packets.size(), expected.size());

  for (size_t i = 0; i < expected.size(); i++) {
    const Expectation& e = expected[i];
    SCOPED_TRACE(e.Name);
    const json& layers = packets[i]["_source"]["layers"];
    const std::string protocols = Text(Find(layers, "frame.protocols"));
    if (e.WholeFrame) {
      EXPECT_TRUE(ChainMatches(protocols, e.Protocols)) << protocols;
    } else {
      EXPECT_EQ(protocols.substr(0, e.Protocols.size()), e.Protocols);
    }
    for (const auto& [field, values] : e.Fields) {
      std::vector<std::string> found;
      FindAll(layers, field, &found);
      if (found.size() > values.size()) found.resize(values.size());
      EXPECT_EQ(found, values) << field;
    }
    if (!e.WholeFrame) continue;
    EXPECT_EQ(Find(layers, "_ws.malformed"), nullptr) << layers.dump(1).substr(0, 3000);
    std::vector<std::string> severities;
    FindAll(layers, "_ws.expert.severity", &severities);
    for (const std::string& severity : severities) {
      // 8388608 is the error level (warnings and notes pass).
      EXPECT_NE(severity, "8388608") << layers.dump(1).substr(0, 3000);
    }
    for (const char* status : {"ip.checksum.status", "tcp.checksum.status", "udp.checksum.status",
                               "sctp.checksum.status", "fcoe.crc.status"}) {
      std::vector<std::string> values;
      FindAll(layers, status, &values);
      for (const std::string& v : values) EXPECT_EQ(v, "1") << status;
    }
  }
}

}  // namespace
}  // namespace packet_pcap_test
}  // namespace packet_test
