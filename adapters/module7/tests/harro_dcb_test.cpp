// Harro DCB and LLDP: the bounded LLDP walk and its TLVs, the CEE TLV and
// summary conversions, the TLVs built from a record, the reading of the
// configuration in CEE and IEEE mode from the device model, the DCBX
// statuses of the initialisation, and the traffic-class alignment.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "harro_dcb.h"
#include "harro_family.h"
#include "naldevids.h"
#include "sim/models/harro_common_fw.h"

namespace harro_dcb_test {
namespace {

using harrofamily::HarroTest;
namespace hm = sim::harro;

// A 1500-byte MIB buffer on the heap, so that a read past it is caught.
struct Mib {
  // The trailing () zeroes the buffer. Whatever a test leaves unwritten therefore reads as a TLV
  // of type 0 and length 0, the LLDP end marker, so a frame without an explicit end still stops
  // the walk.
  std::unique_ptr<u8[]> bytes{new u8[HARRO_LLDPDU_SIZE]()};
  u32 at = HARRO_LLDP_HDR_SIZE;

  void Tlv(u8 type, const std::vector<u8>& value) {
    Tlv(type, static_cast<u16>(value.size()), value);
  }
  // A TLV whose header says `len`, with the value bytes that fit.
  void Tlv(u8 type, u16 len, const std::vector<u8>& value) {
    // The TLV header is 7 bits of type and 9 bits of length, so the length's top bit shares the
    // first byte. Type 127 with 25 value bytes gives 0xFE 0x19; with 398 bytes it gives 0xFF 0x8E.
    bytes[at] = static_cast<u8>(type << 1 | len >> 8);
    bytes[at + 1] = static_cast<u8>(len);
    // Only the value bytes are clipped at the buffer's end. The two header bytes are written
    // unconditionally, so a caller must have at + 2 <= HARRO_LLDPDU_SIZE.
    for (size_t i = 0; i < value.size() && at + 2 + i < HARRO_LLDPDU_SIZE; i++) {
      bytes[at + 2 + i] = value[i];
    }
    // The position moves by the declared length, not by the bytes copied, so it may end up beyond
    // the buffer. Callers that append another TLV after such a case must test it first.
    at += 2u + len;
  }
  // An organisation TLV of another organisation, `total` bytes with header.
  void Filler(u32 total) { Tlv(127, std::vector<u8>(total - 2, 0x11)); }
};

// Builds the 25 value bytes shared by the ETS configuration (subtype 9) and recommendation (10):
// OUI, subtype, byte6, four bytes with two priorities each, eight bandwidths of 10 to 17 and eight
// TSAs alternating 2 and 0. With its header the TLV takes 27 bytes.
std::vector<u8> EtsValue(u8 subtype, u8 byte6) {
  std::vector<u8> v = {0x00, 0x80, 0xC2, subtype, byte6, 0x01, 0x23, 0x45, 0x67};
  for (u8 i = 0; i < 8; i++) v.push_back(static_cast<u8>(10 + i));  // bandwidths
  for (u8 i = 0; i < 8; i++) v.push_back(i % 2 == 0 ? 2 : 0);       // TSAs
  return v;
}

TEST(HarroLldpWalk, IeeeTlvs) {
  Mib m;
  // 0xC3 sets bit 7 (willing) and bit 6 (cbs), and its low three bits give maxtcs 3.
  m.Tlv(127, EtsValue(9, 0xC3));
  // All bits of byte 6 are set on purpose: in the recommendation they must not turn into a willing
  // flag.
  m.Tlv(127, EtsValue(10, 0xFF));
  // 0xC8 is willing, mbc and a pfccap of 8 in the low four bits; 0x5A is the enable bitmap, one
  // bit per priority.
  m.Tlv(127, {0x00, 0x80, 0xC2, 11, 0xC8, 0x5A});
  // Two applications.
  m.Tlv(127, {0x00, 0x80, 0xC2, 12, 0x00, 0x61, 0x89, 0x06, 0x82, 0x0C, 0xBC});
  m.Tlv(0, {});
  harro_dcbx_cfg cfg = {};
  ASSERT_EQ(harro_lldp_to_dcb_cfg(m.bytes.get(), &cfg), HARRO_SUCCESS);
  EXPECT_EQ(cfg.etscfg.willing, 1);
  EXPECT_EQ(cfg.etscfg.cbs, 1);
  EXPECT_EQ(cfg.etscfg.maxtcs, 3);
  // Each priority byte carries the lower priority in its high nibble, so 0x01 0x23 0x45 0x67
  // unpacks to the identity table.
  const u8 prio[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(std::memcmp(cfg.etscfg.prio_table, prio, 8), 0);
  EXPECT_EQ(cfg.etscfg.tcbwtable[7], 17);
  EXPECT_EQ(cfg.etscfg.tsatable[0], 2);
  EXPECT_EQ(cfg.etscfg.tsatable[1], 0);
  EXPECT_EQ(cfg.etsrec.willing, 0) << "the recommendation has no willing bit";
  EXPECT_EQ(cfg.etsrec.tcbwtable[0], 10);
  EXPECT_EQ(cfg.pfc.willing, 1);
  EXPECT_EQ(cfg.pfc.mbc, 1);
  EXPECT_EQ(cfg.pfc.pfccap, 8);
  EXPECT_EQ(cfg.pfc.pfcena, 0x5A);
  // After the reserved byte each application takes three bytes: priority in the top three bits,
  // selector in the low three, then the protocol in big-endian order. 0x61 gives priority 3 and
  // selector 1, 0x82 gives 4 and 2, and 0x0CBC is 3260.
  ASSERT_EQ(cfg.numapps, 2u);
  EXPECT_EQ(cfg.app[0].priority, 3);
  EXPECT_EQ(cfg.app[0].selector, 1);
  EXPECT_EQ(cfg.app[0].prot_id, 0x8906);
  EXPECT_EQ(cfg.app[1].priority, 4);
  EXPECT_EQ(cfg.app[1].selector, 2);
  EXPECT_EQ(cfg.app[1].prot_id, 3260);
}

TEST(HarroLldpWalk, BoundedByTheBufferAndByEachTlv) {
  struct Case {
    const char* name;
    u32 filler;  // bytes of filler TLVs before the ETS TLV
    u16 ets_len;
    bool parsed;
  };
  // The ETS TLV is 27 bytes; the buffer holds 1486 bytes after the header.
  const Case cases[] = {
      {"ends at the buffer's last byte", 1486 - 27, 25, true},
      {"crosses the buffer's end by one byte", 1486 - 26, 25, false},
      {"starts with its header at the end", 1486 - 2, 25, false},
      {"its own length too short for the fields", 100, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mib m;
    // A TLV holds at most 511 value bytes, 513 with its header, so longer fillers are split.
    // Taking 400 rather than 513 leaves at least 114 bytes for the last piece, never a single byte
    // that could not hold a header. For 1459 the pieces are 400, 400, 400 and 259.
    for (u32 left = c.filler; left > 0;) {
      const u32 n = left > 513 ? 400 : left;
      m.Filler(n);
      left -= n;
    }
    std::vector<u8> v = EtsValue(9, 0x84);
    // This shortens the value only in the last case, to 20 bytes, so that the declared length and
    // the bytes present agree and the TLV is well formed but too small for its fields.
    v.resize(c.ets_len);
    m.Tlv(127, c.ets_len, v);
    // In the first case the ETS TLV ends at 14 + 1459 + 27 = 1500, which leaves no room for an end
    // TLV: the walk has to stop at the buffer's end by itself. The two cases after it end at 1501
    // and 1525.
    if (m.at + 2 <= HARRO_LLDPDU_SIZE) m.Tlv(0, {});
    harro_dcbx_cfg cfg = {};
    // A TLV that cannot be parsed is not an error. The walk still succeeds, and only the zero left
    // in maxtcs shows that nothing was taken.
    ASSERT_EQ(harro_lldp_to_dcb_cfg(m.bytes.get(), &cfg), HARRO_SUCCESS);
    EXPECT_EQ(cfg.etscfg.maxtcs, c.parsed ? 4 : 0);
  }
  // Applications are taken only while whole entries fit in the TLV.
  Mib m;
  // The declared length of 10 covers the five fixed bytes, one whole entry and two bytes of the
  // second. The second entry's last byte is present in the buffer but outside the TLV, so a bound
  // taken from the buffer alone would count two applications.
  m.Tlv(127, 10, {0x00, 0x80, 0xC2, 12, 0x00, 0x61, 0x89, 0x06, 0x82, 0x0C, 0xBC, 0x99});
  harro_dcbx_cfg cfg = {};
  ASSERT_EQ(harro_lldp_to_dcb_cfg(m.bytes.get(), &cfg), HARRO_SUCCESS);
  EXPECT_EQ(cfg.numapps, 1u);
  EXPECT_EQ(harro_lldp_to_dcb_cfg(nullptr, &cfg), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_lldp_to_dcb_cfg(m.bytes.get(), nullptr), HARRO_ERR_INVALID_PARAMETER);
}

std::vector<u8> CeeTlv(const std::vector<std::vector<u8>>& features) {
  const u8* oui = nalids::harro::kCeeDcbxOui;
  // OUI, subtype 2, then 12 bytes of control sub-TLV up to TLV byte 18.
  std::vector<u8> v = {oui[0], oui[1], oui[2], 2};
  // With the two header bytes in front, 16 value bytes put the first feature at TLV byte 18.
  v.resize(16, 0);
  for (const auto& f : features) v.insert(v.end(), f.begin(), f.end());
  return v;
}

std::vector<u8> Feature(u8 type, u8 flags, const std::vector<u8>& data) {
  // A feature's length counts its four fixed bytes and the data but not its own two-byte header.
  // The 13 bytes of priority groups give a length of 17 and occupy 19 bytes.
  const u16 len = static_cast<u16>(4 + data.size());
  std::vector<u8> f = {static_cast<u8>(type << 1 | len >> 8), static_cast<u8>(len), 0, 0, flags, 0};
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

TEST(HarroLldpWalk, CeeTlvFeatures) {
  Mib m;
  // Priority groups: priorities 0-7 in groups 1, 15, 2, 3, 0, 0, 0, 0.
  const std::vector<u8> pg = {0x1F, 0x23, 0x00, 0x00, 40, 30, 20, 10, 0, 0, 0, 0, 4};
  // Applications: priority byte 0 gives 8; byte 0x04 gives 2.
  const std::vector<u8> apps = {0x89, 0x06, 0x00, 0, 0, 0x00, 0x0C, 0xBC, 0x01, 0, 0, 0x04};
  // Features 2, 3 and 4 are priority groups, PFC and applications. Flag 0x40 marks the first two
  // as willing. An application entry is six bytes: protocol, selector byte, two bytes that are
  // zero here, and a bitmap of priorities.
  m.Tlv(127, CeeTlv({Feature(2, 0x40, pg), Feature(3, 0x40, {0x08, 4}), Feature(4, 0, apps)}));
  harro_dcbx_cfg cfg = {};
  ASSERT_EQ(harro_lldp_to_dcb_cfg(m.bytes.get(), &cfg), HARRO_SUCCESS);
  EXPECT_EQ(cfg.etscfg.willing, 1);
  EXPECT_EQ(cfg.etscfg.maxtcs, 4);
  EXPECT_EQ(cfg.etscfg.prio_table[0], 1);
  EXPECT_EQ(cfg.etscfg.prio_table[1], 15);
  // The index is that of the priority placed in group 15, here priority 1, and not a group number:
  // group 1 exists as well, and its member, priority 0, stays ETS.
  EXPECT_EQ(cfg.etscfg.tsatable[1], HARRO_IEEE_TSA_STRICT) << "group 15 is strict priority";
  EXPECT_EQ(cfg.etscfg.tsatable[0], HARRO_IEEE_TSA_ETS);
  EXPECT_EQ(cfg.etscfg.tcbwtable[0], 40);
  EXPECT_EQ(cfg.pfc.willing, 1);
  EXPECT_EQ(cfg.pfc.pfcena, 0x08);
  EXPECT_EQ(cfg.pfc.pfccap, 4);
  ASSERT_EQ(cfg.numapps, 2u);
  EXPECT_EQ(cfg.app[0].priority, 8) << "no priority bit";
  EXPECT_EQ(cfg.app[0].selector, HARRO_APP_SEL_ETHTYPE);
  EXPECT_EQ(cfg.app[1].priority, 2);
  EXPECT_EQ(cfg.app[1].selector, HARRO_APP_SEL_TCPIP);
  EXPECT_EQ(cfg.app[1].prot_id, 3260);

  // A feature that crosses its TLV is not read.
  Mib cut;
  std::vector<u8> v = CeeTlv({Feature(2, 0x40, pg)});
  // The feature still claims 17 bytes, but its TLV now ends three bytes short of them (32 value
  // bytes instead of 35). The TLV itself is consistent, so only a check of the feature against its
  // TLV catches this.
  v.resize(v.size() - 3);
  cut.Tlv(127, v);
  harro_dcbx_cfg none = {};
  ASSERT_EQ(harro_lldp_to_dcb_cfg(cut.bytes.get(), &none), HARRO_SUCCESS);
  EXPECT_EQ(none.etscfg.maxtcs, 0);
  EXPECT_EQ(none.etscfg.willing, 0);
}

// The firmware's CEE summary has its own layout. The nibble order is the reverse of the TLV's: in
// 0xF1 the low nibble belongs to priority 0.
TEST(HarroCeeSummary, ToRecord) {
  u8 cee[32] = {};
  cee[0] = 4;     // operational classes
  cee[1] = 0xF1;  // priority 0 group 1, priority 1 group 15
  cee[5] = 50;
  cee[13] = 0x11;
  // FCoE sits in bits 0-2 and iSCSI in bits 3-5, so 5 << 3 is the 0x28.
  cee[14] = 0x03 | 0x28;  // FCoE 3, iSCSI 5
  cee[15] = 0x06;         // FIP 6
  // FCoE operational and synchronised; iSCSI with error; FIP operational only.
  const u32 status = 0x3u << 8 | 0x7u << 11 | 0x1u << 16;
  // The status word is little-endian from byte 16. It is 0x13B00 here, stored as 00 3B 01 00.
  for (u32 i = 0; i < 4; i++) cee[16 + i] = static_cast<u8>(status >> (8 * i));
  harro_dcbx_cfg cfg = {};
  harro_cee_to_dcb_cfg(cee, &cfg);
  EXPECT_EQ(cfg.etscfg.maxtcs, 4);
  EXPECT_EQ(cfg.etscfg.prio_table[0], 1);
  EXPECT_EQ(cfg.etscfg.prio_table[1], 3) << "group 15 becomes class max_tcs - 1";
  EXPECT_EQ(cfg.etscfg.tsatable[1], HARRO_IEEE_TSA_STRICT);
  EXPECT_EQ(cfg.etscfg.tsatable[0], HARRO_IEEE_TSA_ETS);
  EXPECT_EQ(cfg.etscfg.tcbwtable[0], 50);
  EXPECT_EQ(cfg.pfc.pfcena, 0x11);
  EXPECT_EQ(cfg.pfc.pfccap, 8);
  // Each application has three status bits: operational, synchronised, error. Only FCoE, with 3,
  // is taken; iSCSI with 7 has the error bit and FIP with 1 is not synchronised.
  ASSERT_EQ(cfg.numapps, 1u);
  EXPECT_EQ(cfg.app[0].prot_id, 0x8906);
  EXPECT_EQ(cfg.app[0].priority, 3);
  EXPECT_EQ(cfg.tlv_status, status);
}

TEST(HarroDcbBuild, TlvsOfARecordAndBack) {
  harro_dcbx_cfg cfg = {};
  cfg.etscfg.willing = 1;
  cfg.etscfg.maxtcs = 8;
  for (u8 i = 0; i < 8; i++) {
    // The reversed table makes the nibble order visible in the output: priorities 0 and 1 map to 7
    // and 6, hence byte 0x76.
    cfg.etscfg.prio_table[i] = static_cast<u8>(7 - i);
    cfg.etscfg.tcbwtable[i] = 12;
    cfg.etscfg.tsatable[i] = 2;
    // These values differ from the configuration's constant 12, so a builder that copied the wrong
    // table would fail the comparison after the round trip.
    cfg.etsrec.tcbwtable[i] = static_cast<u8>(i);
  }
  cfg.pfc.pfccap = 8;
  cfg.pfc.pfcena = 0x81;
  std::vector<u8> buf(HARRO_LLDPDU_SIZE);
  u16 len = 0;
  harro_dcb_cfg_to_lldp(buf.data(), &len, &cfg);
  // The TLVs lie back to back: configuration at 0, recommendation at 27, PFC at 54. The offsets in
  // the checks below rest on this order.
  EXPECT_EQ(len, 62) << "27 + 27 + 8 without applications";
  EXPECT_EQ(buf[0] >> 1, 127);
  EXPECT_EQ(buf[1], 25);
  EXPECT_EQ(buf[5], 9);
  EXPECT_EQ(buf[6], 0x80) << "willing, max_tcs 8 in three bits";
  EXPECT_EQ(buf[7], 0x76);
  EXPECT_EQ(buf[27 + 5], 10);
  EXPECT_EQ(buf[27 + 6], 0) << "the recommendation's byte 6";
  EXPECT_EQ(buf[54 + 1], 6);
  EXPECT_EQ(buf[54 + 7], 0x81);

  cfg.numapps = 3;
  cfg.app[0] = {0x8906, 3, 1};
  cfg.app[1] = {3260, 4, 2};
  cfg.app[2] = {0x8914, 3, 1};
  harro_dcb_cfg_to_lldp(buf.data(), &len, &cfg);
  // The application TLV adds a 2-byte header and 14 value bytes, which are 5 fixed bytes and three
  // entries of 3.
  EXPECT_EQ(len, 62 + 2 + 14);
  // Back through the walk, after an Ethernet header.
  Mib m;
  // Only the built bytes are copied; the zeros that follow them in the buffer end the walk.
  std::memcpy(m.bytes.get() + HARRO_LLDP_HDR_SIZE, buf.data(), len);
  harro_dcbx_cfg back = {};
  ASSERT_EQ(harro_lldp_to_dcb_cfg(m.bytes.get(), &back), HARRO_SUCCESS);
  EXPECT_EQ(std::memcmp(&back.etscfg.prio_table, &cfg.etscfg.prio_table, 8), 0);
  EXPECT_EQ(back.etscfg.willing, 1);
  EXPECT_EQ(back.etscfg.maxtcs, 0) << "max_tcs 8 travels as its low three bits";
  EXPECT_EQ(std::memcmp(back.etsrec.tcbwtable, cfg.etsrec.tcbwtable, 8), 0);
  EXPECT_EQ(back.pfc.pfcena, 0x81);
  ASSERT_EQ(back.numapps, 3u);
  EXPECT_EQ(back.app[2].prot_id, 0x8914);
  EXPECT_EQ(back.app[1].priority, 4);
}

class HarroDcb : public HarroTest {
 protected:
  // Starts a fresh machine with a cleared port record; a test may call it repeatedly. The DCB
  // capability is set by hand because harro_init_dcb and harro_cfg_lldp_change_events refuse to
  // work without it. The log is emptied last, so tests see only their own commands.
  void Start(const nlohmann::json& params = {}) {
    StartMachine(params);
    ASSERT_TRUE(started());
    InitAdminQueue();
    port_ = {};
    port_.hw = hw();
    hw()->port_info = &port_;
    hw()->func_caps.common_cap.dcb = 1;
    (void)TakeLog();
  }
  void TearDown() override {
    // port_info points into this fixture, so the link is dropped before the base class tears the
    // machine down. There may be no hw if the start failed.
    if (hw() != nullptr) hw()->port_info = nullptr;
    HarroTest::TearDown();
  }
  // Requires a model part named "common" of type CommonControl, since the cast's result is
  // dereferenced directly.
  hm::CommonControl& common() {
    return *dynamic_cast<hm::CommonControl*>(model().FindPart("common"));
  }
  harro_port_info port_ = {};
};

// No CEE summary is set here, so the firmware refuses that query and harro_get_dcb_cfg falls back
// to reading the IEEE MIBs.
TEST_F(HarroDcb, IeeeModeAfterTheCeeRefusal) {
  Start();
  hm::LldpIeee local;
  local.max_tcs = 4;
  local.prio_tc = {0, 0, 1, 1, 2, 2, 3, 3};
  local.apps = {{0x8906, 3, 1}};
  common().SetLocalMib(hm::BuildIeeeLldpFrame(local));
  ASSERT_EQ(harro_get_dcb_cfg(&port_), HARRO_SUCCESS) << "no remote MIB is no error";
  EXPECT_EQ(port_.local_dcbx_cfg.dcbx_mode, HARRO_DCBX_MODE_IEEE);
  EXPECT_EQ(port_.local_dcbx_cfg.etscfg.maxtcs, 4);
  EXPECT_EQ(port_.local_dcbx_cfg.etscfg.prio_table[7], 3);
  EXPECT_EQ(port_.local_dcbx_cfg.numapps, 1u);
  // A remote MIB now.
  hm::LldpIeee remote;
  remote.pfc_enable = 0x0F;
  common().SetRemoteMib(hm::BuildIeeeLldpFrame(remote));
  ASSERT_EQ(harro_get_dcb_cfg(&port_), HARRO_SUCCESS);
  EXPECT_EQ(port_.remote_dcbx_cfg.pfc.pfcena, 0x0F);
  // Another failure of the CEE summary is returned.
  model().faults().Set("aq.answer", 0x0A07 | uint64_t{12} << 16 | uint64_t{1} << 32);
  // Return code 12 on opcode 0x0A07 is not the refusal that selects IEEE mode, so the fallback is
  // not taken, although both MIBs are available.
  EXPECT_EQ(harro_get_dcb_cfg(&port_), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(harro_get_dcb_cfg(nullptr), HARRO_ERR_INVALID_PARAMETER);
}

TEST_F(HarroDcb, CeeModeTakesTheSummary) {
  Start();
  std::array<u8, 32> cee{};
  cee[0] = 2;
  // Priority 0 is in the low nibble (group 0) and priority 1 in the high nibble (group 1).
  cee[1] = 0x10;
  cee[13] = 0x03;
  common().SetCeeSummary(cee);
  hm::LldpIeee desired;
  desired.tc_bw = {60, 40};
  common().SetLocalMib(hm::BuildIeeeLldpFrame(desired));
  ASSERT_EQ(harro_get_dcb_cfg(&port_), HARRO_SUCCESS);
  EXPECT_EQ(port_.local_dcbx_cfg.dcbx_mode, HARRO_DCBX_MODE_CEE);
  EXPECT_EQ(port_.local_dcbx_cfg.etscfg.maxtcs, 2);
  EXPECT_EQ(port_.local_dcbx_cfg.etscfg.prio_table[1], 1);
  EXPECT_EQ(port_.local_dcbx_cfg.pfc.pfcena, 0x03);
  EXPECT_EQ(port_.desired_dcbx_cfg.etscfg.tcbwtable[0], 60) << "the local MIB into desired";
}

// Each row restarts the machine with one DCBX status and judges harro_init_dcb by the commands it
// sent and the port flags it left.
TEST_F(HarroDcb, InitialisationByDcbxStatus) {
  struct Case {
    u8 status;
    bool events;
    harro_status result;
    bool reads_cfg;
    bool sends_events;
    bool sw_lldp;
  };
  const Case cases[] = {
      {0, true, HARRO_SUCCESS, true, true, false},
      {1, false, HARRO_SUCCESS, true, false, false},
      {2, true, HARRO_SUCCESS, true, true, false},
      {7, true, HARRO_ERR_NOT_READY, false, false, true},
      {5, false, HARRO_SUCCESS, false, false, true},
      {5, true, HARRO_SUCCESS, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "status " << int{c.status} << " events " << c.events);
    Start({{"dcbx_status", c.status}});
    EXPECT_EQ(harro_init_dcb(hw(), c.events), c.result);
    const auto log = TakeLog();
    bool read = false, events = false;
    for (const auto& l : log) {
      if (l.desc.opcode() == 0x0A07) read = true;
      // Bit 0 of the command's first parameter byte means off, so events count as requested only
      // if the command was sent with that bit clear.
      if (l.desc.opcode() == 0x0A01) events = (l.desc.Get8(16) & 1) == 0;
    }
    EXPECT_EQ(read, c.reads_cfg);
    EXPECT_EQ(events, c.sends_events);
    // The status is recorded even when the call fails, as in the row with status 7.
    EXPECT_EQ(port_.port_flags & HARRO_PORT_FLAG_DCBX_STATUS_M, c.status);
    EXPECT_EQ((port_.port_flags & HARRO_PORT_FLAG_SW_LLDP) != 0, c.sw_lldp);
  }
  Start();
  hw()->func_caps.common_cap.dcb = 0;
  EXPECT_EQ(harro_init_dcb(hw(), true), HARRO_ERR_NOT_SUPPORTED);
  EXPECT_EQ(harro_cfg_lldp_change_events(hw(), true), HARRO_ERR_NOT_SUPPORTED);
}

TEST_F(HarroDcb, ChangeEventsAndTheSoftwareLldpFlag) {
  Start();
  ASSERT_EQ(harro_cfg_lldp_change_events(hw(), true), HARRO_SUCCESS);
  EXPECT_TRUE(common().LldpEventsOn());
  EXPECT_EQ(port_.port_flags & HARRO_PORT_FLAG_SW_LLDP, 0);
  ASSERT_EQ(harro_cfg_lldp_change_events(hw(), false), HARRO_SUCCESS);
  EXPECT_FALSE(common().LldpEventsOn());
  EXPECT_NE(port_.port_flags & HARRO_PORT_FLAG_SW_LLDP, 0);
  Start({{"dcbx_status", 7}});
  // With status 7 the refusal comes before any command, which the empty log confirms.
  EXPECT_EQ(harro_cfg_lldp_change_events(hw(), true), HARRO_ERR_NOT_READY);
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(HarroDcb, LocalConfigurationWrittenBack) {
  Start();
  port_.local_dcbx_cfg.etscfg.maxtcs = 3;
  port_.local_dcbx_cfg.app_mode = HARRO_DCBX_APPS_NON_WILLING;
  ASSERT_EQ(harro_set_dcb_cfg(&port_), HARRO_SUCCESS);
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.opcode(), 0x0A08);
  EXPECT_EQ(log[0].desc.Get8(16), 2);
  // 62 is 27 + 27 + 8: the record has no applications, so no application TLV is sent.
  EXPECT_EQ(log[0].desc.Get16(18), 62);
  // The firmware's local MIB now carries it.
  harro_dcbx_cfg back = {};
  ASSERT_EQ(harro_aq_get_dcb_cfg(hw(), HARRO_AQ_LLDP_MIB_LOCAL, 0, &back), HARRO_SUCCESS);
  EXPECT_EQ(back.etscfg.maxtcs, 3);
}

TEST_F(HarroDcb, AgentCommands) {
  Start();
  struct Case {
    const char* name;
    // A plain function pointer is enough because none of the lambdas captures anything.
    harro_status (*send)(harro_hw*);
    u16 opcode;
    u8 byte16, byte17;
  };
  const Case cases[] = {
      {"stop both flags", [](harro_hw* h) { return harro_aq_stop_lldp(h, true, true, nullptr); },
       0x0A05, 0x03, 0},
      {"start persist", [](harro_hw* h) { return harro_aq_lldp_0a06(h, true, nullptr); }, 0x0A06,
       0x03, 0},
      {"events off", [](harro_hw* h) { return harro_aq_lldp_0a01(h, false, nullptr); }, 0x0A01,
       0x01, 0},
      {"0306 flag", [](harro_hw* h) { return harro_aq_dcb_0306(h, true, nullptr); }, 0x0306, 1, 1},
      {"0301 flag", [](harro_hw* h) { return harro_aq_dcb_0301(h, 9, true, nullptr, nullptr); },
       0x0301, 9, 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.send(hw()), HARRO_SUCCESS);
    const auto log = TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].desc.opcode(), c.opcode);
    EXPECT_EQ(log[0].desc.Get8(16), c.byte16);
    EXPECT_EQ(log[0].desc.Get8(17), c.byte17);
  }
  u8 out = 0;
  ASSERT_EQ(harro_aq_dcb_0302(hw(), &out, nullptr), HARRO_SUCCESS);
  // This reads back the 9 written by the last row of the table, so the 0301 row must stay ahead of
  // this query.
  EXPECT_EQ(out, 9);
  EXPECT_EQ(harro_aq_dcb_0303(hw(), 3, &out, nullptr), HARRO_ERR_INVALID_PARAMETER);
  ASSERT_EQ(harro_aq_lldp_0a09(hw(), true, &out, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(out, 1) << "the agent runs after the start";
  u8 tlv[8] = {};
  EXPECT_EQ(harro_aq_lldp_tlv_0a02_0a04(hw(), 0, true, tlv, 8, 0, nullptr, nullptr),
            HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_aq_lldp_tlv_0a03(hw(), 0, tlv, 8, 4, 4, 0, nullptr, nullptr),
            HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_aq_get_lldp_mib(hw(), 0, 0, nullptr, 10, nullptr, nullptr, nullptr),
            HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_aq_set_lldp_mib(hw(), 0, tlv, 0, nullptr), HARRO_ERR_INVALID_PARAMETER);
}

// A root with children of TEIDs 10, 11 and 12 (classes 5, 6, 7 at first).
struct Tree {
  harro_sched_node root = {};
  harro_sched_node kids[3] = {};
  // The slots, like each child's parent pointer, refer to this object's own members. A copied Tree
  // would still point into the original, so use it in place.
  harro_sched_node* slots[3] = {&kids[0], &kids[1], &kids[2]};
  Tree() {
    root.info.node_teid = 1;
    root.children = slots;
    root.num_children = 3;
    for (u8 i = 0; i < 3; i++) {
      kids[i].info.node_teid = 10u + i;
      kids[i].parent = &root;
      kids[i].tc_num = static_cast<u8>(5 + i);
      kids[i].in_use = 1;
    }
  }
};

TEST(HarroDcbTree, TrafficClassesFollowTheEtsAnswer) {
  Tree t;
  harro_port_info pi = {};
  pi.root = &t.root;
  u8 ets[64];
  // Filling with 0xFF gives each class not set below the TEID 0xFFFFFFFF, which stands for no
  // node.
  std::memset(ets, 0xFF, sizeof(ets));
  auto put = [&](u32 tc, u32 teid) {
    // The TEIDs start at byte 32, four little-endian bytes per class. Class 3 is at bytes 44-47,
    // and eight classes end at byte 64, which is why an answer of 63 bytes is refused.
    for (u32 b = 0; b < 4; b++) ets[32 + 4 * tc + b] = static_cast<u8>(teid >> (8 * b));
  };
  put(0, 11);
  put(3, 12);
  EXPECT_EQ(harro_update_port_tc_tree_cfg(&pi, ets, 63), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(t.kids[0].in_use, 1) << "a short answer changes nothing";
  ASSERT_EQ(harro_update_port_tc_tree_cfg(&pi, ets, 64), HARRO_SUCCESS);
  // Nodes are matched by TEID, not by position: the second child moves from class 6 to 0 because
  // class 0 names TEID 11.
  EXPECT_EQ(t.kids[1].tc_num, 0);
  EXPECT_EQ(t.kids[1].in_use, 1);
  EXPECT_EQ(t.kids[2].tc_num, 3);
  EXPECT_EQ(t.kids[0].in_use, 0) << "not named by the answer";
  EXPECT_EQ(t.kids[0].tc_num, 5) << "a class of TEID 0xFFFFFFFF is left alone";
}

}  // namespace
}  // namespace harro_dcb_test
