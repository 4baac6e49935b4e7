/*
 * Models one PCI function: its configuration space, its power state and the address windows its
 * BARs open in PhysicalMemory. A Build call lays out the registers and their write masks,
 * AttachBar ties a declared BAR to its target, and Connect publishes the windows. From then on a
 * config access settles the power state and goes through ConfigSpace, a write that touches
 * decoding moves the windows, and accesses inside a window arrive at BarPort. After setup mu_
 * guards the configuration and power state, and the Locked methods expect it held; the trace has a
 * lock of its own.
 */
#include "sim/pci.h"

#include <string>
#include <utility>

#include "sim/clock.h"

namespace sim {
namespace {

bool IsPowerOfTwo(uint64_t v) {
  // Zero needs its own test, since 0 & (0 - 1) is 0 as well.
  return v && (v & (v - 1)) == 0;
}

uint64_t AllOnes(unsigned size) {
  // A shift by 64 would be undefined, hence the separate case for 8 bytes; size 2 gives 0xFFFF.
  return size >= 8 ? ~0ull : (1ull << (8 * size)) - 1;
}

// Dwords whose writes can move a window: the command register and the BARs.
bool TouchesDecoding(uint32_t offset) {
  return offset == pci::kCommand || (offset >= pci::kBar0 && offset < pci::kBar0 + 24);
}

}  // namespace

PciDevice::PciDevice(const PciAddress& address) : address_(address) {
  for (int i = 0; i < 6; ++i) ports_[i] = std::make_unique<BarPort>(this, static_cast<uint8_t>(i));
}

PciDevice::~PciDevice() {
  // The windows hold raw pointers to this device's ports, so they must go before the ports do. The
  // memory must therefore still exist here.
  if (memory_) memory_->RemoveWindows(this);
}

// Checks the whole BAR table before the first register is set, so a refused header leaves the
// configuration as it was.
void PciDevice::BuildType0(const Type0Header& h) {
  auto bar_error = [](int i, const std::string& what) {
    return MachineError("BAR " + std::to_string(i) + ": " + what);
  };
  bool has_io = false, has_memory = false;
  for (int i = 0; i < 6; ++i) {
    const BarSpec& b = h.bars[i];
    switch (b.kind) {
      case BarKind::kNone:
        break;
      case BarKind::kIo:
        if (!IsPowerOfTwo(b.size) || b.size < 4 || b.size > 256)
          throw bar_error(i, "an I/O BAR's size must be a power of two from 4 to 256 bytes");
        has_io = true;
        break;
      case BarKind::kMemory32:
        if (!IsPowerOfTwo(b.size) || b.size < 16 || b.size > (1ull << 31))
          throw bar_error(i,
                          "a 32-bit memory BAR's size must be a power of two from 16 bytes "
                          "to 2 GiB");
        has_memory = true;
        break;
      case BarKind::kMemory64:
        if (!IsPowerOfTwo(b.size) || b.size < 16 || b.size > (1ull << 40))
          throw bar_error(i,
                          "a 64-bit memory BAR's size must be a power of two from 16 bytes "
                          "to 1 TiB");
        // Slot 5 is tested first because it has no next slot to look at.
        if (i == 5 || h.bars[i + 1].kind != BarKind::kNone)
          throw bar_error(i, "a 64-bit BAR needs the next slot free");
        has_memory = true;
        break;
    }
    if (i > 0 && h.bars[i - 1].kind == BarKind::kMemory64 && b.kind != BarKind::kNone)
      throw bar_error(i, "the slot is the upper half of the 64-bit BAR before it");
  }

  ConfigSpace& c = config_;
  c.Set(pci::kVendorId, 2, h.vendor_id);
  c.Set(pci::kDeviceId, 2, h.device_id);
  c.Set(pci::kRevision, 1, h.revision);
  // The 24-bit class code is stored low byte first: 0x020000 puts 0x00 at kClassCode and 0x0200 in
  // the two bytes above it.
  c.Set(pci::kClassCode, 1, h.class_code & 0xFF);
  c.Set(pci::kClassCode + 1, 2, (h.class_code >> 8) & 0xFFFF);
  c.Set(pci::kHeaderType, 1, h.multi_function ? pci::kHeaderMultiFunction : 0);
  // Command: space enables for the spaces the function has, bus master,
  // parity and SERR responses, INTx disable.
  uint16_t command = pci::kCommandBusMaster | 0x0040 | 0x0100 | 0x0400;
  // The enable bit of a space without a BAR stays outside the write mask, so a bus write cannot
  // turn it on.
  if (has_io) command |= pci::kCommandIo;
  if (has_memory) command |= pci::kCommandMemory;
  c.SetWritable(pci::kCommand, 2, command);
  // Status: the error bits are write-1-to-clear.
  c.SetW1c(pci::kStatus, 2, 0xF900);
  c.SetWritable(pci::kCacheLineSize, 1, 0xFF);
  c.Set(pci::kSubsystemVendorId, 2, h.subsystem_vendor_id);
  c.Set(pci::kSubsystemId, 2, h.subsystem_id);
  c.SetWritable(pci::kInterruptLine, 1, 0xFF);
  c.Set(pci::kInterruptPin, 1, h.interrupt_pin);

  for (int i = 0; i < 6; ++i) {
    const BarSpec& b = h.bars[i];
    uint32_t at = pci::kBar0 + 4 * i;
    uint32_t prefetch = b.prefetchable ? 0x8 : 0;
    switch (b.kind) {
      case BarKind::kNone:
        break;
      case BarKind::kIo:
        c.Set(at, 4, 0x1);
        // The size is reported through the write mask. For a 32-byte BAR the mask is 0xFFFFFFE0,
        // so software that writes all ones reads back 0xFFFFFFE1 and finds the size from the
        // lowest address bit that stuck.
        c.SetWritable(at, 4, static_cast<uint32_t>(~(b.size - 1)) & ~0x3u);
        break;
      case BarKind::kMemory32:
        c.Set(at, 4, prefetch);
        c.SetWritable(at, 4, static_cast<uint32_t>(~(b.size - 1)) & ~0xFu);
        break;
      case BarKind::kMemory64:
        c.Set(at, 4, 0x4 | prefetch);
        c.SetWritable(at, 4, static_cast<uint32_t>(~(b.size - 1)) & ~0xFu);
        // The size mask runs on into the next slot. For 8 GiB, size - 1 is 0x1FFFFFFFF: the low
        // dword gets no writable address bits and the high one gets 0xFFFFFFFE.
        c.SetWritable(at + 4, 4, static_cast<uint32_t>(~((b.size - 1) >> 32)));
        break;
    }
    bars_[i] = b;
    // BarPort checks each access against this size.
    ports_[i]->size = b.size;
  }
}

void PciDevice::BuildType1(const Type1Header& h) {
  ConfigSpace& c = config_;
  c.Set(pci::kVendorId, 2, h.vendor_id);
  c.Set(pci::kDeviceId, 2, h.device_id);
  c.Set(pci::kRevision, 1, h.revision);
  c.Set(pci::kClassCode, 1, h.class_code & 0xFF);
  c.Set(pci::kClassCode + 1, 2, (h.class_code >> 8) & 0xFFFF);
  c.Set(pci::kHeaderType, 1, 0x01 | (h.multi_function ? pci::kHeaderMultiFunction : 0));
  // A bridge forwards both spaces and masters for the functions behind it.
  c.SetWritable(pci::kCommand, 2,
                pci::kCommandIo | pci::kCommandMemory | pci::kCommandBusMaster | 0x0540);
  c.SetW1c(pci::kStatus, 2, 0xF900);
  c.SetWritable(pci::kCacheLineSize, 1, 0xFF);
  c.Set(pci::kPrimaryBus, 1, h.primary_bus);
  c.Set(pci::kSecondaryBus, 1, h.secondary_bus);
  c.Set(pci::kSubordinateBus, 1, h.subordinate_bus);
  c.SetWritable(pci::kPrimaryBus, 4, 0xFFFFFFFF);  // with the secondary latency timer
  // Forwarding windows, closed (base above limit) until software opens them.
  c.Set(pci::kIoBase, 1, 0xF0);
  // One two-byte mask covers base and limit. With base 0xF0 and limit 0x00 the window would run
  // from 0xF000 to 0x0FFF, which is empty.
  c.SetWritable(pci::kIoBase, 2, 0xF0F0);
  c.SetW1c(pci::kSecondaryStatus, 2, 0xF900);
  c.Set(pci::kMemoryBase, 2, 0xFFF0);
  c.SetWritable(pci::kMemoryBase, 4, 0xFFF0FFF0);
  // Bit 0 of base and limit announces 64-bit addressing. The mask below leaves it out, so software
  // cannot clear it.
  c.Set(pci::kPrefetchBase, 2, 0xFFF1);  // 64-bit prefetchable window
  c.Set(pci::kPrefetchLimit, 2, 0x0001);
  c.SetWritable(pci::kPrefetchBase, 4, 0xFFF0FFF0);
  c.SetWritable(pci::kPrefetchBaseUpper, 4, 0xFFFFFFFF);
  c.SetWritable(pci::kPrefetchLimitUpper, 4, 0xFFFFFFFF);
  c.SetWritable(pci::kIoBaseUpper, 4, 0xFFFFFFFF);
  c.SetWritable(pci::kInterruptLine, 1, 0xFF);
  c.Set(pci::kInterruptPin, 1, h.interrupt_pin);
  c.SetWritable(pci::kBridgeControl, 2, 0x0FFF);
}

// Hooks are kept per dword: offset 0x42 registers for 0x40, and a second hook for the same dword
// replaces the first. The map is not guarded by mu_, so register hooks before other threads access
// the function.
void PciDevice::OnConfigWrite(uint32_t offset, ConfigWriteHook hook) {
  write_hooks_[offset & ~3u] = std::move(hook);
}

void PciDevice::OnConfigRead(uint32_t offset, ConfigReadHook hook) {
  read_hooks_[offset & ~3u] = std::move(hook);
}

// Tells whether the function answers, and completes a pending power-on once its time has come. No
// timer does this: the function comes up when a config access, IsPresent or BarAddress next gets
// here.
bool PciDevice::SettlePowerLocked() {
  if (!powered_) return false;
  if (!power_pending_) return true;
  if (Clock::Get().NowNs() < power_on_at_ns_) return false;
  // This must be cleared before the windows are updated, because a pending function is given none.
  // The configuration is restored first, so that the windows follow the restored BARs.
  power_pending_ = false;
  if (reset_state_) config_ = *reset_state_;
  UpdateWindowsLocked();
  return true;
}

// The configuration keeps its contents, but every declared window shrinks to size 0. A power-on
// still pending is cancelled.
void PciDevice::PowerOff() {
  std::lock_guard<std::mutex> lock(mu_);
  powered_ = false;
  power_pending_ = false;
  UpdateWindowsLocked();
}

void PciDevice::PowerOn(uint64_t delay_ns) {
  std::lock_guard<std::mutex> lock(mu_);
  // A function already up is left alone, but a call during the delay starts the delay again.
  if (powered_ && !power_pending_) return;
  powered_ = true;
  power_pending_ = true;
  power_on_at_ns_ = Clock::Get().NowNs() + delay_ns;
  // With a delay of 0 the deadline has already been reached, so the function comes up within this
  // call.
  SettlePowerLocked();
}

bool PciDevice::IsPresent() {
  std::lock_guard<std::mutex> lock(mu_);
  return SettlePowerLocked();
}

void PciDevice::SaveResetState() {
  std::lock_guard<std::mutex> lock(mu_);
  reset_state_ = std::make_unique<ConfigSpace>(config_);
}

// The target is not owned. The upper slot of a 64-bit BAR counts as undeclared, so attach to the
// lower one. The BARs must have been built first.
void PciDevice::AttachBar(int bar, MmioTarget* target) {
  if (bar < 0 || bar > 5 || bars_[bar].kind == BarKind::kNone)
    throw MachineError("BAR " + std::to_string(bar) + " is not declared");
  ports_[bar]->target = target;
}

// Returns 0 while the command register has the BAR's space disabled, so a BAR programmed to
// address 0 is treated as not decoding too.
uint64_t PciDevice::BarAddressLocked(int bar) const {
  const BarSpec& b = bars_.at(bar);
  uint32_t at = pci::kBar0 + 4 * bar;
  uint16_t command = config_.Get16(pci::kCommand);
  switch (b.kind) {
    case BarKind::kNone:
      return 0;
    case BarKind::kIo:
      return (command & pci::kCommandIo) ? config_.Get32(at) & ~0x3ull : 0;
    case BarKind::kMemory32:
      return (command & pci::kCommandMemory) ? config_.Get32(at) & ~0xFull : 0;
    case BarKind::kMemory64:
      // Low dword 0xE000000C and high dword 0x1 give 0x1E0000000, the four flag bits dropped.
      return (command & pci::kCommandMemory)
                 ? (config_.Get32(at) & ~0xFull) | uint64_t{config_.Get32(at + 4)} << 32
                 : 0;
  }
  return 0;
}

uint64_t PciDevice::BarAddress(int bar) {
  std::lock_guard<std::mutex> lock(mu_);
  return SettlePowerLocked() ? BarAddressLocked(bar) : 0;
}

// Recomputes every declared window from the registers, so it can be called after any change
// without knowing what moved. Until Connect has supplied a memory it does nothing.
void PciDevice::UpdateWindowsLocked() {
  if (!memory_) return;
  for (int i = 0; i < 6; ++i) {
    if (bars_[i].kind == BarKind::kNone) continue;
    uint64_t base = powered_ && !power_pending_ ? BarAddressLocked(i) : 0;
    Space space = bars_[i].kind == BarKind::kIo ? Space::kIo : Space::kMemory;
    // A base of 0 goes with size 0, which is how a window is closed.
    memory_->SetWindow(this, i, space, base, base ? bars_[i].size : 0, ports_[i].get());
  }
}

// Misaligned or out-of-range offsets and a function without power read as all ones, as an empty
// slot does on a PCI bus.
uint32_t PciDevice::ConfigRead32(uint32_t offset) {
  uint32_t value = 0xFFFFFFFF;
  if (offset % 4 == 0 && offset < pci::kConfigSize) {
    auto hook = read_hooks_.find(offset);
    // The hook runs before the value is fetched and with mu_ free, so it can refresh the register
    // through ConfigSet. Power is checked again afterwards because it may have changed meanwhile.
    if (hook != read_hooks_.end() && IsPresent()) hook->second(*this, offset);
    std::lock_guard<std::mutex> lock(mu_);
    if (SettlePowerLocked()) value = config_.Read32(offset);
  }
  if (tracing_.load(std::memory_order_relaxed))
    Record(AccessKind::kConfigRead, 0, 4, offset, value);
  return value;
}

void PciDevice::ConfigWrite32(uint32_t offset, uint32_t value, uint8_t byte_enables) {
  // The write is recorded even if it is dropped below, and the record's size field carries the
  // byte enables: 0xF for a whole dword, not 4.
  if (tracing_.load(std::memory_order_relaxed))
    Record(AccessKind::kConfigWrite, 0, byte_enables, offset, value);
  if (offset % 4 != 0 || offset >= pci::kConfigSize) return;
  uint32_t before, after;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!SettlePowerLocked()) return;
    before = config_.Read32(offset);
    config_.Write32(offset, value, byte_enables);
    after = config_.Read32(offset);
    if (TouchesDecoding(offset)) UpdateWindowsLocked();
  }
  // The hook is called after mu_ is released, since ConfigGet and ConfigSet take that
  // non-recursive mutex. It gets the dword before and after the write masks were applied.
  auto hook = write_hooks_.find(offset);
  if (hook != write_hooks_.end())
    hook->second(*this, ConfigWrite{offset, value, byte_enables, before, after});
}

