// The Fenra model at the register level, through the BARs of a machine with
// one Fenra adapter and nothing else: the identity registers and the PCI
// identity each function shows, and the admin-queue firmware as the host
// code drives it (rings in the machine's DMA memory, the queue registers of
// the PF and Tools sets, descriptors answered and written back, events in
// pre-posted buffers, the queue faults switched by name).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "naldevids.h"
#include "sim/clock.h"
#include "sim/config_space.h"
#include "sim/machine.h"
#include "sim/models/admin_queue.h"
#include "sim/models/fenra.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"

namespace fenra_model_test {
namespace {

using sim::aq::Descriptor;
using sim::aq::QueueLayout;
namespace fw = sim::fenra;

// Names function 0 of the adapter. Function() copies this address and changes its function number
// to reach the others.
constexpr sim::PciAddress kAt{0, 5, 0, 0};
const uint16_t kFenraA = nalids::FenraDeviceId(1, 0);
const uint16_t kFenraB = nalids::FenraDeviceId(3, 0);
constexpr uint16_t kFlagBuffer = 0x1000, kFlagLarge = 0x0200, kFlagError = 0x0004;
// Both bits live in the queue length registers beside the entry count, so an enabled ring of 8
// reads 0x80000008. The host writes kEnable; kCritical comes from the model, which ignores it in a
// host write.
constexpr uint32_t kEnable = 0x80000000u, kCritical = 0x40000000u;

// Builds a command without a buffer. Post takes it by value, so a second Direct() call with the
// same opcode still equals what the host first wrote, which the log checks rely on.
Descriptor Direct(uint16_t opcode) {
  Descriptor d;
  d.set_flags(0x2000);
  d.set_opcode(opcode);
  return d;
}

// HostQueues keeps a reference to the fixture, which is defined further down. Its members that
// touch the fixture are therefore defined after both classes.
class FenraModel;

// One register set's queue pair as the host code drives it: rings and
// buffers in the machine's DMA memory, registers through the BAR.
class HostQueues {
 public:
  // Touches no register and allocates nothing, so Init() has to run before Post() or Take(). The
  // layout selects the register set, PF or Tools, that this pair drives.
  HostQueues(FenraModel& t, unsigned fn, const QueueLayout& layout, uint32_t entries = 8,
             uint16_t buffer_size = 512);
  // Frees through the fixture's current machine. An object of this class must therefore be gone
  // before Start() replaces that machine, which is why the tests that start several machines
  // declare it in an inner scope.
  ~HostQueues();

  // Programs both queues as the host's initialisation does.
  void Init();
  // Copies the descriptor (and buffer) into the next send entry and moves
  // the tail when ring is set; returns the entry as it is afterwards.
  Descriptor Post(Descriptor d, const std::vector<uint8_t>* buffer = nullptr, bool ring = true);
  // Publishes every descriptor written since the last tail write. After three Posts with ring
  // false, a single call hands over all three.
  void Ring() { Write(layout_.asq_tail, ntu_); }
  Descriptor Entry(uint32_t i) const;
  std::vector<uint8_t> Buffer(uint32_t i, uint32_t n) const;
  void FillBuffer(uint32_t i, uint8_t value) { std::memset(asq_bufs_[i].host, value, buffer_size_); }
  // True once the firmware has consumed everything posted: after one command on a fresh ring both
  // head and ntu_ are 1. The mask keeps the index part of the head register.
  bool Done() { return (Read(layout_.asq_head) & 0x3FF) == ntu_; }
  // Index of the entry Post filled last. Adding entries_ first keeps the subtraction from going
  // below zero: with ntu_ 0 and 8 entries it gives 7.
  uint32_t last() const { return (ntu_ + entries_ - 1) % entries_; }

  // Holds copies, so it stays valid after the buffer goes back to the firmware. The descriptor's
  // datalen can be larger than message, because an event may report its full length while the
  // buffer holds less.
  struct Taken {
    Descriptor desc;
    std::vector<uint8_t> message;
  };
  // One event, its buffer re-posted and the tail moved (repost false: the
  // buffer is not handed back).
  std::optional<Taken> Take(bool repost = true);

  uint32_t Read(uint32_t offset);
  void Write(uint32_t offset, uint32_t value);

 private:
  struct Dma {
    void* host = nullptr;
    uint64_t phys = 0;
  };
  Dma Alloc(uint32_t size);

  FenraModel& t_;
  const unsigned fn_;
  // A copy of the register offsets, so the object does not depend on the lifetime of the caller's
  // layout.
  const QueueLayout layout_;
  const uint32_t entries_;
  const uint16_t buffer_size_;
  // Owns all DMA memory of this object. The rings and buffer lists below hold copies of the same
  // pointers and must not be freed on their own.
  std::vector<Dma> blocks_;
  Dma asq_, arq_;
  std::vector<Dma> asq_bufs_, arq_bufs_;
  // ntu_ is the next send entry to fill and ntc_ the next receive entry to take. Both stay below
  // entries_ and go back to 0 in Init(), together with the head registers.
  uint32_t ntu_ = 0, ntc_ = 0;
};

// Builds no machine by itself: each test calls Start() with the device it needs, and may do so
// more than once.
class FenraModel : public testing::Test {
 protected:
  // Runs before the test body, so the clock is already virtual when Start() builds the machine.
  void SetUp() override { sim::Clock::Get().SetVirtual(true); }

