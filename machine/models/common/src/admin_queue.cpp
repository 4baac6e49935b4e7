/*
 * Plays the device side of admin queues whose descriptor rings lie in host memory. A write to a
 * send tail passes through the register window, then each descriptor from head to tail is copied
 * in, logged, answered by a handler or an armed fault, and written back before the head moves.
 * Events wait in a list per queue until the host has posted a receive descriptor. A queue's
 * recursive lock is held throughout this work, handlers included, while a second lock guards the
 * fault settings and the log and is released before a handler runs.
 */
#include "sim/models/admin_queue.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <utility>

#include "sim/clock.h"
#include "sim/machine.h"
#include "sim/models/ring_dma.h"

namespace sim::aq {

// Only parks the event in the command. Answer moves it to the queue once the completed descriptor
// is in host memory, so the event can't overtake its command's answer.
void Command::PostEvent(Event event) {
  events_.push_back(std::move(event));
}

// Runs the queue work after the register file has finished the write, so the work then reads the
// new tail, head or length back through Peek.
class Engine::Bar : public MmioTarget {
 public:
  Bar(Engine& engine, RegisterFile& regs, unsigned function)
      : engine_(engine), regs_(regs), function_(function) {}
  uint64_t Read(uint64_t offset, unsigned size) override { return regs_.Read(offset, size); }
  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    regs_.Write(offset, size, value);
    // Queue offsets are compared by dword, so a write at 0x12 counts as 0x10. An 8-byte write at
    // 0x10 covers two registers, and both 0x10 and 0x14 are checked.
    const uint32_t at = static_cast<uint32_t>(offset & ~uint64_t{3});
    engine_.AfterWrite(function_, at);
    if (size == 8) engine_.AfterWrite(function_, at + 4);
  }

 private:
  Engine& engine_;
  RegisterFile& regs_;
  const unsigned function_;
};

Engine::Engine(MemoryMap memory) : memory_(std::move(memory)) {}

Engine::~Engine() = default;

// A second handler for an opcode is an error, not a replacement. Dispatch searches the map without
// a lock, so handlers are registered before commands run.
void Engine::Handle(uint16_t opcode, Handler handler) {
  if (!handlers_.emplace(opcode, std::move(handler)).second) {
    throw MachineError("admin queue: opcode " + std::to_string(opcode) + " is handled twice");
  }
}

bool Engine::Handles(uint16_t opcode) const {
  return handlers_.count(opcode) != 0;
}

void Engine::AddRows(std::vector<RegisterSpec>& rows, const QueueLayout& l, const char* prefix) {
  // Names live as long as the rows: one interned string per name.
  static std::mutex names_mu;
  // A set's nodes don't move, so the pointers handed out stay valid as more names are added, and a
  // repeated name gets the same pointer.
  static std::set<std::string> names;
  auto name = [&](const char* what) {
    std::lock_guard<std::mutex> lock(names_mu);
    return names.insert(std::string(prefix) + what).first->c_str();
  };
  const uint64_t length_bits = kLengthEnable | kLengthCountMask;
  rows.push_back({.offset = l.asq_base_low, .name = name("_ASQ_BAL"), .writable = 0xFFFFFFFF});
  rows.push_back({.offset = l.asq_base_high, .name = name("_ASQ_BAH"), .writable = 0xFFFFFFFF});
  rows.push_back({.offset = l.asq_length, .name = name("_ASQ_LEN"), .writable = length_bits});
  rows.push_back({.offset = l.asq_head, .name = name("_ASQ_HEAD"), .writable = kIndexMask});
  rows.push_back({.offset = l.asq_tail, .name = name("_ASQ_TAIL"), .writable = kIndexMask});
  rows.push_back({.offset = l.arq_base_low, .name = name("_ARQ_BAL"), .writable = 0xFFFFFFFF});
  rows.push_back({.offset = l.arq_base_high, .name = name("_ARQ_BAH"), .writable = 0xFFFFFFFF});
  rows.push_back({.offset = l.arq_length, .name = name("_ARQ_LEN"), .writable = length_bits});
  rows.push_back({.offset = l.arq_head, .name = name("_ARQ_HEAD"), .writable = kIndexMask});
  rows.push_back({.offset = l.arq_tail, .name = name("_ARQ_TAIL"), .writable = kIndexMask});
}