uint32_t PciDevice::ConfigGet(uint32_t offset, unsigned width) {
  std::lock_guard<std::mutex> lock(mu_);
  return config_.Get(offset, width);
}

// Works from the device's side: no power check, no hook and no trace record, so a hook may call it
// without triggering itself.
void PciDevice::ConfigSet(uint32_t offset, unsigned width, uint32_t value) {
  std::lock_guard<std::mutex> lock(mu_);
  config_.Set(offset, width, value);
  UpdateWindowsLocked();
}

// Keeps the type and prefetch flags and replaces only the address. Assigning 0x1E0000000 to a
// 64-bit BAR with flags 0xC stores 0xE000000C and 0x1. Address bits below the flags' width are
// dropped.
void PciDevice::AssignBar(int bar, uint64_t address) {
  std::lock_guard<std::mutex> lock(mu_);
  const BarSpec& b = bars_.at(bar);
  uint32_t at = pci::kBar0 + 4 * bar;
  uint32_t flags = config_.Get32(at) & (b.kind == BarKind::kIo ? 0x3u : 0xFu);
  config_.Set(at, 4,
              (static_cast<uint32_t>(address) & ~(b.kind == BarKind::kIo ? 0x3u : 0xFu)) | flags);
  if (b.kind == BarKind::kMemory64) config_.Set(at + 4, 4, static_cast<uint32_t>(address >> 32));
  UpdateWindowsLocked();
}