  // Replaces the previous machine and with it model_ and anything obtained from them, so
  // references kept from before the call are no longer valid.
  void Start(uint16_t device_id = kFenraA, unsigned functions = 1,
             nlohmann::json extra = nlohmann::json::object()) {
    machine_ = std::make_unique<sim::SimMachine>();
    nlohmann::json object = extra;
    // Written after extra has been copied, so the two arguments win over keys of the same name in
    // extra.
    object["device_id"] = device_id;
    object["functions"] = functions;
    sim::Params params(object, "fenra");
    // The machine owns the device and model_ merely borrows it. The downcast holds because the
    // object added is a FenraDevice created in the same expression.
    model_ = static_cast<sim::FenraDevice*>(
        &machine_->AddModel(std::make_unique<sim::FenraDevice>(kAt, params)));
    // Has to follow the construction, since the device reads its parameters there.
    params.CheckAllUsed();
  }

  // The looked-up device is dereferenced without a check, so fn must be below the function count
  // given to Start().
  sim::PciDevice& Function(unsigned fn) {
    sim::PciAddress a = kAt;
    a.function = static_cast<uint8_t>(fn);
    return *machine_->DeviceAt(a);
  }
  sim::MmioTarget& Bar(unsigned fn) { return *Function(fn).bar_target(0); }
  uint32_t Read(unsigned fn, uint32_t offset) {
    return static_cast<uint32_t>(Bar(fn).Read(offset, 4));
  }
  void Write(unsigned fn, uint32_t offset, uint32_t value) { Bar(fn).Write(offset, 4, value); }

  std::unique_ptr<sim::SimMachine> machine_;
  sim::FenraDevice* model_ = nullptr;

