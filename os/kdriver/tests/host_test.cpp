// The host back end: this machine's real PCI bus through sysfs, read-only;
// and a small sysfs tree standing for an unprivileged view.
#include "host_backend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "driver.h"
#include "naldrvproto.h"
#include "request.h"

namespace kdrv {
namespace {

namespace fs = std::filesystem;
using namespace naldrv;
using test::Packed;
using test::Send;
using test::SetLocation;

constexpr char kSysfs[] = "/sys/bus/pci/devices";

// Reads until the end instead of asking for the size first. A file that is missing or cannot be
// opened gives an empty vector.
std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bus as sysfs names it: packed locations, in bus order.
std::vector<uint32_t> SysfsLocations(const fs::path& root) {
  std::vector<std::pair<std::string, uint32_t>> named;
  for (const auto& e : fs::directory_iterator(root)) {
    unsigned d, b, s, f;
    // Keeps names of the form segment:bus:device.function. The packed word has 8 bits for the
    // segment, so functions on segment 256 and above have no packed location and are left out.
    if (std::sscanf(e.path().filename().c_str(), "%x:%x:%x.%x", &d, &b, &s, &f) == 4 && d < 256) {
      named.emplace_back(e.path().filename().string(), Packed(d, b, s, f));
    }
  }
  std::sort(named.begin(), named.end());  // the names sort in bus order
  std::vector<uint32_t> out;
  for (auto& [name, packed] : named) out.push_back(packed);
  return out;
}

// Undoes the packing: segment in bits 24 to 31, function in 13 to 15, device in 8 to 12, bus in 0
// to 7. For example 0x0100FF00 becomes 0001:00:1f.7.
fs::path SysfsDir(uint32_t packed) {
  char name[32];
  std::snprintf(name, sizeof name, "%04x:%02x:%02x.%x", packed >> 24, packed & 0xFF,
                (packed >> 8) & 0x1F, (packed >> 13) & 7);
  return fs::path(kSysfs) / name;
}

class KdrvHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here also keeps the test body from running, so the tests may rely on an attached
    // driver.
    if (!fs::exists(kSysfs)) GTEST_SKIP() << "no PCI bus in sysfs";
    driver_.Attach(std::make_unique<HostBackend>());
    bus_ = SysfsLocations(kSysfs);
  }

  Driver driver_;
  std::vector<uint32_t> bus_;
};

TEST_F(KdrvHostTest, DeviceListMatchesSysfs) {
  auto list = std::make_unique<PciDeviceList>();
  std::memset(list.get(), 0, sizeof *list);
  list->count = 255;
  ASSERT_TRUE(Send(driver_, kPciRequest, kPciDeviceList, list.get()));
  EXPECT_EQ(list->status, 0u);
  ASSERT_EQ(list->count, bus_.size());
  // The count tells how many functions there are, but a list has at most 255 records to compare.
  for (size_t i = 0; i < std::min<size_t>(bus_.size(), 255); ++i) {
    uint32_t packed;
    std::memcpy(&packed, list->locations[i], 4);
    EXPECT_EQ(packed, bus_[i]) << i;
  }
}

TEST_F(KdrvHostTest, ConfigurationReadsGiveWhatSysfsGives) {
  for (uint32_t packed : bus_) {
    const std::vector<uint8_t> file = ReadFile(SysfsDir(packed) / "config");
    PciConfigSpace c{};
    SetLocation(c.location, packed);
    ASSERT_TRUE(Send(driver_, kPciRequest, kPciConfigSpace, &c));
    for (size_t i = 0; i < 256; ++i) {
      // The config file may be shorter than 256 bytes, depending on who reads it; the driver must
      // fill the rest with zeros.
      ASSERT_EQ(c.config[i], i < file.size() ? file[i] : 0) << std::hex << packed << " @" << i;
    }
    PciConfigDword r{};
    SetLocation(r.location, packed);
    r.dword_index = 0;
    ASSERT_TRUE(Send(driver_, kPciRequest, kPciReadConfig, &r));
    unsigned vendor = 0, device = 0;
    // These files hold text such as 0x8086. With std::hex the stream accepts the prefix.
    std::ifstream(SysfsDir(packed) / "vendor") >> std::hex >> vendor;
    std::ifstream(SysfsDir(packed) / "device") >> std::hex >> device;
    EXPECT_EQ(r.value, device << 16 | vendor);
  }
}

