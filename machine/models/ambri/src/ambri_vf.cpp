/*
 * Presents a network device's SR-IOV virtual functions on the simulated bus. Writes to the
 * capability in the PF's config space lead to Update, which recomputes how many functions decode
 * and where their register and MSI-X windows lie. An access through a register window ends in the
 * PF's register file, in a DMA counter or in state kept per function. Mailbox requests go either
 * to Answer, which plays the PF driver, or to a cause register for a driver that runs on the PF
 * registers. mu_ guards the per-function state and is released before calls into the register
 * file, the DMA engine or the bus.
 */
#include "sim/models/ambri_vf.h"

#include <algorithm>

#include "sim/clock.h"
#include "sim/config_space.h"
#include "sim/models/ambri.h"
#include "sim/models/ambri_dma.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"

namespace sim::ambri {

namespace {

constexpr uint32_t kCtrlReset = 1u << 26;
constexpr uint32_t kQueueEnable = 1u << 25;
// VF_MBX_CTRL.
constexpr uint32_t kReq = 0x01, kAck = 0x02, kOwner = 0x04, kPfMsg = 0x10, kPfAck = 0x20,
                   kResetBusy = 0x40, kResetDone = 0x80;
constexpr uint32_t kPfOwner = 0x08;  // PF_MBX_CTRL
// Message headers.
constexpr uint32_t kMsgCts = 1u << 29, kMsgNack = 1u << 30, kMsgAck = 1u << 31;
constexpr uint32_t kMsgReset = 1, kMsgSetMac = 2, kMsgPromisc = 6;
constexpr uint32_t kRahValid = 1u << 31;
constexpr uint32_t kRxAddrEntries = 16;

// The page size register counts in 4 KiB units, so a value of 4 gives 0x4000. The lower bound
// keeps neighbouring windows from overlapping when the register holds 0 or a small value.
uint32_t Stride(PciDevice& pf) {
  const uint32_t stride = pf.ConfigGet(kSriovPageSize, 4) << 12;
  return std::max(stride, kVfWindowSize);
}

}  // namespace

// A function's register window on the bus.
class VfPart::Window : public MmioTarget {
 public:
  Window(VfPart& part, uint32_t v) : part_(part), v_(v) {}
  // Only aligned 32-bit accesses reach the part; other reads return 0 and other writes are
  // dropped.
  uint64_t Read(uint64_t offset, unsigned size) override {
    if (size != 4 || (offset & 3) != 0) return 0;
    return part_.WindowRead(v_, static_cast<uint32_t>(offset));
  }
  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    if (size != 4 || (offset & 3) != 0) return;
    part_.WindowWrite(v_, static_cast<uint32_t>(offset), static_cast<uint32_t>(value));
  }

 private:
  VfPart& part_;
  const uint32_t v_;
};

VfPart::VfPart(RegisterFile& pf_regs, AmbriDma& dma, uint16_t total_vfs)
    : pf_regs_(pf_regs), dma_(dma), total_vfs_(total_vfs) {
  // Targets exist for kMaxVfs functions from the start, whatever total_vfs is, so Update can hand
  // the bus raw pointers that stay valid as functions come and go.
  for (uint32_t v = 0; v < kMaxVfs; v++) {
    windows_.push_back(std::make_unique<Window>(*this, v));
    RegisterSpec none[] = {{.offset = 0, .name = "MSIX_TABLE", .writable = 0xFFFFFFFF}};
    auto msix = std::make_unique<RegisterFile>(kVfWindowSize, none);
    msix->AddMemory(0x10, kVfWindowSize - 0x10);
    msix_.push_back(std::move(msix));
  }
}

// The bus holds raw pointers into windows_ and msix_, so the windows must be gone before those
// members are destroyed. A part that was never plugged has none to remove.
VfPart::~VfPart() {
  if (machine_ != nullptr) machine_->memory().RemoveWindows(this);
}

