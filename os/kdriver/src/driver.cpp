#include "driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hooks.h"
#include "naldrvproto.h"
#include "osl/errors.h"
#include "osl/system.h"
#include "sim/clock.h"

namespace kdrv {

using namespace naldrv;

struct Driver::Request {
  uint32_t function;
  uint8_t* payload;
  uint32_t size;  // payload bytes, all inside the caller's buffer
};

namespace {

// Smallest payload a function accepts, and whether the payload starts with
// a status field. Size 0: unknown function.
struct Layout {
  uint32_t size;
  bool status;
};

constexpr Layout kUnknown = {0, false};

Layout OsLayout(uint32_t function) {
  switch (function) {
    case kOsDriverVersion:
      return {sizeof(DriverVersion), true};
    case kOsPortRead8:
    case kOsPortRead16:
    case kOsPortRead32:
      return {sizeof(PortRead), false};
    case kOsPortWrite8:
    case kOsPortWrite16:
    case kOsPortWrite32:
      return {sizeof(PortWrite), false};
    case kOsRegisterRead8:
    case kOsRegisterRead16:
    case kOsRegisterRead32:
      return {sizeof(RegisterRead), false};
    case kOsRegisterWrite8:
    case kOsRegisterWrite16:
    case kOsRegisterWrite32:
      return {sizeof(RegisterWrite), false};
    case kOsMapMemory:
    case kOsUnmapMemory:
    case kOsMapMemoryProcess:
    case kOsUnmapMemoryProcess:
      return {sizeof(MapMemory), true};
    case kOsQuery64:
      return {sizeof(Query64), false};
    case kOsDelay:
      return {sizeof(Delay), false};
    case kOsPhysicalAddress:
    case kOsPhysicalAddressProcess:
      return {sizeof(PhysicalAddress), false};
    case kOsAllocateDma:
    case kOsAllocateDmaProcess:
      return {sizeof(AllocateDma), false};
    case kOsFreeDma:
    case kOsFreeDmaProcess:
      return {sizeof(FreeDma), false};
    case kOsDriverOp1a:
    case kOsDriverOp1b:
      return {sizeof(DriverOp1), true};
    case kOsDriverOp3:
      return {sizeof(DriverOp3), true};
    case kOsDebugText:
      return {sizeof(DebugText), true};
    case kOsKernelFill:
      return {sizeof(KernelFill), false};
    case kOsCopyKernelToUser:
    case kOsCopyKernelToKernel:
    case kOsCopyUserToKernel:
      return {sizeof(KernelCopy), false};
    case kOsDriverDebugMode:
      return {sizeof(DriverDebugMode), false};
    default:
      return kUnknown;
  }
}

// The device list's records are bounded by the payload, so only its fixed
// part is required.
constexpr uint32_t kDeviceListFixed = offsetof(PciDeviceList, locations);

Layout PciLayout(uint32_t function) {
  switch (function) {
    case kPciQuery16:
      return {sizeof(PciQuery16), false};
    case kPciDeviceList:
      return {kDeviceListFixed, true};
    case kPciConfigSpace:
      return {sizeof(PciConfigSpace), true};
    case kPciReadConfig:
    case kPciWriteConfig:
      return {sizeof(PciConfigDword), true};
    case kPciWriteConfigMasked:
      return {sizeof(PciConfigMasked), true};
    case kPciPermitDevice:
      return {sizeof(PciPermit), true};
    default:
      return kUnknown;
  }
}

Layout BooksLayout(uint32_t function) {
  switch (function) {
    case kBkRegisterEntry:
      return {sizeof(BkRegisterEntry), false};
    case kBkEntryName:
      return {sizeof(BkEntryName), false};
    case kBkNewEntry:
    case kBkReleaseEntry:
      return {sizeof(BkEntry), false};
    case kBkReferenceCount:
      return {sizeof(BkReferenceCount), false};
    case kBkMarkInUse:
      return {sizeof(BkMarkInUse), false};
    case kBkQueryLocation:
      return {sizeof(BkQueryLocation), false};
    default:
      return kUnknown;
  }
}

Layout LayoutOf(int code_index, uint32_t function) {
  switch (code_index) {
    case 0:
      return OsLayout(function);
    case 1:
      return PciLayout(function);
    default:
      return BooksLayout(function);
  }
}

void PutStatus(uint8_t* payload, uint32_t size, uint32_t status) {
  if (size >= sizeof status) std::memcpy(payload, &status, sizeof status);
}

// The packed word at the start of a location record.
uint32_t PackedOf(const uint8_t* location) {
  uint32_t packed;
  std::memcpy(&packed, location, sizeof packed);
  return packed;
}

bool ReadRegister(Backend& backend, RegisterRead* r, unsigned size) {
  uint32_t value = 0;
  const bool ok = backend.Read(r->address, size, &value);
  r->value = value;
  return ok;
}

bool WriteRegister(Backend& backend, RegisterWrite* r, unsigned size) {
  const uint32_t value = size == 4 ? r->value : r->value & ((1u << (8 * size)) - 1);
  const bool ok = backend.Write(r->address, size, value);
  r->result = ok ? 1 : 0;
  return ok;
}

// The driver's own fill and copies reach RAM only.
bool Fill(Backend& backend, KernelFill* r) {
  if (r->count == 0) return true;
  uint8_t* d = backend.Ram(r->destination, r->count);
  if (d == nullptr) {
    r->destination = 0;
    return false;
  }
  std::memset(d, static_cast<uint8_t>(r->value), r->count);
  return true;
}

bool Copy(Backend& backend, KernelCopy* r) {
  if (r->count == 0) return true;
  const uint8_t* s = backend.Ram(r->source, r->count);
  uint8_t* d = backend.Ram(r->destination, r->count);
  if (s == nullptr || d == nullptr) {
    r->destination = 0;
    return false;
  }
  // memcpy unless the ranges overlap: the same result, and the sanitizer
  // builds' memmove copies a byte at a time.
  if (d + r->count <= s || s + r->count <= d)
    std::memcpy(d, s, r->count);
  else
    std::memmove(d, s, r->count);
  return true;
}

bool DeviceList(Backend& backend, PciDeviceList* r, uint32_t payload_size) {
  const std::vector<uint32_t> found = backend.PciLocations();
  const uint32_t room = (payload_size - kDeviceListFixed) / kLocationSize;
  const auto fill =
      static_cast<uint32_t>(std::min<size_t>({r->count, kMaxListedDevices, room, found.size()}));
  for (uint32_t i = 0; i < fill; ++i) {
    std::memset(r->locations[i], 0, kLocationSize);
    std::memcpy(r->locations[i], &found[i], sizeof found[i]);
  }
  // The number of devices found, which may exceed what was filled.
  r->count = static_cast<uint16_t>(std::min<size_t>(found.size(), 0xFFFF));
  r->status = status::kSuccess;
  return true;
}

bool ConfigSpace(Backend& backend, PciConfigSpace* r) {
  const uint32_t packed = PackedOf(r->location);
  uint32_t dwords[64];
  for (uint32_t i = 0; i < 64; ++i) {
    const uint32_t st = backend.ReadConfig(packed, i, &dwords[i]);
    if (st != status::kSuccess) {
      r->status = st;
      return false;
    }
  }
  std::memcpy(r->config, dwords, sizeof dwords);
  r->status = status::kSuccess;
  return true;
}

// The driver works with the maker's devices only.
bool Permit(Backend& backend, PciPermit* r) {
  uint32_t id = 0;
  const uint32_t st = backend.ReadConfig(PackedOf(r->location), 0, &id);
  const auto vendor = static_cast<uint16_t>(id);
  const bool ours =
      st == status::kSuccess && (vendor == nalids::kVendorId || vendor == nalids::kElvoVendorId);
  r->status = ours ? status::kSuccess : status::kDeviceNotSupported;
  return ours;
}

// An entry's name is the object-manager path of the adapter's network
// interface, as the library turns it into a device path ("\??\" -> "\\?\").
bool EntryName(Backend& backend, Bookkeeping& books, BkEntryName* r) {
  bool registered = false;
  uint32_t packed = 0;
  if (!books.EntryLocation(r->entry, &registered, &packed)) return false;
  r->text[0] = '\0';
  if (!registered) return true;
  uint32_t ids = 0, revision = 0, subsystem = 0;
  if (backend.ReadConfig(packed, 0, &ids) != status::kSuccess ||
      backend.ReadConfig(packed, 2, &revision) != status::kSuccess ||
      backend.ReadConfig(packed, 11, &subsystem) != status::kSuccess) {
    return false;
  }
  const PciLocation l = UnpackLocation(packed);
  std::snprintf(r->text, sizeof r->text,
                "\\??\\PCI#VEN_%04X&DEV_%04X&SUBSYS_%08X&REV_%02X#%02X:%02X:%02X.%X"
                "#{ad498944-762f-11d0-8dcb-00c04fc3358c}",
                ids & 0xFFFF, ids >> 16, subsystem, revision & 0xFF, l.segment, l.bus, l.device,
                l.function);
  return true;
}

}  // namespace

Driver& TheDriver() {
  static Driver* driver = new Driver();
  return *driver;
}

void Driver::Attach(std::unique_ptr<Backend> backend, const void* machine, Refind refind) {
  std::lock_guard<std::mutex> lock(bind_mu_);
  books_.Clear();
  opens_.store(0, std::memory_order_relaxed);
  debug_mode_.store(false, std::memory_order_relaxed);
  backend_.store(backend.get(), std::memory_order_release);
  owned_ = std::move(backend);
  machine_ = machine;
  refind_ = refind;
}

void Driver::Detach() {
  std::lock_guard<std::mutex> lock(bind_mu_);
  backend_.store(nullptr, std::memory_order_release);
  owned_.reset();
  machine_ = nullptr;
  refind_ = nullptr;
  books_.Clear();
}

void Driver::MachineReplaced(const void* machine) {
  std::lock_guard<std::mutex> lock(bind_mu_);
  if (machine_ == nullptr || machine_ != machine) return;
  backend_.store(nullptr, std::memory_order_release);
  owned_.reset();
  machine_ = nullptr;
}

Backend* Driver::Rebind() {
  std::lock_guard<std::mutex> lock(bind_mu_);
  if (Backend* backend = backend_.load(std::memory_order_acquire)) return backend;
  if (refind_ == nullptr) return nullptr;
  const void* machine = nullptr;
  std::unique_ptr<Backend> backend = refind_(&machine);
  if (backend == nullptr) return nullptr;
  owned_ = std::move(backend);
  machine_ = machine;
  backend_.store(owned_.get(), std::memory_order_release);
  return owned_.get();
}

uint32_t Driver::ReferenceCount() const {
  const int count = opens_.load(std::memory_order_relaxed) + hooks::ExtraUsers();
  return count > 0 ? static_cast<uint32_t>(count) : 0;
}

bool Driver::Control(uint32_t code, void* in, uint32_t in_size, void* /*out*/,
                     uint32_t /*out_size*/, uint32_t* returned) {
  if (returned != nullptr) *returned = 0;  // results travel in the input buffer
  // A request runs to its end, as a call into a kernel driver does: a
  // forced end of the calling thread waits until it is back.
  sim::HoldScope hold;
  bool no_backend = false;
  if (Serve(code, static_cast<uint8_t*>(in), in_size, &no_backend)) return true;
  osl::SetLastError(no_backend ? osl::kErrDeviceNotConnected : osl::kErrInvalidParameter);
  return false;
}

bool Driver::Serve(uint32_t code, uint8_t* buffer, uint32_t in_size, bool* no_backend) {
  const int code_index = hooks::CodeIndex(code);
  if (code_index < 0 || buffer == nullptr || in_size < kHeaderSize) return false;
  Header header;
  std::memcpy(&header, buffer, sizeof header);
  hooks::Count(code_index, header.function_id);
  if (header.payload_size > in_size - kHeaderSize) return false;
  Backend* backend = backend_.load(std::memory_order_acquire);
  if (backend == nullptr) backend = Rebind();
  if (backend == nullptr) {
    *no_backend = true;
    return false;
  }

  const Request r{header.function_id, buffer + kHeaderSize, header.payload_size};
  const Layout layout = LayoutOf(code_index, r.function);
  if (layout.size == 0) {
    PutStatus(r.payload, r.size, status::kInvalidFunction);
    return false;
  }
  if (r.size < layout.size) {
    if (layout.status) PutStatus(r.payload, r.size, status::kNotEnoughSpace);
    return false;
  }
  uint32_t injected;
  if (hooks::TakeFailure(code_index, r.function, &injected)) {
    if (layout.status) PutStatus(r.payload, r.size, injected);
    return false;
  }
  switch (code_index) {
    case 0:
      return Os(*backend, r);
    case 1:
      return Pci(*backend, r);
    default:
      return Books(*backend, r);
  }
}

bool Driver::Os(Backend& backend, const Request& r) {
  uint8_t* p = r.payload;
  switch (r.function) {
    case kOsRegisterRead32:
      return ReadRegister(backend, reinterpret_cast<RegisterRead*>(p), 4);
    case kOsRegisterWrite32:
      return WriteRegister(backend, reinterpret_cast<RegisterWrite*>(p), 4);
    case kOsRegisterRead16:
      return ReadRegister(backend, reinterpret_cast<RegisterRead*>(p), 2);
    case kOsRegisterWrite16:
      return WriteRegister(backend, reinterpret_cast<RegisterWrite*>(p), 2);
    case kOsRegisterRead8:
      return ReadRegister(backend, reinterpret_cast<RegisterRead*>(p), 1);
    case kOsRegisterWrite8:
      return WriteRegister(backend, reinterpret_cast<RegisterWrite*>(p), 1);
    case kOsDelay:
      sim::Clock::Get().SleepForUs(reinterpret_cast<Delay*>(p)->microseconds);
      return true;
    case kOsDriverVersion: {
      auto* v = reinterpret_cast<DriverVersion*>(p);
      std::memcpy(v->version, kDriverVersion, sizeof v->version);
      v->status = status::kSuccess;
      return true;
    }
    case kOsPortRead8:
    case kOsPortRead16:
    case kOsPortRead32:
      // The machines have no I/O port space.
      reinterpret_cast<PortRead*>(p)->value = 0;
      return false;
    case kOsPortWrite8:
    case kOsPortWrite16:
    case kOsPortWrite32:
      reinterpret_cast<PortWrite*>(p)->result = 0;
      return false;
    case kOsMapMemory:
    case kOsMapMemoryProcess: {
      auto* m = reinterpret_cast<MapMemory*>(p);
      const uint64_t phys = static_cast<uint64_t>(m->physical_high) << 32 | m->physical_low;
      const uint32_t pid = r.function == kOsMapMemoryProcess ? m->process_id : 0;
      uint32_t va = 0;
      m->status = backend.Map(phys, m->length, pid, &va);
      m->virtual_address = va;
      return m->status == status::kSuccess;
    }
    case kOsUnmapMemory:
    case kOsUnmapMemoryProcess: {
      auto* m = reinterpret_cast<MapMemory*>(p);
      const uint32_t pid = r.function == kOsUnmapMemoryProcess ? m->process_id : 0;
      m->status = backend.Unmap(m->virtual_address, pid);
      return m->status == status::kSuccess;
    }
    case kOsQuery64:
      // Harmless: the machine clock's time in nanoseconds.
      reinterpret_cast<Query64*>(p)->value = sim::Clock::Get().NowNs();
      return true;
    case kOsPhysicalAddress:
    case kOsPhysicalAddressProcess: {
      auto* a = reinterpret_cast<PhysicalAddress*>(p);
      uint64_t phys = 0;
      const bool ok = backend.PhysicalOf(a->virtual_address, &phys);
      a->physical_address = phys;
      return ok;
    }
    case kOsAllocateDma:
    case kOsAllocateDmaProcess: {
      auto* a = reinterpret_cast<AllocateDma*>(p);
      const uint32_t pid = r.function == kOsAllocateDmaProcess ? a->process_id : 0;
      uint32_t va = 0;
      uint64_t phys = 0;
      const bool ok = backend.AllocateDma(pid, a->size, a->alignment, &va, &phys);
      a->virtual_address = va;
      a->physical_address = phys;
      return ok;
    }
    case kOsFreeDma:
    case kOsFreeDmaProcess: {
      auto* f = reinterpret_cast<FreeDma*>(p);
      return backend.FreeDma(r.function == kOsFreeDmaProcess ? f->process_id : 0,
                             f->virtual_address);
    }
    case kOsDriverOp1a:
    case kOsDriverOp1b:
      // Operations this driver does not carry: answered, nothing done.
      reinterpret_cast<DriverOp1*>(p)->status = status::kNotImplemented;
      return false;
    case kOsDriverOp3:
      reinterpret_cast<DriverOp3*>(p)->status = status::kNotImplemented;
      return false;
    case kOsDebugText: {
      auto* t = reinterpret_cast<DebugText*>(p);
      if (std::memchr(t->text, '\0', sizeof t->text) == nullptr) {
        t->status = status::kDebugPrintFailed;
        return false;
      }
      osl::OutputDebugString(t->text);
      t->status = status::kSuccess;
      return true;
    }
    case kOsKernelFill:
      return Fill(backend, reinterpret_cast<KernelFill*>(p));
    case kOsCopyKernelToUser:
    case kOsCopyKernelToKernel:
    case kOsCopyUserToKernel:
      return Copy(backend, reinterpret_cast<KernelCopy*>(p));
    case kOsDriverDebugMode:
      debug_mode_.store(reinterpret_cast<DriverDebugMode*>(p)->on != 0, std::memory_order_relaxed);
      return true;
    default:
      return false;  // unreachable: the layout check knows every function
  }
}

bool Driver::Pci(Backend& backend, const Request& r) {
  uint8_t* p = r.payload;
  switch (r.function) {
    case kPciQuery16:
      // Harmless: the number of PCI functions of the machine.
      reinterpret_cast<PciQuery16*>(p)->value =
          static_cast<uint16_t>(std::min<size_t>(backend.PciLocations().size(), 0xFFFF));
      return true;
    case kPciDeviceList:
      return DeviceList(backend, reinterpret_cast<PciDeviceList*>(p), r.size);
    case kPciConfigSpace:
      return ConfigSpace(backend, reinterpret_cast<PciConfigSpace*>(p));
    case kPciReadConfig: {
      auto* c = reinterpret_cast<PciConfigDword*>(p);
      uint32_t value = 0;
      c->status = backend.ReadConfig(PackedOf(c->location), c->dword_index, &value);
      if (c->status == status::kSuccess) c->value = value;
      return c->status == status::kSuccess;
    }
    case kPciWriteConfig: {
      auto* c = reinterpret_cast<PciConfigDword*>(p);
      c->status = backend.WriteConfig(PackedOf(c->location), c->dword_index, c->value, 0xF);
      return c->status == status::kSuccess;
    }
    case kPciWriteConfigMasked: {
      auto* c = reinterpret_cast<PciConfigMasked*>(p);
      c->status =
          backend.WriteConfig(PackedOf(c->location), c->dword_index, c->value, c->byte_mask & 0xF);
      return c->status == status::kSuccess;
    }
    case kPciPermitDevice:
      return Permit(backend, reinterpret_cast<PciPermit*>(p));
    default:
      return false;
  }
}

bool Driver::Books(Backend& backend, const Request& r) {
  uint8_t* p = r.payload;
  switch (r.function) {
    case kBkNewEntry: {
      auto* e = reinterpret_cast<BkEntry*>(p);
      e->entry = books_.NewEntry();
      return e->entry != 0;
    }
    case kBkRegisterEntry: {
      auto* e = reinterpret_cast<BkRegisterEntry*>(p);
      return books_.RegisterEntry(e->entry, e->packed_location);
    }
    case kBkEntryName:
      return EntryName(backend, books_, reinterpret_cast<BkEntryName*>(p));
    case kBkReleaseEntry:
      return books_.ReleaseEntry(reinterpret_cast<BkEntry*>(p)->entry);
    case kBkReferenceCount:
      reinterpret_cast<BkReferenceCount*>(p)->count = ReferenceCount();
      return true;
    case kBkMarkInUse: {
      auto* m = reinterpret_cast<BkMarkInUse*>(p);
      m->result = books_.MarkInUse(PackedOf(m->location), m->in_use != 0) ? 1 : 0;
      return m->result != 0;
    }
    case kBkQueryLocation: {
      auto* q = reinterpret_cast<BkQueryLocation*>(p);
      q->result = books_.IsInUse(PackedOf(q->location)) ? 1 : 0;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kdrv