// Part of setup, before traffic: the queue list is later walked without a lock. The hooks capture
// the engine, which must outlive their use.
void Engine::AttachQueues(RegisterFile& regs, unsigned function, unsigned set,
                          const QueueLayout& layout) {
  auto q = std::make_unique<Queue>();
  q->regs = &regs;
  q->function = function;
  q->set = set;
  q->layout = layout;
  // Widens the one offset range that ByOffset uses for a quick rejection. The base registers are
  // left out because writing them starts nothing.
  for (uint32_t offset : {layout.asq_tail, layout.arq_tail, layout.asq_head, layout.asq_length,
                          layout.arq_head, layout.arq_length}) {
    lowest_ = std::min(lowest_, offset);
    highest_ = std::max(highest_, offset);
  }
  queues_.push_back(std::move(q));
  // One window serves all the queue sets of a function and keeps the register file of the first
  // call, so later sets of that function must use the same file.
  if (bars_.count(function) == 0) bars_[function] = std::make_unique<Bar>(*this, regs, function);

  // The critical-error bit follows the fault; the host cannot set it.
  auto length_hook = [this](HookContext&, Register& reg) {
    std::lock_guard<std::mutex> lock(mu_);
    reg.value = critical_ ? (reg.value | kLengthCriticalError) : (reg.value & ~uint64_t{kLengthCriticalError});
  };
  regs.OnRead(layout.asq_length, length_hook);
  regs.OnRead(layout.arq_length, length_hook);
  const uint32_t asq_length = layout.asq_length;
  // The overrun value is shown to this read only: the true head comes back
  // before the file's next access (unless that value was replaced since), so
  // the firmware keeps its place and clearing the fault shows the true head.
  const uint32_t asq_head = layout.asq_head;
  regs.OnRead(asq_head, [this, asq_length, asq_head](HookContext& ctx, Register& reg) {
    std::lock_guard<std::mutex> lock(mu_);
    if (head_overrun_ == 0) return;
    const uint64_t head = reg.value;
    // With 32 entries a fault value of 1 reads 32, the first index past the ring, and 3 reads 34.
    // The mask keeps the result within the index field.
    const uint64_t shown =
        ((ctx.Get(asq_length) & kLengthCountMask) + head_overrun_ - 1) & kIndexMask;
    reg.value = shown;
    ctx.After(0, [asq_head, head, shown](HookContext& c) {
      if (c.Get(asq_head) == shown) c.Set(asq_head, head);
    });
  });
  regs.OnRead(layout.arq_head, [this](HookContext&, Register& reg) {
    std::lock_guard<std::mutex> lock(mu_);
    // The fault adds only bits outside the index field: with index 3, a setting of 0x10005 reads
    // 0x10003.
    reg.value = (reg.value & kIndexMask) | (arq_head_high_ & ~uint64_t{kIndexMask} & 0xFFFFFFFF);
  });
  auto base_low_hook = [this](HookContext&, Register& reg) {
    std::lock_guard<std::mutex> lock(mu_);
    if (base_low_lost_) reg.value = 0;
  };
  regs.OnRead(layout.asq_base_low, base_low_hook);
  regs.OnRead(layout.arq_base_low, base_low_hook);
}

void Engine::AddFaults(FaultRegistry& faults) {
  faults.Add("aq.no_answer", "the next n commands are taken but never answered (head stays)",
             [this](uint64_t v) { SetNoAnswer(v); });
  faults.AddFlag("aq.critical_error", "length registers read the critical-error bit, nothing is answered",
                 [this](bool on) { SetCriticalError(on); });
  faults.Add("aq.head_overrun", "the send queue's head reads the entry count + value - 1",
             [this](uint64_t v) { SetHeadOverrun(v); });
  faults.Add("aq.arq_head_high_bits", "these bits above bit 9 read set in the receive queue's head",
             [this](uint64_t v) {
               std::lock_guard<std::mutex> lock(mu_);
               arq_head_high_ = v;
             });
  faults.AddFlag("aq.base_low_lost", "the base-low registers do not keep their value",
                 [this](bool on) { SetBaseLowLost(on); });
  faults.Add("aq.answer", "opcode | return code << 16 | n << 32: the next n such commands answered so",
             [this](uint64_t v) {
               // Zero disarms every opcode. Otherwise 0x200050701 answers the next 2 commands of
               // opcode 0x0701 with return code 5.
               if (v == 0) {
                 std::lock_guard<std::mutex> lock(mu_);
                 armed_.clear();
                 return;
               }
               AnswerWith(static_cast<uint16_t>(v), static_cast<uint16_t>(v >> 16),
                          static_cast<uint32_t>(v >> 32));
             });
}

MmioTarget& Engine::BarOf(unsigned function) {
  auto it = bars_.find(function);
  if (it == bars_.end()) throw MachineError("admin queue: no queues on function " + std::to_string(function));
  return *it->second;
}