void PciDevice::EnableDecoding() {
  std::lock_guard<std::mutex> lock(mu_);
  uint16_t command = config_.Get16(pci::kCommand);
  for (const BarSpec& b : bars_) {
    if (b.kind == BarKind::kIo) command |= pci::kCommandIo;
    if (b.kind == BarKind::kMemory32 || b.kind == BarKind::kMemory64)
      command |= pci::kCommandMemory;
  }
  config_.Set(pci::kCommand, 2, command);
  UpdateWindowsLocked();
}

void PciDevice::Connect(PhysicalMemory* memory) {
  std::lock_guard<std::mutex> lock(mu_);
  memory_ = memory;
  // BARs that are already assigned and enabled appear in the memory here.
  UpdateWindowsLocked();
}

void PciDevice::SetTracing(bool on) {
  tracing_.store(on);
}

std::vector<AccessRecord> PciDevice::TakeTrace() {
  std::lock_guard<std::mutex> lock(trace_mu_);
  return std::exchange(trace_, {});
}

void PciDevice::Record(AccessKind kind, uint8_t bar, uint8_t size, uint32_t offset,
                       uint64_t value) {
  // The time is read before the lock is taken, so records from concurrent threads can end up
  // slightly out of time order.
  uint64_t now = Clock::Get().NowNs();
  std::lock_guard<std::mutex> lock(trace_mu_);
  trace_.push_back({kind, bar, size, offset, value, now});
}

