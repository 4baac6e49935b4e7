// The admin-queue firmware engine shared by the device models whose firmware
// talks through a pair of descriptor rings in host memory: a send queue
// (ASQ) of 32-byte command descriptors and a receive queue (ARQ) of
// descriptors the host pre-posts with empty buffers for the firmware's
// events. A function may carry several register sets (a PF set and a Tools
// set, say), each a queue pair of its own.
//
// Registers of one set (offsets given by QueueLayout, 32 bits each):
//   base low / base high  the ring's physical address
//   length                bits 0-9 the entry count, bit 31 enable, bit 30
//                         critical error (read-only, see the faults)
//   head / tail           bits 0-9
// The host writes the send queue's tail; the firmware then takes each
// descriptor from head to tail out of host memory (with its indirect buffer
// when flag 0x1000 is set and datalen is not 0: datalen bytes at addr_high
// << 32 | addr_low), dispatches it to the handler registered for its
// opcode, writes the descriptor (retval, answer fields, datalen) and the
// buffer back (never more bytes than the host's datalen) and moves the head
// past it. An opcode without a handler is answered with success and nothing
// else changed, unless the firmware gives a handler for the others
// (HandleOthers); answer flags the firmware sets are OR'ed into every
// answered descriptor (SetAnswerFlags). A firmware with a transport of its
// own (a register window) runs its commands through Dispatch. Events go into the receive queue's pre-posted buffers from
// its head while head != tail (the host re-posts by moving the tail), the
// head register moved; events that find no free buffer wait for one.
//
// How a part uses it:
//   engine.Handle(0x0001, [this](aq::Command& cmd) {
//     cmd.desc.Set16(24, major);      // answer fields by descriptor offset
//     cmd.buffer[0] = ...;            // the indirect buffer (host's bytes)
//     cmd.desc.set_retval(12);        // a firmware return code (0: success)
//     cmd.function;                   // the PCI function that sent it
//     cmd.set;                        // the register set it came through
//     cmd.now_ns;                     // the virtual clock at the answer
//     cmd.regs.Peek(0x1C0480);        // that function's register file
//     cmd.PostEvent(event);           // an event to the same function's ARQ
//   });
// Handlers run on the host's thread right after its tail write took
// effect, outside the register file's lock: they may read and write the
// function's registers with bus semantics (regs.Read / regs.Write, hooks
// run) or raw (Peek / Poke), and they must not wait on the clock. State a
// handler shares between functions is guarded by its owner.
//
// Command log: every descriptor the firmware took, as the host wrote it,
// with its buffer bytes, the function and set, in order (Log, ClearLog).
//
// Named faults (prefix "aq"; the value 0 switches a fault off):
//   aq.no_answer        the next n commands (value n; UINT64_MAX: every
//                       command) are taken but never
//                       answered: the head stays on the first of them and
//                       the queue takes nothing more until the host writes
//                       its head or length register again
//   aq.critical_error   every send queue's length register reads bit 30 and
//                       no command is answered
//   aq.head_overrun     every send queue's head register reads the entry
//                       count (value 1) or the count + value - 1; the
//                       register keeps the true head (the firmware goes on
//                       from it, and it reads again once the fault is off)
//   aq.base_low_lost    the base-low registers read 0 whatever was written
//   aq.arq_head_high_bits  the value's bits above bit 9 read set in every
//                       receive queue's head register (only the low 10 bits
//                       are the index)
//   aq.answer           value = opcode | return code << 16 | n << 32: the
//                       next n commands of that opcode are answered with that
//                       return code and not handled (n 0 removes the opcode's
//                       entry; several opcodes may be armed)
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/registers.h"

