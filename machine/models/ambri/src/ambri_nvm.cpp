/*
 * Gives a driver access to the EEPROM at pin level through EECD and by whole words through
 * EEPROM_READ and EEWR. Pin changes go to the serial slave; word commands go to the server part
 * and finish after kEerdNs. A read of EECD is put together from the pins, the slave, the fault
 * flags and several other device parts, in an order where later steps override earlier ones. The
 * software semaphore and the firmware half of SW_FW_SYNC are merged in when those registers are
 * read.
 */
#include "sim/models/ambri_nvm.h"

#include "sim/models/ambri.h"

namespace sim::ambri {

namespace {

constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint32_t kEecdSk = 0x01, kEecdCs = 0x02, kEecdDi = 0x04, kEecdDo = 0x08;
constexpr uint32_t kEecdReq = 0x40, kEecdGnt = 0x80, kEecdPresent = 0x100;
constexpr uint32_t kEecdAutoRead = 0x200, kEecdSpi = 0x2000;
constexpr uint32_t kEecdPins = kEecdSk | kEecdCs | kEecdDi;
constexpr uint32_t kRwStart = 0x1, kRwDone = 0x2;

// Bits that the model reports itself are not writable: done in both word registers, bit 0 of the
// semaphore, and the firmware's upper half of SW_FW_SYNC.
constexpr RegisterSpec kRows[] = {
    {.offset = kEerd, .name = "EEPROM_READ", .writable = 0xFFFD},
    // An idle EEWR reads done, so a write can wait for the previous one.
    {.offset = kEewr, .name = "EEWR", .reset = kRwDone, .writable = kAll & ~kRwDone},
    {.offset = kSwSemaphore, .name = "SW_SEMAPHORE", .writable = kAll & ~1u},
    {.offset = kSwFwSync, .name = "SW_FW_SYNC", .writable = 0xFFFF},
};
// A SPI part starts deselected (chip select is active low).
constexpr RegisterSpec kSpiEecdRow = {
    .offset = kEecd, .name = "EECD", .reset = kEecdCs, .writable = kEecdPins | kEecdReq};
// Microwire chip select is active high, so the default of 0 already means deselected.
constexpr RegisterSpec kMicrowireEecdRow = {
    .offset = kEecd, .name = "EECD", .writable = kEecdPins | kEecdReq};

}  // namespace

// The slave is built on device.nvm_, so the device must have that member ready before it creates
// this part.
NvmPart::NvmPart(AmbriDevice& device, bool spi, uint32_t address_bits)
    : device_(device),
      spi_(spi),
      slave_(std::make_unique<SerialEepromSlave>(
          device.nvm_, spi ? SerialEepromBus::kSpi : SerialEepromBus::kMicrowire, address_bits,
          kNvmWriteNs)) {}

void NvmPart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.push_back(spi_ ? kSpiEecdRow : kMicrowireEecdRow);
  rows.insert(rows.end(), std::begin(kRows), std::end(kRows));
}

void NvmPart::AddFaults(FaultRegistry& f) {
  f.AddFlag("nvm.grant_withheld", "EECD never grants the request (bit 7)",
            [this](bool on) { grant_withheld_ = on; });
  f.AddFlag("nvm.busy_forever", "the serial EEPROM never gets ready",
            [this](bool on) { slave_->SetBusyForever(on); });
  f.AddFlag("nvm.eerd_never_done", "EEPROM_READ and EEWR never finish",
            [this](bool on) { eerd_never_done_ = on; });
  f.AddFlag("nvm.auto_read_never_done", "the NVM auto-read never sets EECD bit 9",
            [this](bool on) { auto_read_never_done_ = on; });
  f.AddFlag("semaphore.claim_refused", "SW_SEMAPHORE bit 1 never sticks",
            [this](bool on) { claim_refused_ = on; });
}

// Only the serial slave restarts; fault flags and semaphore state stay as they were set.
void NvmPart::Reset(HookContext&) {
  slave_->Reset();
}