uint64_t PciDevice::BarPort::Read(uint64_t offset, unsigned size) {
  uint64_t value = AllOnes(size);
  // Testing the offset first keeps the subtraction from wrapping. In a 256-byte BAR, 4 bytes at
  // 0xFE fail because only 2 remain. A refused read gives all ones, while a valid one without a
  // target gives 0.
  bool valid = (size == 1 || size == 2 || size == 4 || size == 8) && offset < this->size &&
               size <= this->size - offset;
  if (valid) value = target ? target->Read(offset, size) : 0;
  if (device_->tracing_.load(std::memory_order_relaxed))
    device_->Record(AccessKind::kMmioRead, bar_, static_cast<uint8_t>(size),
                    static_cast<uint32_t>(offset), value);
  return value;
}

void PciDevice::BarPort::Write(uint64_t offset, unsigned size, uint64_t value) {
  bool valid = (size == 1 || size == 2 || size == 4 || size == 8) && offset < this->size &&
               size <= this->size - offset;
  // Recorded before the target runs, so the write precedes in the trace whatever the target
  // records in response. Refused writes are recorded too.
  if (device_->tracing_.load(std::memory_order_relaxed))
    device_->Record(AccessKind::kMmioWrite, bar_, static_cast<uint8_t>(size),
                    static_cast<uint32_t>(offset), value & AllOnes(size));
  if (valid && target) target->Write(offset, size, value & AllOnes(size));
}