namespace sim::aq {

inline constexpr uint32_t kDescriptorSize = 32;
// Descriptor flags the engine reads.
inline constexpr uint16_t kFlagBuffer = 0x1000;  // an indirect buffer is attached
inline constexpr uint16_t kFlagLarge = 0x0200;   // buffer above 512 bytes
inline constexpr uint16_t kFlagError = 0x0004;   // set on an event that reports an error
// Length register bits.
inline constexpr uint32_t kLengthEnable = 0x80000000u;
inline constexpr uint32_t kLengthCriticalError = 0x40000000u;
inline constexpr uint32_t kLengthCountMask = 0x3FFu;
inline constexpr uint32_t kIndexMask = 0x3FFu;
// The return code of a command whose buffer lies outside memory.
inline constexpr uint16_t kRetInvalid = 14;

// A 32-byte descriptor, little-endian, accessed by byte offset:
//   0 flags, 2 opcode, 4 datalen, 6 retval (u16); 8 cookie high,
//   12 cookie low, 16 param0, 20 param1, 24 addr high, 28 addr low (u32).
struct Descriptor {
  std::array<uint8_t, kDescriptorSize> raw{};

  uint8_t Get8(unsigned at) const { return raw.at(at); }
  uint16_t Get16(unsigned at) const { return static_cast<uint16_t>(Get8(at) | Get8(at + 1) << 8); }
  uint32_t Get32(unsigned at) const {
    return static_cast<uint32_t>(Get16(at)) | static_cast<uint32_t>(Get16(at + 2)) << 16;
  }
  void Set8(unsigned at, uint8_t v) { raw.at(at) = v; }
  void Set16(unsigned at, uint16_t v) {
    Set8(at, static_cast<uint8_t>(v));
    Set8(at + 1, static_cast<uint8_t>(v >> 8));
  }
  void Set32(unsigned at, uint32_t v) {
    Set16(at, static_cast<uint16_t>(v));
    Set16(at + 2, static_cast<uint16_t>(v >> 16));
  }

  uint16_t flags() const { return Get16(0); }
  uint16_t opcode() const { return Get16(2); }
  uint16_t datalen() const { return Get16(4); }
  uint16_t retval() const { return Get16(6); }
  uint32_t param0() const { return Get32(16); }
  uint32_t param1() const { return Get32(20); }
  uint32_t addr_high() const { return Get32(24); }
  uint32_t addr_low() const { return Get32(28); }
  uint64_t address() const { return static_cast<uint64_t>(addr_high()) << 32 | addr_low(); }
  void set_flags(uint16_t v) { Set16(0, v); }
  void set_opcode(uint16_t v) { Set16(2, v); }
  void set_datalen(uint16_t v) { Set16(4, v); }
  void set_retval(uint16_t v) { Set16(6, v); }

  bool operator==(const Descriptor&) const = default;
};

// The offsets of one register set's ten queue registers.
struct QueueLayout {
  uint32_t asq_base_low, asq_base_high, asq_length, asq_head, asq_tail;
  uint32_t arq_base_low, arq_base_high, arq_length, arq_head, arq_tail;
};

// An event for a receive queue: its descriptor (flags, opcode, retval and
// parameter words as the firmware sends them; the engine fills the buffer
// address and datalen) and its message bytes.
struct Event {
  Descriptor desc;
  std::vector<uint8_t> message;
  // The datalen written into the descriptor; by default the bytes stored
  // (the message, cut to the posted buffer's size). A firmware that reports
  // the message's full length whatever the buffer held sets it.
  bool report_full_length = false;
};

class Engine;

// One command as its handler sees it.
struct Command {
  Command(RegisterFile& r, Engine& e) : regs(r), engine(e) {}

  Descriptor desc;              // as the host wrote it; written back after the handler
  std::vector<uint8_t> buffer;  // the host's buffer bytes (empty for a direct command)
  bool has_buffer = false;      // flag 0x1000 with a datalen above 0
  unsigned function = 0;        // index of the function that sent it
  unsigned set = 0;             // the register set it came through
  uint64_t now_ns = 0;          // the virtual clock when it was taken
  RegisterFile& regs;           // the sending function's registers
  Engine& engine;

  // An event to the sending function's receive queue of the same set,
  // stored after this command's answer.
  void PostEvent(Event event);

