// The FenraB protocol engine (RDMA, iWARP) of the Fenra model: the control
// queue pair (CQP) and its commands, the control completion queue (CCQ, CQ
// id 0), completion queues, the completion and asynchronous event queues,
// queue pairs with their send and receive rings, memory registration, the
// function-private memory (FPM) of each HMC function with its segment
// descriptors, statistics counters and the loopback between two local
// queue pairs. FenraA has no engine (0xB81A0 bit 0 reads 0 there).
//
// Everything a doorbell starts is finished before the doorbell write
// returns: software polls host memory only.
//
// Registers of each PF (offsets in BAR 0):
//   0xB81A0            bit 0 the engine is enabled (param `pe_enabled`)
//   0xBE484 bits 4-5   the doorbell check (the flash part's BAR control; a
//                      FenraB board steers the flash window to 0x800000 so
//                      the doorbells above the register window stay free)
//   0x8000             CQP doorbell: the SQ head software wrote up to
//   0x8080             CQP tail: bits 0-10 the engine's tail, bit 31 error
//   0x8880             CQP error codes: bits 16-31 major, 0-15 minor
//   0x8200, 0x8180     CQP host-context address high, low: the low write
//                      brings the CQP up (nonzero) or down (0) 100 us later
//   0x8100             CQP status: 1 while the CQP is up
//   0x131080           CCQ arm (written with the CCQ id)
//   0x131100           CQ acknowledge (the CQ id of a processed CEQ entry)
//   0x131180           AEQ allocate (entries given back)
//   0x4C4200           CQE-allocate doorbell: a CQ id, arming the CQ with
//                      the arm word (qword 4 of its shadow area)
//   0x4E3000           WQE-allocate doorbell: a QP id, running its SQ
//   0x20D800 + 4 v     VSI v's RDMA/UDA enables (384 VSIs, read-write)
//   0x209800 + 4 v     VSI v's loopback (bit 20; read-write)
//   0xC82C0 + 4 f      PD-cache invalidation of HMC function f (counted)
//   statistics         35 counters per function (PF and VF bases, 64
//                      functions; tests Poke their values)
//   tuning             0x1E4580, 0x1E4600, 0xAC480, 0xAC580, 0xAC5A0,
//                      0xAC6A0, 0xAC830, 0xAC834 (read-write)
//
// Completion contexts are carried as whole 64-bit qwords (the CQP's in CCQ
// entry qword 1, a QP's in CQE qword 1).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace sim {
class FenraDevice;
}

