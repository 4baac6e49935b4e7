// The Fenra firmware's resource, capability and MAC-address commands at the
// register level: a bare send queue per function in the machine's DMA
// memory, each command posted and the tail moved, the written-back
// descriptor and buffer read out of the ring.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "naldevids.h"
#include "sim/clock.h"
#include "sim/machine.h"
#include "sim/models/admin_queue.h"
#include "sim/models/fenra.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"

namespace fenra_fw_model_test {
namespace {

using sim::aq::Descriptor;

constexpr sim::PciAddress kAt{0, 5, 0, 0};
const uint16_t kFenraA = nalids::FenraDeviceId(1, 0);
const uint16_t kFenraB = nalids::FenraDeviceId(3, 0);
constexpr uint32_t kEntries = 8;
constexpr uint16_t kBufferSize = 4096;
constexpr uint64_t kMsUs = 1000;

constexpr uint16_t kRequest = 0x0008, kRelease = 0x0009;
constexpr uint16_t kRetDenied = 10, kRetBusy = 12, kRetNoMemory = 9;

struct Answer {
  Descriptor desc;
  std::vector<uint8_t> buffer;
};

class FenraFirmwareModel : public testing::Test {
 protected:
  void SetUp() override { sim::Clock::Get().SetVirtual(true); }
  void TearDown() override { Stop(); }

  void Start(uint16_t device_id, unsigned functions, nlohmann::json extra = nlohmann::json::object()) {
    Stop();
    machine_ = std::make_unique<sim::SimMachine>();
    extra["device_id"] = device_id;
    extra["functions"] = functions;
    sim::Params params(extra, "fenra");
    model_ = static_cast<sim::FenraDevice*>(
        &machine_->AddModel(std::make_unique<sim::FenraDevice>(kAt, params)));
    params.CheckAllUsed();
    queues_.assign(functions, {});
    for (unsigned fn = 0; fn < functions; fn++) InitQueue(fn);
  }

  uint32_t Read(unsigned fn, uint32_t offset) {
    return static_cast<uint32_t>(Bar(fn).Read(offset, 4));
  }
  void Write(unsigned fn, uint32_t offset, uint32_t value) { Bar(fn).Write(offset, 4, value); }

  // Posts one command on function fn's send queue (with a zeroed buffer of
  // `buffer_size` bytes when that is nonzero) and returns the entry and
  // buffer as the firmware wrote them back.
  Answer Send(unsigned fn, Descriptor d, uint16_t buffer_size = 0) {
    Queue& q = queues_.at(fn);
    const uint32_t i = q.ntu;
    if (buffer_size != 0) {
      std::memset(q.bufs[i].host, 0, kBufferSize);
      d.set_flags(static_cast<uint16_t>(d.flags() | 0x1000 | (buffer_size > 512 ? 0x0200 : 0)));
      d.set_datalen(buffer_size);
      d.Set32(24, static_cast<uint32_t>(q.bufs[i].phys >> 32));
      d.Set32(28, static_cast<uint32_t>(q.bufs[i].phys));
    }
    std::memcpy(static_cast<uint8_t*>(q.ring.host) + 32 * i, d.raw.data(), 32);
    q.ntu = (q.ntu + 1) % kEntries;
    Write(fn, sim::fenra::kPfQueues.asq_tail, q.ntu);
    EXPECT_EQ(Read(fn, sim::fenra::kPfQueues.asq_head), q.ntu) << "answered at once";
    Answer a;
    std::memcpy(a.desc.raw.data(), static_cast<const uint8_t*>(q.ring.host) + 32 * i, 32);
    const auto* p = static_cast<const uint8_t*>(q.bufs[i].host);
    a.buffer.assign(p, p + buffer_size);
    return a;
  }

  static Descriptor Command(uint16_t opcode) {
    Descriptor d;
    d.set_flags(0x2000);
    d.set_opcode(opcode);
    return d;
  }
  Answer Request(unsigned fn, uint16_t resource, uint16_t access) {
    Descriptor d = Command(kRequest);
    d.Set16(16, resource);
    d.Set16(18, access);
    return Send(fn, d);
  }
  Answer ReleaseNvm(unsigned fn) {
    Descriptor d = Command(kRelease);
    d.Set16(16, 1);
    return Send(fn, d);
  }
  void SleepMs(uint64_t ms) { sim::Clock::Get().SleepForUs(ms * kMsUs); }

