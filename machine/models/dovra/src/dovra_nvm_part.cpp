// The NVM and semaphore registers of a Dovra port over the device-wide state.
#include "dovra_nvm_part.h"

#include <iterator>

namespace sim::dovra {

namespace {

constexpr uint64_t kAll = 0xFFFFFFFF;
// From this MAC type up, EEC has the flash commit bits and SW_FW_SYNC has its read-to-take bit 31.
constexpr uint32_t kMacC = 4;

// The rows at fixed offsets.
constexpr RegisterSpec kNvmRows[] = {
    {.offset = kEerd, .name = "EERD", .writable = 0xFFFD},
    {.offset = kEewr, .name = "EEWR", .reset = kRwDone, .writable = kAll & ~kRwDone},
};

// The rows the MAC type's register-offset row places.
struct PlacedRow {
  // A pointer to the member of Row that holds this register's offset, so one table serves every
  // MAC type.
  uint32_t Row::* at;
  RegisterSpec spec;
};
constexpr PlacedRow kPlacedRows[] = {
    {&Row::eec,
     {.name = "EEC",
      .reset = kEecCs,
      .writable = kEecSk | kEecCs | kEecDi | kEecReq | kEecFlashWrite}},
    {&Row::fla, {.name = "FLA", .writable = kAll}},
    {&Row::factps, {.name = "FACTPS"}},
    {&Row::swsm, {.name = "SWSM", .writable = kAll}},
    {&Row::sw_fw_sync, {.name = "SW_FW_SYNC", .writable = kAll}},
    {&Row::fwsm, {.name = "FWSM"}},
};

}  // namespace

// The placed specs are constants without an offset, so each is copied and given the offset from
// the device's row before it is added.
void NvmPart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.insert(rows.end(), std::begin(kNvmRows), std::end(kNvmRows));
  const Row& r = device_.row();
  for (const PlacedRow& p : kPlacedRows) {
    RegisterSpec spec = p.spec;
    spec.offset = r.*p.at;
    rows.push_back(spec);
  }
}

// The caller holds s.mu. Does nothing unless this port owns the grant, so one port cannot drop the
// other's. The part sees the change to the deselected pins before the grant goes, so the next
// owner starts from idle lines.
void NvmPart::Release(DovraDevice::Shared& s, uint64_t now_ns) {
  if (s.grant_owner != static_cast<int>(port_)) return;
  const SerialEepromSlave::Pins idle{false, true, false};
  s.spi->PinsWritten(now_ns, s.spi_pins, idle);
  s.spi_pins = idle;
  s.grant_owner = -1;
}

// Builds EEC from the stored control bits plus the live state of the device. Reading has effects:
// it can take a free grant and can complete a due flash commit.
uint32_t NvmPart::EecRead(HookContext& ctx, uint32_t stored) {
  DovraDevice::Shared& s = *device_.shared_;
  std::lock_guard lock(s.mu);
  uint32_t v = stored & (kEecSk | kEecCs | kEecDi | kEecReq | kEecFlashWrite);
  // A port that asked while the other held the grant gets it here, on its first poll after the
  // release, without writing the request again.
  if ((v & kEecReq) && s.grant_owner < 0 && !s.grant_withheld)
    s.grant_owner = static_cast<int>(port_);
  if (s.grant_owner == static_cast<int>(port_)) {
    v |= kEecGnt;
    if (s.spi->DataOut(ctx.NowNs())) v |= kEecDo;
  }
  if (s.present_bit && device_.NvmPresentNow(ctx.NowNs())) v |= kEecPres;
  // Without an override the field follows the NVM size: 16384 words halve 8 times down to 64, so
  // the field is 8 and reads as 0x4000.
  const uint32_t field = s.size_field.value_or(EecSizeFieldOf(device_.nvm_.size_in_words()));
  v |= (field & 0xF) << 11;
  if (s.address_bits == 16) v |= kEecAddr16;
  if (device_.mac_type_ >= kMacC) {
    // CommitDone comes before the bank test because finishing a commit toggles the bank; the other
    // order would report done together with the old bank.
    if (s.CommitDone(ctx.NowNs(), device_.nvm_)) v |= kEecFluDone;
    if (s.bank) v |= kEecSec1Val;
  }
  return v;
}

// Clearing the request releases the grant, and the pin levels in that same write are ignored. A
// write that wins a free grant also drives the pins; a port without the grant moves nothing.
void NvmPart::EecWritten(HookContext& ctx, uint32_t value) {
  DovraDevice::Shared& s = *device_.shared_;
  std::lock_guard lock(s.mu);
  const int me = static_cast<int>(port_);
  if (!(value & kEecReq)) {
    Release(s, ctx.NowNs());
    return;
  }
  if (s.grant_owner < 0 && !s.grant_withheld) s.grant_owner = me;
  if (s.grant_owner != me) return;
  const SerialEepromSlave::Pins pins{(value & kEecSk) != 0, (value & kEecCs) != 0,
                                     (value & kEecDi) != 0};
  // The part is given the old and the new levels, so the saved pins may be updated only after this
  // call.
  s.spi->PinsWritten(ctx.NowNs(), s.spi_pins, pins);
  s.spi_pins = pins;
}