void NvmPart::Attach(RegisterFile& r) {
  AmbriDevice& d = device_;
  // EECD: the pins as last written, with the EEPROM's DO, the grant, the
  // presence, the auto-read-done and the part-type bits.
  r.OnRead(kEecd, [this, &d](HookContext& ctx, Register& reg) {
    // The bits the PCI part takes over are masked out here and supplied by its EecdBits at the
    // end.
    uint32_t v = static_cast<uint32_t>(reg.value) & (kEecdPins | kEecdReq | kEecdAutoRead) &
                 ~d.pci_->eecd_taken_over();
    // The grant follows the request at once: 0x40 reads back with 0x80 added unless the fault
    // withholds it.
    if ((v & kEecdReq) && !grant_withheld_) v |= kEecdGnt;
    if (slave_->DataOut(ctx.NowNs())) v |= kEecdDo;
    v |= kEecdPresent;
    if (spi_ && !d.server_->owns_eecd_size() && !d.ygroup_->active()) v |= kEecdSpi;
    // The chipset's bits are cleared before its own values are ORed in, otherwise a bit set above
    // could never read 0. The flash part's cleared bits come after its set bits, so clearing wins
    // there.
    v &= ~d.chipset_->OwnedEecdBits();
    v |= d.chipset_->EecdBits();
    v |= d.ygroup_->EecdBits();
    v |= d.flash_->EecdBits();
    v &= ~d.flash_->EecdClearedBits();
    v |= d.server_->EecdBits(ctx);
    v |= d.diag_->EecdBits();
    // Masked a second time because the parts in between may have set these bits again; the PCI
    // part has the last word.
    v &= ~d.pci_->eecd_taken_over();
    v |= d.pci_->EecdBits(d.nvm_.size_in_words(), spi_, d.nvm_address_bits_);
    reg.value = v;
  });
  r.OnWrite(kEecd, [this, &d](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    const auto pins = [](uint64_t v) {
      return SerialEepromSlave::Pins{(v & kEecdSk) != 0, (v & kEecdCs) != 0, (v & kEecdDi) != 0};
    };
    // The slave gets the levels before and after the write, so it can tell a clock or select edge
    // from a steady pin.
    slave_->PinsWritten(ctx.NowNs(), pins(ev.old_value), pins(reg.value));
    d.diag_->EecdWritten(ctx, static_cast<uint32_t>(ev.written), d.server_->EecdBits(ctx));
    // A changed count after EecdWritten shows that this very write triggered a commit. The flash
    // part is then given the server's flop and the current NVM words.
    const uint32_t commits = d.server_->flash_commits();
    d.server_->EecdWritten(ctx, static_cast<uint32_t>(ev.written));
    if (d.server_->flash_commits() != commits) d.flash_->Commit(d.server_->flop(), d.nvm_.words());
    d.flash_->EecdWritten(static_cast<uint32_t>(ev.written));
    d.chipset_->EecdWritten(static_cast<uint32_t>(ev.written));
  });

  r.OnWrite(kEerd, [this, &d](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    // Drops the old data in the upper half along with done, so a poll sees neither until the new
    // read ends.
    reg.value &= 0xFFFF & ~kRwDone;
    if (!(ev.written & kRwStart) || eerd_never_done_) return;
    // The address sits in bits 2-15. Writing 0x15 starts a read of word 5, and if that word is
    // 0x1234 the register ends as 0x12340016.
    const uint32_t address = static_cast<uint32_t>(reg.value >> 2) & 0x3FFF;
    // The word is fetched when the delay is over, so a change made meanwhile is seen.
    ctx.After(kEerdNs, [&d, address](HookContext& c) {
      c.Set(kEerd, static_cast<uint64_t>(d.server_->HardwareReadWord(address)) << 16 |
                       address << 2 | kRwDone);
    });
  });
  if (!d.server_->i2c_in_place_of_eewr()) AttachEewr(r);

  r.OnRead(kSwSemaphore, [this](HookContext&, Register& reg) {
    // Bit 0 mirrors semaphore_held_ whatever software wrote. With the fault on, bit 1 reads 0 and
    // a claim appears not to stick.
    uint64_t v = reg.value & ~uint64_t{1};
    if (claim_refused_) v &= ~uint64_t{2};
    reg.value = v | (semaphore_held_ ? 1 : 0);
  });
  r.OnRead(kSwFwSync, [this](HookContext&, Register& reg) {
    reg.value = (reg.value & 0xFFFF) | static_cast<uint64_t>(firmware_sync_) << 16;
  });

  // The shadow-RAM commit's state, where the diagnostics part declares it.
  if (r.Find("FLASH_CONTROL") == kFlashControl) {
    r.OnRead(kFlashControl, [&d](HookContext& ctx, Register& reg) {
      reg.value = d.diag_->FlashControl(ctx, d.server_->EecdBits(ctx));
    });
  }
}

void NvmPart::AttachEewr(RegisterFile& r) {
  AmbriDevice& d = device_;
  r.OnRead(kEewr, [this](HookContext&, Register& reg) {
    // The row resets with done set, so the fault must also hide it on an idle register.
    if (eerd_never_done_) reg.value &= ~uint64_t{kRwDone};
  });
  r.OnWrite(kEewr, [this, &d](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    reg.value &= ~uint64_t{kRwDone};
    if (!(ev.written & kRwStart) || eerd_never_done_) return;
    // Address and data are captured now, so a later write cannot alter this one. Writing
    // 0xABCD0009 stores 0xABCD at word 2.
    const uint32_t address = static_cast<uint32_t>(reg.value >> 2) & 0x3FFF;
    const uint16_t data = static_cast<uint16_t>(reg.value >> 16);
    ctx.After(kEerdNs, [&d, address, data](HookContext& c) {
      d.server_->HardwareWriteWord(address, data);
      // Done is set after the word is stored, so a driver that sees it can read the new data back.
      c.Set(kEewr, c.Get(kEewr) | kRwDone);
    });
  });
}

}  // namespace sim::ambri