 private:
  friend class Engine;
  std::vector<Event> events_;
};

using Handler = std::function<void(Command&)>;

struct LoggedCommand {
  unsigned function = 0;
  unsigned set = 0;
  Descriptor desc;              // as the host wrote it
  std::vector<uint8_t> buffer;  // the buffer bytes as the host wrote them
  uint64_t time_ns = 0;
};

// Maps simulated physical memory: host pointer to [phys, phys + length),
// null when the range is not RAM.
using MemoryMap = std::function<uint8_t*(uint64_t phys, uint64_t length)>;

class Engine {
 public:
  explicit Engine(MemoryMap memory);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Building. Handle throws MachineError for an opcode already handled.
  void Handle(uint16_t opcode, Handler handler);
  bool Handles(uint16_t opcode) const;
  // Opcodes without a handler of their own go to this one (without it they
  // are answered with success and nothing else changed).
  void HandleOthers(Handler handler);
  // Flags the firmware sets in every descriptor it answers (done) and in
  // those it answers with a non-zero return code (error); none by default.
  // Set while building.
  void SetAnswerFlags(uint16_t done, uint16_t error);
  // One command through the firmware as a queue takes it (the log, the
  // faults aq.no_answer and aq.answer, the handlers, the answer flags), for
  // a transport of the model's own (a register window): cmd.desc and
  // cmd.buffer hold the answer after it. False: the command is not answered
  // (aq.no_answer). The events it posts are dropped.
  bool Dispatch(Command& cmd);
  // The rows of one register set (names "<prefix>_ASQ_BAL" ...).
  static void AddRows(std::vector<RegisterSpec>& rows, const QueueLayout& layout,
                      const char* prefix);
  // Register set `set` of function `function` at layout in regs (rows added
  // with AddRows); its hooks play the faults.
  void AttachQueues(RegisterFile& regs, unsigned function, unsigned set,
                    const QueueLayout& layout);
  void AddFaults(FaultRegistry& faults);

  // The function's bus sees its registers through this: a write lands in
  // regs, then a send-queue tail write runs the firmware and a receive-queue
  // tail write delivers waiting events.
  class Bar;
  MmioTarget& BarOf(unsigned function);

  // An event from outside a command (a test, a later firmware action).
  void PostEvent(unsigned function, unsigned set, Event event);
  // Events waiting for a free receive buffer.
  size_t PendingEvents(unsigned function, unsigned set);

  // The function's queues lost their registers (a function or device
  // reset): waiting events are dropped and the stall is cleared. Safe to
  // call from a register hook.
  void QueuesReset(unsigned function);
  // The same for every function (a device reset).
  void Reset();

  std::vector<LoggedCommand> Log();
  void ClearLog();

  // Fault switches (the named faults call these).
  void SetNoAnswer(uint64_t n);
  void SetCriticalError(bool on);
  void SetHeadOverrun(uint64_t extra);
  void SetBaseLowLost(bool on);
  void AnswerWith(uint16_t opcode, uint16_t retval, uint32_t count);
  void ClearFaults();

 private:
  struct Queue {
    RegisterFile* regs = nullptr;
    unsigned function = 0, set = 0;
    QueueLayout layout{};
    bool stalled = false;
    std::vector<Event> waiting;
    std::atomic<bool> reset{false};
    std::recursive_mutex mu;
  };
  struct Armed {
    uint16_t retval;
    uint32_t count;
  };

  Queue* Find(unsigned function, unsigned set);
  Queue* ByOffset(unsigned function, uint32_t offset);
  void AfterWrite(unsigned function, uint32_t offset);
  void TakeReset(Queue& q);
  void RunSendQueue(Queue& q);
  void Deliver(Queue& q);
  bool Answer(Queue& q, uint32_t head);  // false: the command stays unanswered
  uint8_t* Host(uint64_t phys, uint64_t length);

  MemoryMap memory_;
  std::map<uint16_t, Handler> handlers_;
  Handler others_;
  uint16_t done_flags_ = 0, error_flags_ = 0;
  std::vector<std::unique_ptr<Queue>> queues_;
  uint32_t lowest_ = UINT32_MAX, highest_ = 0;  // the queues' register offsets
  std::map<unsigned, std::unique_ptr<Bar>> bars_;

  std::mutex mu_;  // the log and the faults
  std::vector<LoggedCommand> log_;
  uint64_t no_answer_ = 0;
  bool critical_ = false;
  uint64_t head_overrun_ = 0;
  bool base_low_lost_ = false;
  uint64_t arq_head_high_ = 0;
  std::map<uint16_t, Armed> armed_;
};

}  // namespace sim::aq
