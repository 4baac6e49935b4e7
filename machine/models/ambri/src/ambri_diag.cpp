// The diagnostic-test registers of the Ambri model (see ambri_diag.h).
#include "sim/models/ambri_diag.h"

#include <algorithm>

#include "naldevids.h"
#include "sim/models/ambri_server.h"  // kFlashUpdateNs


namespace sim::ambri {
namespace {

// Hardware-code MAC types the part distinguishes.
constexpr unsigned kTypeAmbriB = 2;
constexpr unsigned kTypeAmbriY = 29;
constexpr unsigned kTypeAmbriAB = 32;
constexpr unsigned kTypeAmbriAC = 33;
constexpr unsigned kTypeAmbriAD = 34;
constexpr unsigned kTypeAmbriAF = 36;

// The server part's EECD bits of AmbriAD to AmbriAF.
constexpr uint32_t kEecdFlashDetected = 1u << 19;
constexpr uint32_t kEecdFlashUpdateStart = 1u << 23;
constexpr uint32_t kEecdFlashUpdateDone = 1u << 26;

// The row whose first register is at the offset (a whole array when the
// row is one).
RegisterSpec* FindFirst(std::vector<RegisterSpec>& rows, uint32_t offset) {
  for (RegisterSpec& r : rows)
    if (r.offset == offset) return &r;
  return nullptr;
}

}  // namespace

DiagPart::DiagPart(uint16_t device_id)
    : type_(nalids::AmbriMacTypeOf(device_id)), rvx_(device_id == nalids::kAmbriRvxDeviceId) {}

void DiagPart::AddRows(std::vector<RegisterSpec>& rows) const {
  // The register-test registers keep exactly the bits the pattern tables
  // check (the first generation's ring bases are 4 KiB aligned).
  struct Row {
    uint32_t offset;
    const char* name;
    uint32_t writable;
    uint32_t writable_first_generation;  // 0: not on the first generation
  };
  static constexpr Row kRows[] = {
      {0x0038, "VET", 0x0000FFFF, 0x0000FFFF},
      {0x0170, "FCTTV", 0x0000FFFF, 0x0000FFFF},
      {0x0178, "TXCW", 0xC000FFFF, 0xC000FFFF},
      {0x0408, "TBT", 0, 0xFFFFFFC0},
      {0x040C, "AIT", 0, 0xFFFFFFFF},
      {0x0410, "TIPG", 0x3FFFFFFF, 0x3FFFFFFF},
      {0x2160, "FCRTL", 0x8000FFF8, 0x8000FFF8},
      {0x2168, "FCRTH", 0x0000FFF8, 0x0000FFF8},
      {0x2800, "RDBAL", 0xFFFFFFF0, 0xFFFFF000},
      {0x2804, "RDBAH", 0xFFFFFFFF, 0xFFFFFFFF},
      {0x2808, "RDLEN", 0x000FFF80, 0x000FFF80},
      {0x2810, "RDH", 0x0000FFFF, 0x0000FFFF},
      {0x2818, "RDT", 0x0000FFFF, 0x0000FFFF},
      {0x2820, "RDTR", 0x0000FFFF, 0x0000FFFF},
      {0x3800, "TDBAL", 0xFFFFFFF0, 0xFFFFF000},
      {0x3804, "TDBAH", 0xFFFFFFFF, 0xFFFFFFFF},
      {0x3808, "TDLEN", 0x000FFF80, 0x000FFF80},
      {0x3810, "TDH", 0x0000FFFF, 0x0000FFFF},
      {0x3818, "TDT", 0x0000FFFF, 0x0000FFFF},
      {0x3820, "TIDV", 0x0000FFFF, 0x0000FFFF},
      {0x103C, "FLOP", 0, 0},
  };
  const bool first_generation = type_ < kTypeAmbriB;
  const bool server = type_ >= kTypeAmbriY;
  for (const Row& row : kRows) {
    const uint32_t writable = first_generation ? row.writable_first_generation : row.writable;
    if (RegisterSpec* r = FindFirst(rows, row.offset)) {
      // The server groups have no pattern test; their registers stay as
      // their own parts made them.
      if (!server && row.offset != 0x103C) r->writable = writable;
      continue;
    }
    if (writable == 0 && row.offset != 0x103C) continue;
    rows.push_back(
        {.offset = row.offset, .name = row.name, .writable = server ? 0xFFFFFFFFu : writable});
  }
  // Reset values the reset-value test reads on the server groups.
  if (server) {
    if (RegisterSpec* r = FindFirst(rows, 0x0000)) r->reset |= 0x200;
    if (RegisterSpec* r = FindFirst(rows, 0x0028)) r->reset = 0x00C28001;
    if (RegisterSpec* r = FindFirst(rows, 0x002C)) r->reset = 0x00000100;
    if (RegisterSpec* r = FindFirst(rows, 0x0030)) r->reset = 0x00008808;
    if (RegisterSpec* r = FindFirst(rows, 0x0038)) r->reset = 0x81008100;
  }
  if (type_ >= kTypeAmbriAD) {
    // EERD reads start and done at reset.
    if (RegisterSpec* r = FindFirst(rows, 0x0014)) r->reset |= 0x3;
  }
  if (type_ == kTypeAmbriAF) {
    if (RegisterSpec* r = FindFirst(rows, 0x0000)) r->reset = 0x081C0641;
    if (RegisterSpec* r = FindFirst(rows, 0x0100)) r->reset = 0x00400000;
    if (RegisterSpec* r = FindFirst(rows, 0x0400)) r->reset = 0xA40400F8;
  }

  // The transmit scheduler of AmbriAD and later: plain read-write registers
  // (its byte counters are the scheduler part's; TXPBS is the packet
  // buffer's, the queues' TXDCTL the DMA engine's, and on AmbriAD to AmbriAF
  // 0xB640 the time-sync part's).
  if (type_ >= kTypeAmbriAD) {
    static constexpr RegisterSpec kQav[] = {
        {.offset = 0x355C, .name = "TXPBSIZE_MAX", .writable = 0xFFFFFFFF},
        {.offset = 0x3570, .name = "QAV_CTRL", .writable = 0xFFFFFFFF},
        {.offset = 0x3574, .name = "QAV_PRIORITY", .writable = 0xFFFFFFFF},
        {.offset = 0x3004, .name = "IDLE_SLOPE", .writable = 0xFFFFFFFF, .count = 2, .stride = 0x40},
        {.offset = 0x300C, .name = "CREDIT_MAX", .writable = 0xFFFFFFFF, .count = 2, .stride = 0x40},
    };
    rows.insert(rows.end(), std::begin(kQav), std::end(kQav));
    if (type_ > kTypeAmbriAF)
      rows.push_back({.offset = 0xB640, .name = "QAV_COMMIT", .writable = 0xFFFFFFFF});
  }

  // The packet buffer's direct window (below AmbriZ). Its first page is
  // read-write registers, so a fault can reach them; the rest is plain
  // memory (AddHooks). AmbriY pages it through FIFO_PAGE, 4 KiB at a time.
  if (type_ < kTypeAmbriY) {
    rows.push_back({.offset = kFifoWindow,
                      .name = "PACKET_BUFFER",
                      .writable = 0xFFFFFFFF,
                      .count = kFifoPageBytes / 4});
  } else if (type_ == kTypeAmbriY) {
    rows.push_back({.offset = kFifoPage, .name = "FIFO_PAGE", .writable = 0xF});
    rows.push_back({.offset = kFifoWindow,
                      .name = "FIFO_WINDOW",
                      .writable = 0xFFFFFFFF,
                      .count = kFifoPageBytes / 4});
  }

  // The management engine of the RVX board: present, running (firmware
  // mode 011), and its self-test result register.
  if (rvx_) {
    rows.push_back({.offset = kRvxPresent, .name = "RVX_PRESENT", .reset = kRvxPresentBit});
    if (RegisterSpec* r = FindFirst(rows, kFirmwareState)) r->reset |= kFirmwareModeRunning;
    rows.push_back({.offset = kRvxSelfTest, .name = "RVX_SELF_TEST", .writable = 0xFFFFFFFF});
  }

  if (type_ >= kTypeAmbriAD)
    rows.push_back({.offset = kFlashControl, .name = "FLASH_CONTROL"});

  if (type_ >= kTypeAmbriAB) {
    static constexpr struct {
      uint32_t offset;
      const char* name;
    } kThermal[] = {{kThermalReading, "THERMAL_READING"}, {kThermalLow, "THERMAL_LOW"},
                    {kThermalMiddle, "THERMAL_MIDDLE"},   {kThermalHigh, "THERMAL_HIGH"},
                    {kThermalAlarms, "THERMAL_ALARMS"},   {kThermalOverride, "THERMAL_OVERRIDE"}};
    for (const auto& t : kThermal) {
      const bool computed = t.offset == kThermalAlarms;
      rows.push_back({.offset = t.offset, .name = t.name, .writable = computed ? 0u : 0xFFFFFFFFu});
    }
  }
}

int DiagPart::CurrentTemperature(HookContext& ctx) const {
  const uint32_t override_value = static_cast<uint32_t>(ctx.Get(kThermalOverride));
  const uint32_t bits = (override_value & 0x80000000u)
                            ? override_value & 0x1FF
                            : static_cast<uint32_t>(ctx.Get(kThermalReading)) & 0x1FF;
  return (bits & 0x100) ? -static_cast<int>(bits & 0xFF) : static_cast<int>(bits);
}

void DiagPart::UpdateAlarms(HookContext& ctx) {
  const int t = CurrentTemperature(ctx);
  const uint32_t thresholds[3] = {kThermalLow, kThermalMiddle, kThermalHigh};
  for (int i = 0; i < 3; ++i) {
    const uint32_t v = static_cast<uint32_t>(ctx.Get(thresholds[i]));
    const int level = static_cast<int>(v & 0xFF);
    const int hysteresis = static_cast<int>((v >> 16) & 0xFF);
    if (t > level) alarm_[i] = true;
    if (t < level - hysteresis) alarm_[i] = false;
  }
}

void DiagPart::Attach(RegisterFile& regs) {
  if (type_ < kTypeAmbriY) {
    // The rest of the packet buffer, wherever no register is.
    const uint32_t end = kFifoWindow + kPacketBufferBytes;
    uint32_t start = kFifoWindow + kFifoPageBytes;
    for (uint32_t at = start; at <= end; at += 4) {
      if (at < end && !regs.HasRegisterAt(at)) continue;
      if (at > start) regs.AddMemory(start, at - start);
      start = at + 4;
    }
  }
  if (type_ == kTypeAmbriY && regs.Find("FIFO_WINDOW") == kFifoWindow) {
    packet_buffer_.assign(kPacketBufferBytes / 4, 0);
    auto dword = [this](HookContext& ctx, const Register& reg) -> uint32_t& {
      const uint32_t page = static_cast<uint32_t>(ctx.Get(kFifoPage)) & 0xF;
      return packet_buffer_[page * (kFifoPageBytes / 4) + reg.index];
    };
    regs.OnRead(kFifoWindow,
                [dword](HookContext& ctx, Register& reg) { reg.value = dword(ctx, reg); });
    regs.OnWrite(kFifoWindow, [dword](HookContext& ctx, Register& reg, const WriteEvent&) {
      dword(ctx, reg) = static_cast<uint32_t>(reg.value);
    });
  }
  if (rvx_ && regs.Find("RVX_SELF_TEST") == kRvxSelfTest) {
    // The engine posts its self-test result once the firmware has finished
    // a self-test command (0x42 in the first byte of the host-interface
    // RAM, the command bit clear and the status valid in HICR).
    regs.OnRead(kRvxSelfTest, [](HookContext& ctx, Register& reg) {
      if (reg.value & 0xFFFF) return;
      const uint32_t hicr = static_cast<uint32_t>(ctx.Get(kHostIfControl));
      if (*ctx.Memory(kHostIfCommand, 4) == kRvxSelfTestCommand && !(hicr & 0x2) && (hicr & 0x4))
        reg.value |= kRvxSelfTestPassed;
    });
  }
  if (type_ < kTypeAmbriAB) return;
  regs.OnRead(kThermalReading, [](HookContext& ctx, Register& reg) {
    const uint32_t override_value = static_cast<uint32_t>(ctx.Get(kThermalOverride));
    if (override_value & 0x80000000u)
      reg.value = (reg.value & ~0x1FFull) | (override_value & 0x1FF);
  });
  regs.OnWrite(kThermalOverride,
               [this](HookContext& ctx, Register&, const WriteEvent&) { UpdateAlarms(ctx); });
  regs.OnRead(kThermalAlarms, [this](HookContext& ctx, Register& reg) {
    UpdateAlarms(ctx);
    // Beside the alarms, the crossing of each threshold: 0x8104 bit 29,
    // 0x8108 bit 21, 0x810C bit 13 (bit 24 of a threshold enables it for
    // the reader; the crossing shows either way).
    reg.value = (alarm_[0] ? (1u << 30) | (1u << 29) : 0) | (alarm_[1] ? 0x2u | (1u << 21) : 0) |
                (alarm_[2] ? 0x1u | (1u << 13) : 0);
  });
}

uint32_t DiagPart::EecdBits() const {
  // Flash writes disabled (bits 5:4 = 01) on AmbriY to AmbriAC; bit 19 set
  // on AmbriAB and AmbriAC (their reset value; nothing else there reads it).
  uint32_t v = type_ >= kTypeAmbriY && type_ < kTypeAmbriAD ? 0x10 : 0;
  if (type_ == kTypeAmbriAB || type_ == kTypeAmbriAC) v |= 1u << 19;
  return v;
}

uint32_t DiagPart::FlashControl(HookContext& ctx, uint32_t server_bits) const {
  uint32_t v = 0;
  if (server_bits & kEecdFlashDetected) v |= kFlashControlPresent;
  if (ctx.NowNs() < commit_busy_until_ns_) v |= kFlashControlBusy;
  if (active_sector_) v |= kFlashControlSector;
  return v;
}

void DiagPart::EecdWritten(HookContext& ctx, uint32_t written, uint32_t server_bits) {
  // The server part accepts a flash update when the flash is there and the
  // last one is done; the commit then runs as long as that update.
  if (type_ < kTypeAmbriAD || !(written & kEecdFlashUpdateStart)) return;
  if (!(server_bits & kEecdFlashDetected) || !(server_bits & kEecdFlashUpdateDone)) return;
  if (ctx.NowNs() < commit_busy_until_ns_) return;
  commit_busy_until_ns_ = ctx.NowNs() + kFlashUpdateNs;
  ctx.After(kFlashUpdateNs, [this](HookContext&) {
    active_sector_ = !active_sector_;
    if (commit_copy_) commit_copy_(active_sector_ ? kFlashSectorBytes : 0);
  });
}

void DiagPart::Reset(HookContext&) {
  for (bool& a : alarm_) a = false;
}

}  // namespace sim::ambri