void VfPart::AddPfRows(std::vector<RegisterSpec>& rows) {
  rows.push_back({.offset = kPfVfRxEnable, .name = "VFRE", .writable = 0xFF});
  rows.push_back({.offset = kPfVfTxEnable, .name = "VFTE", .writable = 0xFF});
}

void VfPart::AttachFunctions(PciDevice& pf, uint16_t vf_device_id) {
  pf_ = &pf;
  ConfigSpace& c = pf.config();
  // The advanced error reporting capability heads the extended list (its
  // registers read 0), the SR-IOV capability follows at its fixed place.
  c.AddExtendedCapability(0x0001, 1, 0x48, pci::kExtendedCapStart);
  AddSriovCapability(c, {.total_vfs = total_vfs_, .vf_device_id = vf_device_id},
                     kSriovCapability);
  // One hook serves all five registers. Update reads everything afresh, so software may write them
  // in any order.
  const auto update = [this](PciDevice& d, const PciDevice::ConfigWrite&) { Update(d); };
  for (uint32_t at : {kSriovControl, kSriovNumVfs, kSriovPageSize, kSriovVfBar0, kSriovVfBar3})
    pf.OnConfigWrite(at, update);
  // SetVfEnables takes both masks together, so a write to either register passes on the current
  // value of the other as well.
  pf_regs_.OnWrite(kPfVfRxEnable, [this](HookContext& ctx, Register&, const WriteEvent&) {
    dma_.SetVfEnables(static_cast<uint32_t>(ctx.Get(kPfVfRxEnable)),
                      static_cast<uint32_t>(ctx.Get(kPfVfTxEnable)));
  });
  pf_regs_.OnWrite(kPfVfTxEnable, [this](HookContext& ctx, Register&, const WriteEvent&) {
    dma_.SetVfEnables(static_cast<uint32_t>(ctx.Get(kPfVfRxEnable)),
                      static_cast<uint32_t>(ctx.Get(kPfVfTxEnable)));
  });
}

void VfPart::Plugged(SimMachine& machine) {
  machine_ = &machine;
  // Update does nothing until machine_ is set, so this call applies whatever config space already
  // holds. AttachFunctions must have run first, because it sets pf_.
  Update(*pf_);
}

// The functions decode while VF enable and VF memory space enable are set.
void VfPart::Update(PciDevice& pf) {
  if (machine_ == nullptr) return;
  const uint32_t control = pf.ConfigGet(kSriovControl, 2);
  const bool on = (control & kSriovVfEnable) && (control & kSriovVfMemoryEnable);
  const uint32_t count =
      on ? std::min<uint32_t>({pf.ConfigGet(kSriovNumVfs, 2), total_vfs_, kMaxVfs}) : 0;
  const uint32_t stride = Stride(pf);
  const uint64_t bar0 = pf.ConfigGet(kSriovVfBar0, 4) & ~7u;
  const uint64_t bar3 = pf.ConfigGet(kSriovVfBar3, 4) & ~7u;
  PhysicalMemory& memory = machine_->memory();
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A base of 0 means no window. MSI-X windows lie two strides apart: with a stride of 0x4000,
    // function 3 has its registers at bar0 + 0xC000 and its MSI-X window at bar3 + 0x18000.
    // Functions beyond the count lose their state and start fresh when enabled again, while those
    // within it keep theirs even if the windows move.
    for (uint32_t v = 0; v < kMaxVfs; v++) {
      const bool present = v < count && bar0 != 0;
      reg_base_[v] = present ? bar0 + uint64_t{v} * stride : 0;
      msix_base_[v] = present && bar3 != 0 ? bar3 + 2ull * v * stride : 0;
      if (v >= count) vfs_[v] = Vf{};
    }
    decoding_ = count;
  }
  // register_window and msix_window take mu_ themselves and std::mutex is not recursive, so this
  // loop has to follow the locked block. Each function uses slot 2v for registers and 2v + 1 for
  // MSI-X; an absent window is set with size 0.
  for (uint32_t v = 0; v < kMaxVfs; v++) {
    const uint64_t reg = register_window(v), msix = msix_window(v);
    memory.SetWindow(this, 2 * v, Space::kMemory, reg, reg != 0 ? kVfWindowSize : 0,
                     windows_[v].get());
    memory.SetWindow(this, 2 * v + 1, Space::kMemory, msix, msix != 0 ? kVfWindowSize : 0,
                     msix_[v].get());
  }
  dma_.SetVirtualFunctions(count);
}