  // Lets HostQueues reach the protected Read, Write and machine_.
  friend class HostQueues;
};

HostQueues::HostQueues(FenraModel& t, unsigned fn, const QueueLayout& layout, uint32_t entries,
                       uint16_t buffer_size)
    : t_(t), fn_(fn), layout_(layout), entries_(entries), buffer_size_(buffer_size) {}

HostQueues::~HostQueues() {
  for (const Dma& d : blocks_) t_.machine_->dma().Free(d.host);
}

HostQueues::Dma HostQueues::Alloc(uint32_t size) {
  Dma d;
  // EXPECT rather than ASSERT, because an ASSERT can only be used in a function returning void.
  EXPECT_TRUE(t_.machine_->dma().Allocate(size, 4096, &d.host, &d.phys));
  blocks_.push_back(d);
  return d;
}

uint32_t HostQueues::Read(uint32_t offset) {
  return t_.Read(fn_, offset);
}

void HostQueues::Write(uint32_t offset, uint32_t value) {
  t_.Write(fn_, offset, value);
}

// Can be called again to recover a stopped queue. Rings from an earlier call stay allocated until
// the destructor, so the base registers never point at freed memory while they are being
// rewritten.
void HostQueues::Init() {
  asq_ = Alloc(entries_ * 32);
  arq_ = Alloc(entries_ * 32);
  for (uint32_t i = 0; i < entries_; i++) {
    asq_bufs_.push_back(Alloc(buffer_size_));
    arq_bufs_.push_back(Alloc(buffer_size_));
    // Each receive entry starts as an offer of an empty buffer: its size in datalen, the high half
    // of its address at byte 24 and the low half at byte 28.
    Descriptor posted;
    // Buffers above 512 bytes need the extra flag: 512 gives 0x1000, 1024 gives 0x1200.
    posted.set_flags(static_cast<uint16_t>(kFlagBuffer | (buffer_size_ > 512 ? kFlagLarge : 0)));
    posted.set_datalen(buffer_size_);
    posted.Set32(24, static_cast<uint32_t>(arq_bufs_[i].phys >> 32));
    posted.Set32(28, static_cast<uint32_t>(arq_bufs_[i].phys));
    std::memcpy(static_cast<uint8_t*>(arq_.host) + 32 * i, posted.raw.data(), 32);
  }
  // Length comes first because it holds the enable bit: the queue is off before its base and
  // indices change.
  for (uint32_t r : {layout_.asq_length, layout_.asq_base_high, layout_.asq_base_low,
                     layout_.asq_head, layout_.asq_tail}) {
    Write(r, 0);
  }
  Write(layout_.asq_base_low, static_cast<uint32_t>(asq_.phys));
  Write(layout_.asq_base_high, static_cast<uint32_t>(asq_.phys >> 32));
  // Enabling comes after both base halves, so the queue never runs on a half-written address.
  Write(layout_.asq_length, entries_ | kEnable);
  for (uint32_t r : {layout_.arq_length, layout_.arq_base_low, layout_.arq_base_high,
                     layout_.arq_head, layout_.arq_tail}) {
    Write(r, 0);
  }
  Write(layout_.arq_base_low, static_cast<uint32_t>(arq_.phys));
  Write(layout_.arq_base_high, static_cast<uint32_t>(arq_.phys >> 32));
  Write(layout_.arq_length, entries_ | kEnable);
  // Offers all entries but one. With 8 entries the tail is 7, and the firmware can fill 0 to 6
  // before the head meets the tail, which means no room.
  Write(layout_.arq_tail, entries_ - 1);
  ntu_ = ntc_ = 0;
}

// The buffer must fit in buffer_size_ bytes. Its length and address are filled in here, but the
// flags are not: a caller passing a buffer sets kFlagBuffer itself.
Descriptor HostQueues::Post(Descriptor d, const std::vector<uint8_t>* buffer, bool ring) {
  // Kept because ntu_ moves on before the entry is read back.
  const uint32_t i = ntu_;
  if (buffer != nullptr) {
    std::memcpy(asq_bufs_[i].host, buffer->data(), buffer->size());
    d.set_datalen(static_cast<uint16_t>(buffer->size()));
    d.Set32(24, static_cast<uint32_t>(asq_bufs_[i].phys >> 32));
    d.Set32(28, static_cast<uint32_t>(asq_bufs_[i].phys));
  }
  // The descriptor has to be in the ring before the tail write, since that write makes the
  // firmware read it.
  std::memcpy(static_cast<uint8_t*>(asq_.host) + 32 * i, d.raw.data(), 32);
  ntu_ = (ntu_ + 1) % entries_;
  if (ring) Ring();
  // With ring set this is the answer, as the tail write has run the command by the time it
  // returns. With ring false, or when the command goes unanswered, it is still what the host
  // wrote.
  return Entry(i);
}

Descriptor HostQueues::Entry(uint32_t i) const {
  Descriptor d;
  std::memcpy(d.raw.data(), static_cast<const uint8_t*>(asq_.host) + 32 * i, 32);
  return d;
}

std::vector<uint8_t> HostQueues::Buffer(uint32_t i, uint32_t n) const {
  const auto* p = static_cast<const uint8_t*>(asq_bufs_[i].host);
  return {p, p + n};
}

std::optional<HostQueues::Taken> HostQueues::Take(bool repost) {
  // The mask drops bits above the index, which the high-bits fault sets: 0xFFFFFC01 becomes 1.
  const uint32_t head = Read(layout_.arq_head) & 0x3FF;
  // Head equal to the next entry to take means no new event has been written.
  if (head == ntc_) return std::nullopt;
  Taken t;
  std::memcpy(t.desc.raw.data(), static_cast<const uint8_t*>(arq_.host) + 32 * ntc_, 32);
  // The message is copied out before the buffer is handed back, because the tail write below can
  // let a waiting event fill a buffer at once.
  const auto* p = static_cast<const uint8_t*>(arq_bufs_[ntc_].host);
  // Limits the copy to the buffer's real size: an event reporting 40 bytes in a 32-byte buffer
  // yields 32.
  t.message.assign(p, p + std::min<uint32_t>(t.desc.datalen(), buffer_size_));
  if (repost) {
    // The event has overwritten the entry, so the address and size of its buffer must be written
    // afresh.
    Descriptor posted;
    posted.set_flags(kFlagBuffer);
    posted.set_datalen(buffer_size_);
    posted.Set32(24, static_cast<uint32_t>(arq_bufs_[ntc_].phys >> 32));
    posted.Set32(28, static_cast<uint32_t>(arq_bufs_[ntc_].phys));
    std::memcpy(static_cast<uint8_t*>(arq_.host) + 32 * ntc_, posted.raw.data(), 32);
    // The tail moves to the entry just emptied, which keeps one entry free. With 4 entries the
    // tail starts at 3; taking entry 0 moves it to 0 and opens entry 3.
    Write(layout_.arq_tail, ntc_);
  }
  // Moves on even without a re-post. In that case the tail stays and the firmware has one buffer
  // less.
  ntc_ = (ntc_ + 1) % entries_;
  return t;
}

// BAR 0's size as firmware sizes it: all ones written to the 64-bit pair,
// the mask read back, the address restored.
uint64_t BarSize(sim::PciDevice& f) {
  // Saved first, because sizing overwrites the programmed address.
  const uint32_t low = f.ConfigRead32(0x10), high = f.ConfigRead32(0x14);
  f.ConfigWrite32(0x10, 0xFFFFFFFF);
  f.ConfigWrite32(0x14, 0xFFFFFFFF);
  // The low four bits describe the BAR's type and are not part of the address mask, so they are
  // cleared.
  const uint64_t mask = uint64_t{f.ConfigRead32(0x14)} << 32 | (f.ConfigRead32(0x10) & ~0xFu);
  f.ConfigWrite32(0x10, low);
  f.ConfigWrite32(0x14, high);
  EXPECT_EQ(low & 0x6, 0x4u);  // 64-bit memory
  // Negating the mask gives the size: 0xFFFFFFFFFF000000 inverts to 0xFFFFFF, and adding one gives
  // 0x1000000, 16 MiB.
  return ~mask + 1;
}

struct Board {
  const char* name;
  uint16_t device_id;
  unsigned functions;
};
// Both controller classes appear with one and with four functions, so the multi-function bit and
// the disabled ports are checked in both states for each class.
const Board kBoards[] = {
    {"FenraA, one function", nalids::FenraDeviceId(1, 0), 1},
    {"FenraA, four functions", nalids::FenraDeviceId(1, 7), 4},
    {"FenraB, one function", nalids::FenraDeviceId(3, 0), 1},
    {"FenraB, four functions", nalids::FenraDeviceId(3, 8), 4},
};

TEST_F(FenraModel, EachFunctionShowsItsIdentityAndAnswersOnBothSets) {
  for (const Board& b : kBoards) {
    SCOPED_TRACE(b.name);
    Start(b.device_id, b.functions);
    EXPECT_EQ(model_->mac_type(), nalids::FenraMacTypeOf(b.device_id));
    for (unsigned fn = 0; fn < b.functions; fn++) {
      SCOPED_TRACE(fn);
      sim::PciDevice& f = Function(fn);
      EXPECT_EQ(f.ConfigGet(sim::pci::kVendorId, 2), nalids::kVendorId);
      EXPECT_EQ(f.ConfigGet(sim::pci::kDeviceId, 2), b.device_id);
      // FenraB steers its flash window to 0x800000 (the protocol engine's
      // doorbells sit above the register window): BAR 0 is 16 MiB there.
      EXPECT_EQ(BarSize(f), nalids::FenraMacTypeOf(b.device_id) == 3 ? 16ull << 20 : fw::kBarSize);
      // Bit 7 of the header type marks a multi-function device. It is expected on function 0
      // alone, and not at all on a one-function board.
      EXPECT_EQ((f.ConfigGet(sim::pci::kHeaderType, 1) & 0x80) != 0, fn == 0 && b.functions > 1);
      EXPECT_NE(f.network_port(), nullptr);
      EXPECT_EQ(Read(fn, fw::kPortNumber) & 0x3, fn);
      EXPECT_EQ(Read(fn, fw::kPfId) & 0xFF, fn);
      EXPECT_EQ(Read(fn, fw::kFunctionRouting) & fw::kFunctionRoutingAlt, 0u);
      // Ports without a function read as disabled: on a one-function board port 0 reads 0 and
      // ports 1 to 3 read 1.
      for (unsigned port = 0; port < 4; port++) {
        EXPECT_EQ(Read(fn, fw::kPortConfig + 4 * port) & fw::kPortDisabled,
                  port < b.functions ? 0u : 1u);
      }
      for (unsigned set : {fw::kPfSet, fw::kToolsSet}) {
        HostQueues q(*this, fn, set == fw::kPfSet ? fw::kPfQueues : fw::kToolsQueues);
        q.Init();
        // Drops the entries of earlier rounds, so the log holds exactly this round's command.
        model_->firmware().ClearLog();
        const Descriptor d = q.Post(Direct(fw::kOpGetVersion));
        ASSERT_TRUE(q.Done());
        EXPECT_EQ(d.retval(), 0);
        EXPECT_EQ(d.opcode(), fw::kOpGetVersion);
        // The answer when Start() is given no version parameters: build at byte 20, firmware major
        // and minor at 24 and 26, API major and minor at 28 and 30.
        EXPECT_EQ(d.Get32(20), 0x0001ABCDu);
        EXPECT_EQ(d.Get16(24), 6);
        EXPECT_EQ(d.Get16(26), 1);
        EXPECT_EQ(d.Get16(28), 1);
        EXPECT_EQ(d.Get16(30), 10);
        const auto log = model_->firmware().Log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].function, fn);
        EXPECT_EQ(log[0].set, set);
        EXPECT_EQ(log[0].desc, Direct(fw::kOpGetVersion));  // as the host wrote it
      }
    }
  }
}