Engine::Queue* Engine::Find(unsigned function, unsigned set) {
  for (auto& q : queues_) {
    if (q->function == function && q->set == set) return q.get();
  }
  return nullptr;
}

Engine::Queue* Engine::ByOffset(unsigned function, uint32_t offset) {
  // Most writes are to other registers: out of every queue's range at once.
  if (offset < lowest_ || offset > highest_) return nullptr;
  for (auto& q : queues_) {
    // Functions may use equal offsets in their own register files, so the offset alone doesn't
    // identify a queue.
    if (q->function != function) continue;
    const QueueLayout& l = q->layout;
    if (offset == l.asq_tail || offset == l.arq_tail || offset == l.asq_head ||
        offset == l.asq_length || offset == l.arq_head || offset == l.arq_length) {
      return q.get();
    }
  }
  return nullptr;
}

void Engine::AfterWrite(unsigned function, uint32_t offset) {
  Queue* q = ByOffset(function, offset);
  if (q == nullptr) return;
  const QueueLayout& l = q->layout;
  if (offset == l.asq_tail) {
    RunSendQueue(*q);
  } else if (offset == l.arq_tail || offset == l.arq_length) {
    // A new tail or a newly enabled length may make room for events that were waiting.
    Deliver(*q);
  } else if (offset == l.asq_head || offset == l.asq_length) {
    // Rewriting the send head or length is how the host revives a stalled queue. Nothing runs yet;
    // the next tail write starts the commands.
    std::lock_guard<std::recursive_mutex> lock(q->mu);
    q->stalled = false;
  }
}

uint8_t* Engine::Host(uint64_t phys, uint64_t length) {
  return memory_ ? memory_(phys, length) : nullptr;
}

// The caller holds the queue's lock. A reset only raises a flag, and its effect, dropping the
// stall and the waiting events, comes here when the queue is next used.
void Engine::TakeReset(Queue& q) {
  if (q.reset.exchange(false)) {
    q.stalled = false;
    q.waiting.clear();
  }
}

void Engine::RunSendQueue(Queue& q) {
  std::lock_guard<std::recursive_mutex> lock(q.mu);
  TakeReset(q);
  {
    // Held just for this check: Answer takes the same non-recursive lock further down, so keeping
    // it would deadlock.
    std::lock_guard<std::mutex> faults(mu_);
    if (critical_) return;
  }
  if (q.stalled) return;
  RegisterFile& regs = *q.regs;
  const QueueLayout& l = q.layout;
  // Enable and count are read once per run, whereas head and tail are read again for each command,
  // so a tail moved meanwhile is followed.
  const uint64_t length = regs.Peek(l.asq_length);
  const uint32_t count = static_cast<uint32_t>(length & kLengthCountMask);
  if (!(length & kLengthEnable) || count == 0) return;
  for (;;) {
    const uint32_t head = static_cast<uint32_t>(regs.Peek(l.asq_head) & kIndexMask);
    const uint32_t tail = static_cast<uint32_t>(regs.Peek(l.asq_tail) & kIndexMask);
    // Equal indices mean an empty ring. With 4 entries, head 3 and tail 1, entries 3 and 0 are
    // answered and the run stops at 1.
    if (head >= count || tail >= count || head == tail) return;
    if (!Answer(q, head)) {
      // The head stays on the unanswered command, and the stall keeps later tail writes from
      // trying it again.
      q.stalled = true;
      return;
    }
    // Moved only after the write-back, so a host that polls the head finds the completed
    // descriptor behind it.
    regs.Poke(l.asq_head, (head + 1) % count);
  }
}

bool Engine::Dispatch(Command& cmd) {
  bool handle = true;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Logged before anything changes the command, so the log shows what the host sent, including
    // commands that get no answer.
    log_.push_back({cmd.function, cmd.set, cmd.desc, cmd.buffer, cmd.now_ns});
    if (no_answer_ != 0) {
      // The largest value is never counted down and so means no answers until the fault is
      // cleared.
      if (no_answer_ != UINT64_MAX) no_answer_--;
      return false;
    }
    auto armed = armed_.find(cmd.desc.opcode());
    if (armed != armed_.end()) {
      // An armed answer replaces the handler: the host gets its buffer back unchanged, with the
      // armed code.
      cmd.desc.set_retval(armed->second.retval);
      if (--armed->second.count == 0) armed_.erase(armed);
      handle = false;
    }
  }
  // Outside the fault lock, so a handler may itself call engine functions that take it, such as
  // Log or AnswerWith.
  if (handle) {
    cmd.desc.set_retval(0);  // the firmware always writes the return code
    // An opcode with neither its own handler nor the fallback is still answered, with return code
    // 0.
    auto h = handlers_.find(cmd.desc.opcode());
    if (h != handlers_.end()) {
      h->second(cmd);
    } else if (others_) {
      others_(cmd);
    }
  }
  // Added to the flags the descriptor already has; the error flags join only for a non-zero return
  // code, armed ones included.
  uint16_t flags = done_flags_;
  if (cmd.desc.retval() != 0) flags |= error_flags_;
  cmd.desc.set_flags(static_cast<uint16_t>(cmd.desc.flags() | flags));
  return true;
}

