// The firmware's authentication of a new image in the free area.
#include "sim/models/ambri_fwupdate.h"

#include "naldevids.h"

namespace sim::ambri {

namespace {
constexpr unsigned kTypeAmbriAD = 34;
constexpr unsigned kTypeAmbriAF = 36;
constexpr uint32_t kFirmwarePointerWord = 0x10;
constexpr uint32_t kFreeAreaWord = 0x40;
}  // namespace

FirmwareUpdatePart::FirmwareUpdatePart(uint16_t device_id, Eeprom& nvm)
    : active_(nalids::AmbriMacTypeOf(device_id) == kTypeAmbriAD ||
              nalids::AmbriMacTypeOf(device_id) == kTypeAmbriAF),
      nvm_(nvm) {}

void FirmwareUpdatePart::AddRows(std::vector<RegisterSpec>& rows) const {
  if (!active_) return;
  rows.push_back({.offset = kFwUpdate, .name = "FW_UPDATE", .reset = kFwUpdateDone,
                  .writable = kFwUpdateStart});
}

void FirmwareUpdatePart::Attach(RegisterFile& regs) {
  if (!active_) return;
  regs.OnWrite(kFwUpdate, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    if (!(ev.written & kFwUpdateStart)) return;
    reg.value = 0;  // running: neither finished nor rejected
    ++authentications_;
    if (never_finish_) return;
    ctx.After(kAuthenticationNs, [this](HookContext& later) {
      if (reject_) {
        later.Set(kFwUpdate, kFwUpdateDone | kFwUpdateRejected);
        return;
      }
      std::vector<uint16_t>& words = nvm_.words();
      if (words.size() > kFreeAreaWord) words[kFirmwarePointerWord] = words[kFreeAreaWord];
      later.Set(kFwUpdate, kFwUpdateDone);
    });
  });
}

}  // namespace sim::ambri

namespace sim::ambri {

void FirmwareUpdatePart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("fw_update.reject_image", "the authentication rejects every image",
                 [this](bool on) { SetRejectImage(on); });
  faults.AddFlag("fw_update.never_finish", "the authentication never finishes",
                 [this](bool on) { SetNeverFinish(on); });
}

}  // namespace sim::ambri