TEST_F(KdrvHostTest, WritesMappingRegistersAndDmaAreRefused) {
  ASSERT_FALSE(bus_.empty());
  // The file is read before and after the write requests, so the test does not rely on the refusal
  // status alone.
  const fs::path config = SysfsDir(bus_[0]) / "config";
  const std::vector<uint8_t> before = ReadFile(config);

  PciConfigDword w{};
  SetLocation(w.location, bus_[0]);
  // Dword 1 holds the command and status registers, where a zero that got through would change a
  // running device.
  w.dword_index = 1;
  w.value = 0;
  EXPECT_FALSE(Send(driver_, kPciRequest, kPciWriteConfig, &w));
  EXPECT_EQ(w.status, 0xC86A8009u);
  PciConfigMasked m{};
  SetLocation(m.location, bus_[0]);
  m.dword_index = 1;
  // Selects every lane, so the refusal cannot be put down to an empty mask.
  m.byte_mask = 0xF;
  EXPECT_FALSE(Send(driver_, kPciRequest, kPciWriteConfigMasked, &m));
  EXPECT_EQ(m.status, 0xC86A8009u);
  EXPECT_EQ(ReadFile(config), before);

  MapMemory map{};
  // Any value but the expected one will do; it shows that the driver filled in the status.
  map.status = 1;
  map.physical_low = 0xFEE00000;
  map.length = 0x1000;
  EXPECT_FALSE(Send(driver_, kOsRequest, kOsMapMemory, &map));
  EXPECT_EQ(map.status, 0xC86A8009u);
  EXPECT_EQ(map.virtual_address, 0u);
  RegisterRead r{};
  r.address = 0x10000000;
  EXPECT_FALSE(Send(driver_, kOsRequest, kOsRegisterRead32, &r));
  EXPECT_EQ(r.value, 0u);
  AllocateDma dma{};
  dma.size = 4096;
  dma.alignment = 4096;
  dma.process_id = 1;
  EXPECT_FALSE(Send(driver_, kOsRequest, kOsAllocateDmaProcess, &dma));
  EXPECT_EQ(dma.virtual_address, 0u);
  KernelFill fill{0, 0x10000000, 16};
  EXPECT_FALSE(Send(driver_, kOsRequest, kOsKernelFill, &fill));
  EXPECT_EQ(fill.destination, 0u);
}

// None of these requests touches the bus, so a read-only back end must not get in their way. Entry
// numbers start at 1 here too.
TEST_F(KdrvHostTest, VersionDelayAndBookkeepingStillWork) {
  DriverVersion v{};
  EXPECT_TRUE(Send(driver_, kOsRequest, kOsDriverVersion, &v));
  EXPECT_EQ(v.version[1], 4);
  Delay d{10};
  EXPECT_TRUE(Send(driver_, kOsRequest, kOsDelay, &d));
  BkEntry e{};
  EXPECT_TRUE(Send(driver_, kBookkeepingRequest, kBkNewEntry, &e));
  EXPECT_EQ(e.entry, 1u);
}

// A sysfs tree as an unprivileged user sees it: 64-byte config files.
class KdrvSmallSysfsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs at the same time apart; removing the directory first clears
    // what an earlier run with the same id may have left.
    root_ = fs::temp_directory_path() / ("kdrv_sysfs_" + std::to_string(getpid()));
    fs::remove_all(root_);
    Device("0000:03:00.0", {0x57, 0x7E, 0x01, 0x00}, 64);
    Device("0001:00:1f.7", {0x86, 0x80, 0x34, 0x12}, 256);
    Device("10000:00:00.0", {0x86, 0x80, 0x00, 0x00}, 64);  // segment beyond 8 bits
    // A name that does not parse as a location must be passed over, not end the listing.
    fs::create_directories(root_ / "not-a-device");
    driver_.Attach(std::make_unique<HostBackend>(root_.string()));
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes a config file of the given size that starts with the given bytes. The rest is 0x5A, so
  // bytes read from the file can be told from the zeros supplied past its end.
  void Device(const std::string& name, std::vector<uint8_t> first, size_t size) {
    fs::create_directories(root_ / name);
    first.resize(size, 0x5A);
    std::ofstream(root_ / name / "config", std::ios::binary)
        .write(reinterpret_cast<const char*>(first.data()), static_cast<std::streamsize>(size));
  }
  PciConfigDword Read(uint32_t packed, uint32_t index) {
    PciConfigDword r{};
    SetLocation(r.location, packed);
    r.dword_index = index;
    // A marker that must survive a failed read. The return value of Send is not needed, as callers
    // look at the status.
    r.value = 0x77;
    Send(driver_, kPciRequest, kPciReadConfig, &r);
    return r;
  }

  fs::path root_;
  Driver driver_;
};

