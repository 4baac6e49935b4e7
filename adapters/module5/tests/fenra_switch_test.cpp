// The Fenra switch code against the Fenra model: the descriptors and
// buffers its builders send (read from the firmware's command log), the
// argument checks that send nothing, the answers it acts on (switch
// configuration, VSIs, filter results, mirror-rule counters), the
// receive-control path with its retries and fallback, and the filter
// control.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "fenra_family.h"
#include "fenra_switch.h"
#include "sim/models/fenra_switch.h"

namespace {
namespace fenra_switch_test {

using fenrafamily::FenraTest;
using sim::aq::LoggedCommand;

// Two device ids that take different paths: on the first the receive-control registers are reached
// through firmware commands, on the second directly.
const u16 kFenraA = nalids::FenraDeviceId(1, 0);
const u16 kFenraB = nalids::FenraDeviceId(3, 0);
// Seids the model hands to function 0. New VSIs are numbered from 512 up, so the main VSI is VSI
// number 0 and one with seid 513 would be number 1.
constexpr u16 kMacSeid = 2, kPfSeid = 16, kMainVsi = 512;

// Base for the tests below. Each test calls Start itself, because the device id and the number of
// functions differ between them.
class FenraSwitchTest : public FenraTest {
 protected:
  // The order matters: the queues need a running machine, and the log is taken last so that the
  // commands sent during set-up are dropped. The tests count log entries exactly, so one left over
  // would break them.
  void Start(u16 device_id = kFenraA, unsigned functions = 1) {
    StartMachine(nlohmann::json{{"device_id", device_id}, {"functions", functions}});
    InitQueues();
    TakeLog();
  }
  // The model's own record of the switch. Tests read it to see what the firmware did with a
  // command, apart from what the driver reports.
  sim::fenra::SwitchControl& sw() { return sim::fenra::SwitchOf(model()); }
  // Pretends the firmware speaks another API version. The feature flags are derived again
  // afterwards, since the code under test goes by those flags and would otherwise keep acting on
  // the version found at start.
  void SetApi(u16 major, u16 minor) {
    hw()->aq.api_maj_ver = major;
    hw()->aq.api_min_ver = minor;
    fenra_set_hw_flags(hw());
  }
};

// ---- Builders ----

struct BuilderCase {
  const char* name;
  std::function<fenra_status(fenra_hw*)> call;
  u16 opcode;
  // Compared as a whole. In the table 0x2000 is in every case, 0x1000 goes with a data buffer,
  // 0x0400 is added when the driver supplies the buffer's content, and 0x0200 when the buffer is
  // larger than 512 bytes.
  u16 flags;
  // Pairs of byte offset and value; the command's own parameters start at offset 16. A 32-bit
  // parameter takes two entries, low half first: 0x88158 at offset 20 is 0x8158 at 20 and 0x0008
  // at 22. Offsets that are not listed go unchecked.
  std::vector<std::pair<u32, u16>> words;  // u16 fields of the descriptor as sent
  // Stays 0 for a command without a buffer. It is compared in those cases too, so leaving it out
  // asserts that no buffer is announced.
  u16 datalen = 0;
};

// Runs every builder once against the same model and compares the descriptor the firmware received
// with the table. What one case changes in the model is still there for the next.
TEST_F(FenraSwitchTest, BuildersSendTheirDescriptors) {
  Start();
  // The lambdas in the table capture nothing, so the buffers they use have to be static. 33
  // elements of 16 bytes make 528 bytes, just past the 512 at which the large-buffer flag appears;
  // the 32-element case sits exactly on 512 and goes without it.
  static fenra_aqc_macvlan_element macvlan[33] = {};
  static u8 vlans[2 * FENRA_VLAN_ELEMENT_SIZE] = {};
  static u16 etags[3] = {1, 2, 3};
  static u16 mirror[2] = {kMainVsi, kMainVsi};
  static u8 switch_buffer[1024];
  static u8 resources[4 * 16];
  // Consecutive bytes make the byte order visible: read as little-endian words the address becomes
  // 0x0100, 0x0302 and 0x0504 at offsets 16, 18 and 20.
  static const u8 kMac[6] = {0, 1, 2, 3, 4, 5};
  // Shared by the three VSI cases. Adding a VSI writes the new seid into the context, so the
  // update and get cases put kMainVsi back before they call.
  static fenra_vsi_context vsi = {};
  vsi.uplink_seid = kMacSeid;
  vsi.connection_type = 1;
  vsi.vf_num = 3;
  vsi.flags = 0x0002;
  vsi.seid = kMainVsi;
  // Several cases pin down values the builder changes on the way. Mirror rule type 0x9 goes out as
  // 0x1. A tag added without the to-queue option sends queue 0 although 5 was passed, and so does
  // removing a control filter called with queue 4. The seid of MAC and VLAN filter commands
  // carries 0x8000. A VEB with both seids 0 is sent as a floating one, with other flags at offset
  // 20 than a connected VEB.
  const std::vector<BuilderCase> cases = {
      {"switch config", [](fenra_hw* h) { u16 s = kPfSeid; return fenra_aq_get_switch_config(h, switch_buffer, 1024, &s, nullptr); },
       0x0200, 0x2000 | 0x1000 | 0x0200, {{16, kPfSeid}}, 1024},
      {"add statistics", [](fenra_hw* h) { u16 i; return fenra_aq_add_statistics(h, kMainVsi, 7, &i, nullptr); },
       0x0201, 0x2000, {{16, kMainVsi}, {18, 7}}},
      {"remove statistics", [](fenra_hw* h) { return fenra_aq_remove_statistics(h, kMainVsi, 7, 9, nullptr); },
       0x0202, 0x2000, {{16, kMainVsi}, {18, 7}, {20, 9}}},
      {"port parameters", [](fenra_hw* h) { return fenra_aq_set_port_parameters(h, kMainVsi, true, false, true, nullptr); },
       0x0203, 0x2000, {{16, 0x5}, {18, kMainVsi}}},
      {"port parameters pad", [](fenra_hw* h) { return fenra_aq_set_port_parameters(h, 0, false, true, false, nullptr); },
       0x0203, 0x2000, {{16, 0x2}, {18, 0}}},
      {"resources", [](fenra_hw* h) { u8 n; return fenra_aq_get_switch_resource_alloc(h, &n, resources, 4, nullptr); },
       0x0204, 0x2000 | 0x1000, {}, 64},
      {"switch config set", [](fenra_hw* h) { return fenra_aq_set_switch_config(h, 0x1, 0x3, 2, nullptr); },
       0x0205, 0x2000, {{16, 0x1}, {18, 0x3}, {20, 0x88A8}, {22, 0x8100}, {24, 0x9100}, {26, 2}}},
      {"rx ctl read", [](fenra_hw* h) { u32 v; return fenra_aq_rx_ctl_read_register(h, 0x88100 + 4 * 22, &v, nullptr); },
       0x0206, 0x2000, {{20, 0x8158}, {22, 0x0008}}},
      {"rx ctl write", [](fenra_hw* h) { return fenra_aq_rx_ctl_write_register(h, 0x88158, 0xA0001, nullptr); },
       0x0207, 0x2000, {{20, 0x8158}, {28, 0x0001}, {30, 0x000A}}},
      {"add vsi", [](fenra_hw* h) { return fenra_aq_add_vsi(h, &vsi, nullptr); },
       0x0210, 0x2000 | 0x1000 | 0x0400, {{16, kMacSeid}, {18, 1}, {20, 3}, {22, 0x0002}}, 128},
      {"update vsi", [](fenra_hw* h) { vsi.seid = kMainVsi; return fenra_aq_update_vsi_params(h, &vsi, nullptr); },
       0x0211, 0x2000 | 0x1000 | 0x0400, {{16, kMainVsi}}, 128},
      {"get vsi", [](fenra_hw* h) { vsi.seid = kMainVsi; return fenra_aq_get_vsi_params(h, &vsi, nullptr); },
       0x0212, 0x2000 | 0x1000, {{16, kMainVsi}}, 128},
      {"add pv", [](fenra_hw* h) { u16 s; return fenra_aq_add_pv(h, 0x3, kMacSeid, kMainVsi, &s); },
       0x0220, 0x2000, {{16, 0x3}, {18, kMacSeid}, {20, kMainVsi}}},
      {"floating veb", [](fenra_hw* h) { u16 s; return fenra_aq_add_veb(h, 0, 0, 0x3, false, &s, false, nullptr); },
       0x0230, 0x2000, {{16, 0}, {18, 0}, {20, 0x1 | 0x4 | 0x10}, {22, 0x3}}},
      {"veb", [](fenra_hw* h) { u16 s; return fenra_aq_add_veb(h, kMacSeid, kMainVsi, 0x1, true, &s, true, nullptr); },
       0x0230, 0x2000, {{16, kMacSeid}, {18, kMainVsi}, {20, 0x2}, {22, 0x1}}},
      {"veb parameters", [](fenra_hw* h) { return fenra_aq_get_veb_parameters(h, 288, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); },
       0x0232, 0x2000, {{16, 288}}},
      {"delete", [](fenra_hw* h) { return fenra_aq_delete_element(h, 288, nullptr); },
       0x0243, 0x2000, {{16, 288}}},
      {"macvlan 33", [](fenra_hw* h) { return fenra_aq_add_macvlan(h, kMainVsi, macvlan, 33, nullptr); },
       0x0250, 0x2000 | 0x1000 | 0x0400 | 0x0200, {{16, 33}, {18, kMainVsi | 0x8000}, {20, 0}, {22, 0}}, 528},
      {"macvlan 32", [](fenra_hw* h) { return fenra_aq_add_macvlan(h, kMainVsi, macvlan, 32, nullptr); },
       0x0250, 0x2000 | 0x1000 | 0x0400, {{16, 32}}, 512},
      {"macvlan remove", [](fenra_hw* h) { return fenra_aq_remove_macvlan(h, kMainVsi, macvlan, 2, nullptr); },
       0x0251, 0x2000 | 0x1000 | 0x0400, {{16, 2}, {18, kMainVsi | 0x8000}}, 32},
      {"vlan add", [](fenra_hw* h) { return fenra_aq_add_vlan(h, kMainVsi, vlans, 2, nullptr); },
       0x0252, 0x2000 | 0x1000 | 0x0400, {{16, 2}, {18, kMainVsi | 0x8000}}, 16},
      {"vlan remove", [](fenra_hw* h) { return fenra_aq_remove_vlan(h, kMainVsi, vlans, 1, nullptr); },
       0x0253, 0x2000 | 0x1000 | 0x0400, {{16, 1}, {18, kMainVsi | 0x8000}}, 8},
      {"tag to queue", [](fenra_hw* h) { return fenra_aq_add_tag(h, true, kMainVsi, 0x77, 5, nullptr, nullptr, nullptr); },
       0x0255, 0x2000, {{16, 1}, {18, kMainVsi}, {20, 0x77}, {22, 5}}},
      {"tag", [](fenra_hw* h) { return fenra_aq_add_tag(h, false, kMainVsi, 0x77, 5, nullptr, nullptr, nullptr); },
       0x0255, 0x2000, {{16, 0}, {18, kMainVsi}, {20, 0x77}, {22, 0}}},
      {"tag remove", [](fenra_hw* h) { return fenra_aq_remove_tag(h, kMainVsi, 0x77, nullptr, nullptr, nullptr); },
       0x0256, 0x2000, {{16, kMainVsi}, {18, 0x77}}},
      {"tag update", [](fenra_hw* h) { return fenra_aq_update_tag(h, kMainVsi, 0x77, 0x78, nullptr, nullptr, nullptr); },
       0x0259, 0x2000, {{16, kMainVsi}, {18, 0x77}, {20, 0x78}}},
      {"etag", [](fenra_hw* h) { return fenra_aq_add_mcast_etag(h, kPfSeid, 0x55, 3, etags, nullptr, nullptr, nullptr); },
       0x0257, 0x2000 | 0x1000 | 0x0400, {{16, kPfSeid}, {18, 0x55}, {20, 3}}, 6},
      {"etag remove", [](fenra_hw* h) { return fenra_aq_remove_mcast_etag(h, kPfSeid, 0x55, nullptr, nullptr, nullptr); },
       0x0258, 0x2000, {{16, kPfSeid}, {18, 0x55}}},
      {"control filter", [](fenra_hw* h) { return fenra_aq_add_rem_control_packet_filter(h, kMac, 0x88CC, 0x3, kMainVsi, 4, true, nullptr, nullptr); },
       0x025A, 0x2000, {{16, 0x0100}, {18, 0x0302}, {20, 0x0504}, {22, 0x88CC}, {24, 0x3}, {26, kMainVsi}, {28, 4}}},
      {"control filter remove", [](fenra_hw* h) { return fenra_aq_add_rem_control_packet_filter(h, nullptr, 0x88CC, 0x3, kMainVsi, 4, false, nullptr, nullptr); },
       0x025B, 0x2000, {{16, 0}, {22, 0x88CC}, {26, kMainVsi}, {28, 0}}},
      {"mirror add", [](fenra_hw* h) { u16 id; return fenra_aq_add_mirrorrule(h, kMacSeid, 0x9, kMainVsi, 2, mirror, nullptr, &id, nullptr, nullptr); },
       0x0260, 0x2000 | 0x1000 | 0x0400, {{16, kMacSeid}, {18, 0x1}, {20, 2}, {22, kMainVsi}}, 4},
      {"mirror add all", [](fenra_hw* h) { return fenra_aq_add_mirrorrule(h, kMacSeid, 4, kMainVsi, 0, nullptr, nullptr, nullptr, nullptr, nullptr); },
       0x0260, 0x2000, {{18, 4}, {20, 0}}},
      {"mirror add all 5", [](fenra_hw* h) { return fenra_aq_add_mirrorrule(h, kMacSeid, 5, kMainVsi, 0, nullptr, nullptr, nullptr, nullptr, nullptr); },
       0x0260, 0x2000, {{18, 5}}},
      {"mirror delete", [](fenra_hw* h) { return fenra_aq_delete_mirrorrule(h, kMacSeid, 1, 7, 0, nullptr, nullptr, nullptr, nullptr); },
       0x0261, 0x2000, {{16, kMacSeid}, {18, 1}, {22, 7}}},
  };
  // Read by the "switch config set" case, which expects the three values at offsets 20, 22 and 24.
  // Setting them after the table is built is early enough, as the lambdas first run in the loop
  // below.
  hw()->switch_tag = 0x88A8;
  hw()->first_tag = 0x8100;
  hw()->second_tag = 0x9100;
  for (const BuilderCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(hw()), FENRA_SUCCESS);
    const std::vector<LoggedCommand> log = TakeLog();
    // Fatal, because log[0] is read next. Taking the log also empties it, so a count of one holds
    // for this case alone.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].desc.opcode(), c.opcode);
    EXPECT_EQ(log[0].desc.flags(), c.flags);
    EXPECT_EQ(log[0].desc.datalen(), c.datalen);
    for (const auto& [offset, value] : c.words) {
      EXPECT_EQ(log[0].desc.Get16(offset), value) << "offset " << offset;
    }
  }
}

// Each call breaks one precondition and has to fail in the driver, before anything reaches the
// queue.
TEST_F(FenraSwitchTest, ArgumentChecksSendNothing) {
  Start();
  fenra_aqc_macvlan_element element = {};
  u16 value = 0, list[2] = {};
  u8 filters[64] = {};
  // The lambdas work on the locals above by reference. Some refusals depend on a combination: a
  // VEB needs both seids or neither, so one alone is refused in either position. A mirror rule of
  // type 1, 2 or 3 needs a list together with a count, while types 4 and 5 are accepted without
  // them in the builder test. Cloud filters with no list are refused for count 1, though not for
  // count 0.
  const std::vector<std::pair<const char*, std::function<fenra_status()>>> cases = {
      {"statistics seid", [&] { return fenra_aq_add_statistics(hw(), 0, 0, &value, nullptr); }},
      {"statistics index", [&] { return fenra_aq_add_statistics(hw(), kMainVsi, 0, nullptr, nullptr); }},
      {"statistics remove", [&] { return fenra_aq_remove_statistics(hw(), 0, 0, 0, nullptr); }},
      {"pv default vsi", [&] { return fenra_aq_add_pv(hw(), 0, kMacSeid, 0, &value); }},
      {"veb one seid", [&] { return fenra_aq_add_veb(hw(), kMacSeid, 0, 0, false, &value, false, nullptr); }},
      {"veb other seid", [&] { return fenra_aq_add_veb(hw(), 0, kMainVsi, 0, false, &value, false, nullptr); }},
      {"veb parameters", [&] { return fenra_aq_get_veb_parameters(hw(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"delete", [&] { return fenra_aq_delete_element(hw(), 0, nullptr); }},
      {"macvlan count", [&] { return fenra_aq_add_macvlan(hw(), kMainVsi, &element, 0, nullptr); }},
      {"macvlan list", [&] { return fenra_aq_remove_macvlan(hw(), kMainVsi, nullptr, 1, nullptr); }},
      {"vlan", [&] { return fenra_aq_add_vlan(hw(), kMainVsi, nullptr, 1, nullptr); }},
      {"tag", [&] { return fenra_aq_add_tag(hw(), false, 0, 1, 0, nullptr, nullptr, nullptr); }},
      {"tag remove", [&] { return fenra_aq_remove_tag(hw(), 0, 1, nullptr, nullptr, nullptr); }},
      {"tag update", [&] { return fenra_aq_update_tag(hw(), 0, 1, 2, nullptr, nullptr, nullptr); }},
      {"etag seid", [&] { return fenra_aq_add_mcast_etag(hw(), 0, 1, 1, list, nullptr, nullptr, nullptr); }},
      {"etag list", [&] { return fenra_aq_add_mcast_etag(hw(), kPfSeid, 1, 1, nullptr, nullptr, nullptr, nullptr); }},
      {"etag count", [&] { return fenra_aq_add_mcast_etag(hw(), kPfSeid, 1, 0, list, nullptr, nullptr, nullptr); }},
      {"etag remove", [&] { return fenra_aq_remove_mcast_etag(hw(), 0, 1, nullptr, nullptr, nullptr); }},
      {"control filter", [&] { return fenra_aq_add_rem_control_packet_filter(hw(), nullptr, 1, 0, 0, 0, true, nullptr, nullptr); }},
      {"mirror add list", [&] { return fenra_aq_add_mirrorrule(hw(), kMacSeid, 1, kMainVsi, 0, list, nullptr, nullptr, nullptr, nullptr); }},
      {"mirror add count", [&] { return fenra_aq_add_mirrorrule(hw(), kMacSeid, 2, kMainVsi, 2, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"mirror delete", [&] { return fenra_aq_delete_mirrorrule(hw(), kMacSeid, 3, 1, 0, list, nullptr, nullptr, nullptr); }},
      {"filter settings", [&] { return fenra_set_filter_control(hw(), nullptr); }},
      {"cloud filters", [&] { return fenra_aq_add_cloud_filters(hw(), kMainVsi, nullptr, 1); }},
  };
  (void)filters;
  // The log is not looked at per case, so the name in the message is what identifies a wrong
  // status.
  for (const auto& [name, call] : cases) {
    EXPECT_EQ(call(), FENRA_ERR_PARAM) << name;
  }
  // One look covers all cases: a command sent by any of them would still be in the log.
  EXPECT_TRUE(TakeLog().empty());
}

// The limit is on the length in bytes, not on the number of entries, so each element size has its
// own first refused count: 4096 for 16-byte entries and 32768 for 2-byte ones.
TEST_F(FenraSwitchTest, ListsTooLongForACommandAreRefused) {
  Start();
  // count x 16 bytes from 4096 entries and count x 2 from 32768 no longer
  // fit the command's buffer size.
  std::vector<fenra_aqc_macvlan_element> macvlan(4096);
  // 32768 x 2 and 4096 x 16 are both 65536, one more than 16 bits can hold. Cut to 16 bits the
  // length would be 0, and the firmware would be told of an empty buffer. The vectors have their
  // full size, so the arguments are valid apart from that.
  std::vector<u16> mirror(32768);
  std::vector<u8> resources(4096 * 16);
  u8 entries = 0;
  EXPECT_EQ(fenra_aq_add_macvlan(hw(), kMainVsi, macvlan.data(), 4096, nullptr),
            FENRA_ERR_INVALID_SIZE);
  EXPECT_EQ(fenra_aq_remove_macvlan(hw(), kMainVsi, macvlan.data(), 4096, nullptr),
            FENRA_ERR_INVALID_SIZE);
  EXPECT_EQ(fenra_aq_add_mirrorrule(hw(), kMacSeid, 1, kMainVsi, 32768, mirror.data(), nullptr,
                                    nullptr, nullptr, nullptr),
            FENRA_ERR_INVALID_SIZE);
  EXPECT_EQ(fenra_aq_delete_mirrorrule(hw(), kMacSeid, 3, 1, 32768, mirror.data(), nullptr,
                                       nullptr, nullptr),
            FENRA_ERR_INVALID_SIZE);
  // The same limit holds for a command whose buffer the firmware fills.
  EXPECT_EQ(fenra_aq_get_switch_resource_alloc(hw(), &entries, resources.data(), 4096, nullptr),
            FENRA_ERR_INVALID_SIZE);
  // Checked before the next call, so that the refusals above are shown to have sent nothing on
  // their own account.
  EXPECT_TRUE(TakeLog().empty());
  // One entry fewer makes 65534 bytes, which fits a 16-bit length and passes the builder's check.
  // The status is the same, but here it comes from the queue, and the firmware's log stays empty
  // again.
  EXPECT_EQ(fenra_aq_add_mirrorrule(hw(), kMacSeid, 1, kMainVsi, 32767, mirror.data(), nullptr,
                                    nullptr, nullptr, nullptr),
            FENRA_ERR_INVALID_SIZE)
      << "sent, and refused by the queue's buffer size";
  EXPECT_TRUE(TakeLog().empty());
}

// The promiscuous calls share opcode 0x0254 and differ in the bits they send. The API version
// decides whether unicast also speaks about the 0x8000 bit.
TEST_F(FenraSwitchTest, PromiscuousFamilyByApiVersion) {
  Start();
  struct Case {
    const char* name;
    // Minor version only; the major version is 1 in every case.
    u16 api_minor;
    std::function<fenra_status(fenra_hw*)> call;
    // The valid word names the bits the command may change and the flags word gives their new
    // values, so switching something off sends flags 0 with the bit still set in valid. A VLAN
    // goes out with 0x8000 added: VLAN 12 becomes 0x800C.
    u16 flags, valid, vlan;
  };
  // The unicast rows show the version split. On 1.4 the receive-only request is dropped and 0x1 is
  // sent alone. On 1.5 the valid word is 0x8001 each time, and 0x8000 is set in the flags only
  // when receive-only is asked for while enabling; otherwise the command clears it. The order of
  // the rows matters too, since the state checked after the loop is what they leave behind.
  const std::vector<Case> cases = {
      {"set 08", 10, [](fenra_hw* h) { return fenra_aq_set_vsi_promisc_08(h, kMainVsi, nullptr); }, 0x8, 0x8, 0},
      {"clear 08", 10, [](fenra_hw* h) { return fenra_aq_clear_vsi_promisc_08(h, kMainVsi, nullptr); }, 0, 0x8, 0},
      {"broadcast", 10, [](fenra_hw* h) { return fenra_aq_set_vsi_broadcast(h, kMainVsi, true, nullptr); }, 0x4, 0x4, 0},
      {"broadcast off", 10, [](fenra_hw* h) { return fenra_aq_set_vsi_broadcast(h, kMainVsi, false, nullptr); }, 0, 0x4, 0},
      {"unicast 1.4", 4, [](fenra_hw* h) { return fenra_aq_set_vsi_unicast_promiscuous(h, kMainVsi, true, nullptr, true); }, 0x1, 0x1, 0},
      {"unicast 1.5 rx only", 5, [](fenra_hw* h) { return fenra_aq_set_vsi_unicast_promiscuous(h, kMainVsi, true, nullptr, true); }, 0x8001, 0x8001, 0},
      {"unicast 1.5 both", 5, [](fenra_hw* h) { return fenra_aq_set_vsi_unicast_promiscuous(h, kMainVsi, true, nullptr, false); }, 0x1, 0x8001, 0},
      {"unicast 1.5", 5, [](fenra_hw* h) { return fenra_aq_set_vsi_unicast_promiscuous(h, kMainVsi, false, nullptr, false); }, 0, 0x8001, 0},
      {"multicast", 10, [](fenra_hw* h) { return fenra_aq_set_vsi_multicast_promiscuous(h, kMainVsi, true, nullptr); }, 0x2, 0x2, 0},
      {"all", 10, [](fenra_hw* h) { return fenra_aq_set_vsi_promisc_all(h, kMainVsi, true, nullptr); }, 0x7, 0x7, 0},
      {"mc on vlan", 10, [](fenra_hw* h) { return fenra_aq_set_vsi_mc_promisc_on_vlan(h, kMainVsi, true, 12, nullptr); }, 0x2, 0x2, 0x800C},
      {"uc on vlan", 10, [](fenra_hw* h) { return fenra_aq_set_vsi_uc_promisc_on_vlan(h, kMainVsi, false, 12, nullptr); }, 0, 0x1, 0x800C},
      {"bc on vlan", 10, [](fenra_hw* h) { return fenra_aq_set_vsi_bc_promisc_on_vlan(h, kMainVsi, true, 13, nullptr); }, 0x4, 0x4, 0x800D},
      {"promisc 10", 10, [](fenra_hw* h) { return fenra_aq_set_vsi_promisc_10(h, kMainVsi, true, nullptr); }, 0x10, 0x10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before the call, because the previous case may have left another version's flags
    // in place.
    SetApi(1, c.api_minor);
    ASSERT_EQ(c.call(hw()), FENRA_SUCCESS);
    const std::vector<LoggedCommand> log = TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].desc.opcode(), 0x0254);
    EXPECT_EQ(log[0].desc.Get16(16), c.flags);
    EXPECT_EQ(log[0].desc.Get16(18), c.valid);
    EXPECT_EQ(log[0].desc.Get16(20), kMainVsi);
    EXPECT_EQ(log[0].desc.Get16(22), c.vlan);
  }
  // The firmware applied them under their valid masks.
  const sim::fenra::VsiRecord v = sw().Vsi(kMainVsi);
  // The rows up to the last unicast one cancel out, "all" sets 0x7, and the final row adds 0x10.
  // That row's valid mask holds 0x10 alone, so the 0x7 survives it and the sum is 0x17.
  EXPECT_EQ(v.promiscuous, 0x7 | 0x10);
  // VLAN settings are kept apart from the VSI-wide ones. VLAN 12 gets 0x2 and is then told to
  // clear 0x1, which leaves 0x2; the same clear does not touch the 0x1 in the VSI-wide value
  // above.
  EXPECT_EQ(v.vlan_promiscuous.at(12), 0x2);
  EXPECT_EQ(v.vlan_promiscuous.at(13), 0x4);
}

// ---- Answers ----

TEST_F(FenraSwitchTest, SwitchConfigurationPagesThroughTheElements) {
  // Two functions, because the end of the test reads the switch through the second one.
  Start(kFenraA, 2);
  u8 buffer[512] = {};
  // Goes both ways: on the call it says where to start, 0 being the beginning, and on return where
  // to go on, 0 meaning that nothing is left.
  u16 seid = 0;
  ASSERT_EQ(fenra_aq_get_switch_config(hw(), buffer, sizeof(buffer), &seid, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(seid, 0) << "everything reported";
  // Fatal, since the elements counted here are read next. The answer is a 16-byte header, with the
  // number of elements in it at offset 0, followed by 16 bytes per element.
  ASSERT_EQ(fenra_get_le16(buffer), 3);
  EXPECT_EQ(fenra_get_le16(buffer + 2), 3);
  const u8 types[] = {FENRA_SWITCH_ELEMENT_MAC, FENRA_SWITCH_ELEMENT_PF, FENRA_SWITCH_ELEMENT_VSI};
  // An element's type is its first byte, so the three are at offsets 16, 32 and 48.
  for (u32 i = 0; i < 3; i++) EXPECT_EQ(buffer[16 + 16 * i], types[i]);
  // Offset 36: the second element starts at 32 and its uplink is 4 bytes in. An element's own seid
  // is 2 bytes in, which is what the next line reads for the third element.
  EXPECT_EQ(fenra_get_le16(buffer + 16 + 16 + 4), kMainVsi) << "the PF's uplink: its main VSI";
  EXPECT_EQ(fenra_get_le16(buffer + 16 + 32 + 2), kMainVsi);

  // A buffer for two elements: the next seid continues the walk.
  u8 small[16 + 32] = {};
  seid = 0;
  // 48 bytes hold the header and two elements, so the MAC and the PF are reported and the main VSI
  // is the one to go on from.
  ASSERT_EQ(fenra_aq_get_switch_config(hw(), small, sizeof(small), &seid, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(fenra_get_le16(small), 2);
  EXPECT_EQ(seid, kMainVsi);
  // The seid is passed on as it came back. Resetting it to 0 here would return the first two
  // elements again, and a loop doing so would not end.
  ASSERT_EQ(fenra_aq_get_switch_config(hw(), small, sizeof(small), &seid, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(fenra_get_le16(small), 1);
  EXPECT_EQ(fenra_get_le16(small + 16 + 2), kMainVsi);
  EXPECT_EQ(seid, 0);

  // No room for one element: refused, the seid to go on from still given.
  u8 header[16] = {};
  seid = 0;
  // A header alone leaves room for no element, which the firmware treats as an error, not as an
  // empty answer.
  EXPECT_EQ(fenra_aq_get_switch_config(hw(), header, sizeof(header), &seid, nullptr),
            FENRA_ERR_ADMIN_QUEUE_ERROR);
  // Written in spite of the error: it is the first element, the one that did not fit.
  EXPECT_EQ(seid, kMacSeid);

  // The second function sees its own.
  OpenFunction(1);
  // Each function has its own queues, so the second one's must be set up before it can send.
  InitQueues(1);
  seid = 0;
  ASSERT_EQ(fenra_aq_get_switch_config(hw(1), buffer, sizeof(buffer), &seid, nullptr), FENRA_SUCCESS);
  // The first element is the function's MAC, seid 3 here where function 0 has 2.
  EXPECT_EQ(fenra_get_le16(buffer + 16 + 2), kMacSeid + 1);
}

// Follows one added VSI through read, update and delete, and then checks what each call does to
// the caller's context when the firmware refuses.
TEST_F(FenraSwitchTest, VsisKeepTheirPropertiesAndCounts) {
  Start();
  fenra_vsi_context ctx = {};
  ctx.uplink_seid = kMacSeid;
  ctx.connection_type = 1;
  // Marks the switch section of the properties as the one filled in.
  ctx.info.valid_sections = FENRA_AQ_VSI_PROP_SWITCH_VALID;
  ctx.info.switch_id = 0x4000;
  ctx.info.queue_mapping = 0x0605;
  // On success the answer is written into the same context, so it holds the new seid, number and
  // counts from here on.
  ASSERT_EQ(fenra_aq_add_vsi(hw(), &ctx, nullptr), FENRA_SUCCESS);
  EXPECT_GT(ctx.seid, kMainVsi);
  EXPECT_EQ(ctx.vsi_number, ctx.seid - 512);
  // The main VSI and the new one. With 382 still free, the model has 384 in all.
  EXPECT_EQ(ctx.vsis_allocated, 2);
  EXPECT_EQ(ctx.vsis_unallocated, 382);
  EXPECT_TRUE(sw().HasElement(ctx.seid));

  // The read goes without the caller's details.
  fenra_vsi_context read = {};
  // The seid is the only input the read needs; the rest of the context comes from the answer.
  read.seid = ctx.seid;
  fenra_aq_desc written_back = {};
  fenra_asq_cmd_details details = {};
  details.wb_desc = &written_back;
  ASSERT_EQ(fenra_aq_get_vsi_params(hw(), &read, &details), FENRA_SUCCESS);
  // Still 0 although the details asked for a copy of the written-back descriptor, which shows that
  // they were not passed on to the queue.
  EXPECT_EQ(written_back.opcode, 0);
  EXPECT_EQ(std::memcmp(&read.info, &ctx.info, sizeof(ctx.info)), 0);
  EXPECT_EQ(read.vsi_number, ctx.vsi_number);

  read.info.sec_flags = 0x06;
  // Cleared so that the counts checked below have to come from the update's own answer.
  read.vsis_allocated = read.vsis_unallocated = 0;
  ASSERT_EQ(fenra_aq_update_vsi_params(hw(), &read, nullptr), FENRA_SUCCESS);
  // The security flags are byte 6 of the properties as the firmware holds them.
  EXPECT_EQ(sw().Vsi(ctx.seid).properties[6], 0x06);
  EXPECT_EQ(read.vsis_allocated, 2);
  EXPECT_EQ(read.vsis_unallocated, 382);

  // A refused add leaves the context as it was.
  fenra_vsi_context refused = ctx;
  // The fault packs three values: the opcode in the low 16 bits, the return value from bit 16 and
  // the number of times from bit 32. Here the next add-VSI command is answered once with return
  // value 1, and later ones work normally.
  model().faults().Set("aq.answer", 0x0210u | 1u << 16 | 1ull << 32);
  EXPECT_EQ(fenra_aq_add_vsi(hw(), &refused, nullptr), FENRA_ERR_ADMIN_QUEUE_ERROR);
  // Compares the whole context, so a seid, number or count copied in spite of the refusal would
  // show.
  EXPECT_EQ(std::memcmp(&refused, &ctx, sizeof(ctx)), 0);

  // An unknown seid: the firmware refuses, nothing is copied back, but the
  // update's counts are written whatever the status.
  fenra_vsi_context unknown = {};
  unknown.seid = 999;
  // A value the firmware would not give, to tell "left alone" from "written with 0".
  unknown.vsi_number = 77;
  EXPECT_EQ(fenra_aq_get_vsi_params(hw(), &unknown, nullptr), FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(unknown.vsi_number, 77);
  EXPECT_EQ(fenra_aq_update_vsi_params(hw(), &unknown, nullptr), FENRA_ERR_ADMIN_QUEUE_ERROR);
  // Written by the failed update. It is still 2, because the refused add above created nothing.
  EXPECT_EQ(unknown.vsis_allocated, 2);

  ASSERT_EQ(fenra_aq_delete_element(hw(), ctx.seid, nullptr), FENRA_SUCCESS);
  EXPECT_FALSE(sw().HasElement(ctx.seid));
}

TEST_F(FenraSwitchTest, VebAndPortVirtualizerSeidsComeBack) {
  Start();
  // switch_id starts at 9 so that the 0 expected below proves a write.
  u16 veb = 0, pv = 0, switch_id = 9, index = 0, used = 0, free = 0;
  bool floating = false;
  // With no uplink and no downlink the VEB is a floating one, which the read below reports back.
  ASSERT_EQ(fenra_aq_add_veb(hw(), 0, 0, 1, false, &veb, false, nullptr), FENRA_SUCCESS);
  EXPECT_NE(veb, 0);
  ASSERT_EQ(fenra_aq_get_veb_parameters(hw(), veb, &switch_id, &floating, &index, &used, &free,
                                        nullptr),
            FENRA_SUCCESS);
  EXPECT_TRUE(floating);
  EXPECT_EQ(switch_id, 0);
  EXPECT_EQ(index, veb) << "the model's statistic index is the VEB's seid";
  // One VEB in use and 15 free make 16; the second VEB moves the pair to 2 and 14.
  EXPECT_EQ(used, 1);
  EXPECT_EQ(free, 15);
  ASSERT_EQ(fenra_aq_add_veb(hw(), kMacSeid, kMainVsi, 1, true, &veb, true, nullptr), FENRA_SUCCESS);
  // Outputs the caller does not want may be null, here the switch id and the statistic index.
  ASSERT_EQ(fenra_aq_get_veb_parameters(hw(), veb, nullptr, &floating, nullptr, &used, &free,
                                        nullptr),
            FENRA_SUCCESS);
  EXPECT_FALSE(floating);
  EXPECT_EQ(used, 2);
  EXPECT_EQ(free, 14);
  ASSERT_EQ(fenra_aq_add_pv(hw(), 0, kMacSeid, kMainVsi, &pv), FENRA_SUCCESS);
  // The output is the virtualizer's own new seid, not an echo of the uplink it was attached to.
  EXPECT_NE(pv, kMacSeid);
  EXPECT_TRUE(sw().HasElement(pv));
  u16 stat = 0;
  ASSERT_EQ(fenra_aq_add_statistics(hw(), kMainVsi, 0, &stat, nullptr), FENRA_SUCCESS);
  EXPECT_NE(stat, 0);
}

TEST_F(FenraSwitchTest, ResourceEntriesAndSwitchTagsByApi) {
  Start();
  u8 entries[4 * 16] = {};
  u8 count = 0;
  // The 4 is the room in the caller's array, in entries of 16 bytes; the number actually filled in
  // comes back in count.
  ASSERT_EQ(fenra_aq_get_switch_resource_alloc(hw(), &count, entries, 4, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(count, 4);
  // With room for two the firmware stops at two, and count follows the answer.
  ASSERT_EQ(fenra_aq_get_switch_resource_alloc(hw(), &count, entries, 2, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(count, 2);

  hw()->switch_tag = 0x88A8;
  // One minor version below the one that brings the tags, which also takes away the feature flag
  // they depend on.
  SetApi(1, 6);
  ASSERT_EQ(fenra_aq_set_switch_config(hw(), 0x1, 0x1, 0, nullptr), FENRA_SUCCESS);
  const std::vector<LoggedCommand> log = TakeLog();
  // The log has not been taken since Start, so it holds the two resource reads first and the
  // switch command at index 2.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].desc.Get16(20), 0) << "the tags need API 1.7 on FenraA";
  EXPECT_EQ(sw().Record(0).switch_flags, 0x1);

  // A refused read leaves the entry count.
  model().faults().Set("aq.answer", 0x0204u | 1u << 16 | 1ull << 32);
  // A marker: an output written in spite of the refusal would no longer be 9.
  count = 9;
  EXPECT_EQ(fenra_aq_get_switch_resource_alloc(hw(), &count, entries, 2, nullptr),
            FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(count, 9);

  // The tags go with the double-VLAN feature flag, whatever else is set.
  const u64 flags = hw()->flags;
  // Replaces all the flags by a single one, with the API version left at 1.6. The tag is sent with
  // the first flag and not with the second, so the flag decides and not the version number.
  for (const u64 feature : {FENRA_HW_FLAG_802_1AD_CAPABLE, FENRA_HW_FLAG_AQ_PHY_ACCESS_CAPABLE}) {
    hw()->flags = feature;
    ASSERT_EQ(fenra_aq_set_switch_config(hw(), 0x1, 0x1, 0, nullptr), FENRA_SUCCESS);
    // The last entry is taken because the refused read above may still be ahead of it in the log.
    EXPECT_EQ(TakeLog().back().desc.Get16(20),
              feature == FENRA_HW_FLAG_802_1AD_CAPABLE ? 0x88A8 : 0)
        << "flags 0x" << std::hex << feature;
  }
  // Puts back the full set; the loop left just one flag standing.
  hw()->flags = flags;
}

TEST_F(FenraSwitchTest, MacVlanMarksGroupAddressesAndGetsPerElementResults) {
  Start();
  fenra_aqc_macvlan_element list[2] = {};
  const u8 unicast[6] = {0x00, 0x1B, 0x21, 0x00, 0x00, 0x01};
  // The lowest bit of an Ethernet address's first byte marks a group address: set in 0x01, clear
  // in the 0x00 of the address above.
  const u8 group[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
  std::memcpy(list[0].mac_addr, unicast, 6);
  std::memcpy(list[1].mac_addr, group, 6);
  list[0].flags = list[1].flags = FENRA_AQC_MACVLAN_PERFECT_MATCH;
  // The caller asks for a perfect match on both. The builder looks at each address and adds the
  // group flag itself where it is needed, so callers need not set it.
  ASSERT_EQ(fenra_aq_add_macvlan(hw(), kMainVsi, list, 2, nullptr), FENRA_SUCCESS);
  const std::vector<LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  ASSERT_EQ(log[0].buffer.size(), 32u);
  EXPECT_EQ(fenra_get_le16(log[0].buffer.data() + 8), FENRA_AQC_MACVLAN_PERFECT_MATCH);
  // Second element: 16 bytes on, with the flags again 8 bytes in. The check on the first element
  // shows that a unicast address gets no group flag.
  EXPECT_EQ(fenra_get_le16(log[0].buffer.data() + 16 + 8),
            FENRA_AQC_MACVLAN_PERFECT_MATCH | FENRA_AQC_MACVLAN_GROUP_ADDRESS);
  EXPECT_EQ(sw().Vsi(kMainVsi).macvlan.size(), 2u);
  // The firmware's verdict per element is copied back into the caller's list, 0 meaning accepted.
  EXPECT_EQ(list[0].result[0], 0);

  // A second add of the same list: the firmware refuses each element.
  ASSERT_EQ(fenra_aq_add_macvlan(hw(), kMainVsi, list, 2, nullptr), FENRA_SUCCESS);
  // The command as a whole succeeded even though both elements were refused. A caller that looks
  // at the status alone would miss this; the result bytes have to be read.
  EXPECT_EQ(list[0].result[0], 0xFF);
  EXPECT_EQ(list[1].result[0], 0xFF);
  // The same list serves again with count 1, so just the first filter goes and the group address
  // stays.
  ASSERT_EQ(fenra_aq_remove_macvlan(hw(), kMainVsi, list, 1, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(list[0].result[0], 0);
  EXPECT_EQ(sw().Vsi(kMainVsi).macvlan.size(), 1u);
}

TEST_F(FenraSwitchTest, MirrorRulesFillTheirCountersAlsoWhenOutOfSpace) {
  Start();
  u16 list[1] = {kMainVsi};
  u16 id = 0, used = 0, free = 0;
  ASSERT_EQ(fenra_aq_add_mirrorrule(hw(), kMacSeid, 1, kMainVsi, 1, list, nullptr, &id, &used,
                                    &free),
            FENRA_SUCCESS);
  EXPECT_NE(id, 0);
  EXPECT_EQ(used, 1);
  // Together with the one in use this makes 64 rules.
  EXPECT_EQ(free, 63);
  model().faults().Set("switch.mirror_no_space");
  // Non-zero markers, so that both a written 0 and a real count can be told from an untouched
  // output.
  id = used = free = 0x5555;
  EXPECT_EQ(fenra_aq_add_mirrorrule(hw(), kMacSeid, 1, kMainVsi, 1, list, nullptr, &id, &used,
                                    &free),
            FENRA_ERR_ADMIN_QUEUE_ERROR);
  // The driver's status is the general queue error; the firmware's own code is kept here, and it
  // is what sets this refusal apart from the others.
  EXPECT_EQ(hw()->aq.asq_last_status, 16u);
  // The outputs are filled in as on success: no rule was made, hence id 0, while the counters
  // still describe the one existing rule and tell the caller how the table stands.
  EXPECT_EQ(id, 0);
  EXPECT_EQ(used, 1);
  EXPECT_EQ(free, 63);
  // Any other refusal leaves the outputs alone.
  model().faults().Clear("switch.mirror_no_space");
  // The earlier fault is cleared first. This one answers the next delete with return value 1, a
  // refusal that is not about space.
  model().faults().Set("aq.answer", 0x0261u | 1u << 16 | 1ull << 32);
  used = free = 0x5555;
  EXPECT_EQ(fenra_aq_delete_mirrorrule(hw(), kMacSeid, 1, id, 0, nullptr, nullptr, &used, &free),
            FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(used, 0x5555);
}

// The steps build on each other: each expected count follows from what the commands before it left
// in the model.
TEST_F(FenraSwitchTest, TagsEtagsAndControlFiltersReportTheirCounters) {
  Start();
  u16 used = 0, free = 0;
  ASSERT_EQ(fenra_aq_add_tag(hw(), false, kMainVsi, 5, 0, &used, &free, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(used, 1);
  EXPECT_EQ(free, 63);
  ASSERT_EQ(fenra_aq_add_tag(hw(), false, kMainVsi, 6, 0, &used, &free, nullptr), FENRA_SUCCESS);
  // Cleared so that the values must be written by the update, as the counts themselves do not
  // change when a tag is replaced.
  used = free = 0;
  ASSERT_EQ(fenra_aq_update_tag(hw(), kMainVsi, 6, 7, &used, &free, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(used, 2);
  EXPECT_EQ(free, 62);
  // Removes tag 7, which exists because the update turned 6 into 7.
  ASSERT_EQ(fenra_aq_remove_tag(hw(), kMainVsi, 7, &used, &free, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(used, 1);
  EXPECT_EQ(free, 63);
  u16 etags[2] = {1, 2};
  // Two etags in the list, but the count rises by one, from 1 to 2: the whole list is one entry.
  // It is counted together with the one tag still present.
  ASSERT_EQ(fenra_aq_add_mcast_etag(hw(), kPfSeid, 9, 2, etags, &used, &free, nullptr),
            FENRA_SUCCESS);
  EXPECT_EQ(used, 2);
  EXPECT_EQ(free, 62);
  ASSERT_EQ(fenra_aq_remove_mcast_etag(hw(), kPfSeid, 9, &used, &free, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(used, 1);
  EXPECT_EQ(free, 63);
  u16 stats[4] = {};
  const u8 mac[6] = {0x02, 0, 0, 0, 0, 1};
  // The four statistics words are filled from the answer. Words 0 and 2 add up to 16, as do 1 and
  // 3, and a filter with a MAC address counts in the first pair.
  ASSERT_EQ(fenra_aq_add_rem_control_packet_filter(hw(), mac, 0x88CC, 0, kMainVsi, 0, true, stats,
                                                   nullptr),
            FENRA_SUCCESS);
  // Returns no status, so the descriptor it sent is the only evidence of what it did.
  fenra_add_filter_to_drop_tx_flow_control_frames(hw(), kMainVsi);
  const std::vector<LoggedCommand> log = TakeLog();
  ASSERT_FALSE(log.empty());
  const LoggedCommand& drop = log.back();
  EXPECT_EQ(drop.desc.opcode(), 0x025A);
  // 0x8808 is the EtherType of Ethernet flow control frames.
  EXPECT_EQ(drop.desc.Get16(22), 0x8808);
  EXPECT_EQ(drop.desc.Get16(24), 0x000B);
  EXPECT_EQ(drop.desc.Get16(26), kMainVsi);
  EXPECT_EQ(drop.desc.Get16(28), 0) << "queue 0";
  EXPECT_EQ(drop.desc.Get16(16), 0) << "no MAC address";
  // These still describe the first filter, since the drop filter was sent without the statistics
  // array.
  EXPECT_EQ(stats[0], 1);
  EXPECT_EQ(stats[1], 0);
  EXPECT_EQ(stats[2], 15);
  EXPECT_EQ(stats[3], 16);
  EXPECT_EQ(sw().Record(0).control_filters, 1u);
  // A refused filter leaves the statistics.
  model().faults().Set("aq.answer", 0x025Bu | 1u << 16 | 1ull << 32);
  // The fault is set for 0x025B, the opcode used when the add argument is false.
  EXPECT_EQ(fenra_aq_add_rem_control_packet_filter(hw(), mac, 0x88CC, 0, kMainVsi, 0, false, stats,
                                                   nullptr),
            FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(stats[3], 16);
}

// For tunnel type 2 the tenant number is sent shifted up by 8 bits; other types go out as given.
// Adding and removing, with large and small records, have to agree on this.
TEST_F(FenraSwitchTest, CloudFiltersShiftTheTenantOfTunnelType2) {
  Start();
  u8 filters[3 * 128] = {};
  for (u32 i = 0; i < 3; i++) {
    // The tunnel type sits in the flags from bit 9 up. Type 10 is chosen for the middle record
    // because it shares a bit with type 2 (1010 and 0010 in binary), so code testing that bit
    // instead of the whole field would shift it too.
    fenra_put_le16(filters + 128 * i + FENRA_CLOUD_FILTER_FLAGS, static_cast<u16>((i == 1 ? 10 : 2) << 9));
    fenra_put_le32(filters + 128 * i + FENRA_CLOUD_FILTER_TENANT, i == 2 ? 0x654321 : 0x123456);
  }
  ASSERT_EQ(fenra_aq_add_cloud_filters_big(hw(), kMainVsi, filters, 3), FENRA_SUCCESS);
  std::vector<LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.Get8(16), 3);
  EXPECT_EQ(log[0].desc.Get16(18), kMainVsi);
  // 1 for the 128-byte records and 0 for the 64-byte ones below; the record count at offset 16
  // does not tell the two apart.
  EXPECT_EQ(log[0].desc.Get8(20), 1);
  EXPECT_EQ(log[0].desc.datalen(), 384);
  // No large-buffer flag: 3 x 128 is 384 bytes, under the 512 where it starts.
  EXPECT_EQ(log[0].desc.flags(), 0x2000 | 0x1000 | 0x0400);
  // 0x123456 shifted by 8. The second record keeps its number, and the third is shifted again, so
  // the walk steps by 128 bytes and does not stop at a record it leaves alone.
  EXPECT_EQ(fenra_get_le32(log[0].buffer.data() + FENRA_CLOUD_FILTER_TENANT), 0x12345600u);
  EXPECT_EQ(fenra_get_le32(log[0].buffer.data() + 128 + FENRA_CLOUD_FILTER_TENANT), 0x123456u);
  EXPECT_EQ(fenra_get_le32(log[0].buffer.data() + 256 + FENRA_CLOUD_FILTER_TENANT), 0x65432100u);
  EXPECT_EQ(sw().Vsi(kMainVsi).cloud_filters.size(), 3u);

  u8 small[64] = {};
  fenra_put_le16(small + FENRA_CLOUD_FILTER_FLAGS, 2 << 9);
  fenra_put_le32(small + FENRA_CLOUD_FILTER_TENANT, 0x1);
  ASSERT_EQ(fenra_aq_remove_cloud_filters(hw(), kMainVsi, small, 1), FENRA_SUCCESS);
  log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.Get8(20), 0);
  EXPECT_EQ(log[0].desc.datalen(), 64);
  // Removal shifts as well, 0x1 becoming 0x100; a removal that sent the plain number would name
  // another tenant than the add did.
  EXPECT_EQ(fenra_get_le32(log[0].buffer.data() + FENRA_CLOUD_FILTER_TENANT), 0x100u);

  // No list and no count: an empty command, sent.
  EXPECT_EQ(fenra_aq_add_cloud_filters(hw(), kMainVsi, nullptr, 0), FENRA_SUCCESS);
  // A null list is refused when the count is not 0, but with count 0 there is nothing to read from
  // it and the command goes out.
  log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.Get8(16), 0);
  EXPECT_EQ(log[0].desc.datalen(), 0);
}

TEST_F(FenraSwitchTest, ReplaceCloudFiltersByMacTypeAndFirmware) {
  Start();
  const u8 record[5] = {1, 2, 3, 4, 5};
  u8 buffer[64];
  // Each byte holds its own index, so a moved byte shows where it came from.
  for (u32 i = 0; i < 64; i++) buffer[i] = static_cast<u8>(i);
  ASSERT_EQ(fenra_aq_replace_cloud_filters(hw(), record, buffer), FENRA_SUCCESS);
  const std::vector<LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.opcode(), 0x025F);
  EXPECT_EQ(log[0].desc.datalen(), 64);
  // The last of the five record bytes, which fill the parameters from offset 16 to 20.
  EXPECT_EQ(log[0].desc.Get8(20), 5);
  // The second half of the buffer now repeats the first: byte 32 holds 0 and byte 63 holds 31,
  // where they held 32 and 63 before.
  EXPECT_EQ(buffer[32], 0);
  EXPECT_EQ(buffer[63], 31);

  // A refused command still has its first half copied.
  for (u32 i = 0; i < 64; i++) buffer[i] = static_cast<u8>(i);
  model().faults().Set("aq.answer", 0x025Fu | 1u << 16 | 1ull << 32);
  // The caller's buffer is changed even though the call fails, so its second half cannot be relied
  // on afterwards.
  EXPECT_EQ(fenra_aq_replace_cloud_filters(hw(), record, buffer), FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(buffer[32], 0);
  EXPECT_EQ(buffer[63], 31);
  // Only MAC type 3 is refused.
  hw()->mac_type = FENRA_MAC_A_VF;
  EXPECT_EQ(fenra_aq_replace_cloud_filters(hw(), record, buffer), FENRA_SUCCESS);
  hw()->mac_type = FENRA_MAC_A;
  // Drops the commands sent so far, so that the empty log at the end speaks for the two refusals
  // below.
  TakeLog();

  hw()->aq.fw_maj_ver = 5;
  EXPECT_EQ(fenra_aq_replace_cloud_filters(hw(), record, buffer), FENRA_NOT_SUPPORTED);
  hw()->mac_type = FENRA_MAC_B;
  // The firmware version is still too old here, yet the status names the device: the MAC type is
  // checked before the version.
  EXPECT_EQ(fenra_aq_replace_cloud_filters(hw(), record, buffer), FENRA_ERR_DEVICE_NOT_SUPPORTED);
  EXPECT_TRUE(TakeLog().empty());
}

// ---- Receive-control registers ----

TEST_F(FenraSwitchTest, RxControlThroughTheFirmwareWithRetriesAndFallback) {
  Start();
  const u32 reg = 0x881CC;  // MDIO port 3's PHY addresses: read-write
  // Poke and Peek reach the model's register without a command, so they leave no trace in the log.
  regs().Poke(reg, 0x3005);
  EXPECT_EQ(fenra_read_rx_ctl(hw(), reg), 0x3005u);
  fenra_write_rx_ctl(hw(), reg, 0x4001);
  EXPECT_EQ(regs().Peek(reg), 0x4001u);
  std::vector<LoggedCommand> log = TakeLog();
  // The values alone would be right with direct access too; the two log entries prove that the
  // firmware was used.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].desc.opcode(), 0x0206);
  EXPECT_EQ(log[1].desc.opcode(), 0x0207);

  // Busy six times: five 1 ms pauses, then the direct access.
  struct Case {
    // The firmware's answer to the command. 8 means busy and is tried again; 1 stands for an error
    // that is not.
    u16 retval;
    // How many commands in a row get that answer before the model works normally again.
    u32 times;
    size_t commands;
    bool direct;
  };
  // Six busy answers use up the first try and all five retries, leaving direct access. After five,
  // the sixth command succeeds, so the count is also 6 but the firmware did the work. An error
  // other than busy ends the attempts after one command and goes straight to direct access.
  for (const Case& c : {Case{8, 6, 6, true}, Case{8, 5, 6, false}, Case{1, 1, 1, true}}) {
    SCOPED_TRACE(testing::Message() << "retval " << c.retval << " x" << c.times);
    for (const u16 opcode : {u16{0x0206}, u16{0x0207}}) {
      // The values are widened to 64 bits before the shift, as a 16- or 32-bit value could not be
      // moved up by 32.
      model().faults().Set("aq.answer", opcode | u64{c.retval} << 16 | u64{c.times} << 32);
      regs().Poke(reg, 0x1002);
      const u64 before = NowNs();
      // The caller gets the right value on every path and is told nothing of the trouble, so the
      // path taken shows only in the command count and the elapsed time.
      if (opcode == 0x0206) {
        EXPECT_EQ(fenra_read_rx_ctl(hw(), reg), 0x1002u);
      } else {
        fenra_write_rx_ctl(hw(), reg, 0x2003);
        EXPECT_EQ(regs().Peek(reg), 0x2003u);
      }
      log = TakeLog();
      EXPECT_EQ(log.size(), c.commands);
      if (c.retval == 8) {
        // Five pauses of 1 ms are 5,000,000 ns. Both busy cases pause five times, once after each
        // of the first five busy answers.
        EXPECT_GE(NowNs() - before, 5000000u);
      }
      // The opcode with no return value and no count, so nothing is left armed for the next round.
      model().faults().Set("aq.answer", opcode);
    }
  }
}

// Both accessors choose their path from the MAC type and the API version, and the log tells which
// one was taken.
TEST_F(FenraSwitchTest, RxControlIsDirectOnFenraBAndOldApis) {
  Start(kFenraB);
  const u32 reg = 0x881CC;
  regs().Poke(reg, 0x3005);
  EXPECT_EQ(fenra_read_rx_ctl(hw(), reg), 0x3005u);
  fenra_write_rx_ctl(hw(), reg, 0x0001);
  EXPECT_EQ(regs().Peek(reg), 0x0001u);
  // Changes the driver's view alone; the machine stays the same. It has to come before SetApi,
  // which derives the flags anew.
  hw()->mac_type = FENRA_MAC_A;
  SetApi(1, 4);
  EXPECT_EQ(fenra_read_rx_ctl(hw(), reg), 0x0001u);
  // Covers the three reads and writes on the first MAC type as well as the read under API 1.4.
  EXPECT_TRUE(TakeLog().empty());
  // The first minor version whose receive-control commands are used: the same read now sends one.
  SetApi(1, 5);
  EXPECT_EQ(fenra_read_rx_ctl(hw(), reg), 0x0001u);
  EXPECT_EQ(TakeLog().size(), 1u);
}

// ---- Filter control ----

class FenraFilterControlTest : public FenraSwitchTest {
 protected:
  // Starts the machine here, so the tests of this class do not call Start. A skip in SetUp also
  // keeps the test body from running.
  void SetUp() override {
    FenraSwitchTest::SetUp();
    Start();
    // The set-up registers come with the reset and set-up part.
    if (!regs().HasRegisterAt(FENRA_FILTER_SPACE) || !regs().HasRegisterAt(FENRA_PF_FILTER_CONTROL)) {
      GTEST_SKIP() << "the model has no filter-space or filter-control register";
    }
  }
};

TEST_F(FenraFilterControlTest, SettingsInRangeThatFitTheFilterSpace) {
  // The space is in the low 16 bits; the upper half is filled with ones to show that it is
  // ignored.
  regs().Poke(FENRA_FILTER_SPACE, 0xFFFF0000u | 36864);
  struct Case {
    u32 p, q, r, s;
    fenra_status status;
  };
  // The first case uses the largest value allowed in each field, 10, 9, 5 and 3. Each of the
  // others puts one field a single step above that and leaves the rest at 0, so the refusal can be
  // pinned to that field.
  for (const Case& c : {Case{10, 9, 5, 3, FENRA_SUCCESS}, Case{0, 0, 6, 0, FENRA_ERR_PARAM},
                        Case{0, 0, 0, 4, FENRA_ERR_PARAM}, Case{11, 0, 0, 0, FENRA_ERR_PARAM},
                        Case{0, 10, 0, 0, FENRA_ERR_PARAM}}) {
    const fenra_filter_control_settings s = {c.p, c.q, c.r, c.s, 0, 0, 0, 0};
    EXPECT_EQ(fenra_validate_filter_settings(hw(), &s), c.status)
        << c.p << " " << c.q << " " << c.r << " " << c.s;
  }
  regs().Poke(FENRA_FILTER_SPACE, 36863);
  const fenra_filter_control_settings big = {0, 0, 5, 3, 0, 0, 0, 0};
  // The same r and s passed with a space of 36864, so they need exactly that much, and one less is
  // a size error and not a parameter error.
  EXPECT_EQ(fenra_validate_filter_settings(hw(), &big), FENRA_ERR_INVALID_SIZE);
  // Setting runs the same checks first and passes their status on.
  EXPECT_EQ(fenra_set_filter_control(hw(), &big), FENRA_ERR_INVALID_SIZE);
}

TEST_F(FenraFilterControlTest, FilterControlReplacesTheFieldsAndOnlySetsTheEnables) {
  // Plenty of room, so that the size check does not interfere with what is tested here.
  regs().Poke(FENRA_FILTER_SPACE, 0xFFFF);
  // Every bit of the fields 0-16 set before: each field is replaced whole.
  regs().Poke(FENRA_PF_FILTER_CONTROL, 0xFFF1FFFFu);
  // t other than 1 clears bit 16; x sets bit 17.
  const fenra_filter_control_settings s = {3, 2, 1, 2, 2, 1, 0, 0};
  ASSERT_EQ(fenra_set_filter_control(hw(), &s), FENRA_SUCCESS);
  // p starts at bit 0, q at 5, r at 10 and s at 14, which with bit 17 gives 0xFFF28443. The ones
  // from bit 20 up were there before and must survive; those below bit 17 are replaced, since
  // or-ing the new values in would have left all of them set.
  const u32 first = 0xFFF00000u | 3 | 2u << 5 | 1u << 10 | 2u << 14 | 1u << 17;
  EXPECT_EQ(regs().Peek(FENRA_PF_FILTER_CONTROL), first);
  // The enables stay on; z and then y add theirs.
  const fenra_filter_control_settings t = {0, 0, 0, 0, 1, 0, 0, 1};
  ASSERT_EQ(fenra_set_filter_control(hw(), &t), FENRA_SUCCESS);
  // x is 0 this time, yet bit 17 is still on: a 0 for an enable leaves it as it was and does not
  // switch it off. Bit 16 differs, as it follows t on each call.
  EXPECT_EQ(regs().Peek(FENRA_PF_FILTER_CONTROL), 0xFFF00000u | 1u << 16 | 1u << 17 | 1u << 19);
  const fenra_filter_control_settings u = {0, 0, 0, 0, 1, 0, 1, 0};
  ASSERT_EQ(fenra_set_filter_control(hw(), &u), FENRA_SUCCESS);
  EXPECT_EQ(regs().Peek(FENRA_PF_FILTER_CONTROL),
            0xFFF00000u | 1u << 16 | 1u << 17 | 1u << 18 | 1u << 19);
  // Through the firmware's receive-control commands on FenraA.
  const std::vector<LoggedCommand> log = TakeLog();
  // Three calls, each one read and one write.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].desc.opcode(), 0x0206);
  EXPECT_EQ(log[0].desc.Get32(20), FENRA_PF_FILTER_CONTROL);
  EXPECT_EQ(log[1].desc.opcode(), 0x0207);
  // The finished value goes out in a single write, so the register does not pass through a
  // half-changed state.
  EXPECT_EQ(log[1].desc.Get32(28), first);
}

}  // namespace fenra_switch_test
}  // namespace
