// The Dovra model's firmware from DovraD on, its signed-module side: the
// signed modules of the configured flash (dovra_signed.h), the module
// authentication 0x34 and firmware activation 0x38 with FWRESETCNT, the
// minimal-revision update 0x3B (NVM words 70 to 75 from the running
// modules' headers), the opt-in query 0x3C, the update-behaviour query 0x39
// and the NVM configuration write 0x3A (the data block the host left in the
// window after the 12-byte header is kept for the test).
#include <algorithm>
#include <mutex>
#include <optional>
#include <span>

#include "sim/models/dovra.h"
#include "sim/models/dovra_nvm.h"
#include "sim/models/dovra_signed.h"

namespace sim {

using namespace dovra;

namespace {

// Plays the firmware's part in replacing signed flash modules. ConfigureFwAuth creates the shared
// state, may install the modules, and registers one handler per host command; the other methods
// use that state, so it has to run first. NVM pointer words locate the running modules and the
// provisioning area, and Authenticate copies the latter over the former once the headers agree.
// Activation is a separate command whose only effect is a later step of the reset counter.
// FwAuth's mutex guards the state shared by handlers, register reads and test accessors.
constexpr uint8_t kCmdAuthenticate = 0x34, kCmdActivate = 0x38;
constexpr uint8_t kCmdUpdateBehavior = 0x39, kCmdConfigWrite = 0x3A, kCmdMinimalRevision = 0x3B,
                  kCmdOptIn = 0x3C;
constexpr uint8_t kDone = 1;
constexpr uint32_t kWindowBytes = 4 * 448;
constexpr uint32_t kConfigHeaderBytes = 12;

// The signed modules: flash-module number, host-interface id, the NVM word
// of the low half of the minimal revision, the pointer word and the
// module's place in the configured flash.
struct SignedModule {
  uint32_t module;
  uint8_t hi_id;
  // The high half is in the next word, so the three entries together cover words 0x46 to 0x4B.
  uint16_t low_word;
  uint16_t pointer_word;
  uint32_t at;
};
constexpr SignedModule kSignedModules[] = {
    {9, 5, 0x46, kNvmModule9Pointer, kFlashModule9At},
    {7, 0xFE, 0x48, kNvmModule7Pointer, kFlashOptionRomAt},
    {20, 1, 0x4A, kNvmFirmwarePointer, kFlashFirmwareAt},
};
constexpr uint32_t kMacD = 6, kMacE = 7;
// Module 9 is DovraD's only.
bool HasModule(uint32_t mac, const SignedModule& m) {
  return m.module != 9 || mac == kMacD;
}
// Bit 15 marks a pointer counted in 4 KiB units: 0x20000 becomes 0x8020. The low 12 bits are lost,
// so the place must be 4 KiB aligned.
uint16_t PointerTo(uint32_t at) {
  return static_cast<uint16_t>(0x8000 | at >> 12);
}
constexpr uint32_t kMacF = 8;
constexpr uint64_t kFwActivateNs = 50'000'000;
// Word 0x49 is also the high half of module 7's minimal revision (0x48 + 1). This is why the
// revision steps below leave module 7 out on kMacF.
constexpr uint16_t kFeatureConfigPointer = 0x49, kImmediateFieldPointer = 0x4E;
// The first word of each section counts the words after it, 8 here and 4 in the next one; keep it
// in step when adding entries.
constexpr uint16_t kFeatureConfig[] = {8, 1, 0x1111, 2, 0x2222, 3, 0x3333, 0xFFFF, 0xFFFF};
constexpr uint16_t kImmediateFields[] = {4, 0x10, 0xAA, 0x11, 0xBB};

}  // namespace

struct DovraDevice::FwAuth {
  std::mutex mu;
  bool opt_in = false;
  uint8_t update_behavior = 0;
  // Each entry is up to four command bytes followed by the 1780 window bytes after the header.
  std::vector<std::vector<uint8_t>> config_writes;
  // Module numbers in order of success, repeats included.
  std::vector<uint32_t> authenticated;
  uint32_t reset_count = 0;
  bool counter_stuck = false;
  // Counts requests, including those made while the counter is stuck.
  uint32_t activations = 0;
  std::optional<uint64_t> activate_at;  // an activation still to show in the counter