  std::unique_ptr<sim::SimMachine> machine_;
  sim::FenraDevice* model_ = nullptr;

 private:
  struct Dma {
    void* host = nullptr;
    uint64_t phys = 0;
  };
  struct Queue {
    Dma ring;
    std::vector<Dma> bufs;
    uint32_t ntu = 0;
  };

  void Stop() {
    for (const Dma& d : blocks_) machine_->dma().Free(d.host);
    blocks_.clear();
  }
  sim::MmioTarget& Bar(unsigned fn) {
    sim::PciAddress a = kAt;
    a.function = static_cast<uint8_t>(fn);
    return *machine_->DeviceAt(a)->bar_target(0);
  }
  Dma Alloc(uint32_t size) {
    Dma d;
    EXPECT_TRUE(machine_->dma().Allocate(size, 4096, &d.host, &d.phys));
    blocks_.push_back(d);
    return d;
  }
  void InitQueue(unsigned fn) {
    Queue& q = queues_[fn];
    q.ring = Alloc(kEntries * 32);
    for (uint32_t i = 0; i < kEntries; i++) q.bufs.push_back(Alloc(kBufferSize));
    const sim::aq::QueueLayout& l = sim::fenra::kPfQueues;
    Write(fn, l.asq_base_low, static_cast<uint32_t>(q.ring.phys));
    Write(fn, l.asq_base_high, static_cast<uint32_t>(q.ring.phys >> 32));
    Write(fn, l.asq_length, kEntries | 0x80000000u);
  }

