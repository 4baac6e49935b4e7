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
// The window holds 4 * 448 = 1792 bytes, and a read reply with its 12-byte header must fit, so one
// read carries at most 1780 data bytes.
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
  // Tested against both the setup word of the last setup request and the speeds the PHY has, so
  // one bit layout serves both.
  uint32_t bit;
  uint16_t ability;
  uint32_t mbps;
};
// The order decides the outcome: FwPhyLink takes the first row that fits, so a slower row placed
// earlier would win over a faster common speed.
constexpr FwSpeed kFwSpeeds[] = {
    {0x20, kAbility10GFull, 10000}, {0x10, kAbility5000Full, 5000},
    {0x08, kAbility2500Full, 2500}, {0x04, kAbility1000Full, 1000},
    {0x02, kAbility100Full, 100},   {0x01, kAbility10Full, 10},
};

// Does no bounds check; callers make sure that at + 3 is inside the vector.
uint32_t BigEndian32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
         static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

bool Absent(uint16_t word) {
  return word == 0 || word == 0xFFFF;
}

}  // namespace

// Sums words 0x00 to 0x41 except 0x3F, then the sections that the pointer words 0x02 to 0x0E lead
// to, and returns what brings that sum to 0xBABA modulo 0x10000. Reads past the end of the span
// are avoided throughout, so a short image yields a value too.
uint16_t dovra::NvmChecksumDovraD(std::span<const uint16_t> w) {
  const size_t size = w.size();
  uint16_t sum = 0;
  const auto add = [&](size_t from, size_t count) {
    for (size_t i = from; i < from + count && i < size; i++) sum = static_cast<uint16_t>(sum + w[i]);
  };
  for (size_t i = 0; i < 0x42 && i < size; i++)
    if (i != 0x3F) sum = static_cast<uint16_t>(sum + w[i]);
  for (size_t p = 0x02; p <= 0x0E && p < size; p++) {
    // These two words were summed as plain words above; only the sections they point at stay out.
    if (p == 0x04 || p == 0x05) continue;
    const uint16_t pointer = w[p];
    if (Absent(pointer) || pointer >= size) continue;
    // Sections of pointers 0x06 to 0x08 have a fixed size and are summed from the pointer itself.
    // The others start with a length word that is not summed: pointer 0x100 with length 3 adds
    // words 0x101 to 0x103.
    if (p == 0x06) {
      add(pointer, 0x24);
    } else if (p == 0x07 || p == 0x08) {
      add(pointer, 8);
    } else {
      const uint16_t length = w[pointer];
      // The last word sits at pointer + length. With 0x800 words and pointer 0x7F0, length 0x0F
      // still fits, while 0x10 drops the whole section instead of clipping it.
      if (Absent(length) || pointer + static_cast<size_t>(length) >= size) continue;
      add(pointer + 1u, length);
    }
  }
  return static_cast<uint16_t>(0xBABA - sum);
}

// Gives the command's length in bytes, or 0 for a command not known here. A read whose first word
// is 0x00060031 has 6 in byte 2 and so 10 bytes, just what the read handler needs at least.
uint32_t Port::FirmwareCommandLength(uint32_t first_word) const {
  if (device_.mac_type_ < kMacD) return 0;
  const uint8_t command = static_cast<uint8_t>(first_word);
  // The shadow-RAM commands carry their parameter length in byte 2.
  if (command == kReadShadowRam || command == kWriteShadowRam) return 4 + ((first_word >> 16) & 0xFF);
  if (const uint32_t flash = DovraDevice::FwFlashCommandLength(first_word)) return flash;
  // Authenticate (dovra_fwauth.cpp) carries the module id in byte 4.
  if (command == 0x34) return 8;
  return 0;
}

void DovraDevice::ConfigureFirmware() {
  using Reply = std::optional<std::vector<uint8_t>>;
  // Byte 0 echoes the command and byte 2 has the status. The handlers outlive this function, so
  // they capture this lambda by value.
  const auto refused = [](uint8_t code) { return std::vector<uint8_t>{code, 0, kFwStatusRefused, 0}; };

  // Read: the reply's 12-byte header (the command's address and count
  // echoed), then the words, two to a window word, low half first.
  SetHostHandler(kReadShadowRam, [this, refused](Port&, HookContext&,
                                                 const std::vector<uint8_t>& c) -> Reply {
    if (c.size() < 10) return refused(c[0]);
    const uint32_t address = BigEndian32(c, 4);
    const uint32_t bytes = static_cast<uint32_t>(c[8]) << 8 | c[9];
    // The count comes from two bytes, so adding the header cannot wrap. Odd addresses and counts
    // are refused because the NVM is accessed in 16-bit words.
    if (address % 2 != 0 || bytes % 2 != 0 || kReadHeaderBytes + bytes > 4 * kWindowWords)
      return refused(c[0]);
    // The data is padded with zeros to whole window words: 6 bytes take 8, for a reply of 20.
    std::vector<uint8_t> reply(kReadHeaderBytes + ((bytes + 3) & ~3u), 0);
    reply[0] = c[0];
    reply[2] = kDone;
    std::copy(c.begin() + 4, c.begin() + 10, reply.begin() + 4);
    bool inside = true;
    WithNvm([&](Eeprom& nvm) {
      // The whole range is checked before the first word is read, so a read that runs over the end
      // returns no partial data.
      if (address / 2 + static_cast<uint64_t>(bytes / 2) > nvm.size_in_words()) {
        inside = false;
        return;
      }
      for (uint32_t i = 0; i < bytes / 2; i++) {
        const uint16_t word = nvm.Read(address / 2 + i);
        reply[kReadHeaderBytes + 2 * i] = static_cast<uint8_t>(word);
        reply[kReadHeaderBytes + 2 * i + 1] = static_cast<uint8_t>(word >> 8);
      }
    });
    return inside ? reply : refused(c[0]);
  });

  // Write: one word, bytes 12-13 low byte first.
  SetHostHandler(kWriteShadowRam, [this, refused](Port&, HookContext&,
                                                  const std::vector<uint8_t>& c) -> Reply {
    // The data word ends at byte 13, and the header must be complete before address and count are
    // decoded.
    if (c.size() < 14) return refused(c[0]);
    const uint32_t address = BigEndian32(c, 4);
    const uint32_t bytes = static_cast<uint32_t>(c[8]) << 8 | c[9];
    if (address % 2 != 0 || bytes != 2) return refused(c[0]);
    bool inside = true;
    WithNvm([&](Eeprom& nvm) {
      inside = address / 2 < nvm.size_in_words();
      if (inside) nvm.Write(address / 2, static_cast<uint16_t>(c[12] | c[13] << 8));
    });
    return inside ? Reply() : refused(c[0]);
  });

  // Commit: refused while a commit runs; answered once done.
  SetHostHandler(kCommitShadowRam,
                 [this, refused](Port&, HookContext&, const std::vector<uint8_t>& c) -> Reply {
                   return StartFlashCommit(true) ? Reply() : refused(c[0]);
                 });

  SetHostHandler(kPhyActivity, [](Port& port, HookContext& ctx, const std::vector<uint8_t>& c) {
    return port.FwPhyRequest(ctx, c);
  });
}