  // The count at `now`, with a due activation taken in.
  uint32_t CountAt(uint64_t now) {
    // The caller holds mu. No timer is involved: a due activation is absorbed by the first read at
    // or after its time, and clearing it keeps later reads from counting it again.
    if (activate_at && now >= *activate_at) {
      reset_count++;
      activate_at.reset();
    }
    return reset_count;
  }
};

// The delete stands here because FwAuth is only a complete type in this source.
void DovraDevice::FwAuthDeleter::operator()(FwAuth* a) const {
  delete a;
}

void DovraDevice::ConfigureFwAuth(Params& params) {
  fw_auth_.reset(new FwAuth);
  // DovraE's firmware has counted the modules of its autoload once.
  if (mac_type_ == kMacE) fw_auth_->reset_count = 1;
  const uint32_t revision = params.U32("security_revision", 1);
  // The image parameter is consulted only if the device has signed modules at all.
  if (signed_modules_ && params.String("nvm_image", "configured") == "configured")
    InstallSignedModules(revision);
  fw_auth_->opt_in = params.Bool("opt_in", false);
  fw_auth_->update_behavior = params.U8("update_behavior", 0);

  using Reply = std::optional<std::vector<uint8_t>>;
  SetHostHandler(kCmdOptIn, [this](Port&, HookContext&, const std::vector<uint8_t>&) -> Reply {
    std::lock_guard lock(fw_auth_->mu);
    // Four header bytes, with length 4 in the second, then four data bytes of which the first
    // carries the flag.
    return std::vector<uint8_t>{kCmdOptIn, 4, kDone, 0, fw_auth_->opt_in ? uint8_t{1} : uint8_t{0},
                                0, 0, 0};
  });
  SetHostHandler(kCmdActivate, [this](Port&, HookContext& ctx, const std::vector<uint8_t>&) -> Reply {
    std::lock_guard lock(fw_auth_->mu);
    fw_auth_->activations++;
    // There is one pending slot, so a second activation within the 50 ms restarts the wait and the
    // two show as a single step.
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
                   // RunningHeader enters WithNvm itself to find the module, so the revisions are
                   // collected before the writing block below is entered.
                   std::vector<std::pair<const SignedModule*, uint32_t>> revisions;
                   for (const SignedModule& m : kSignedModules) {
                     if (!HasModule(mac_type_, m) || (m.module == 7 && mac_type_ == kMacF))
                       continue;
                     revisions.push_back({&m, RunningHeader(m.module).security_revision});
                   }
                   WithNvm([&](Eeprom& nvm) {
                     for (const auto& [m, revision] : revisions) {
                       // Testing the high word's index covers both halves. A revision of
                       // 0x00010002 is stored as 2, then 1.
                       if (m->low_word + 1u >= nvm.size_in_words()) continue;
                       nvm.Write(m->low_word, static_cast<uint16_t>(revision));
                       nvm.Write(m->low_word + 1u, static_cast<uint16_t>(revision >> 16));
                     }
                   });
                   return std::nullopt;
                 });
  SetHostHandler(kCmdAuthenticate,
                 [this](Port&, HookContext&, const std::vector<uint8_t>& c) -> Reply {
                   // Byte 4 is the host-interface id, and the size test keeps a short command from
                   // being read past its end. Authenticate locks the mutex itself, so it must not
                   // be held here.
                   const bool taken = c.size() >= 5 && Authenticate(c[4]);
                   return std::vector<uint8_t>{kCmdAuthenticate, 0,
                                               taken ? kDone : kFwStatusRefused, 0};
                 });
  SetHostHandler(kCmdConfigWrite,
                 [this](Port&, HookContext& ctx, const std::vector<uint8_t>& c) -> Reply {
                   // The data the host placed in the window after the header.
                   std::vector<uint8_t> data;
                   // Reads the window from byte 12 to 1792 and unpacks each register word lowest
                   // byte first, which restores the byte order of the data.
                   for (uint32_t at = kConfigHeaderBytes; at < kWindowBytes; at += 4) {
                     const uint32_t word = static_cast<uint32_t>(ctx.Get(0x15800 + at));
                     for (uint32_t b = 0; b < 4; b++) data.push_back(static_cast<uint8_t>(word >> (8 * b)));
                   }
                   // The min keeps the copy within a command shorter than four bytes.
                   std::vector<uint8_t> write(c.begin(), c.begin() + std::min<size_t>(c.size(), 4));
                   write.insert(write.end(), data.begin(), data.end());
                   std::lock_guard lock(fw_auth_->mu);
                   fw_auth_->config_writes.push_back(std::move(write));
                   return std::nullopt;
                 });
}

// Adds the two feature sections to an NVM image, which must reach at least word 0x3F, where the
// checksum goes.
void DovraDevice::AddFeatureSections(std::vector<uint16_t>& image) {
  const auto place = [&](uint16_t pointer_word, uint16_t at, std::span<const uint16_t> section) {
    // A section that does not fit is skipped together with its pointer, so no pointer is left
    // aiming past the image.
    if (image.size() < at + section.size()) return;
    image[pointer_word] = at;
    std::copy(section.begin(), section.end(), image.begin() + at);
  };
  place(kFeatureConfigPointer, kNvmFeatureConfig, kFeatureConfig);
  place(kImmediateFieldPointer, kNvmImmediateFields, kImmediateFields);
  // Comes last, because the checksum has to take in the words just placed.
  image[0x3F] = NvmChecksumDovraD(image);
}

void Port::AddFwAuthRows(std::vector<RegisterSpec>& rows) {
  rows.push_back({.offset = kFwResetCount, .name = "FWRESETCNT"});
}

// The count belongs to the device, so every port that hooks this register reads the same one, and
// its reads are what bring a due activation in.
void Port::HookFwAuth(RegisterFile& f) {
  f.OnRead(kFwResetCount, [this](HookContext& ctx, Register& reg) {
    std::lock_guard lock(device_.fw_auth_->mu);
    reg.value = device_.fw_auth_->CountAt(ctx.NowNs());
  });
}

// A pending activation stays pending: setting 5 while one waits shows 6 once it falls due.
void DovraDevice::SetFirmwareResetCount(uint32_t count) {
  std::lock_guard lock(fw_auth_->mu);
  fw_auth_->reset_count = count;
}

void DovraDevice::SetFirmwareCounterStuck(bool on) {
  std::lock_guard lock(fw_auth_->mu);
  fw_auth_->counter_stuck = on;
  // Drops the pending activation too, or the counter would still move once. Turning the fault off
  // does not bring it back.
  if (on) fw_auth_->activate_at.reset();
}

uint32_t DovraDevice::firmware_activations() {
  std::lock_guard lock(fw_auth_->mu);
  return fw_auth_->activations;
}

// Rewrites the whole header with one field changed, so key and device id survive. For a module
// that cannot be found, or whose header lies outside the flash, nothing is written.
void DovraDevice::SetSecurityRevision(uint32_t module, uint32_t revision) {
  SignedHeader h = RunningHeader(module);
  h.security_revision = revision;
  SetRunningHeader(module, h);
}

uint32_t DovraDevice::security_revision(uint32_t module) {
  return RunningHeader(module).security_revision;
}

// The running module's place: its pointer word in the NVM, else the
// configured place.
std::optional<uint32_t> DovraDevice::SignedModuleAt(uint32_t module) {
  for (const SignedModule& m : kSignedModules) {
    if (m.module != module || !HasModule(mac_type_, m)) continue;
    uint16_t pointer = 0;
    WithNvm([&](Eeprom& nvm) { pointer = nvm.Read(m.pointer_word); });
    // Undoes PointerTo: 0x8020 has bit 15 set, so 0x20 << 12 gives 0x20000.
    return (pointer & 0x8000) ? uint32_t{pointer & 0x7FFFu} << 12 : uint32_t{pointer};
  }
  return std::nullopt;
}

// The header's position depends on the module number and is added to the module's place. An
// unknown module or a header past the end of the flash gives a default header, so callers get no
// error.
SignedHeader DovraDevice::RunningHeader(uint32_t module) {
  const std::optional<uint32_t> at = SignedModuleAt(module);
  std::vector<uint8_t>& flash = flash_part_->memory();
  const uint32_t h = at ? *at + SignedHeaderAt(module, kSignedAreaBytes) : 0;
  if (!at || h + kSignedHeaderBytes > flash.size()) return SignedHeader{};
  return ReadSignedHeader(std::span<const uint8_t>(flash).subspan(h, kSignedHeaderBytes));
}

void DovraDevice::SetRunningHeader(uint32_t module, const SignedHeader& header) {
  const std::optional<uint32_t> at = SignedModuleAt(module);
  std::vector<uint8_t>& flash = flash_part_->memory();
  const uint32_t h = at ? *at + SignedHeaderAt(module, kSignedAreaBytes) : 0;
  // The same test as in RunningHeader, so a header that cannot be read is not written either.
  if (!at || h + kSignedHeaderBytes > flash.size()) return;
  WriteSignedHeader(std::span<uint8_t>(flash).subspan(h, kSignedHeaderBytes), header);
}

// The module of the provisioning area replaces the running module of the
// host-interface id when its device id and key block are the running
// module's and its revision is not below the NVM's minimal revision (or
// the update behaviour allows older ones).
bool DovraDevice::Authenticate(uint8_t hi_id) {
  const SignedModule* m = nullptr;
  for (const SignedModule& s : kSignedModules)
    if (s.hi_id == hi_id && HasModule(mac_type_, s)) m = &s;
  // No result means that the id is unknown or that this device lacks the module.
  const std::optional<uint32_t> found = m ? SignedModuleAt(m->module) : std::nullopt;
  if (!found) return false;
  const uint32_t at = *found;
  std::vector<uint8_t>& flash = flash_part_->memory();
  uint16_t provisioning = 0, minimal_low = 0, minimal_high = 0;
  WithNvm([&](Eeprom& nvm) {
    provisioning = nvm.Read(kNvmProvisioningPointer);
    minimal_low = nvm.Read(m->low_word);
    minimal_high = nvm.Read(m->low_word + 1u);
  });
  const uint32_t from = (provisioning & 0x8000) ? uint32_t{provisioning & 0x7FFFu} << 12
                                                : uint32_t{provisioning};
  // Both areas must lie wholly inside the flash, since the copy below moves a full area. With no
  // chip the flash is empty and this refuses.
  if (from + kSignedAreaBytes > flash.size() || at + kSignedAreaBytes > flash.size())
    return false;
  // One offset serves both areas, because they have the same size and hold the same module number.
  const uint32_t h = SignedHeaderAt(m->module, kSignedAreaBytes);
  const SignedHeader running = RunningHeader(m->module);
  const SignedHeader offered = ReadSignedHeader(
      std::span<const uint8_t>(flash).subspan(from + h, kSignedHeaderBytes));
  uint8_t behavior = 0;
  {
    // The inner scope releases the mutex before it is locked again below; std::mutex cannot be
    // taken twice by one thread.
    std::lock_guard lock(fw_auth_->mu);
    behavior = fw_auth_->update_behavior;
  }
  const uint32_t minimal = uint32_t{minimal_high} << 16 | minimal_low;
  const bool minimal_kept = !(m->module == 7 && mac_type_ == kMacF);
  // Device id and key must match whatever the behaviour is; a behaviour of 3 waives the revision
  // test only. With a minimum of 3, revision 3 passes and revision 2 is refused.
  if (offered.device_id != running.device_id || offered.key != running.key ||
      (minimal_kept && offered.security_revision < minimal && behavior != 3))
    return false;
  // The header travels with the area, so the running revision becomes the offered one. The minimum
  // in the NVM does not move here; that takes the minimal-revision command.
  std::copy_n(flash.begin() + from, kSignedAreaBytes, flash.begin() + at);
  std::lock_guard lock(fw_auth_->mu);
  fw_auth_->authenticated.push_back(m->module);
  return true;
}

std::vector<uint32_t> DovraDevice::authenticated_modules() {
  std::lock_guard lock(fw_auth_->mu);
  return fw_auth_->authenticated;
}

// The configured flash: each signed module in its place with its header,
// and the pointer words and provisioning area in the NVM (where the image
// leaves them unset), the checksum kept.
void DovraDevice::InstallSignedModules(uint32_t revision) {
  std::vector<uint8_t>& flash = flash_part_->memory();
  for (const SignedModule& m : kSignedModules) {
    // Modules are judged one by one, so a small flash still gets those that fit.
    if (!HasModule(mac_type_, m) || m.at + kSignedAreaBytes > flash.size()) continue;
    SignedHeader h = ModelSignedHeader(m.module, device_id_);
    h.security_revision = revision;
    // The module number seeds the filler, which gives each module different contents.
    const std::vector<uint8_t> bytes =
        BuildSignedModule(m.module, kSignedAreaBytes, h, static_cast<uint8_t>(m.module));
    std::copy(bytes.begin(), bytes.end(), flash.begin() + m.at);
  }
  // Without room for the provisioning area the NVM is left untouched, pointers included.
  if (kFlashProvisioningAt + kSignedAreaBytes > flash.size()) return;
  WithNvm([&](Eeprom& nvm) {
    if (nvm.size_in_words() <= kNvmProvisioningSize) return;
    // Works on a copy of the NVM, so that the checksum is computed over the finished words before
    // anything is written back.
    std::vector<uint16_t> words(nvm.size_in_words());
    for (uint32_t i = 0; i < words.size(); i++) words[i] = nvm.Read(i);
    // Both 0 and 0xFFFF count as unset; any other value from the image is respected.
    const auto unset = [&](uint16_t word) { return words[word] == 0 || words[word] == 0xFFFF; };
    for (const SignedModule& m : kSignedModules)
      if (HasModule(mac_type_, m) && unset(m.pointer_word)) words[m.pointer_word] = PointerTo(m.at);
    if (unset(kNvmProvisioningPointer)) words[kNvmProvisioningPointer] = PointerTo(kFlashProvisioningAt);
    if (unset(kNvmProvisioningSize)) words[kNvmProvisioningSize] = kSignedAreaBytes / 4096;
    // The minimal revisions: the running ones (DovraF keeps its feature
    // configuration's pointer in module 7's high word).
    for (const SignedModule& m : kSignedModules) {
      if (!HasModule(mac_type_, m) || (m.module == 7 && mac_type_ == kMacF)) continue;
      // Here only 0xFFFF in both halves counts as unset, so a stored minimum of 0 is kept. Left
      // alone, such a pair would read as 0xFFFFFFFF in Authenticate and refuse every lower
      // revision.
      if (words[m.low_word] != 0xFFFF || words[m.low_word + 1u] != 0xFFFF) continue;
      words[m.low_word] = static_cast<uint16_t>(revision);
      words[m.low_word + 1u] = static_cast<uint16_t>(revision >> 16);
    }
    words[0x3F] = NvmChecksumDovraD(words);
    for (uint32_t i = 0; i < words.size(); i++) nvm.Write(i, words[i]);
  });
}

// ---- Signed-module headers ----

namespace dovra {

namespace {

// Stores the lowest byte first whatever the host's byte order; Get32 is its inverse.
void Put32(std::span<uint8_t> at, uint32_t offset, uint32_t v) {
  for (uint32_t b = 0; b < 4; b++) at[offset + b] = static_cast<uint8_t>(v >> (8 * b));
}
uint32_t Get32(std::span<const uint8_t> at, uint32_t offset) {
  uint32_t v = 0;
  for (uint32_t b = 0; b < 4; b++) v |= static_cast<uint32_t>(at[offset + b]) << (8 * b);
  return v;
}

}  // namespace

// The key follows from the device id alone, so all modules of one device share it and pass the key
// comparison. For id 0x1234 the first bytes are 0x34 + 0x12 = 0x46, then 0x46 + 13 = 0x53.
std::array<uint8_t, kSignedKeyBytes> ModelKeyBlock(uint16_t device_id) {
  std::array<uint8_t, kSignedKeyBytes> key{};
  for (uint32_t i = 0; i < key.size(); i++)
    key[i] = static_cast<uint8_t>(device_id + i * 13 + (device_id >> 8));
  return key;
}

// Leaves size and revision at the header's defaults; InstallSignedModules sets the revision
// afterwards.
SignedHeader ModelSignedHeader(uint32_t module, uint16_t device_id) {
  SignedHeader h;
  h.lad_id = 0x100 + module;
  h.key = ModelKeyBlock(device_id);
  h.device_id = device_id;
  return h;
}

// Touches only the named fields, so other bytes of the header area keep their contents. The span
// must reach past the last field.
void WriteSignedHeader(std::span<uint8_t> at, const SignedHeader& h) {
  Put32(at, kSignedModuleSize, h.module_size);
  Put32(at, kSignedSecurityRevision, h.security_revision);
  Put32(at, kSignedLadId, h.lad_id);
  std::copy(h.key.begin(), h.key.end(), at.begin() + kSignedKey);
  at[kSignedDeviceId] = static_cast<uint8_t>(h.device_id);
  at[kSignedDeviceId + 1] = static_cast<uint8_t>(h.device_id >> 8);
}

SignedHeader ReadSignedHeader(std::span<const uint8_t> at) {
  SignedHeader h;
  h.module_size = Get32(at, kSignedModuleSize);
  h.security_revision = Get32(at, kSignedSecurityRevision);
  h.lad_id = Get32(at, kSignedLadId);
  std::copy_n(at.begin() + kSignedKey, kSignedKeyBytes, h.key.begin());
  h.device_id = static_cast<uint16_t>(at[kSignedDeviceId] | at[kSignedDeviceId + 1] << 8);
  return h;
}

std::vector<uint8_t> BuildSignedModule(uint32_t module, uint32_t size, const SignedHeader& h,
                                       uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  // A repeatable pattern: seed 9 gives 9, 16, 23 and so on, modulo 256.
  for (uint32_t i = 0; i < size; i++) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
  if (size >= kSignedHeaderBytes) {
    std::span<uint8_t> at = std::span<uint8_t>(bytes).subspan(SignedHeaderAt(module, size));
    // Clears the filler first, so that the gaps between header fields read as zero. A size too
    // small for a header gets filler only.
    std::fill_n(at.begin(), kSignedHeaderBytes, uint8_t{0});
    WriteSignedHeader(at, h);
  }
  return bytes;
}

}  // namespace dovra

void DovraDevice::SetOptIn(bool on) {
  std::lock_guard lock(fw_auth_->mu);
  fw_auth_->opt_in = on;
}

// Takes effect on the next authentication as well as in the reply to the behaviour query.
void DovraDevice::SetUpdateBehavior(uint8_t behavior) {
  std::lock_guard lock(fw_auth_->mu);
  fw_auth_->update_behavior = behavior;
}

std::vector<std::vector<uint8_t>> DovraDevice::config_writes() {
  std::lock_guard lock(fw_auth_->mu);
  return fw_auth_->config_writes;
}

}  // namespace sim