void Engine::HandleOthers(Handler handler) {
  others_ = std::move(handler);
}

void Engine::SetAnswerFlags(uint16_t done, uint16_t error) {
  done_flags_ = done;
  error_flags_ = error;
}

// False means no answer was written, because the descriptor isn't mapped or a fault swallowed the
// command; the caller then stalls the queue.
bool Engine::Answer(Queue& q, uint32_t head) {
  RegisterFile& regs = *q.regs;
  const QueueLayout& l = q.layout;
  const uint64_t base = regs.Peek(l.asq_base_high) << 32 | regs.Peek(l.asq_base_low);
  uint8_t* entry = Host(base + uint64_t{kDescriptorSize} * head, kDescriptorSize);
  if (entry == nullptr) return false;

  Command cmd(regs, *this);
  cmd.function = q.function;
  cmd.set = q.set;
  cmd.now_ns = Clock::Get().NowNs();
  uint8_t* buffer = nullptr;
  // The host's length is kept apart because a handler may change the one in the descriptor, and
  // the copy back must still fit the host's buffer.
  const uint16_t host_len = [&] {
    ring::DeviceMemoryScope device;
    std::memcpy(cmd.desc.raw.data(), entry, kDescriptorSize);
    return cmd.desc.datalen();
  }();
  cmd.has_buffer = (cmd.desc.flags() & kFlagBuffer) != 0 && host_len != 0;
  bool bad_buffer = false;
  if (cmd.has_buffer) {
    buffer = Host(cmd.desc.address(), host_len);
    if (buffer == nullptr) {
      bad_buffer = true;
    } else {
      ring::DeviceMemoryScope device;
      cmd.buffer.assign(buffer, buffer + host_len);
    }
  }

  // An unmapped buffer never reaches a handler. The command is still logged and still uses up the
  // no-answer and armed counts, but an armed code gives way to the invalid one.
  if (bad_buffer) {
    std::lock_guard<std::mutex> lock(mu_);
    log_.push_back({q.function, q.set, cmd.desc, cmd.buffer, cmd.now_ns});
    if (no_answer_ != 0) {
      if (no_answer_ != UINT64_MAX) no_answer_--;
      return false;
    }
    auto armed = armed_.find(cmd.desc.opcode());
    if (armed != armed_.end() && --armed->second.count == 0) armed_.erase(armed);
    cmd.desc.set_retval(kRetInvalid);
    cmd.desc.set_flags(static_cast<uint16_t>(cmd.desc.flags() | done_flags_ | error_flags_));
  } else if (!Dispatch(cmd)) {
    return false;
  }

  {
    ring::DeviceMemoryScope device;
    if (buffer != nullptr) {
      // A handler that grows a 512-byte buffer to 600 has 512 bytes returned; one that shrinks it
      // to 100 leaves the host's remaining bytes as they were.
      std::memcpy(buffer, cmd.buffer.data(), std::min<size_t>(cmd.buffer.size(), host_len));
    }
    std::memcpy(entry, cmd.desc.raw.data(), kDescriptorSize);
  }
  if (!cmd.events_.empty()) {
    for (Event& e : cmd.events_) q.waiting.push_back(std::move(e));
    // Takes the queue's lock a second time on this thread, which is why that lock is recursive.
    Deliver(q);
  }
  return true;
}