TEST_F(FenraModel, VersionComesFromParamsAndCanBeChanged) {
  Start(kFenraB, 1,
        {{"fw_major", 4u}, {"fw_minor", 2u}, {"fw_build", 77u}, {"api_major", 1u}, {"api_minor", 1u}});
  HostQueues q(*this, 0, fw::kPfQueues);
  q.Init();
  Descriptor d = q.Post(Direct(fw::kOpGetVersion));
  EXPECT_EQ(d.Get32(20), 77u);
  EXPECT_EQ(d.Get16(24), 4);
  EXPECT_EQ(d.Get16(26), 2);
  EXPECT_EQ(d.Get16(30), 1);
  // Takes effect on the next answer without a new machine or a new Init().
  model_->SetApiVersion(2, 0);
  d = q.Post(Direct(fw::kOpGetVersion));
  EXPECT_EQ(d.Get16(28), 2);
  EXPECT_EQ(d.Get16(30), 0);
  EXPECT_EQ(d.Get16(24), 4);  // the firmware version stays
}

TEST_F(FenraModel, DeviceIdsOfOtherMacTypesAndBadParamsAreRefused) {
  const std::vector<nlohmann::json> refused = {
      {{"device_id", nalids::FenraDeviceId(2, 0)}},   // FenraA VF
      {{"device_id", nalids::FenraDeviceId(4, 3)}},   // FenraB VF
      {{"device_id", nalids::FenraDeviceId(1, 23)}},  // outside the table
      {{"functions", 5u}},
      {{"functions", 0u}},
      {{"pcie_link_speed", 4u}},
  };
  for (const nlohmann::json& object : refused) {
    SCOPED_TRACE(object.dump());
    sim::Params params(object, "fenra");
    // The device is constructed directly instead of through Start(), so the exception reaches this
    // check and no machine is left half built.
    EXPECT_THROW(sim::FenraDevice(kAt, params), sim::MachineError);
  }
}