uint32_t VfPart::enabled_vfs() {
  std::lock_guard<std::mutex> lock(mu_);
  return decoding_;
}

uint64_t VfPart::register_window(uint32_t v) {
  std::lock_guard<std::mutex> lock(mu_);
  return v < kMaxVfs ? reg_base_[v] : 0;
}

uint64_t VfPart::msix_window(uint32_t v) {
  std::lock_guard<std::mutex> lock(mu_);
  return v < kMaxVfs ? msix_base_[v] : 0;
}

// This direct path works whether or not the function decodes on the bus. The range check is here
// because WindowRead indexes vfs_ with v unchecked.
uint32_t VfPart::Read(uint32_t v, uint32_t offset) {
  return v < kMaxVfs ? WindowRead(v, offset) : 0;
}

void VfPart::Write(uint32_t v, uint32_t offset, uint32_t value) {
  if (v < kMaxVfs) WindowWrite(v, offset, value);
}

// Queue 0 of the window at 0x2800/0x3800, queue 1 at 0x2900/0x3900.
uint32_t VfPart::QueueRegister(uint32_t v, uint32_t offset) {
  // Bit 8 picks the queue and the low byte the register: 0x2918 splits into block 0x2800, queue 1,
  // register 0x18. A result of 0 means the offset is no queue register, and the callers then try
  // their other cases.
  const uint32_t block = offset & ~0x1FFu, reg = offset & 0xFF, j = (offset >> 8) & 1;
  if (block == kRxRingBase) {
    for (uint32_t r : {kRdbal, kRdbah, kRdlen, kSrrctl, kRdh, kRdt, kRxdctl})
      if (reg == r) return RxQueueRegister(VfQueue(v, j), r);
  } else if (block == kTxRingBase) {
    for (uint32_t r : {kTdbal, kTdbah, kTdlen, kTdh, kTdt, kTxdctl, kTdwbal, kTdwbah})
      if (reg == r) return TxQueueRegister(VfQueue(v, j), r);
  }
  return 0;
}

// The other registers the function's adapter may reach.
bool VfPart::Plain(uint32_t offset) {
  static constexpr uint32_t kPlain[] = {0x0004, 0x0F04, 0x0F40, 0x0F44, 0x0F48, 0x0F50, 0x1048,
                                        0x1520, 0x1524, 0x1528, 0x152C, 0x1530, 0x1580, 0x1680,
                                        0x1684, 0x1688, 0x1700, 0x1740, 0x24E8, 0x2830, 0x2930,
                                        0x30E8, 0x34E8, 0x3830, 0x3930};
  return std::find(std::begin(kPlain), std::end(kPlain), offset) != std::end(kPlain);
}

uint32_t VfPart::WindowRead(uint32_t v, uint32_t offset) {
  // Each function has 64 bytes of mailbox in the PF's memory, so the second word of function 2 is
  // at kMbxMem + 132. Both sides use this same storage.
  if (offset >= kMbxMem && offset < kMbxMem + 4 * kMbxWords)
    return static_cast<uint32_t>(pf_regs_.Read(kMbxMem + 64 * v + (offset - kMbxMem), 4));
  if (const uint32_t pf = QueueRegister(v, offset)) return static_cast<uint32_t>(pf_regs_.Read(pf, 4));
  switch (offset) {
    case kVfCtrl: {
      std::lock_guard<std::mutex> lock(mu_);
      return vfs_[v].ctrl;
    }
    case kVfStatus:
      return static_cast<uint32_t>(pf_regs_.Read(kStatus, 4));
    case kVfMbxCtrlOffset:
      return MbxCtrlRead(v);
    case kVfRxPackets:
      return dma_.VfCounter(v, 0);
    case kVfTxPackets:
      return dma_.VfCounter(v, 1);
    case kVfRxOctets:
      return dma_.VfCounter(v, 2);
    case kVfTxOctets:
      return dma_.VfCounter(v, 3);
    case kVfRxMulticast:
      return dma_.VfCounter(v, 4);
    default:
      break;
  }
  // Listed offsets are mere storage: they return what the function last wrote, or 0 if it has
  // written nothing since its last reset.
  if (!Plain(offset)) return 0;
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = vfs_[v].plain.find(offset);
  return it != vfs_[v].plain.end() ? it->second : 0;
}

