// The registers of the register self-test: each keeps exactly its writable
// bits (a stuck bit is injected with RegisterFile::InjectFault or the
// regtest.stuck fault), the arrays as long as the largest queue-pair and
// MSI-X counts the capabilities can report (sim/models/fenra_limits.h):
//   0x104000 + 4q   QTX_CTL        0xFFBF (bit 6 read-only), per queue pair
//   0x38000 + 0x80i + 4pf          0xFFF, 3 x 4 (one per PF: the firmware's
//                                  debug commands reach PF pf's at + 4pf)
//   0x30000, 0x30800, 0x31000 + 4v 0xFFF, per MSI-X vector but the first
//   0x38400                        0xC
//   0x38500                        0x1FFF
//   0x35000 + 4i                   0x7FF, count A less 2 (GLPCI_CNF2)
//   0x3C000, 0x3A000 + 4q          0xFF, per queue pair
//   0x38800                        0xF7F20000
// Fault regtest.stuck: value = offset << 32 | bits; those bits of the
// register at offset read 0 on every function (value 0 clears).
// Fault regtest.write_clears: value = offset << 32 | bits; a write of 1 to
// those bits of the register at offset clears them, as a status bit beside
// the writable ones does (value 0 clears).
#include <mutex>

#include "fenra_parts.h"
#include "sim/models/fenra_limits.h"

namespace sim::fenra {
namespace {

struct Row {
  uint32_t offset;
  const char* name;
  uint32_t writable;
  uint32_t count;
  uint32_t stride;
};

constexpr Row kRows[] = {
    {0x104000, "QTX_CTL", 0xFFBF, kMaxQueuePairs, 4},
    {0x38000, "REGTEST_38000", 0xFFF, 4, 4},
    {0x38080, "REGTEST_38080", 0xFFF, 4, 4},
    {0x38100, "REGTEST_38100", 0xFFF, 4, 4},
    {0x30000, "PFINT_DYN_CTLN", 0xFFF, kMaxMsixVectors - 1, 4},
    {0x30800, "PFINT_LNKLSTN", 0xFFF, kMaxMsixVectors - 1, 4},
    {0x31000, "PFINT_RATEN", 0xFFF, kMaxMsixVectors - 1, 4},
    {0x38400, "PFINT_ICR0_ENA", 0xC, 1, 4},
    {0x38500, "PFINT_LNKLST0", 0x1FFF, 1, 4},
    {0x35000, "PFINT_ITR0", 0x7FF, kCountA - 2, 4},
    {0x3C000, "QINT_RQCTL", 0xFF, kMaxQueuePairs, 4},
    {0x3A000, "QINT_TQCTL", 0xFF, kMaxQueuePairs, 4},
    {0x38800, "PFINT_DYN_CTL0", 0xF7F20000, 1, 4},
};

class RegTestPart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "regtest"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    for (const Row& r : kRows) {
      rows.push_back({.offset = r.offset, .name = r.name, .writable = r.writable, .count = r.count,
                      .stride = r.stride});
    }
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    (void)fn;
    for (const Row& row : kRows) {
      regs.OnWrite(row.offset, [this](HookContext&, Register& r, const WriteEvent& w) {
        std::lock_guard lock(mu_);
        for (const auto& [offset, bits] : write_clears_) {
          if (offset == r.offset) r.value &= ~(w.written & bits);
        }
      });
    }
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.Add("regtest.write_clears",
               "bits (low 32) of the register at offset (high 32) cleared by a write of 1",
               [this](uint64_t value) {
                 std::lock_guard lock(mu_);
                 if (value == 0) {
                   write_clears_.clear();
                 } else {
                   write_clears_.emplace_back(static_cast<uint32_t>(value >> 32),
                                              static_cast<uint32_t>(value));
                 }
               });
    faults.Add("regtest.stuck", "bits (low 32) of the register at offset (high 32) stuck at 0",
               [this](uint64_t value) {
                 for (unsigned fn = 0; fn < device_.functions(); fn++) {
                   RegisterFile& regs = device_.registers(fn);
                   if (value == 0) {
                     for (const auto& [offset, bits] : stuck_) regs.InjectFault(offset, {});
                   } else {
                     regs.InjectFault(static_cast<uint32_t>(value >> 32),
                                      {.stuck_at_0 = static_cast<uint32_t>(value)});
                   }
                 }
                 if (value == 0) {
                   stuck_.clear();
                 } else {
                   stuck_.emplace_back(static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value));
                 }
               });
  }

 private:
  std::vector<std::pair<uint32_t, uint32_t>> stuck_;
  std::mutex mu_;
  std::vector<std::pair<uint32_t, uint32_t>> write_clears_;
};

}  // namespace

std::unique_ptr<Part> MakeRegTestPart(FenraDevice& device) {
  return std::make_unique<RegTestPart>(device);
}

}  // namespace sim::fenra