  std::vector<Dma> blocks_;
  std::vector<Queue> queues_;
};

// The NVM resource is one lock for all functions: granted with the hold
// time, others answered busy with the time left until its holder releases
// it or the hold runs out; a non-holder's release changes nothing; other
// resources are granted whoever holds the NVM.
TEST_F(FenraFirmwareModel, NvmLockIsSharedByTheFunctionsWithItsHoldTime) {
  Start(kFenraA, 2, {{"nvm_hold_ms", 1000u}});
  const sim::WaitsOnlyScope frozen;
  Answer a = Request(0, 1, 2);
  EXPECT_EQ(a.desc.retval(), 0);
  EXPECT_EQ(a.desc.Get32(20), 1000u);
  a = Request(1, 1, 1);
  EXPECT_EQ(a.desc.retval(), kRetBusy);
  EXPECT_EQ(a.desc.Get32(20), 1000u);
  SleepMs(400);
  EXPECT_EQ(Request(1, 1, 1).desc.Get32(20), 600u) << "the time left counts down";
  EXPECT_EQ(Request(1, 2, 1).desc.retval(), 0) << "another resource is not the NVM";
  EXPECT_EQ(Request(0, 1, 2).desc.retval(), 0) << "the holder asks again";
  EXPECT_EQ(ReleaseNvm(1).desc.retval(), 0);
  EXPECT_EQ(Request(1, 1, 1).desc.retval(), kRetBusy) << "a non-holder's release is ignored";
  EXPECT_TRUE(model_->shared().HoldsNvmForWrite(0, sim::Clock::Get().NowNs()));

  ReleaseNvm(0);
  a = Request(1, 1, 1);
  EXPECT_EQ(a.desc.retval(), 0) << "free once released";
  EXPECT_FALSE(model_->shared().HoldsNvmForWrite(1, sim::Clock::Get().NowNs()))
      << "held for reading";
  SleepMs(999);
  EXPECT_EQ(Request(0, 1, 2).desc.Get32(20), 1u);
  SleepMs(1);
  EXPECT_EQ(Request(0, 1, 2).desc.retval(), 0) << "the hold has run out";

  model_->faults().Set("resource.denied", 2);
  EXPECT_EQ(Request(1, 1, 1).desc.retval(), kRetDenied);
  EXPECT_EQ(Request(0, 1, 2).desc.retval(), kRetDenied);
  EXPECT_EQ(Request(0, 1, 2).desc.retval(), 0) << "denied only n times";
}

struct Element {
  uint16_t id;
  uint8_t major;
  uint32_t number, logical, physical;
};

std::vector<Element> Elements(const Answer& a) {
  std::vector<Element> list;
  for (uint32_t i = 0; i < a.desc.Get32(20); i++) {
    const uint8_t* e = a.buffer.data() + 32 * i;
    auto le32 = [](const uint8_t* p) {
      return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
    };
    list.push_back({static_cast<uint16_t>(e[0] | e[1] << 8), e[2], le32(e + 4), le32(e + 8),
                    le32(e + 12)});
  }
  return list;
}

const Element* Find(const std::vector<Element>& list, uint16_t id) {
  for (const Element& e : list) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

// The function and device lists in 32-byte elements with the count at 20
// and the length in datalen, from the model's parameters and the function
// that asks; a buffer too small gets the size it needs in datalen.
TEST_F(FenraFirmwareModel, CapabilityListsAndTheSizeNeeded) {
  struct Case {
    uint16_t device_id;
    unsigned functions;
    unsigned fn;
    bool iwarp;
  };
  for (const Case& c : {Case{kFenraA, 1, 0, false}, Case{kFenraB, 4, 2, true}}) {
    Start(c.device_id, c.functions, {{"caps_queue_pairs", 16u}, {"caps_led_pins", 0x3u << 22}});
    const Answer fn = Send(c.fn, Command(0x000A), kBufferSize);
    ASSERT_EQ(fn.desc.retval(), 0);
    const std::vector<Element> list = Elements(fn);
    EXPECT_EQ(fn.desc.datalen(), list.size() * 32);
    ASSERT_NE(Find(list, 0x0005), nullptr);
    EXPECT_EQ(Find(list, 0x0005)->number, (1u << c.functions) - 1) << "valid functions";
    ASSERT_NE(Find(list, 0x0041), nullptr);
    EXPECT_EQ(Find(list, 0x0041)->number, 16u);
    EXPECT_EQ(Find(list, 0x0041)->physical, 16u * c.fn) << "this function's base queue";
    EXPECT_EQ(Find(list, 0x0063)->physical, c.fn) << "MDIO port";
    EXPECT_EQ(Find(list, 0x0051) != nullptr, c.iwarp);
    std::vector<uint32_t> leds;
    for (const Element& e : list) {
      if (e.id == 0x0061) leds.push_back(e.physical);
    }
    EXPECT_EQ(leds, (std::vector<uint32_t>{22, 23}));

    const Answer dev = Send(c.fn, Command(0x000B), kBufferSize);
    ASSERT_EQ(dev.desc.retval(), 0);
    EXPECT_EQ(Find(Elements(dev), 0x0041)->number, 16u * c.functions) << "the whole device";

    const uint16_t needed = fn.desc.datalen();
    Answer small = Send(c.fn, Command(0x000A), static_cast<uint16_t>(needed - 1));
    EXPECT_EQ(small.desc.retval(), kRetNoMemory);
    EXPECT_EQ(small.desc.datalen(), needed);
    EXPECT_EQ(Send(c.fn, Command(0x000A), needed).desc.retval(), 0) << "exactly enough";

    model_->faults().Set("caps.count_overrun", 3);
    const Answer over = Send(c.fn, Command(0x000A), kBufferSize);
    EXPECT_EQ(over.desc.Get32(20), list.size() + 3);
    EXPECT_EQ(over.desc.datalen(), needed) << "the length stays the list's";
  }
}

// The address read gives the LAN address at 0 and the port address at 12
// with their flags; the write replaces the LAN address of that function
// only; PXE exit wants byte 16 = 2, and its register keeps what is written.
TEST_F(FenraFirmwareModel, MacAddressesAndPxeExit) {
  Start(kFenraA, 2);
  const sim::MacAddress permanent = model_->port(1).PermanentMacAddress();
  Answer a = Send(1, Command(0x0107), 24);
  ASSERT_EQ(a.desc.retval(), 0);
  EXPECT_EQ(a.desc.Get16(16), 0x50);
  EXPECT_TRUE(std::equal(permanent.begin(), permanent.end(), a.buffer.begin()));
  EXPECT_TRUE(std::equal(permanent.begin(), permanent.end(), a.buffer.begin() + 12));

  Descriptor w = Command(0x0108);
  w.Set16(18, 0x021B);
  w.Set32(20, 0x21A0B0C0);
  ASSERT_EQ(Send(1, w).desc.retval(), 0);
  const sim::MacAddress written = {0x02, 0x1B, 0x21, 0xA0, 0xB0, 0xC0};
  EXPECT_EQ(model_->port(1).CurrentMacAddress(), written);
  EXPECT_NE(model_->port(0).CurrentMacAddress(), written);
  a = Send(1, Command(0x0107), 24);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), a.buffer.begin()));
  EXPECT_TRUE(std::equal(permanent.begin(), permanent.end(), a.buffer.begin() + 12))
      << "the port address stays";

