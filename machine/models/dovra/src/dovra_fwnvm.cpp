// The Dovra model's management firmware from DovraD on: the shadow-RAM
// commands of the host interface (read into the window, write a word,
// commit to flash), the firmware-run PHY of the DovraF 1GBASE-T boards
// answering PHY activity requests, and the NVM checksum rule of these
// models.
#include <algorithm>

#include "sim/models/dovra.h"
#include "sim/models/dovra_nvm.h"

namespace sim {

using namespace dovra;

namespace {

constexpr uint32_t kMacD = 6;
constexpr uint32_t kHicWindow = 0x15800;
constexpr uint32_t kWindowWords = 448;
constexpr uint32_t kReadHeaderBytes = 12;  // the reply header of a read
constexpr uint8_t kDone = 1;
constexpr uint8_t kNotDone = 0;

constexpr uint8_t kReadShadowRam = 0x31, kWriteShadowRam = 0x33, kCommitShadowRam = 0x36;
constexpr uint8_t kPhyActivity = 0x05;
constexpr uint32_t kPhyActivityReplyBytes = 0x14;

constexpr uint16_t kActInit = 1, kActSetup = 2, kActLinkInfo = 3, kActPowerDown = 4, kActReset = 5,
                   kActPhyInfo = 7;
constexpr uint32_t kSetupPauseRx = 0x20000, kSetupPauseTx = 0x10000;
constexpr uint32_t kInfoAnComplete = 1u << 24, kInfoOvertemp = 1u << 25;
constexpr uint32_t kInfoPause = 1u << 21, kInfoAsmPause = 1u << 20;
constexpr uint32_t kInfoPartnerPause = 1u << 29, kInfoPartnerAsmPause = 1u << 28;

// Firmware speed bits and the partner abilities they need, fastest first.
struct FwSpeed {
  uint32_t bit;
  uint16_t ability;
  uint32_t mbps;
};
constexpr FwSpeed kFwSpeeds[] = {
    {0x20, kAbility10GFull, 10000}, {0x10, kAbility5000Full, 5000},
    {0x08, kAbility2500Full, 2500}, {0x04, kAbility1000Full, 1000},
    {0x02, kAbility100Full, 100},   {0x01, kAbility10Full, 10},
};

uint32_t BigEndian32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
         static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

uint32_t Swap(uint32_t value) {
  return __builtin_bswap32(value);
}

bool Absent(uint16_t word) {
  return word == 0 || word == 0xFFFF;
}

}  // namespace

uint16_t dovra::NvmChecksumDovraD(std::span<const uint16_t> w) {
  const size_t size = w.size();
  uint16_t sum = 0;
  const auto add = [&](size_t from, size_t count) {
    for (size_t i = from; i < from + count && i < size; i++) sum = static_cast<uint16_t>(sum + w[i]);
  };
  for (size_t i = 0; i < 0x42 && i < size; i++)
    if (i != 0x3F) sum = static_cast<uint16_t>(sum + w[i]);
  for (size_t p = 0x02; p <= 0x0E && p < size; p++) {
    if (p == 0x04 || p == 0x05) continue;
    const uint16_t pointer = w[p];
    if (Absent(pointer) || pointer >= size) continue;
    if (p == 0x06) {
      add(pointer, 0x24);
    } else if (p == 0x07 || p == 0x08) {
      add(pointer, 8);
    } else {
      const uint16_t length = w[pointer];
      if (Absent(length) || pointer + static_cast<size_t>(length) >= size) continue;
      add(pointer + 1u, length);
    }
  }
  return static_cast<uint16_t>(0xBABA - sum);
}

uint32_t Port::FirmwareCommandLength(uint32_t first_word) const {
  if (device_.mac_type_ < kMacD) return 0;
  const uint8_t command = static_cast<uint8_t>(first_word);
  // The shadow-RAM commands carry their parameter length in byte 2.
  if (command == kReadShadowRam || command == kWriteShadowRam) return 4 + ((first_word >> 16) & 0xFF);
  return 0;
}

bool Port::FirmwareAnswer(HookContext& ctx, const std::vector<uint8_t>& command, uint8_t status) {
  if (device_.mac_type_ < kMacD || command.empty()) return false;
  const uint8_t code = command[0];
  const auto header = [&](uint8_t answer, uint32_t length = 0) {
    ctx.Set(kHicWindow, code | length << 8 | static_cast<uint32_t>(answer) << 16);
  };
  if (code == kReadShadowRam || code == kWriteShadowRam) {
    if (status != kDone || command.size() < 10) {
      header(status != kDone ? status : kFwStatusRefused);
      return true;
    }
    const uint32_t address = BigEndian32(command, 4);
    const uint32_t bytes = static_cast<uint32_t>(command[8]) << 8 | command[9];
    const uint32_t first = address / 2;
    const uint32_t words = bytes / 2;
    bool refused = address % 2 != 0 || bytes % 2 != 0;
    if (code == kReadShadowRam) {
      refused = refused || kReadHeaderBytes + bytes > 4 * kWindowWords;
    } else {
      refused = refused || words != 1 || command.size() < 14;
    }
    device_.WithNvm([&](Eeprom& nvm) {
      if (refused || static_cast<uint64_t>(first) + words > nvm.size_in_words()) {
        refused = true;
        return;
      }
      if (code == kWriteShadowRam) {
        nvm.Write(first, static_cast<uint16_t>(command[12] | command[13] << 8));
        return;
      }
      for (uint32_t k = 0; 2 * k < words; k++) {
        const uint32_t low = nvm.Read(first + 2 * k);
        const uint32_t high = 2 * k + 1 < words ? nvm.Read(first + 2 * k + 1) : 0;
        ctx.Set(kHicWindow + kReadHeaderBytes + 4 * k, low | high << 16);
      }
    });
    header(refused ? kFwStatusRefused : kDone);
    return true;
  }
  if (code == kCommitShadowRam) {
    header(status == kDone && device_.StartFlashCommit() ? kDone
                                                         : (status != kDone ? status
                                                                            : kFwStatusRefused));
    return true;
  }
  if (code != kPhyActivity || !fw_phy_.present) return false;

  // A PHY activity request: the activity in bytes 6-7, four data words.
  const uint64_t now = ctx.NowNs();
  const uint16_t activity =
      command.size() >= 8 ? static_cast<uint16_t>(command[6] | command[7] << 8) : 0;
  fw_phy_.activities.push_back(activity);
  uint32_t in[4] = {};
  for (size_t i = 0; i < 4 && 8 + 4 * i + 4 <= command.size(); i++)
    in[i] = BigEndian32(command, 8 + 4 * i);
  uint32_t out[4] = {};
  uint8_t answer = status;
  if (answer == kDone && fw_phy_.not_done > 0) {
    if (fw_phy_.not_done != UINT32_MAX) fw_phy_.not_done--;
    answer = kNotDone;
  }
  if (answer == kDone) {
    switch (activity) {
      case kActPhyInfo:
        out[0] = (fw_phy_.id & 0xFFFF0000) | fw_phy_.speeds;
        out[1] = fw_phy_.id & 0xFFFF;
        break;
      case kActSetup:
        fw_phy_.setup = in[0];
        fw_phy_.set_up = !fw_phy_.overtemp;
        fw_phy_.setup_ns = now;
        fw_phy_.powered_down = false;
        out[0] = fw_phy_.overtemp ? 1 : 0;
        break;
      case kActLinkInfo: {
        const LinkState st = FwPhyLink(now);
        if (st.up) out[0] |= kInfoAnComplete;
        if (fw_phy_.overtemp) out[0] |= kInfoOvertemp;
        if (fw_phy_.set_up) {
          // Receive pause advertises both pause bits, transmit pause alone
          // the asymmetric one.
          if (fw_phy_.setup & kSetupPauseRx) {
            out[0] |= kInfoPause | kInfoAsmPause;
          } else if (fw_phy_.setup & kSetupPauseTx) {
            out[0] |= kInfoAsmPause;
          }
        }
        if (st.up) {
          if (partner_.link.pause) out[0] |= kInfoPartnerPause;
          if (partner_.link.asym_pause) out[0] |= kInfoPartnerAsmPause;
        }
        break;
      }
      case kActPowerDown:
        fw_phy_.powered_down = in[0] == 1;
        if (fw_phy_.powered_down) fw_phy_.set_up = false;
        break;
      case kActReset:
        fw_phy_.resets++;
        fw_phy_.set_up = false;
        break;
      case kActInit:
        fw_phy_.inits++;
        break;
      default:
        answer = kFwStatusRefused;
        break;
    }
  }
  header(answer, kPhyActivityReplyBytes);
  for (uint32_t i = 0; i < 4; i++) ctx.Set(kHicWindow + 4 + 4 * i, Swap(out[i]));
  ctx.Set(kHicWindow + 20, 0);
  return true;
}

Port::LinkState Port::FwPhyLink(uint64_t now) const {
  LinkState st;
  const FwPhy& f = fw_phy_;
  const LinkPartner& lp = partner_.link;
  if (!f.set_up || f.powered_down || f.overtemp || partner_.medium != Medium::kCopper ||
      !lp.connected || now < f.setup_ns + kFwPhyAnNs)
    return st;
  for (const FwSpeed& s : kFwSpeeds) {
    if ((f.setup & s.bit) && (f.speeds & s.bit) && (lp.abilities & s.ability)) {
      st.up = true;
      st.mbps = s.mbps;
      return st;
    }
  }
  return st;
}

}  // namespace sim
