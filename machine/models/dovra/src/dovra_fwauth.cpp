// The Dovra model's firmware from DovraD on, its signed-module side: the
// security revisions of the running signed modules, the minimal-revision
// update 0x3B (NVM words 70 to 75 from the running modules' revisions),
// the opt-in query 0x3C, the update-behaviour query 0x39 and the NVM
// configuration write 0x3A (the data block the host left in the window
// after the 12-byte header is kept for the test).
#include <algorithm>
#include <mutex>
#include <optional>
#include <span>

#include "sim/models/dovra.h"
#include "sim/models/dovra_nvm.h"

namespace sim {

using namespace dovra;

namespace {

constexpr uint8_t kCmdActivate = 0x38;
constexpr uint8_t kCmdUpdateBehavior = 0x39, kCmdConfigWrite = 0x3A, kCmdMinimalRevision = 0x3B,
                  kCmdOptIn = 0x3C;
constexpr uint8_t kDone = 1;
constexpr uint32_t kWindowBytes = 4 * 448;
constexpr uint32_t kConfigHeaderBytes = 12;

// The signed modules (flash-module numbers) and the NVM word of the low
// half of each one's minimal revision.
struct SignedModule {
  uint32_t module;
  uint16_t low_word;
};
constexpr SignedModule kSignedModules[] = {{9, 0x46}, {7, 0x48}, {20, 0x4A}};
constexpr uint32_t kMacF = 8;
constexpr uint32_t kFwResetCount = 0x15F40;
constexpr uint64_t kFwActivateNs = 50'000'000;
constexpr uint16_t kFeatureConfigPointer = 0x49, kImmediateFieldPointer = 0x4E;
constexpr uint16_t kFeatureConfig[] = {8, 1, 0x1111, 2, 0x2222, 3, 0x3333, 0xFFFF, 0xFFFF};
constexpr uint16_t kImmediateFields[] = {4, 0x10, 0xAA, 0x11, 0xBB};

}  // namespace

struct DovraDevice::FwAuth {
  std::mutex mu;
  std::map<uint32_t, uint32_t> revisions;  // running module -> security revision
  bool opt_in = false;
  uint8_t update_behavior = 0;
  std::vector<std::vector<uint8_t>> config_writes;
  uint32_t reset_count = 0;
  bool counter_stuck = false;
  uint32_t activations = 0;
  std::optional<uint64_t> activate_at;  // an activation still to show in the counter