TEST_F(FenraModel, PciExpressLinkAndFunctionRoutingFollowParams) {
  Start(kFenraA, 2, {{"pcie_link_width", 4u}, {"pcie_link_speed", 2u}, {"alt_function_routing", true}});
  for (unsigned fn = 0; fn < 2; fn++) {
    sim::PciDevice& f = Function(fn);
    // Walks the capability list: each entry has its id in the first byte and the offset of the
    // next in the second, and 0 ends the list.
    uint32_t cap = f.ConfigGet(sim::pci::kCapabilitiesPointer, 1);
    while (cap != 0 && f.ConfigGet(cap, 1) != sim::pci::kCapPciExpress) cap = f.ConfigGet(cap + 1, 1);
    ASSERT_NE(cap, 0u);
    const uint32_t status = f.ConfigGet(cap + sim::pci::kExpLinkStatus, 2);
    // Link status keeps the speed in bits 0-3 and the width in bits 4-9, so speed 2 with width 4
    // reads 0x42 in these bits.
    EXPECT_EQ(status & 0xF, 2u);
    EXPECT_EQ((status >> 4) & 0x3F, 4u);
    EXPECT_EQ(Read(fn, fw::kFunctionRouting) & fw::kFunctionRoutingAlt, fw::kFunctionRoutingAlt);
  }
}

TEST_F(FenraModel, RingIsTakenFromHeadToTailInOrderAndWraps) {
  Start();
  HostQueues q(*this, 0, fw::kPfQueues, 4);
  q.Init();
  // Three descriptors under one tail write; opcodes no part handles are
  // answered with success and their fields left as written.
  for (uint16_t op : {0x0E01, 0x0E02, 0x0E03}) {
    Descriptor d = Direct(op);
    d.Set32(16, 0x11110000u + op);
    // Preset to a nonzero value, so the 0 read back later shows that the firmware wrote an answer.
    d.set_retval(0x55);
    q.Post(d, nullptr, false);
  }
  EXPECT_FALSE(q.Done());
  q.Ring();
  EXPECT_TRUE(q.Done());
  for (uint32_t i = 0; i < 3; i++) {
    const Descriptor d = q.Entry(i);
    EXPECT_EQ(d.retval(), 0);
    EXPECT_EQ(d.opcode(), 0x0E01 + i);
    EXPECT_EQ(d.param0(), 0x11110E01u + i);
  }
  // Five more one by one, across the end of the ring.
  for (uint16_t op = 0x0E04; op <= 0x0E08; op++) {
    q.Post(Direct(op));
    EXPECT_TRUE(q.Done());
  }
  const auto log = model_->firmware().Log();
  ASSERT_EQ(log.size(), 8u);
  for (size_t i = 0; i < log.size(); i++) EXPECT_EQ(log[i].desc.opcode(), 0x0E01 + i);
  // A tail outside the ring, or a disabled queue, takes nothing.
  q.Write(fw::kPfQueues.asq_tail, 7);
  // The length without kEnable switches the queue off, so the valid tail written by the next Post
  // takes nothing either.
  q.Write(fw::kPfQueues.asq_length, 4);
  q.Post(Direct(0x0E09));
  EXPECT_EQ(model_->firmware().Log().size(), 8u);
}

TEST_F(FenraModel, BufferIsReadAndWrittenBackWithinTheHostsLength) {
  Start();
  // A handler that answers with more bytes than the host gave and a datalen
  // of its own (as a firmware reporting the size it needs).
  model_->firmware().Handle(0x0E20, [](sim::aq::Command& cmd) {
    EXPECT_TRUE(cmd.has_buffer);
    for (uint8_t& b : cmd.buffer) b = static_cast<uint8_t>(b + 1);
    // Grows the answer from 16 to 24 bytes. The 0xEE bytes must not reach the host, whose guard
    // bytes show any that do.
    cmd.buffer.resize(cmd.buffer.size() + 8, 0xEE);
    cmd.desc.set_datalen(300);
  });
  model_->firmware().Handle(0x0E21, [](sim::aq::Command& cmd) {
    EXPECT_FALSE(cmd.has_buffer);  // flag without length: a direct command
    EXPECT_TRUE(cmd.buffer.empty());
  });
  HostQueues q(*this, 0, fw::kPfQueues);
  q.Init();
  // Guard bytes after the host's 16 bytes.
  q.FillBuffer(0, 0xA5);
  std::vector<uint8_t> bytes(16);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i);
  Descriptor d = Direct(0x0E20);
  d.set_flags(0x2000 | kFlagBuffer | 0x0400);
  const Descriptor out = q.Post(d, &bytes);
  EXPECT_EQ(out.retval(), 0);
  EXPECT_EQ(out.datalen(), 300);
  // Reads 32 bytes, the 16 given to the firmware and 16 guard bytes behind them.
  const std::vector<uint8_t> back = q.Buffer(q.last(), 32);
  for (size_t i = 0; i < 16; i++) EXPECT_EQ(back[i], i + 1) << i;
  for (size_t i = 16; i < 32; i++) EXPECT_EQ(back[i], 0xA5) << "written past the host's length at " << i;
  const auto log = model_->firmware().Log();
  EXPECT_EQ(log.back().buffer, bytes);  // as the host wrote it
  EXPECT_EQ(log.back().desc.datalen(), 16);

  Descriptor direct = Direct(0x0E21);
  direct.set_flags(0x2000 | kFlagBuffer);
  EXPECT_EQ(q.Post(direct).retval(), 0);
  // A buffer address outside memory is answered with an error.
  Descriptor lost = Direct(0x0E20);
  lost.set_flags(0x2000 | kFlagBuffer);
  lost.set_datalen(16);
  lost.Set32(24, 0x7);
  lost.Set32(28, 0);
  EXPECT_EQ(q.Post(lost).retval(), sim::aq::kRetInvalid);
}