void VfPart::WindowWrite(uint32_t v, uint32_t offset, uint32_t value) {
  if (offset >= kMbxMem && offset < kMbxMem + 4 * kMbxWords) {
    pf_regs_.Write(kMbxMem + 64 * v + (offset - kMbxMem), 4, value);
    return;
  }
  if (const uint32_t pf = QueueRegister(v, offset)) {
    // Under the stuck-off fault the enable bit is removed before the value reaches the PF's
    // register. Only later writes are affected; a queue that is already on keeps running.
    const bool control = (offset & 0xFF) == kRxdctl && (offset & ~0x1FFu) == kRxRingBase;
    if (control && rx_stuck_off_.load()) value &= ~kQueueEnable;
    pf_regs_.Write(pf, 4, value);
    return;
  }
  switch (offset) {
    case kVfCtrl:
      {
        std::lock_guard<std::mutex> lock(mu_);
        // The reset bit is not stored, so it reads back as 0. The other bits survive, as
        // ResetFunction leaves ctrl alone. The lock ends here because ResetFunction takes it
        // again.
        vfs_[v].ctrl = value & ~kCtrlReset;
      }
      if (value & kCtrlReset) ResetFunction(v);
      return;
    case kVfMbxCtrlOffset:
      MbxCtrlWrite(v, value);
      return;
    default:
      break;
  }
  if (!Plain(offset)) return;
  std::lock_guard<std::mutex> lock(mu_);
  vfs_[v].plain[offset] = value;
}

// The function's queues stop; its mailbox shows the reset and the PF sees
// the event.
void VfPart::ResetFunction(uint32_t v) {
  for (uint32_t j = 0; j < 2; j++) {
    pf_regs_.Write(RxQueueRegister(VfQueue(v, j), kRxdctl), 4, 0);
    pf_regs_.Write(TxQueueRegister(VfQueue(v, j), kTxdctl), 4, 0);
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    Vf& f = vfs_[v];
    // Losing cts means the function must send a reset message before the simulated driver accepts
    // other requests. The message count and last request are kept.
    f.owns = false;
    f.events = 0;
    f.cts = false;
    f.reset_until = Clock::Get().NowNs() + kVfResetNs;
    f.plain.clear();
  }
  pf_regs_.Poke(kPfVfResetEvents, pf_regs_.Peek(kPfVfResetEvents) | 1u << v);
}

uint32_t VfPart::MbxCtrlRead(uint32_t v) {
  const uint64_t now = Clock::Get().NowNs();
  std::lock_guard<std::mutex> lock(mu_);
  Vf& f = vfs_[v];
  // No timer ends a reset; the first read at or after reset_until does. With nothing else pending,
  // reads give 0x40 until then, 0x80 once, and 0 afterwards. While reset_stuck_ is set the busy
  // bit stays.
  if (f.reset_until != 0 && now >= f.reset_until && !reset_stuck_) {
    f.reset_until = 0;
    f.events |= kResetDone;
  }
  const uint32_t value = (f.owns ? kOwner : 0) | f.events | (f.reset_until != 0 ? kResetBusy : 0);
  f.events = 0;  // the events are read once
  return value;
}