TEST_F(KdrvSmallSysfsTest, ListsTheFunctionsThatHaveAPackedName) {
  auto list = std::make_unique<PciDeviceList>();
  std::memset(list.get(), 0, sizeof *list);
  list->count = 255;
  ASSERT_TRUE(Send(driver_, kPciRequest, kPciDeviceList, list.get()));
  // Of the four directories one is no device, and one has segment 0x10000, which does not fit the
  // packed word.
  ASSERT_EQ(list->count, 2);
  uint32_t first, second;
  std::memcpy(&first, list->locations[0], 4);
  std::memcpy(&second, list->locations[1], 4);
  EXPECT_EQ(first, Packed(0, 3, 0, 0));
  EXPECT_EQ(second, Packed(1, 0, 0x1F, 7));
}

TEST_F(KdrvSmallSysfsTest, ReadsPastTheFileGiveZeros) {
  // Index 15 covers bytes 60 to 63, the end of the short file, and 16 starts right after it. The
  // limit of the space is separate from the length of the file: up to 1023 the read succeeds with
  // zeros, and 1024 is an error.
  struct Case {
    uint32_t packed, index, status, value;
  } cases[] = {
      {Packed(0, 3, 0, 0), 0, 0, 0x00017E57},
      {Packed(0, 3, 0, 0), 15, 0, 0x5A5A5A5A},  // last dword of the 64 bytes
      {Packed(0, 3, 0, 0), 16, 0, 0},           // beyond: zeros
      {Packed(0, 3, 0, 0), 1023, 0, 0},
      {Packed(0, 3, 0, 0), 1024, 0xC86A4003, 0x77},
      {Packed(1, 0, 0x1F, 7), 63, 0, 0x5A5A5A5A},
      {Packed(1, 0, 0x1F, 7), 64, 0, 0},
      {Packed(0, 4, 0, 0), 0, 0xC86A4002, 0x77},
  };
  for (const Case& c : cases) {
    const PciConfigDword r = Read(c.packed, c.index);
    EXPECT_EQ(r.status, c.status) << std::hex << c.packed << " " << c.index;
    EXPECT_EQ(r.value, c.value) << std::hex << c.packed << " " << c.index;
  }
}

TEST_F(KdrvSmallSysfsTest, PermitAndRefusedWrites) {
  PciPermit p{};
  SetLocation(p.location, Packed(0, 3, 0, 0));
  // Granting a permit only needs the vendor id, so it works on the read-only back end: bytes 57 7E
  // are the accepted id 0x7E57.
  EXPECT_TRUE(Send(driver_, kPciRequest, kPciPermitDevice, &p));
  EXPECT_EQ(p.status, 0u);
  SetLocation(p.location, Packed(1, 0, 0x1F, 7));
  EXPECT_FALSE(Send(driver_, kPciRequest, kPciPermitDevice, &p));
  EXPECT_EQ(p.status, 0xC86A8029u);

  PciConfigDword w{};
  // The location is checked before the write is refused, so an absent function reports 0xC86A4002
  // and not the read-only status 0xC86A8009.
  SetLocation(w.location, Packed(0, 4, 0, 0));
  EXPECT_FALSE(Send(driver_, kPciRequest, kPciWriteConfig, &w));
  EXPECT_EQ(w.status, 0xC86A4002u);  // nothing there to refuse
}

}  // namespace
}  // namespace kdrv