  EXPECT_NE(Send(1, Command(0x0107), 23).desc.retval(), 0) << "a short buffer";
  model_->faults().Set("mac.no_lan_address");
  EXPECT_EQ(Send(1, Command(0x0107), 24).desc.Get16(16), 0x40);
  model_->faults().Clear("mac.no_lan_address");
  model_->faults().Set("mac.no_port_address");
  EXPECT_EQ(Send(1, Command(0x0107), 24).desc.Get16(16), 0x10);

  Descriptor pxe = Command(0x0110);
  pxe.Set8(16, 2);
  EXPECT_EQ(Send(0, pxe).desc.retval(), 0);
  pxe.Set8(16, 1);
  EXPECT_NE(Send(0, pxe).desc.retval(), 0);
  Write(0, 0x12A500, 1);
  EXPECT_EQ(Read(0, 0x12A500), 1u);
}

// The Flex10 element carries the mode as its logical id and bit 0 of its
// status while the AltRAM configuration is open; an AltRAM write done
// closes it (not under altram.config_stays_open) and asks for a reset when
// a dword changed or the board says so.
TEST_F(FenraFirmwareModel, AltramWriteDoneClosesTheFlex10Configuration) {
  struct Case {
    bool reset_needed;
    bool stays_open;
  };
  for (const Case& c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
    Start(kFenraA, 1,
          {{"caps_flex10", 0x1u}, {"caps_flex10_mode", 1u}, {"altram_config_open", true},
           {"altram_reset_needed", c.reset_needed}});
    if (c.stays_open) model_->faults().Set("altram.config_stays_open");
    auto flex10 = [this] {
      const std::vector<Element> list = Elements(Send(0, Command(0x000B), kBufferSize));
      const Element* e = Find(list, 0x00F1);
      return e != nullptr ? *e : Element{};
    };
    EXPECT_EQ(flex10().number, 1u);
    EXPECT_EQ(flex10().logical, 1u) << "Flex10 mode";
    EXPECT_EQ(flex10().physical, 1u) << "configuration open";

    Answer done = Send(0, Command(0x0904));
    EXPECT_EQ(done.desc.retval(), 0);
    EXPECT_EQ(done.desc.Get8(16) & 0x2, c.reset_needed ? 0x2 : 0x0);
    EXPECT_EQ(flex10().physical, c.stays_open ? 1u : 0u);

    Descriptor write = Command(0x0900);
    write.Set32(16, 5);
    write.Set32(20, 0x1234);
    write.Set32(24, 0xFFFFFFFF);
    ASSERT_EQ(Send(0, write).desc.retval(), 0);
    EXPECT_EQ(Send(0, Command(0x0904)).desc.Get8(16) & 0x2, 0x2) << "a dword changed";
  }
}

// The switch configuration's reported count can be made to read more than
// the answer holds (the elements stay those that fit).
TEST_F(FenraFirmwareModel, SwitchConfigurationReportedOverrun) {
  Start(kFenraA, 1);
  Answer a = Send(0, Command(0x0200), 512);
  ASSERT_EQ(a.desc.retval(), 0);
  EXPECT_EQ(a.buffer[0] | a.buffer[1] << 8, 3);
  model_->faults().Set("switch.reported_overrun", 40);
  a = Send(0, Command(0x0200), 512);
  EXPECT_EQ(a.buffer[0] | a.buffer[1] << 8, 43);
  EXPECT_EQ(a.buffer[2] | a.buffer[3] << 8, 3) << "the total stays";
  EXPECT_EQ(a.buffer[16 + 3 * 16], 0) << "no fourth element";
}

}  // namespace
}  // namespace fenra_fw_model_test