void NvmPart::Attach(RegisterFile& f) {
  const Row& r = device_.row();
  // NVM.
  f.OnRead(r.eec, [this](HookContext& ctx, Register& reg) {
    reg.value = EecRead(ctx, static_cast<uint32_t>(reg.value));
  });
  f.OnWrite(r.eec, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    // The commit bit is not among EEC's writable bits, so it is taken from the raw written value.
    if (device_.mac_type_ >= kMacC && (ev.written & kEecFlup)) {
      DovraDevice::Shared& s = *device_.shared_;
      // This lock must end with the block: EecWritten takes the same mutex, which is not
      // recursive.
      std::lock_guard lock(s.mu);
      // A request made while a commit is still running is dropped. CommitDone also closes a commit
      // whose time has passed, so a new one can start right after it.
      if (s.CommitDone(ctx.NowNs(), device_.nvm_)) {
        s.commit_running = true;
        s.commit_done_ns = ctx.NowNs() + s.commit_ns;
      }
    }
    EecWritten(ctx, static_cast<uint32_t>(reg.value));
  });
  f.OnWrite(kEerd, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    // Old data and the done bit go at once, so a poll cannot take the previous result for this
    // one. Writing 0x15 starts a read of word 5; with data 0xABCD the register ends as 0xABCD0016.
    reg.value &= 0xFFFF & ~uint64_t{kRwDone};
    DovraDevice::Shared& s = *device_.shared_;
    uint64_t delay = 0;
    {
      std::lock_guard lock(s.mu);
      if (!(ev.written & kRwStart) || s.eerd_never_done) return;
      // With 2 left, two started reads finish and the third returns here, its done bit clear for
      // good. EEWR does not use this count.
      if (s.eerd_reads_left) {
        if (*s.eerd_reads_left == 0) return;
        --*s.eerd_reads_left;
      }
      delay = s.eerd_delay_ns;
    }
    // The mask applies to reads only: with 0x1FFF, a read of word 0x2005 returns word 0x0005,
    // while EEWR still writes 0x2005.
    const uint32_t address =
        static_cast<uint32_t>(reg.value >> 2) & 0x3FFF & device_.shared_->eerd_address_mask;
    // The lock is already gone here, as the callback takes it again. The word is fetched when the
    // delay ends, so a write that lands in between is seen.
    ctx.After(delay, [this, address](HookContext& c) {
      uint16_t data = 0;
      {
        std::lock_guard lock(device_.shared_->mu);
        data = device_.nvm_.Read(address);
      }
      c.Set(kEerd, static_cast<uint64_t>(data) << 16 | address << 2 | kRwDone);
    });
  });
  f.OnRead(kEewr, [this](HookContext&, Register& reg) {
    std::lock_guard lock(device_.shared_->mu);
    // EEWR comes out of reset with done set, so the fault has to hide the bit on reads as well as
    // stop new writes.
    if (device_.shared_->eerd_never_done) reg.value &= ~uint64_t{kRwDone};
  });
  f.OnWrite(kEewr, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    reg.value &= ~uint64_t{kRwDone};
    DovraDevice::Shared& s = *device_.shared_;
    uint64_t delay = 0;
    {
      std::lock_guard lock(s.mu);
      if (!(ev.written & kRwStart) || s.eerd_never_done) return;
      delay = s.eerd_delay_ns;
    }
    const uint32_t address = static_cast<uint32_t>(reg.value >> 2) & 0x3FFF;
    const uint16_t data = static_cast<uint16_t>(reg.value >> 16);
    ctx.After(delay, [this, address, data](HookContext& c) {
      {
        std::lock_guard lock(device_.shared_->mu);
        device_.nvm_.Write(address, data);
      }
      // Address and data stay readable; only start is cleared and done set.
      c.Set(kEewr, (c.Get(kEewr) & ~uint64_t{kRwStart}) | kRwDone);
    });
  });

  // Semaphores and firmware state, shared by the ports.
  f.OnRead(r.swsm, [this](HookContext& ctx, Register& reg) {
    DovraDevice::Shared& s = *device_.shared_;
    std::lock_guard lock(s.mu);
    // A timed hold makes the bit read as set without storing it, so the first read after the hold
    // ends can take the semaphore.
    const bool held = (s.swsm & kSmbi) || ctx.NowNs() < s.smbi_held_until_ns;
    // The value is reported before the bit is taken: the winner reads 0, and later reads give 1
    // until a write clears it.
    reg.value = held ? s.swsm | kSmbi : s.swsm & ~kSmbi;
    if (!held) s.swsm |= kSmbi;  // the read that finds it clear takes it
  });
  f.OnWrite(r.swsm, [this](HookContext&, Register& reg, const WriteEvent& ev) {
    DovraDevice::Shared& s = *device_.shared_;
    std::lock_guard lock(s.mu);
    uint32_t v = static_cast<uint32_t>(ev.written) & kSmbi;
    // A refused bit is dropped without any error; a driver finds out by reading the register back.
    if ((ev.written & kSwesmbi) && !s.swesmbi_refused) v |= kSwesmbi;
    s.swsm = (s.swsm & ~(kSmbi | kSwesmbi)) | v;
    reg.value = s.swsm;
  });
  f.OnRead(r.sw_fw_sync, [this](HookContext& ctx, Register& reg) {
    DovraDevice::Shared& s = *device_.shared_;
    std::lock_guard lock(s.mu);
    // Firmware bits whose time is up must go first, or this read would still show them as held.
    s.Expire(ctx.NowNs());
    reg.value = s.sync;
    if (device_.mac_type_ >= kMacC) {
      if (!(s.sync & kRegsmp)) s.sync |= kRegsmp;  // the read that finds it clear takes it
    }
  });
  f.OnWrite(r.sw_fw_sync, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    DovraDevice::Shared& s = *device_.shared_;
    std::lock_guard lock(s.mu);
    s.Expire(ctx.NowNs());
    s.sync = static_cast<uint32_t>(ev.written);
    // A firmware bit that software clears also leaves the timed set. Otherwise Expire would later
    // clear that bit even if it had been set again in the meantime.
    s.fw_timed_bits &= s.sync;
    reg.value = s.sync;
  });
  f.OnRead(r.fwsm, [this](HookContext&, Register& reg) {
    std::lock_guard lock(device_.shared_->mu);
    reg.value = device_.shared_->fwsm;
  });
  f.OnRead(r.factps, [this](HookContext&, Register& reg) {
    std::lock_guard lock(device_.shared_->mu);
    reg.value = device_.shared_->factps;
  });
}