std::optional<std::vector<uint8_t>> Port::FwPhyRequest(HookContext& ctx,
                                                       const std::vector<uint8_t>& command) {
  if (!fw_phy_.present) return std::nullopt;
  // The activity in bytes 6-7, four data words big-endian from byte 8.
  const uint64_t now = ctx.NowNs();
  const uint16_t activity =
      command.size() >= 8 ? static_cast<uint16_t>(command[6] | command[7] << 8) : 0;
  // Logged before the outcome is known, so requests answered not done or refused are recorded too.
  // A command under 8 bytes is logged as activity 0, which the switch refuses.
  fw_phy_.activities.push_back(activity);
  uint32_t in[4] = {};
  // A data word that is only partly there stays 0.
  for (size_t i = 0; i < 4 && 8 + 4 * i + 4 <= command.size(); i++)
    in[i] = BigEndian32(command, 8 + 4 * i);
  uint32_t out[4] = {};
  uint8_t answer = kDone;
  if (fw_phy_.not_done > 0) {
    // A count of 3 gives three not-done answers that carry out nothing, then requests work again.
    // UINT32_MAX is not counted down, so it lasts until changed elsewhere.
    if (fw_phy_.not_done != UINT32_MAX) fw_phy_.not_done--;
    answer = kNotDone;
  } else {
    switch (activity) {
      case kActPhyInfo:
        // The id is split to make room for the speeds: id 0x12345678 with speeds 0x1C gives
        // 0x1234001C here and 0x5678 in the next word.
        out[0] = (fw_phy_.id & 0xFFFF0000) | fw_phy_.speeds;
        out[1] = fw_phy_.id & 0xFFFF;
        break;
      case kActSetup:
        fw_phy_.setup = in[0];
        // An overheated PHY still stores the setup word and leaves power-down, but it does not
        // count as set up, and data word 0 reports 1.
        fw_phy_.set_up = !fw_phy_.overtemp;
        // Each setup restarts the negotiation wait in FwPhyLink, so repeating it on a running link
        // takes the link down for kFwPhyAnNs.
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
        // Any value but 1 powers the PHY up again. That does not restore set_up, so the link needs
        // a new setup request.
        fw_phy_.powered_down = in[0] == 1;
        if (fw_phy_.powered_down) fw_phy_.set_up = false;
        break;
      case kActReset:
        fw_phy_.resets++;
        // Drops the link until the next setup; the power-down state is left as it was.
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
  std::vector<uint8_t> reply(4 + kPhyActivityReplyBytes, 0);
  reply[0] = kPhyActivity;
  reply[1] = kPhyActivityReplyBytes;
  reply[2] = answer;
  for (uint32_t i = 0; i < 4; i++)
    for (uint32_t b = 0; b < 4; b++) reply[4 + 4 * i + b] = static_cast<uint8_t>(out[i] >> (24 - 8 * b));
  return reply;
}

// Works out the link from the stored state and the time passed in, with no timer or event, so
// callers see it come up simply by asking later.
Port::LinkState Port::FwPhyLink(uint64_t now) const {
  LinkState st;
  const FwPhy& f = fw_phy_;
  const LinkPartner& lp = partner_.link;
  if (!f.set_up || f.powered_down || f.overtemp || partner_.medium != Medium::kCopper ||
      !lp.connected || now < f.setup_ns + kFwPhyAnNs)
    return st;
  for (const FwSpeed& s : kFwSpeeds) {
    // A speed must be requested, supported and offered by the partner. Setup 0x14 with speeds 0x1C
    // and a partner offering 1000 and 2500 fails at 0x10, skips 0x08 as not requested and settles
    // on 0x04, 1000 Mb/s.
    if ((f.setup & s.bit) && (f.speeds & s.bit) && (lp.abilities & s.ability)) {
      st.up = true;
      st.mbps = s.mbps;
      return st;
    }
  }
  return st;
}

}  // namespace sim