namespace sim::fenra {

inline constexpr uint32_t kPeEnable = 0xB81A0;
inline constexpr uint32_t kCqpDoorbell = 0x8000, kCqpTail = 0x8080, kCqpStatus = 0x8100,
                          kCqpContextLow = 0x8180, kCqpContextHigh = 0x8200,
                          kCqpErrorCodes = 0x8880;
inline constexpr uint32_t kCcqArm = 0x131080, kCqAck = 0x131100, kAeqAlloc = 0x131180;
inline constexpr uint32_t kCqeAllocDoorbell = 0x4C4200, kWqeAllocDoorbell = 0x4E3000;
inline constexpr uint32_t kVsiPeEnable = 0x20D800, kVsiLoopback = 0x209800;
inline constexpr unsigned kPeVsis = 384;
inline constexpr uint32_t kVfPdInvalidate = 0xC82C0;
inline constexpr uint32_t kVsiLoopbackBit = 1u << 20;
inline constexpr uint32_t kCqpTailError = 1u << 31;
inline constexpr uint64_t kCqpUpDelayNs = 100'000;

// Table sizes.
inline constexpr unsigned kPeArpEntries = 4096, kPeLocalMacEntries = 64, kPeHmcFunctions = 47,
                          kPeSdEntries = 4096, kPeObjects = 15, kPeStatFunctions = 64;

// Error codes the engine reports: CQP commands (CCQ entry or error-code
// register, 16 bits each) and work requests (CQE, 8 bits each).
inline constexpr uint16_t kPeCqpMajor = 0x8001;
inline constexpr uint16_t kPeMinorOpcode = 1, kPeMinorArgument = 2, kPeMinorNotBacked = 3,
                          kPeMinorNoObject = 4, kPeMinorExists = 5;
inline constexpr uint8_t kPeWqeMajor = 0x01, kPeFlushMajor = 0x02;
inline constexpr uint8_t kPeWqeMinorStag = 1, kPeWqeMinorPd = 2, kPeWqeMinorLength = 3,
                         kPeWqeMinorNoPeer = 4, kPeWqeMinorRecvSize = 5, kPeWqeMinorOp = 6,
                         kPeFlushMinor = 1;
// Asynchronous event id of a failed work request: 0x100 | its minor code.
inline constexpr uint16_t kPeAeWqeBase = 0x100;

// The FPM query answer (per HMC function alike).
struct PeFpmAnswer {
  uint32_t first_sd = 0;
  uint32_t max_sds = 16;
  std::array<uint32_t, kPeObjects> max_count{4096, 8192, 0,    8192, 128,  0,    4096, 8192,
                                             4096, 65536, 4096, 1024, 512, 512, 0x100000};
  // log2 of each object's entry size; qwords 8 and 10 also carry the XF and
  // Q1 block sizes (their entries are 4 bytes whatever is reported).
  std::array<uint8_t, kPeObjects> log_size{8, 7, 7, 6, 6, 0, 6, 7, 8, 4, 8, 6, 6, 6, 3};
  uint32_t max_ceqs = 64;
  uint32_t ht_multiplier = 2;
  uint32_t timer_buckets = 16;
};

struct PeSd {
  uint64_t address = 0;
  uint32_t pages = 512;
  bool valid = false, direct = false;
};

// One HMC function's FPM: object bases (bytes) and counts as committed.
struct PeFpm {
  bool committed = false;
  std::array<uint64_t, kPeObjects> base{};
  std::array<uint32_t, kPeObjects> count{};
  std::array<uint64_t, kPeObjects> size{};
};

struct PeStag {
  uint32_t index = 0;
  uint8_t key = 0;
  bool memory_region = true;  // else a memory window
  bool registered = false;    // a region is registered (non-shared, shared, fast)
  uint64_t phys = 0;          // of byte 0 of the region
  uint64_t length = 0;
  uint64_t va = 0;
  bool zero_based = true;
  uint16_t pd = 0;
  uint16_t rights = 0;
  uint32_t parent = 0;  // shared: the parent's index
};

struct PeCq {
  uint32_t id = 0;
  uint64_t ring = 0, shadow = 0;
  uint32_t size = 0;
  bool cqe64 = false;
  uint64_t context = 0;  // qword 1 of the create
  uint32_t ceq = 0;
  bool ceq_valid = false;
  uint32_t pos = 0;
  bool polarity = true;
  bool armed = false;
  uint64_t written = 0;  // entries written
  std::array<uint64_t, 8> command{};
};

struct PeEq {
  uint32_t id = 0;
  uint64_t ring = 0;
  uint32_t count = 0;
  uint32_t pos = 0;
  bool polarity = true;
  uint64_t written = 0;
};

// A send waiting for a receive on the other end.
struct PePendingSend {
  uint32_t unit = 0;  // SQ unit of the WQE
  uint8_t op = 0;
  bool signaled = false;
  std::vector<std::array<uint64_t, 2>> frags;  // address, length | STag << 32
  std::vector<uint8_t> inline_data;
  bool is_inline = false;
};

struct PeQp {
  uint32_t id = 0;
  std::array<uint8_t, 248> context{};
  uint64_t context_pa = 0, shadow = 0;
  uint64_t sq = 0, rq = 0;
  uint32_t sq_units = 0;   // 32-byte units
  uint32_t rq_count = 0;   // WQEs
  uint32_t rq_wqe_bytes = 32;
  uint32_t sq_pos = 1;     // the engine's SQ position (unit)
  bool sq_polarity = true;
  uint32_t rq_pos = 0;
  bool rq_polarity = true;
  uint32_t send_cq = 0, recv_cq = 0;
  uint64_t completion_context = 0;
  uint16_t pd = 0;
  uint16_t local_port = 0, peer_port = 0;
  uint32_t peer_ip = 0;
  uint8_t state = 0;
  bool suspended = false;
  uint8_t term_flags = 0;
  bool sq_flushed = false, rq_flushed = false;
  std::deque<PePendingSend> waiting;
  uint64_t sends = 0, receives = 0;
};

// One command as the engine took it (the 64-byte WQE, qword n at n).
struct PeCommand {
  std::array<uint64_t, 8> q{};
  uint8_t opcode() const { return static_cast<uint8_t>((q[3] >> 32) & 0x3F); }
};

struct PeArp {
  bool valid = false;
  uint64_t mac = 0;
  uint32_t reach_max = 0;
  bool permanent = false;
};

struct PeQhash {
  std::array<uint64_t, 8> q{};
};

// The engine of one PF.
struct PeFunction {
  // CQP.
  bool cqp_up = false;
  uint64_t cqp_context = 0;  // host-context physical address
  uint64_t cqp_sq = 0;
  uint32_t cqp_size = 0;
  uint64_t cqp_completion = 0;  // qword 3 of the host context
  uint32_t cqp_tail = 0;
  bool cqp_polarity = true;
  std::array<uint64_t, 8> cqp_host{};
  std::vector<PeCommand> commands;  // every command taken, in order
  // Objects.
  std::optional<PeCq> ccq;
  std::map<uint32_t, PeCq> cqs;
  std::map<uint32_t, PeEq> ceqs;
  std::optional<PeEq> aeq;
  std::map<uint32_t, PeQp> qps;
  std::map<uint32_t, PeStag> stags;  // by index
  std::array<PeArp, kPeArpEntries> arp{};
  std::array<bool, kPeLocalMacEntries> local_mac_used{};
  std::array<uint64_t, kPeLocalMacEntries> local_mac{};
  std::set<uint16_t> apbvt;
  std::vector<PeQhash> qhash;
  std::map<uint32_t, uint16_t> push_pages;  // index -> queue-set handle
  std::set<uint32_t> pm_functions;
  uint32_t resource_profile = 0, resource_vfs = 0;
  std::set<uint32_t> static_pages;  // HMC function ids
  std::vector<std::array<uint64_t, 8>> vf_pble_bp;
  std::array<PeFpm, kPeHmcFunctions> fpm{};
  std::array<std::vector<PeSd>, kPeHmcFunctions> sds;
  std::array<uint64_t, kPeHmcFunctions> vf_pd_invalidations{};
  // Register traffic.
  uint64_t ccq_arms = 0;
  std::vector<uint32_t> cq_acks;
  uint64_t aeq_given_back = 0;
};

// Test controls (fenra::PeOf).
class PeControl {
 public:
  virtual ~PeControl() = default;
  // Read or change the engine of PF fn under its lock.
  virtual void Inspect(unsigned fn, const std::function<void(const PeFunction&)>& look) = 0;
  virtual void Edit(unsigned fn, const std::function<void(PeFunction&)>& edit) = 0;
  virtual PeFpmAnswer FpmAnswer() = 0;
  virtual void SetFpmAnswer(const PeFpmAnswer& answer) = 0;
  // A commit answers object i's count with `count` (0: the one asked for).
  virtual void SetCommitCount(unsigned object, uint32_t count) = 0;
  // The PBLE object's base is moved by this many 512-byte units.
  virtual void SetPbleBaseOffset(uint32_t units) = 0;
  // An asynchronous event written into PF fn's AEQ (false: no AEQ).
  virtual bool InjectAeqEntry(unsigned fn, uint64_t qword0, uint64_t qword1) = 0;
  // PD-cache invalidations of PF fn (0xC0300) and of HMC function f
  // (0xC82C0 + 4 f).
  virtual uint64_t PdInvalidations(unsigned fn) = 0;
};

PeControl& PeOf(FenraDevice& device);

}  // namespace sim::fenra