  // The count at `now`, with a due activation taken in.
  uint32_t CountAt(uint64_t now) {
    if (activate_at && now >= *activate_at) {
      reset_count++;
      activate_at.reset();
    }
    return reset_count;
  }
};

void DovraDevice::FwAuthDeleter::operator()(FwAuth* a) const {
  delete a;
}

void DovraDevice::ConfigureFwAuth(Params& params) {
  fw_auth_.reset(new FwAuth);
  const uint32_t revision = params.U32("security_revision", 1);
  for (const SignedModule& m : kSignedModules) fw_auth_->revisions[m.module] = revision;
  fw_auth_->opt_in = params.Bool("opt_in", false);
  fw_auth_->update_behavior = params.U8("update_behavior", 0);

  using Reply = std::optional<std::vector<uint8_t>>;
  SetHostHandler(kCmdOptIn, [this](Port&, HookContext&, const std::vector<uint8_t>&) -> Reply {
    std::lock_guard lock(fw_auth_->mu);
    return std::vector<uint8_t>{kCmdOptIn, 4, kDone, 0, fw_auth_->opt_in ? uint8_t{1} : uint8_t{0},
                                0, 0, 0};
  });
  SetHostHandler(kCmdActivate, [this](Port&, HookContext& ctx, const std::vector<uint8_t>&) -> Reply {
    std::lock_guard lock(fw_auth_->mu);
    fw_auth_->activations++;
    if (!fw_auth_->counter_stuck) fw_auth_->activate_at = ctx.NowNs() + kFwActivateNs;
    return std::nullopt;
  });
  SetHostHandler(kCmdUpdateBehavior,
                 [this](Port&, HookContext&, const std::vector<uint8_t>&) -> Reply {
                   std::lock_guard lock(fw_auth_->mu);
                   return std::vector<uint8_t>{kCmdUpdateBehavior, 4, kDone, 0,
                                               fw_auth_->update_behavior, 0, 0, 0};
                 });
  SetHostHandler(kCmdMinimalRevision,
                 [this](Port&, HookContext&, const std::vector<uint8_t>&) -> Reply {
                   std::map<uint32_t, uint32_t> revisions;
                   {
                     std::lock_guard lock(fw_auth_->mu);
                     revisions = fw_auth_->revisions;
                   }
                   WithNvm([&](Eeprom& nvm) {
                     for (const SignedModule& m : kSignedModules) {
                       if (m.module == 7 && mac_type_ == kMacF) continue;
                       if (m.low_word + 1u >= nvm.size_in_words()) continue;
                       nvm.Write(m.low_word, static_cast<uint16_t>(revisions[m.module]));
                       nvm.Write(m.low_word + 1u, static_cast<uint16_t>(revisions[m.module] >> 16));
                     }
                   });
                   return std::nullopt;
                 });
  SetHostHandler(kCmdConfigWrite,
                 [this](Port&, HookContext& ctx, const std::vector<uint8_t>& c) -> Reply {
                   // The data the host placed in the window after the header.
                   std::vector<uint8_t> data;
                   for (uint32_t at = kConfigHeaderBytes; at < kWindowBytes; at += 4) {
                     const uint32_t word = static_cast<uint32_t>(ctx.Get(0x15800 + at));
                     for (uint32_t b = 0; b < 4; b++) data.push_back(static_cast<uint8_t>(word >> (8 * b)));
                   }
                   std::vector<uint8_t> write(c.begin(), c.begin() + std::min<size_t>(c.size(), 4));
                   write.insert(write.end(), data.begin(), data.end());
                   std::lock_guard lock(fw_auth_->mu);
                   fw_auth_->config_writes.push_back(std::move(write));
                   return std::nullopt;
                 });
}

void DovraDevice::AddFeatureSections(std::vector<uint16_t>& image) {
  const auto place = [&](uint16_t pointer_word, uint16_t at, std::span<const uint16_t> section) {
    if (image.size() < at + section.size()) return;
    image[pointer_word] = at;
    std::copy(section.begin(), section.end(), image.begin() + at);
  };
  place(kFeatureConfigPointer, kNvmFeatureConfig, kFeatureConfig);
  place(kImmediateFieldPointer, kNvmImmediateFields, kImmediateFields);
}

void Port::AddFwAuthRows(std::vector<RegisterSpec>& rows) {
  rows.push_back({.offset = kFwResetCount, .name = "FWRESETCNT"});
}

void Port::HookFwAuth(RegisterFile& f) {
  f.OnRead(kFwResetCount, [this](HookContext& ctx, Register& reg) {
    std::lock_guard lock(device_.fw_auth_->mu);
    reg.value = device_.fw_auth_->CountAt(ctx.NowNs());
  });
}

void DovraDevice::SetFirmwareResetCount(uint32_t count) {
  std::lock_guard lock(fw_auth_->mu);
  fw_auth_->reset_count = count;
}

void DovraDevice::SetFirmwareCounterStuck(bool on) {
  std::lock_guard lock(fw_auth_->mu);
  fw_auth_->counter_stuck = on;
  if (on) fw_auth_->activate_at.reset();
}

uint32_t DovraDevice::firmware_activations() {
  std::lock_guard lock(fw_auth_->mu);
  return fw_auth_->activations;
}

void DovraDevice::SetSecurityRevision(uint32_t module, uint32_t revision) {
  std::lock_guard lock(fw_auth_->mu);
  fw_auth_->revisions[module] = revision;
}

uint32_t DovraDevice::security_revision(uint32_t module) {
  std::lock_guard lock(fw_auth_->mu);
  return fw_auth_->revisions[module];
}

void DovraDevice::SetOptIn(bool on) {
  std::lock_guard lock(fw_auth_->mu);
  fw_auth_->opt_in = on;
}

void DovraDevice::SetUpdateBehavior(uint8_t behavior) {
  std::lock_guard lock(fw_auth_->mu);
  fw_auth_->update_behavior = behavior;
}

std::vector<std::vector<uint8_t>> DovraDevice::config_writes() {
  std::lock_guard lock(fw_auth_->mu);
  return fw_auth_->config_writes;
}

}  // namespace sim