TEST_F(FenraModel, FirmwareKeepsDriverVersionPfContextAndShutdownPerFunction) {
  // Works on function 1 and leaves function 0 alone, so the checks at the end would show a record
  // shared between functions.
  Start(kFenraA, 2);
  HostQueues q(*this, 1, fw::kPfQueues);
  q.Init();
  Descriptor dv = Direct(fw::kOpDriverVersion);
  dv.set_flags(0x2000 | kFlagBuffer | 0x0400);
  for (unsigned i = 0; i < 4; i++) dv.Set8(16 + i, static_cast<uint8_t>(i + 1));
  const std::string name = "diag";
  const std::vector<uint8_t> bytes(name.begin(), name.end());
  EXPECT_EQ(q.Post(dv, &bytes).retval(), 0);
  Descriptor ctx = Direct(fw::kOpSetPfContext);
  ctx.Set8(16, 3);
  q.Post(ctx);
  Descriptor shut = Direct(fw::kOpQueueShutdown);
  shut.Set32(16, 1);
  q.Post(shut);
  const fw::FunctionRecord r = model_->Record(1);
  EXPECT_EQ(r.driver_version, (std::array<uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(r.driver_name, name);
  EXPECT_EQ(r.pf_context, 3);
  EXPECT_EQ(r.shutdowns, 1u);
  EXPECT_TRUE(r.unloading);
  const fw::FunctionRecord other = model_->Record(0);
  // -1 stands for a context that was never set, which keeps it apart from a context of 0.
  EXPECT_EQ(other.pf_context, -1);
  EXPECT_EQ(other.shutdowns, 0u);
}

TEST_F(FenraModel, DebugRegisterCommandsReachTheFunctionsOwnRegisters) {
  Start(kFenraA, 3);
  HostQueues q(*this, 2, fw::kPfQueues);
  q.Init();
  auto read = [&](uint32_t offset) {
    Descriptor d = Direct(fw::kOpDebugReadRegister);
    d.Set32(20, offset);
    // Prefilled so that the 0 expected at byte 24 proves the answer overwrites the high half.
    d.Set32(24, 0xDEAD);
    return q.Post(d);
  };
  auto write = [&](uint32_t offset, uint64_t value) {
    Descriptor d = Direct(fw::kOpDebugWriteRegister);
    d.Set32(20, offset);
    d.Set32(24, static_cast<uint32_t>(value >> 32));
    d.Set32(28, static_cast<uint32_t>(value));
    return q.Post(d);
  };
  Descriptor d = read(fw::kPortNumber);
  EXPECT_EQ(d.retval(), 0);
  EXPECT_EQ(d.Get32(28), 2u);
  EXPECT_EQ(d.Get32(24), 0u);
  // Offset 12 is port 3, which is disabled because the board was started with three functions.
  EXPECT_EQ(read(fw::kPortConfig + 12).Get32(28), fw::kPortDisabled);

  // A write lands in the register with its bus semantics (the Tools base
  // high keeps every bit; the Tools head keeps its low 10).
  EXPECT_EQ(write(fw::kToolsQueues.asq_base_high, 0x0000000012345678ull).retval(), 0);
  EXPECT_EQ(Read(2, fw::kToolsQueues.asq_base_high), 0x12345678u);
  EXPECT_EQ(write(fw::kToolsQueues.arq_head, 0xFFFFFFFFull).retval(), 0);
  EXPECT_EQ(Read(2, fw::kToolsQueues.arq_head), 0x3FFu);
  EXPECT_EQ(Read(0, fw::kToolsQueues.asq_base_high), 0u);  // another function's file
  // Outside the register window or misaligned: refused, nothing touched.
  for (uint32_t offset : {fw::kRegisterWindow, fw::kRegisterWindow + 4, fw::kToolsQueues.asq_base_high + 1}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(read(offset).retval(), sim::aq::kRetInvalid);
    EXPECT_EQ(write(offset, 0xFFFFFFFF).retval(), sim::aq::kRetInvalid);
  }
  EXPECT_EQ(Read(2, fw::kToolsQueues.asq_base_high), 0x12345678u);
}

TEST_F(FenraModel, EventsFillPrePostedBuffersInOrderAndWaitForRoom) {
  Start();
  // Small on purpose: 4 entries leave room for three events, and a 40-byte message does not fit a
  // 32-byte buffer.
  HostQueues q(*this, 0, fw::kPfQueues, 4, 32);
  sim::aq::Engine& engine = model_->firmware();
  // Posted before the receive queue runs: waits.
  sim::aq::Event early;
  early.desc.set_opcode(0x0701);
  early.message = {1, 2, 3};
  engine.PostEvent(0, fw::kPfSet, early);
  EXPECT_EQ(engine.PendingEvents(0, fw::kPfSet), 1u);
  q.Init();
  EXPECT_EQ(engine.PendingEvents(0, fw::kPfSet), 0u);

  sim::aq::Event error;
  error.desc.set_opcode(0x0702);
  error.desc.set_flags(kFlagError);
  error.desc.set_retval(7);
  error.desc.Set32(16, 0xCAFE);
  sim::aq::Event longer;
  longer.desc.set_opcode(0x0703);
  longer.message.assign(40, 0x5A);  // more than the 32-byte buffers hold
  sim::aq::Event full = longer;
  full.desc.set_opcode(0x0704);
  full.report_full_length = true;
  // The early event already holds one of the three usable entries, so error and longer fit and
  // full has to wait.
  for (const auto& e : {error, longer, full}) engine.PostEvent(0, fw::kPfSet, e);
  // Four entries, one kept free: the fourth event waits.
  EXPECT_EQ(engine.PendingEvents(0, fw::kPfSet), 1u);

  auto e = q.Take();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->desc.opcode(), 0x0701);
  EXPECT_EQ(e->desc.datalen(), 3);
  EXPECT_EQ(e->message, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(e->desc.flags() & kFlagBuffer, kFlagBuffer);
  EXPECT_EQ(engine.PendingEvents(0, fw::kPfSet), 0u);  // the re-posted buffer took it
  e = q.Take();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->desc.opcode(), 0x0702);
  EXPECT_EQ(e->desc.flags() & kFlagError, kFlagError);
  EXPECT_EQ(e->desc.retval(), 7);
  EXPECT_EQ(e->desc.param0(), 0xCAFEu);
  EXPECT_EQ(e->desc.datalen(), 0);
  e = q.Take();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->desc.datalen(), 32);  // cut to the posted buffer
  EXPECT_EQ(e->message, std::vector<uint8_t>(32, 0x5A));
  e = q.Take();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->desc.opcode(), 0x0704);
  EXPECT_EQ(e->desc.datalen(), 40);  // the full length reported, 32 stored
  EXPECT_FALSE(q.Take());
}

