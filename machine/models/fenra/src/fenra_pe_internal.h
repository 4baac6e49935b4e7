// The protocol engine's part (sim/models/fenra_pe.h), shared by its
// sources: fenra_pe_part.cpp (registers, CQP, dispatch, faults),
// fenra_pe_objects.cpp (the object and HMC commands) and
// fenra_pe_traffic.cpp (queue-pair rings, loopback, completions, events).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "fenra_lan_internal.h"
#include "fenra_parts.h"
#include "sim/models/fenra_pe.h"

namespace sim::fenra {

// What a command's handler reports: the op return value or a refusal.
struct PeResult {
  bool error = false;
  uint16_t major = 0, minor = 0;
  uint32_t value = 0;
  static PeResult Ok(uint32_t value = 0) { return {false, 0, 0, value}; }
  static PeResult Refused(uint16_t minor) { return {true, kPeCqpMajor, minor, 0}; }
};

// Host memory as the engine reaches it (device accesses, bounds checked).
class PeMemory {
 public:
  explicit PeMemory(FenraDevice& device) : device_(device) {}
  uint8_t* At(uint64_t phys, uint64_t length);
  bool Read(uint64_t phys, void* dst, uint64_t length);
  bool Write(uint64_t phys, const void* src, uint64_t length);
  bool Load64(uint64_t phys, uint64_t* value);
  bool Store64(uint64_t phys, uint64_t value);

 private:
  FenraDevice& device_;
};

inline uint64_t Bits(uint64_t v, unsigned low, unsigned width) {
  return width >= 64 ? v >> low : (v >> low) & ((uint64_t{1} << width) - 1);
}

class PePart : public Part, public PeControl {
 public:
  explicit PePart(FenraDevice& device);
  std::string_view Name() const override { return "pe"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void AttachFunction(RegisterFile& regs, unsigned fn) override;
  void ResetFunction(HookContext& ctx, unsigned fn) override;
  void AddFaults(FaultRegistry& faults) override;

  // PeControl.
  void Inspect(unsigned fn, const std::function<void(const PeFunction&)>& look) override;
  void Edit(unsigned fn, const std::function<void(PeFunction&)>& edit) override;
  PeFpmAnswer FpmAnswer() override;
  void SetFpmAnswer(const PeFpmAnswer& answer) override;
  void SetCommitCount(unsigned object, uint32_t count) override;
  void SetPbleBaseOffset(uint32_t units) override;
  bool InjectAeqEntry(unsigned fn, uint64_t qword0, uint64_t qword1) override;
  uint64_t PdInvalidations(unsigned fn) override;

 private:
  // fenra_pe_part.cpp: the CQP.
  void CqpContextWritten(HookContext& ctx, unsigned fn);
  void CqpDoorbell(HookContext& ctx, unsigned fn);
  void Complete(HookContext& ctx, unsigned fn, uint32_t index, const PeResult& r);
  void WriteCcqEntry(unsigned fn, uint32_t index, const PeResult& r);
  PeResult Execute(HookContext& ctx, unsigned fn, const PeCommand& c);

  // fenra_pe_objects.cpp: commands and the HMC.
  PeResult CreateQp(HookContext& ctx, unsigned fn, const PeCommand& c);
  PeResult ModifyQp(unsigned fn, const PeCommand& c);
  PeResult DestroyQp(unsigned fn, const PeCommand& c);
  PeResult UploadQp(unsigned fn, const PeCommand& c);
  PeResult CreateCq(HookContext& ctx, unsigned fn, const PeCommand& c);
  PeResult ModifyCq(unsigned fn, const PeCommand& c);
  PeResult DestroyCq(unsigned fn, const PeCommand& c);
  PeResult CreateEq(unsigned fn, const PeCommand& c, bool aeq);
  PeResult DestroyEq(unsigned fn, const PeCommand& c, bool aeq);
  PeResult Stag(unsigned fn, const PeCommand& c);
  PeResult Arp(unsigned fn, const PeCommand& c);
  PeResult LocalMac(unsigned fn, const PeCommand& c, bool allocate);
  PeResult QueryFpm(const PeCommand& c);
  PeResult CommitFpm(unsigned fn, const PeCommand& c);
  PeResult UpdateSds(unsigned fn, const PeCommand& c);
  // Host memory of object `object` number `index` of HMC function hmc_fn;
  // null (with why) when its FPM range or SDs do not back it.
  uint8_t* ResolveObject(unsigned fn, unsigned hmc_fn, unsigned object, uint32_t index,
                         uint32_t bytes, std::string* why);
  bool Backed(unsigned fn, unsigned object, uint32_t index, uint32_t bytes, const void* copy);

  // fenra_pe_traffic.cpp: queue pairs at work.
  void RunSendQueue(unsigned fn, uint32_t qp_id);
  void ArmCq(unsigned fn, uint32_t cq_id);
  PeResult FlushQp(unsigned fn, const PeCommand& c);
  bool DeliverSend(unsigned fn, PeQp& from, PePendingSend& send);
  void WriteCqe(unsigned fn, uint32_t cq_id, const std::array<uint64_t, 4>& cqe);
  void SqCompletion(unsigned fn, PeQp& qp, uint32_t unit, uint8_t op, uint8_t minor,
                    uint8_t major);
  void WriteAeqe(unsigned fn, uint64_t q0, uint64_t q1);
  void WqeError(unsigned fn, PeQp& qp, uint32_t unit, uint8_t op, uint8_t minor);
  // The region an STag and a fragment name (null: none, *minor why).
  uint8_t* Region(unsigned fn, const PeQp& qp, uint32_t stag, uint64_t offset,
                  uint64_t length, uint8_t* minor);
  void RecheckWaiting(unsigned fn);

  std::mutex mu_;
  PeMemory mem_;
  std::array<PeFunction, kMaxFunctions> pe_{};
  PeFpmAnswer answer_;
  std::array<uint32_t, kPeObjects> commit_counts_{};
  uint32_t pble_offset_ = 0;
  bool enabled_ = false;
  bool hmc_check_ = true;
  bool loopback_ = false;  // VSI 0's loopback at the last WQE doorbell
  // Faults.
  bool never_up_ = false, never_down_ = false;
  uint64_t op_fails_ = 0;       // opcode << 32 | major << 16 | minor
  uint64_t foreign_entries_ = 0;  // commands to precede by a foreign CCQ entry
};

}  // namespace sim::fenra
