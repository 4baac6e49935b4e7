// The test bed of the DovraD, DovraE and DovraF code: a Dovra adapter of a
// board role with every port's record through the shared code, its lan id
// and media read as the module reads them.
#pragma once

#include <vector>

#include "dovra_fixture.h"

namespace dovratest {

class DovraEfFixture : public DovraTest {
 protected:
  void Start(u16 device_id, const nlohmann::json& extra = {}) {
    nlohmann::json params = extra.is_object() ? extra : nlohmann::json::object();
    params["device_id"] = device_id;
    StartMachine(params);
    // The open's own PHY set-up already talked to the firmware: the tests
    // count from here.
    for (u32 p = 0; p < model().ports(); p++) commands_seen_[p] = port(p).host_commands().size();
    const bool embedded =
        model().mac_type() == dovra_mac_DovraE || model().mac_type() == dovra_mac_DovraF;
    token_requests_seen_ = embedded ? model().phy_token_requests() : 0;
    for (u32 p = 0; p < model().ports(); p++) {
      struct dovra_hw* h = hw(p);
      ASSERT_EQ(dovra_init_shared_code(h), DOVRA_SUCCESS);
      // The lan id of one DovraF board reads an NVM word: without the
      // firmware NVM routines linked, the shadow RAM's register path serves.
      if (h->eeprom.ops.read == nullptr) h->eeprom.ops.read = dovra_read_eerd_DovraC;
      h->mac.ops.set_lan_id(h);
      h->phy.media_type = dovra_get_media_type(h);
      // The model's modules carry another maker's OUI.
      h->allow_unsupported_sfp = true;
    }
  }
  u32 Peek(u32 offset, u32 p = 0) { return static_cast<u32>(regs(p).Peek(offset)); }
  void Poke(u32 offset, u32 value, u32 p = 0) { regs(p).Poke(offset, value); }
  // The software bits of SW_FW_SYNC (what a routine may leave behind).
  u32 SoftwareBits() { return model().sw_fw_sync() & 0x1C1F; }
  // The commands the firmware took with a command byte, on a port, since
  // Start.
  std::vector<std::vector<uint8_t>> Commands(uint8_t command, u32 p = 0) {
    std::vector<std::vector<uint8_t>> out;
    const auto& all = port(p).host_commands();
    for (size_t i = commands_seen_[p]; i < all.size(); i++)
      if (!all[i].empty() && all[i][0] == command) out.push_back(all[i]);
    return out;
  }
  // PHY token requests since Start.
  u32 TokenRequests() { return model().phy_token_requests() - token_requests_seen_; }

 private:
  size_t commands_seen_[2] = {};
  u32 token_requests_seen_ = 0;
};

}  // namespace dovratest