// Stores waiting events, oldest first, until the list or the posted descriptors run out. Whatever
// remains is tried again on a receive tail or length write, or with the next event.
void Engine::Deliver(Queue& q) {
  std::lock_guard<std::recursive_mutex> lock(q.mu);
  TakeReset(q);
  RegisterFile& regs = *q.regs;
  const QueueLayout& l = q.layout;
  while (!q.waiting.empty()) {
    const uint64_t length = regs.Peek(l.arq_length);
    const uint32_t count = static_cast<uint32_t>(length & kLengthCountMask);
    if (!(length & kLengthEnable) || count == 0) return;
    const uint32_t head = static_cast<uint32_t>(regs.Peek(l.arq_head) & kIndexMask);
    const uint32_t tail = static_cast<uint32_t>(regs.Peek(l.arq_tail) & kIndexMask);
    // Entries from head to tail - 1 are the host's free ones, so head 0 and tail 3 take three
    // events.
    if (head >= count || tail >= count || head == tail) return;
    const uint64_t base = regs.Peek(l.arq_base_high) << 32 | regs.Peek(l.arq_base_low);
    uint8_t* entry = Host(base + uint64_t{kDescriptorSize} * head, kDescriptorSize);
    if (entry == nullptr) return;
    Descriptor posted;
    {
      ring::DeviceMemoryScope device;
      std::memcpy(posted.raw.data(), entry, kDescriptorSize);
    }
    Event& e = q.waiting.front();
    const size_t stored = std::min<size_t>(e.message.size(), posted.datalen());
    uint8_t* buffer = stored != 0 ? Host(posted.address(), stored) : nullptr;
    Descriptor out = e.desc;
    out.set_flags(static_cast<uint16_t>(e.desc.flags() | (posted.flags() & (kFlagBuffer | kFlagLarge))));
    // A 600-byte message in a 512-byte buffer stores 512 bytes and reports 512, or 600 when the
    // event asks for the full length. If the buffer isn't mapped, the short form reports 0.
    out.set_datalen(static_cast<uint16_t>(e.report_full_length ? e.message.size()
                                                               : (buffer != nullptr ? stored : 0)));
    // The descriptor was built from the event, so the address the host posted is put back into it.
    out.Set32(24, posted.addr_high());
    out.Set32(28, posted.addr_low());
    {
      ring::DeviceMemoryScope device;
      if (buffer != nullptr) std::memcpy(buffer, e.message.data(), stored);
      std::memcpy(entry, out.raw.data(), kDescriptorSize);
    }
    // Ends the life of the reference e, so it comes after the last use of the event.
    q.waiting.erase(q.waiting.begin());
    regs.Poke(l.arq_head, (head + 1) % count);
  }
}

void Engine::PostEvent(unsigned function, unsigned set, Event event) {
  Queue* q = Find(function, set);
  if (q == nullptr) throw MachineError("admin queue: no queue set " + std::to_string(set) +
                                       " on function " + std::to_string(function));
  {
    std::lock_guard<std::recursive_mutex> lock(q->mu);
    // A pending reset is applied before the event is added; otherwise Deliver would apply it and
    // drop the new event with the old ones.
    TakeReset(*q);
    q->waiting.push_back(std::move(event));
  }
  Deliver(*q);
}

size_t Engine::PendingEvents(unsigned function, unsigned set) {
  Queue* q = Find(function, set);
  if (q == nullptr) return 0;
  std::lock_guard<std::recursive_mutex> lock(q->mu);
  TakeReset(*q);
  return q->waiting.size();
}

// Sets flags without taking a queue's lock, so it doesn't wait for a command in progress.
void Engine::QueuesReset(unsigned function) {
  for (auto& q : queues_) {
    if (q->function == function) q->reset = true;
  }
}

void Engine::Reset() {
  for (auto& q : queues_) q->reset = true;
}

std::vector<LoggedCommand> Engine::Log() {
  std::lock_guard<std::mutex> lock(mu_);
  return log_;
}

void Engine::ClearLog() {
  std::lock_guard<std::mutex> lock(mu_);
  log_.clear();
}

void Engine::SetNoAnswer(uint64_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  no_answer_ = n;
}

void Engine::SetCriticalError(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  critical_ = on;
}

void Engine::SetHeadOverrun(uint64_t extra) {
  std::lock_guard<std::mutex> lock(mu_);
  head_overrun_ = extra;
}

void Engine::SetBaseLowLost(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  base_low_lost_ = on;
}

// Arming an opcode again replaces its earlier code and count; a count of 0 disarms just that
// opcode.
void Engine::AnswerWith(uint16_t opcode, uint16_t retval, uint32_t count) {
  std::lock_guard<std::mutex> lock(mu_);
  if (count == 0) {
    armed_.erase(opcode);
  } else {
    armed_[opcode] = {retval, count};
  }
}

// Leaves the log and any stall alone: a queue stopped by a swallowed command still needs a send
// head or length write, or a reset.
void Engine::ClearFaults() {
  std::lock_guard<std::mutex> lock(mu_);
  no_answer_ = 0;
  critical_ = false;
  head_overrun_ = 0;
  base_low_lost_ = false;
  arq_head_high_ = 0;
  armed_.clear();
}

}  // namespace sim::aq