void VfPart::MbxCtrlWrite(uint32_t v, uint32_t value) {
  const bool pf_owns = (pf_regs_.Peek(kPfMbxCtrl + 4 * v) & kPfOwner) != 0;
  bool driver = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The function gets the mailbox only if the PF does not hold it, and a refused claim shows as
    // an owner bit that reads 0. A write without the owner bit gives the mailbox up.
    vfs_[v].owns = (value & kOwner) && !pf_owns;
    driver = driver_;
  }
  // With the simulated driver on, the reply is in place before this write returns. Otherwise the
  // PF sees a cause bit: function 3 raises 0x8 for a request and 0x80000 for an acknowledgement.
  if (value & kReq) {
    if (driver) {
      Answer(v);
    } else {
      pf_regs_.Poke(kPfMbxVfCause, pf_regs_.Peek(kPfMbxVfCause) | 1u << v);
    }
  }
  if ((value & kAck) && !driver)
    pf_regs_.Poke(kPfMbxVfCause, pf_regs_.Peek(kPfMbxVfCause) | 0x10000u << v);
}

void VfPart::PfControlWritten(uint32_t v, uint32_t written) {
  if (v >= kMaxVfs) return;
  std::lock_guard<std::mutex> lock(mu_);
  // Events add up until the function reads its control register, so a written value of 0x3 leaves
  // both 0x10 and 0x20 pending.
  if (written & 0x1) vfs_[v].events |= kPfMsg;
  if (written & 0x2) vfs_[v].events |= kPfAck;
}

bool VfPart::VfOwnsMailbox(uint32_t v) {
  std::lock_guard<std::mutex> lock(mu_);
  return v < kMaxVfs && vfs_[v].owns;
}

// The PF driver takes function v's message and answers in its mailbox.
void VfPart::Answer(uint32_t v) {
  uint32_t msg[kMbxWords] = {};
  pf_regs_.ReadMemory(kMbxMem + 64 * v, msg, sizeof(msg));
  bool silent, refuse, reset_cts, lost, cts;
  {
    // The switches are copied under one lock so that a single reply follows one consistent set,
    // even if a test flips them meanwhile. A silent driver still records the request, but neither
    // counts it nor grants cts.
    std::lock_guard<std::mutex> lock(mu_);
    Vf& f = vfs_[v];
    f.request.assign(msg, msg + kMbxWords);
    silent = silent_;
    refuse = refuse_address_;
    reset_cts = reset_cts_;
    lost = cts_lost_;
    if (!silent) f.messages++;
    if (!silent && (msg[0] & 0xFFFF) == kMsgReset) f.cts = true;
    cts = f.cts;
  }
  if (silent) return;
  const uint32_t type = msg[0] & 0xFFFF;
  uint32_t reply[kMbxWords] = {};
  // The receive address of the function's pool.
  int entry = -1;
  // The pool field in bits 18 to 25 must name this function alone. For function 2, a high word of
  // 0x80100000 matches, since the field is 4. The lowest matching entry wins, and -1 means none.
  for (uint32_t i = 0; i < kRxAddrEntries && entry < 0; i++) {
    const uint32_t high = static_cast<uint32_t>(pf_regs_.Peek(kRxAddrLow + 8 * i + 4));
    if ((high & kRahValid) && ((high >> 18) & 0xFF) == (1u << v)) entry = static_cast<int>(i);
  }
  if (type == kMsgReset) {
    // The acknowledgement is 0x80000001, or 0xA0000001 with CTS. Words 1 and 2 carry the address
    // and stay 0 when the pool has no entry.
    reply[0] = kMsgAck | kMsgReset | (reset_cts ? kMsgCts : 0);
    if (entry >= 0) {
      reply[1] = static_cast<uint32_t>(pf_regs_.Peek(kRxAddrLow + 8 * entry));
      reply[2] = static_cast<uint32_t>(pf_regs_.Peek(kRxAddrLow + 8 * entry + 4)) & 0xFFFF;
    }
  } else if (lost || !cts) {
    // A refusal without CTS, such as 0x40000002 for an address request, differs from the refusals
    // below, which keep CTS set and turn down only that request.
    reply[0] = kMsgNack | type;
  } else if (type == kMsgSetMac && (refuse || entry < 0)) {
    reply[0] = kMsgNack | kMsgCts | type;
  } else if (type >= kMsgSetMac && type <= kMsgPromisc) {
    reply[0] = kMsgAck | kMsgCts | type;
    if (type == kMsgSetMac) {
      const uint32_t at = kRxAddrLow + 8 * static_cast<uint32_t>(entry);
      // The upper half holds the valid bit and pool field and must survive, or the next search
      // would no longer find the entry. The branch above has already ruled out an entry of -1.
      const uint32_t high = static_cast<uint32_t>(pf_regs_.Peek(at + 4));
      pf_regs_.Write(at, 4, msg[1]);
      pf_regs_.Write(at + 4, 4, (high & 0xFFFF0000u) | (msg[2] & 0xFFFF));
    }
  } else {
    reply[0] = kMsgNack | kMsgCts | type;
  }
  // The reply replaces the request in the same memory, which is why a copy was kept. It is written
  // before the events are raised, so a function that sees them finds the full reply.
  pf_regs_.WriteMemory(kMbxMem + 64 * v, reply, sizeof(reply));
  std::lock_guard<std::mutex> lock(mu_);
  vfs_[v].events |= kPfAck | kPfMsg;
}