TEST_F(FenraModel, HandlerEventsFollowTheAnswerOnTheSameSet) {
  Start(kFenraB, 2);
  model_->firmware().Handle(0x0E30, [](sim::aq::Command& cmd) {
    sim::aq::Event e;
    e.desc.set_opcode(0x0E30);
    // Packs function and set into one value, so a single comparison shows where the command was
    // seen: function 1 gives 0x100 combined with the set number.
    e.desc.Set32(16, cmd.function << 8 | cmd.set);
    cmd.PostEvent(e);
  });
  HostQueues pf(*this, 1, fw::kPfQueues);
  HostQueues tools(*this, 1, fw::kToolsQueues);
  pf.Init();
  tools.Init();
  tools.Post(Direct(0x0E30));
  EXPECT_FALSE(pf.Take());
  auto e = tools.Take();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->desc.param0(), (1u << 8) | fw::kToolsSet);
}

TEST_F(FenraModel, QueueResetDropsWaitingEvents) {
  Start();
  sim::aq::Event e;
  e.desc.set_opcode(0x0701);
  model_->firmware().PostEvent(0, fw::kPfSet, e);
  EXPECT_EQ(model_->firmware().PendingEvents(0, fw::kPfSet), 1u);
  model_->firmware().QueuesReset(0);
  EXPECT_EQ(model_->firmware().PendingEvents(0, fw::kPfSet), 0u);
  HostQueues q(*this, 0, fw::kPfQueues);
  q.Init();
  EXPECT_FALSE(q.Take());
}

TEST_F(FenraModel, UnansweredCommandsHoldTheHeadUntilTheQueueIsProgrammedAgain) {
  Start();
  HostQueues q(*this, 0, fw::kPfQueues);
  q.Init();
  // The value is the number of commands to leave unanswered. One is enough to block the queue,
  // because later commands wait behind the unanswered one.
  model_->faults().Set("aq.no_answer", 1);
  q.Post(Direct(fw::kOpGetVersion));
  EXPECT_FALSE(q.Done());
  EXPECT_EQ(q.Read(fw::kPfQueues.asq_head), 0u);
  q.Post(Direct(fw::kOpGetVersion));  // stays behind the first
  EXPECT_FALSE(q.Done());
  EXPECT_EQ(q.Read(fw::kPfQueues.asq_head), 0u);
  // The host programs the queue again: the fault was spent.
  q.Init();
  EXPECT_EQ(q.Post(Direct(fw::kOpGetVersion)).Get16(30), 10);
  EXPECT_TRUE(q.Done());

  // A count too large to use up, so programming the queue again does not help until the fault is
  // cleared.
  model_->faults().Set("aq.no_answer", UINT64_MAX);
  for (int i = 0; i < 3; i++) {
    q.Init();
    q.Post(Direct(fw::kOpGetVersion));
    EXPECT_FALSE(q.Done());
  }
  model_->faults().Clear("aq.no_answer");
  q.Init();
  q.Post(Direct(fw::kOpGetVersion));
  EXPECT_TRUE(q.Done());
}