// Only this port's grant is given up. The semaphores and the rest of the shared state stay, since
// the other port is still using them.
void NvmPart::Reset(HookContext& ctx) {
  DovraDevice::Shared& s = *device_.shared_;
  std::lock_guard lock(s.mu);
  Release(s, ctx.NowNs());
}

void NvmPart::AddDeviceFaults(DovraDevice& device, FaultRegistry& r) {
  // The setters keep this raw pointer, so the shared state has to outlive their use.
  DovraDevice::Shared* s = device.shared_.get();
  // Each setter changes the shared state under its lock.
  auto with = [s](auto f) {
    // `v` is generic so that the same wrapper serves flags (bool) and valued faults (uint64_t).
    // `f` runs with the mutex held and must not lock it again.
    return [s, f](auto v) {
      std::lock_guard lock(s->mu);
      f(*s, v);
    };
  };
  r.AddFlag("nvm.grant_withheld", "EEC's grant is given to nobody",
            with([](DovraDevice::Shared& st, bool on) { st.grant_withheld = on; }));
  r.AddFlag("nvm.busy_forever", "the SPI part never finishes a write cycle",
            with([](DovraDevice::Shared& st, bool on) { st.spi->SetBusyForever(on); }));
  r.AddFlag("nvm.eerd_never_done", "EERD and EEWR never finish",
            with([](DovraDevice::Shared& st, bool on) {
              st.eerd_never_done = on;
              // Setting or lifting the flag also drops a pending count, so no leftover limit stops
              // reads afterwards.
              st.eerd_reads_left.reset();
            }));
  r.Add("nvm.eerd_never_done_after", "EERD finishes <value> more reads, then none (0: lifted)",
        with([](DovraDevice::Shared& st, uint64_t n) {
          // 0 lifts both this fault and nvm.eerd_never_done; any other value sets the count and
          // leaves the flag as it is.
          if (n == 0) {
            st.eerd_never_done = false;
            st.eerd_reads_left.reset();
          } else {
            st.eerd_reads_left = static_cast<uint32_t>(n);
          }
        }));
  r.AddFlag("nvm.present_bit_clear", "EEC's presence bit reads 0",
            with([](DovraDevice::Shared& st, bool on) { st.present_bit = !on; }));
  r.Add("nvm.eec_size_field", "EEC's size field reads another value (EecSizeField(field))",
        with([](DovraDevice::Shared& st, uint64_t v) {
          // 0 returns to the size derived from the NVM. Since only the low bits are kept, a field
          // of 0 can still be forced with 0x100.
          st.size_field = v == 0 ? std::nullopt : std::optional<uint32_t>(v & 0xFF);
        }));
  r.AddFlag("semaphores.swesmbi_refused", "SWSM's SWESMBI bit does not stick",
            with([](DovraDevice::Shared& st, bool on) { st.swesmbi_refused = on; }));
}

}  // namespace sim::dovra