void VfPart::SetPfDriver(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  driver_ = on;
}
void VfPart::SetDriverSilent(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  silent_ = on;
}
void VfPart::SetAddressRefused(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  refuse_address_ = on;
}
void VfPart::SetResetReplyWithCts(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  reset_cts_ = on;
}
void VfPart::SetClearToSendLost(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  cts_lost_ = on;
}
void VfPart::SetResetNeverClears(bool on) {
  // reset_until is kept while this is set, so clearing it lets an expired reset finish at the next
  // mailbox control read.
  std::lock_guard<std::mutex> lock(mu_);
  reset_stuck_ = on;
}
void VfPart::SetReceiveQueueStuckOff(bool on) {
  // This switch is atomic because WindowWrite reads it without holding mu_.
  rx_stuck_off_.store(on);
}
void VfPart::PfPost(uint32_t v, std::span<const uint32_t> words) {
  if (v >= kMaxVfs) return;
  // Words beyond the mailbox size are cut off, and a shorter message leaves the old words after it
  // in place.
  const size_t n = std::min<size_t>(words.size(), kMbxWords);
  pf_regs_.WriteMemory(kMbxMem + 64 * v, words.data(), static_cast<uint32_t>(4 * n));
  std::lock_guard<std::mutex> lock(mu_);
  vfs_[v].events |= kPfMsg;
}
uint32_t VfPart::driver_messages(uint32_t v) {
  std::lock_guard<std::mutex> lock(mu_);
  return v < kMaxVfs ? vfs_[v].messages : 0;
}
std::vector<uint32_t> VfPart::last_request(uint32_t v) {
  std::lock_guard<std::mutex> lock(mu_);
  // The result is a copy, empty until Answer has handled a request from this function.
  return v < kMaxVfs ? vfs_[v].request : std::vector<uint32_t>{};
}

}  // namespace sim::ambri

namespace sim::ambri {

void VfPart::AddFaults(FaultRegistry& faults) {
  // The first three flags act only while the simulated driver is on, because Answer alone consults
  // them. The last two also apply when a driver works through the PF registers.
  faults.AddFlag("vf.driver_silent", "the PF driver neither acknowledges nor replies",
                 [this](bool on) { SetDriverSilent(on); });
  faults.AddFlag("vf.address_refused", "the PF driver refuses station-address requests",
                 [this](bool on) { SetAddressRefused(on); });
  faults.AddFlag("vf.clear_to_send_lost", "the PF driver's replies are refusals without CTS",
                 [this](bool on) { SetClearToSendLost(on); });
  faults.AddFlag("vf.reset_never_clears", "a function's reset in progress stays set",
                 [this](bool on) { SetResetNeverClears(on); });
  faults.AddFlag("vf.receive_queue_stuck_off", "a function's receive queues never turn on",
                 [this](bool on) { SetReceiveQueueStuckOff(on); });
}

}  // namespace sim::ambri