TEST_F(FenraModel, CriticalErrorShowsInBothLengthsAndStopsAnswers) {
  Start();
  HostQueues q(*this, 0, fw::kToolsQueues);
  q.Init();
  model_->faults().Set("aq.critical_error");
  EXPECT_EQ(q.Read(fw::kToolsQueues.asq_length), 8 | kEnable | kCritical);
  EXPECT_EQ(q.Read(fw::kToolsQueues.arq_length) & kCritical, kCritical);
  q.Post(Direct(fw::kOpGetVersion));
  EXPECT_FALSE(q.Done());
  // The host cannot set or clear the bit itself.
  q.Write(fw::kToolsQueues.asq_length, 8 | kEnable);
  EXPECT_EQ(q.Read(fw::kToolsQueues.asq_length) & kCritical, kCritical);
  model_->faults().Clear("aq.critical_error");
  // With the fault cleared the host writes the critical bit itself, and the read below shows that
  // it is not stored.
  q.Write(fw::kToolsQueues.asq_length, 8 | kEnable | kCritical);
  EXPECT_EQ(q.Read(fw::kToolsQueues.asq_length), 8 | kEnable);
  q.Init();
  q.Post(Direct(fw::kOpGetVersion));
  EXPECT_TRUE(q.Done());
}

TEST_F(FenraModel, HeadAndBaseRegisterFaultsReadAsTheySay) {
  Start();
  HostQueues q(*this, 0, fw::kPfQueues, 16);
  q.Init();
  // A value of n makes the head read entries + n - 1: with 16 entries, 1 reads 16, the first index
  // outside the ring, and 3 reads 18.
  model_->faults().Set("aq.head_overrun", 1);
  EXPECT_EQ(q.Read(fw::kPfQueues.asq_head), 16u);
  model_->faults().Set("aq.head_overrun", 3);
  EXPECT_EQ(q.Read(fw::kPfQueues.asq_head), 18u);
  model_->faults().Clear("aq.head_overrun");

  model_->faults().Set("aq.base_low_lost");
  q.Write(fw::kPfQueues.asq_base_low, 0x40001000);
  EXPECT_EQ(q.Read(fw::kPfQueues.asq_base_low), 0u);
  q.Write(fw::kPfQueues.arq_base_low, 0x40002000);
  EXPECT_EQ(q.Read(fw::kPfQueues.arq_base_low), 0u);
  model_->faults().Clear("aq.base_low_lost");
  q.Write(fw::kPfQueues.asq_base_low, 0x40001000);
  EXPECT_EQ(q.Read(fw::kPfQueues.asq_base_low), 0x40001000u);

  // High bits in the receive head: the index below them still moves.
  q.Init();
  // The value covers the bits above the 10-bit index, so one delivered event reads as 0xFFFFFC00 +
  // 1.
  model_->faults().Set("aq.arq_head_high_bits", 0xFFFFFC00);
  sim::aq::Event e;
  e.desc.set_opcode(0x0701);
  model_->firmware().PostEvent(0, fw::kPfSet, e);
  EXPECT_EQ(q.Read(fw::kPfQueues.arq_head), 0xFFFFFC01u);
  model_->firmware().PostEvent(0, fw::kPfSet, e);
  EXPECT_EQ(q.Read(fw::kPfQueues.arq_head), 0xFFFFFC02u);
}

TEST_F(FenraModel, ChosenReturnCodeAnswersTheNextCommandsOfItsOpcode) {
  Start();
  HostQueues q(*this, 0, fw::kPfQueues);
  q.Init();
  // The fault value packs the opcode in bits 0-15, the return code from bit 16 and the number of
  // commands from bit 32. Here the next two version commands answer 12. Arming a second opcode
  // below leaves this one in force.
  model_->faults().Set("aq.answer", uint64_t{fw::kOpGetVersion} | uint64_t{12} << 16 | uint64_t{2} << 32);
  model_->faults().Set("aq.answer", uint64_t{fw::kOpSetPfContext} | uint64_t{8} << 16 | uint64_t{1} << 32);
  for (int i = 0; i < 2; i++) {
    const Descriptor d = q.Post(Direct(fw::kOpGetVersion));
    EXPECT_TRUE(q.Done());
    EXPECT_EQ(d.retval(), 12);
    EXPECT_EQ(d.Get16(30), 0);  // not handled
  }
  EXPECT_EQ(q.Post(Direct(fw::kOpGetVersion)).retval(), 0);
  EXPECT_EQ(q.Post(Direct(fw::kOpSetPfContext)).retval(), 8);
  EXPECT_EQ(q.Post(Direct(fw::kOpSetPfContext)).retval(), 0);
  // The context byte sent is 0, and an untouched record would read -1, so 0 shows that the second
  // command reached its handler.
  EXPECT_EQ(model_->Record(0).pf_context, 0);  // only the second was handled
  // Value 0 disarms every opcode.
  model_->faults().Set("aq.answer", uint64_t{fw::kOpGetVersion} | uint64_t{12} << 16 | uint64_t{5} << 32);
  model_->faults().Clear("aq.answer");
  EXPECT_EQ(q.Post(Direct(fw::kOpGetVersion)).retval(), 0);
}

}  // namespace
}  // namespace fenra_model_test
