/*
 * Assembles the simulated machine: it checks the layout, maps low memory, the DMA arena and the
 * optional ECAM area, and plugs in device models. AddModel checks a model's functions and plans
 * their addresses, then commits them and notifies the models. mu_ guards the table of functions,
 * which lookups read under a shared lock. Address and DMA requests are passed on to memory_ and
 * dma_.
 */
#include "sim/sim_machine.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "format.h"

namespace sim {
namespace {

constexpr uint64_t kPage = 4096;
constexpr uint64_t kPhysLimit = 1ull << 48;

// The ranges are half-open, so ones that merely touch do not overlap. The sums must not wrap,
// which is why CheckLayout bounds each range before comparing it.
bool Overlap(uint64_t a, uint64_t alen, uint64_t b, uint64_t blen) {
  return a < b + blen && b < a + alen;
}

// Works only when a is a power of two: 0x1001 aligned to 0x1000 gives 0x2000.
uint64_t AlignUp(uint64_t v, uint64_t a) {
  return (v + a - 1) & ~(a - 1);
}

void CheckLayout(const MachineLayout& l) {
  auto fail = [](const char* field, const std::string& what) { throw MachineError(field, what); };
  if (l.dma_arena_size == 0 || l.dma_arena_size % kPage || l.dma_arena_size > (1ull << 30))
    fail("dma_arena_size", "must be a non-zero multiple of 4 KiB, at most 1 GiB");
  if (l.dma_arena_base % kPage) fail("dma_arena_base", "must be a multiple of 4 KiB");
  if (l.dma_arena_base > kPhysLimit - l.dma_arena_size)
    fail("dma_arena_base", "the arena must end below 2^48");
  if (Overlap(l.dma_arena_base, l.dma_arena_size, 0, MachineLayout::kLowMemorySize))
    fail("dma_arena_base", "the arena overlaps low memory (0 - 0xFFFFF)");
  if (l.mmio_size == 0 || l.mmio_size % kPage)
    fail("mmio_size", "must be a non-zero multiple of 4 KiB");
  if (l.mmio_base % kPage) fail("mmio_base", "must be a multiple of 4 KiB");
  // The size is tested first, since kPhysLimit - mmio_size would wrap for a larger one.
  if (l.mmio_size > kPhysLimit || l.mmio_base > kPhysLimit - l.mmio_size)
    fail("mmio_base", "the window must end below 2^48");
  if (Overlap(l.mmio_base, l.mmio_size, 0, MachineLayout::kLowMemorySize))
    fail("mmio_base", "the window overlaps low memory (0 - 0xFFFFF)");
  if (Overlap(l.mmio_base, l.mmio_size, l.dma_arena_base, l.dma_arena_size))
    fail("mmio_base", "the window overlaps the DMA arena");
  if (l.ecam_base) {
    constexpr uint64_t kSize = MachineLayout::kEcamSize;
    // The highest base accepted is 0xF0000000, whose area ends exactly at 4 GiB.
    if (l.ecam_base % kSize || l.ecam_base > (1ull << 32) - kSize)
      fail("ecam_base", "must be a multiple of 256 MiB below 4 GiB (or 0: none)");
    if (Overlap(l.ecam_base, kSize, l.dma_arena_base, l.dma_arena_size))
      fail("ecam_base", "the ECAM area overlaps the DMA arena");
    if (Overlap(l.ecam_base, kSize, l.mmio_base, l.mmio_size))
      fail("ecam_base", "the ECAM area overlaps the MMIO window");
  }
  if (l.io_size == 0 || l.io_size > 0x10000 || l.io_base > 0x10000 - l.io_size)
    fail("io_base", "the I/O window must lie inside ports 0 - 0xFFFF");
}

}  // namespace

std::string FormatPciAddress(const PciAddress& a) {
  // Bus 3, device 0x1F, function 2 in segment 0 becomes "0000:03:1F.2".
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X:%02X:%02X.%X", a.segment, a.bus, a.device, a.function);
  return buf;
}

// The comma expression runs the layout check before layout_ is initialised, so a bad layout throws
// before any memory is mapped.
SimMachine::SimMachine(const MachineLayout& layout)
    : layout_((CheckLayout(layout), layout)),
      next_mmio_(layout.mmio_base),
      next_io_(layout.io_base) {
  low_ = memory_.AddRam(0, MachineLayout::kLowMemorySize);
  uint8_t* arena = memory_.AddRam(layout.dma_arena_base, layout.dma_arena_size);
  dma_ = std::make_unique<DmaArena>(arena, layout.dma_arena_base, layout.dma_arena_size,
                                    HostRam::kHostAlignment);
  if (layout.ecam_base) {
    ecam_ = std::make_unique<Ecam>(this, 0);
    memory_.SetWindow(this, 0, Space::kMemory, layout.ecam_base, MachineLayout::kEcamSize,
                      ecam_.get());
  }
}

SimMachine::~SimMachine() {
  // The ECAM window points at ecam_, so it is removed while that object still exists.
  memory_.RemoveWindows(this);
}

// Takes ownership of the model. The refusals all come before the first change to the machine or
// the model's functions. The returned reference belongs to the machine.
DeviceModel& SimMachine::AddModel(std::unique_ptr<DeviceModel> model) {
  if (!model) throw MachineError("no device model to plug in");
  std::vector<PciDevice*> functions = model->Functions();
  if (functions.empty()) throw MachineError("the device model has no PCI function");

  std::unique_lock lock(mu_);
  std::set<Key> taken;
  for (PciDevice* f : functions) {
    PciAddress a = f->Address();
    std::string where = FormatPciAddress(a);
    if (a.device > 0x1F || a.function > 7)
      throw MachineError(where + ": device must be at most 0x1F and function at most 7");
    // The second test catches two functions of the same model claiming one address.
    if (functions_.count(KeyOf(a)) || !taken.insert(KeyOf(a)).second)
      throw MachineError(where + ": the address is already taken");
  }
  // Network connections: a guid and a name of their own, defaults where the
  // model or the description gave none.
  std::set<std::string> guids, names;
  for (const auto& [key, entry] : functions_) {
    if (NetworkPort* p = entry.first->network_port()) {
      guids.insert(p->config().guid);
      names.insert(p->config().connection_name);
    }
  }
  std::vector<std::pair<NetworkPort*, NetworkConfig>> ports;
  for (PciDevice* f : functions) {
    NetworkPort* p = f->network_port();
    if (!p) continue;
    NetworkConfig c = p->config();
    std::string where = FormatPciAddress(f->Address());
    // Defaults go through the same duplicate check as given guids.
    if (c.guid.empty()) c.guid = DefaultConnectionGuid(f->Address());
    if (!guids.insert(c.guid).second)
      throw MachineError(where + ": the connection guid " + c.guid + " is already taken");
    if (!c.connection_name.empty() && !names.insert(c.connection_name).second)
      throw MachineError(where + ": the connection name \"" + c.connection_name +
                         "\" is already taken");
    ports.emplace_back(p, std::move(c));
  }
  // Defaults are handed out only after every name given by a function is known, so they cannot
  // take one that a later function asks for. If "Ethernet 1" is in use, the first unnamed port
  // becomes "Ethernet 2".
  for (auto& [p, c] : ports) {
    for (int n = 1; c.connection_name.empty(); ++n)
      if (names.insert("Ethernet " + std::to_string(n)).second)
        c.connection_name = "Ethernet " + std::to_string(n);
  }
  // Plan every BAR first, so that a model that does not fit changes nothing.
  struct Assignment {
    PciDevice* function;
    int bar;
    uint64_t address;
  };
  std::vector<Assignment> plan;
  // The plan advances copies; the machine's own positions move only once everything fits.
  uint64_t mmio = next_mmio_, io = next_io_;
  for (PciDevice* f : functions) {
    for (int i = 0; i < 6; ++i) {
      const BarSpec& b = f->bar_spec(i);
      if (b.kind == BarKind::kNone) continue;
      bool is_io = b.kind == BarKind::kIo;
      // A memory BAR takes at least 4 KiB, so no two BARs share a page. I/O BARs keep their exact
      // size.
      uint64_t span = is_io ? b.size : std::max(b.size, kPage);
      uint64_t& next = is_io ? io : mmio;
      uint64_t limit =
          is_io ? layout_.io_base + layout_.io_size : layout_.mmio_base + layout_.mmio_size;
      // BARs are aligned to their own span, as their address bits require. With the next free
      // address at 0xE0001000, a 64 KiB BAR goes to 0xE0010000, and the gap is not reused.
      uint64_t at = AlignUp(next, span);
      // Alignment can already carry the address past the limit, and then limit - at would wrap.
      if (at > limit || span > limit - at)
        throw MachineError(FormatPciAddress(f->Address()) + ": BAR " + std::to_string(i) + " of " +
                           Hex(b.size) + " bytes does not fit in the " + (is_io ? "I/O" : "MMIO") +
                           " window");
      plan.push_back({f, i, at});
      next = at + span;
    }
  }
  next_mmio_ = mmio;
  next_io_ = io;
  for (auto& [p, c] : ports) p->config() = std::move(c);
  // The snapshot must come before the BARs are assigned: a power cycle then brings the function
  // back with the configuration its model built, not with the addresses given here.
  for (PciDevice* f : functions) f->SaveResetState();
  for (const Assignment& a : plan) a.function->AssignBar(a.bar, a.address);
  DeviceModel* m = model.get();
  for (PciDevice* f : functions) {
    // Without a connected memory this only sets the command bits; Connect then maps all windows in
    // one go.
    f->EnableDecoding();
    f->Connect(&memory_);
    functions_[KeyOf(f->Address())] = {f, m};
  }
  // Set before Plugged is called, so that the model can reach its machine there.
  m->machine_ = this;
  // Collected before the new model is added, so it is not told about its own functions.
  std::vector<DeviceModel*> earlier;
  for (const auto& e : models_) earlier.push_back(e.get());
  models_.push_back(std::move(model));
  // The callbacks run without the lock, because lookups such as DeviceAt take mu_ and would
  // deadlock here.
  lock.unlock();
  m->Plugged();
  // Every earlier model hears of each new function, after the new model's own Plugged has
  // returned.
  for (DeviceModel* e : earlier)
    for (PciDevice* f : functions) e->FunctionPlugged(*f);
  return *m;
}

DeviceModel* SimMachine::ModelAt(const PciAddress& address) {
  std::shared_lock lock(mu_);
  auto it = functions_.find(KeyOf(address));
  return it == functions_.end() ? nullptr : it->second.second;
}

PciDevice* SimMachine::DeviceAt(const PciAddress& address) {
  std::shared_lock lock(mu_);
  auto it = functions_.find(KeyOf(address));
  return it == functions_.end() ? nullptr : it->second.first;
}

bool SimMachine::Resolve(uint64_t phys, uint64_t length, Region* out) {
  return memory_.Resolve(Space::kMemory, phys, length, out);
}

bool SimMachine::ResolveIo(uint64_t port, uint64_t length, Region* out) {
  return memory_.Resolve(Space::kIo, port, length, out);
}

void* SimMachine::HostOf(uint64_t phys, uint64_t length) {
  return memory_.HostOf(phys, length);
}

uint64_t SimMachine::PhysicalOf(const void* host) {
  return memory_.PhysicalOf(host);
}

bool SimMachine::AllocateDma(uint32_t size, uint32_t alignment, void** host, uint64_t* phys) {
  return dma_->Allocate(size, alignment, host, phys);
}

bool SimMachine::FreeDma(void* host) {
  return dma_->Free(host);
}

// Returns a copy of the list, so the caller can walk it without holding mu_. The functions
// themselves stay with their models.
std::vector<PciFunction*> SimMachine::PciFunctions() {
  std::shared_lock lock(mu_);
  std::vector<PciFunction*> out;
  for (const auto& [key, entry] : functions_) out.push_back(entry.first);
  return out;
}

PciFunction* SimMachine::FindPci(const PciAddress& address) {
  return DeviceAt(address);
}

}  // namespace sim