// Adds a VPD capability and serves its handshake from a write hook. Software writes an address
// with bit 15 clear to read, or set to write, and polls until the bit flips. Writing 0x0010 loads
// bytes 16 to 19 into the data register and leaves 0x8010 in the address register.
uint32_t AddVpdCapability(PciDevice& f, std::vector<uint8_t> data, uint32_t at) {
  if (data.empty() || data.size() > 0x8000 || data.size() % 4)
    throw MachineError("VPD: the data must be 4 bytes to 32 KiB, a multiple of 4");
  at = f.config().AddCapability(pci::kCapVpd, 8, at);
  f.config().SetWritable(at + 2, 2, 0xFFFF);
  f.config().SetWritable(at + 4, 4, 0xFFFFFFFF);
  auto vpd = std::make_shared<std::vector<uint8_t>>(std::move(data));
  f.OnConfigWrite(at, [vpd, at](PciDevice& d, const PciDevice::ConfigWrite& w) {
    // Bytes 2 and 3 of the dword hold the address; a write to the header bytes alone starts
    // nothing.
    if ((w.byte_enables & 0xC) != 0xC) return;  // the address is written whole
    uint32_t reg = w.after >> 16;
    uint32_t address = reg & 0x7FFC;
    bool write = reg & 0x8000;
    // Past the end of the data a read returns all ones and a write is discarded, but the handshake
    // still completes.
    uint8_t* p = address + 4 <= vpd->size() ? vpd->data() + address : nullptr;
    if (write) {
      // The data register must have been filled before the address is written.
      uint32_t v = d.ConfigGet(at + 4, 4);
      if (p)
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
      d.ConfigSet(at + 2, 2, reg & 0x7FFF);
    } else {
      uint32_t v = 0xFFFFFFFF;
      if (p) v = p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
      // The data goes in before the flag, so software that sees the flag finds the data in place.
      d.ConfigSet(at + 4, 4, v);
      d.ConfigSet(at + 2, 2, reg | 0x8000);
    }
  });
  return at;
}

}  // namespace sim
