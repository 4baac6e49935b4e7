// Loading and unloading the driver through the OS stand-in: the image
// check, the device registration, the choice of machine, and the release of
// everything at unload.
#include "kdrv/kdriver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "kdrv/testing.h"
#include "naldrvproto.h"
#include "osl/device.h"
#include "osl/errors.h"
#include "osl/handle.h"
#include "osl/settings.h"
#include "osl/system.h"
#include "sim/clock.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "sim/pci.h"

namespace kdrv {
namespace {

namespace fs = std::filesystem;
using namespace naldrv;

// Sends one request on an open device handle, as the library's senders do.
template <typename T>
bool Send(osl::Handle h, uint32_t code, uint32_t function, T* payload) {
  // The buffer is a whole zeroed Request, but the call passes only the header and sizeof(T) as its
  // length, so the driver sees a request exactly as long as T needs.
  auto request = std::make_unique<Request>();
  std::memset(request.get(), 0, sizeof *request);
  request->header = {function, 0, sizeof(T), 0};
  std::memcpy(request->payload, payload, sizeof(T));
  const bool ok =
      osl::DeviceControl(h, code, request.get(), kHeaderSize + sizeof(T), nullptr, 0, nullptr);
  // Results come back in the request buffer itself, as no output buffer is passed. They are copied
  // out even when the call fails, so a test can still look at a status the driver wrote.
  std::memcpy(payload, request->payload, sizeof(T));
  return ok;
}

// Gives each test a valid driver image on disk but leaves the loading to the test, since how a
// load ends is often what is tested.
class KdrvLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory.
    // Tests within one process reuse the path, which TearDown has emptied.
    dir_ = fs::temp_directory_path() / ("kdrv_load_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    image_ = (dir_ / "nlkdrv32.sys").string();
    // Each word packs two version parts, high half first, so these two words stand for 1, 4, 0,
    // 11. The last part is read back below as version[3].
    ASSERT_TRUE(osl::WriteDriverImage(image_, "nal", {1u << 16 | 4, 0u << 16 | 11}));
  }
  void TearDown() override {
    // Runs after every test, including those where no load succeeded or the driver is already
    // unloaded, so UnloadDriver must accept being called with nothing loaded.
    UnloadDriver();
    // The setting outlives the test that made it; left in place, it would choose the machine for
    // the next test's load.
    osl::ClearSetting("MACHINE");
    fs::remove_all(dir_);
  }
  osl::Handle Open() { return osl::OpenDevice(kDeviceName, osl::kAccessNone, osl::kShareRead); }
  // The count includes h itself, so a single open handle reads 1.
  uint32_t ReferenceCount(osl::Handle h) {
    BkReferenceCount c{};
    EXPECT_TRUE(Send(h, kBookkeepingRequest, kBkReferenceCount, &c));
    return c.count;
  }

  // Maps a window over the first memory BAR of the machine's first function.
  bool MapFirstBar(osl::Handle h, MapMemory* m) {
    sim::PciFunction* f = sim::Machine::Current().PciFunctions().at(0);
    *m = {};
    m->status = 1;
    // The low four bits of a memory BAR are flags, not address: a register value of 0xFE00000C
    // gives the base 0xFE000000.
    m->physical_low = f->ConfigRead32(0x10) & ~0xFu;
    // Type bits of 0x4 mark a 64-bit BAR, whose upper half sits in the next register, at 0x14. For
    // a 32-bit BAR that register is a separate BAR, so physical_high stays 0.
    if ((f->ConfigRead32(0x10) & 0x6) == 0x4) m->physical_high = f->ConfigRead32(0x14);
    m->length = 0x100;
    return Send(h, kOsRequest, kOsMapMemory, m);
  }

  fs::path dir_;
  std::string image_;
};

TEST_F(KdrvLoadTest, LoadRegistersTheDeviceAndUnloadRemovesIt) {
  EXPECT_FALSE(IsDriverLoaded());
  EXPECT_EQ(osl::OpenDevice(kDeviceName, osl::kAccessNone, osl::kShareRead), osl::kInvalidHandle);
  ASSERT_EQ(LoadDriver(image_), 0u);
  EXPECT_TRUE(IsDriverLoaded());

  const osl::Handle h = Open();
  ASSERT_NE(h, osl::kInvalidHandle);
  DriverVersion v{};
  // Starts as a nonzero value, so the zero checked below must have been written by the driver.
  v.status = 0xC86A8021;
  EXPECT_TRUE(Send(h, kOsRequest, kOsDriverVersion, &v));
  EXPECT_EQ(v.status, 0u);
  EXPECT_EQ(v.version[3], 11);

  // The reference count follows the open handles.
  EXPECT_EQ(ReferenceCount(h), 1u);
  // OpenDevice reports each open to the device object and closing a handle reports the close,
  // which is what moves this count from 1 to 2 and back.
  const osl::Handle second = Open();
  EXPECT_EQ(ReferenceCount(h), 2u);
  EXPECT_TRUE(osl::CloseHandle(second));
  EXPECT_EQ(ReferenceCount(h), 1u);
  // Raises the count without opening a handle: one handle and one added user read 2.
  testing::AddReferenceUsers(1);
  EXPECT_EQ(ReferenceCount(h), 2u);
  testing::AddReferenceUsers(-1);
  EXPECT_TRUE(osl::CloseHandle(h));

  UnloadDriver();
  EXPECT_FALSE(IsDriverLoaded());
  EXPECT_EQ(Open(), osl::kInvalidHandle);
}

TEST_F(KdrvLoadTest, OnlyAnImageOfThisDriverLoads) {
  const std::string text = (dir_ / "text.sys").string();
  // The stream is a temporary, so the file is flushed and closed by the end of this statement,
  // before LoadDriver reads it.
  std::ofstream(text) << "just text\n";
  const std::string other = (dir_ / "other.sys").string();
  // A well-formed image with the same version as the fixture's; only the name "net" differs from
  // "nal", so the refusal must come from the name.
  ASSERT_TRUE(osl::WriteDriverImage(other, "net", {1u << 16 | 4, 11}));
  struct Case {
    std::string path;
    uint32_t error;
  } cases[] = {{(dir_ / "missing.sys").string(), osl::kErrFileNotFound},
               {text, kErrBadImage},
               {other, kErrBadImage}};
  for (const Case& c : cases) {
    EXPECT_EQ(LoadDriver(c.path), c.error) << c.path;
    // A refused load must leave nothing behind, which also lets the next case start from the same
    // state.
    EXPECT_FALSE(IsDriverLoaded());
  }
}

TEST_F(KdrvLoadTest, ServicePathsMayUseBackslashes) {
  std::string path = image_;
  for (char& c : path) {
    // A backslash is an ordinary file name character on the host, so the image is found only if
    // the loader turns the separators back.
    if (c == '/') c = '\\';
  }
  EXPECT_EQ(LoadDriver(path), 0u);
}

TEST_F(KdrvLoadTest, ASecondLoadReportsTheDriverRunning) {
  ASSERT_EQ(LoadDriver(image_), 0u);
  EXPECT_EQ(LoadDriver(image_), osl::kErrServiceAlreadyRunning);
  // The refused second load must not disturb the driver that is already running.
  EXPECT_TRUE(IsDriverLoaded());
}

TEST_F(KdrvLoadTest, AnUnknownMachineIsRefused) {
  // The image is valid here, so the error can come only from the machine setting.
  osl::SetSetting("MACHINE", "mainframe");
  EXPECT_EQ(LoadDriver(image_), osl::kErrInvalidParameter);
  EXPECT_FALSE(IsDriverLoaded());
}

TEST_F(KdrvLoadTest, TheHostMachineRunsTheClockInRealTime) {
  if (!fs::exists("/sys/bus/pci/devices")) GTEST_SKIP() << "no PCI bus in sysfs";
  // The clock has to start out virtual, or the switch to real time at load and back at unload
  // would prove nothing.
  ASSERT_TRUE(sim::Clock::Get().IsVirtual());
  osl::SetSetting("MACHINE", "host");
  ASSERT_EQ(LoadDriver(image_), 0u);
  EXPECT_FALSE(sim::Clock::Get().IsVirtual());
  const osl::Handle h = Open();
  PciQuery16 functions{};
  EXPECT_TRUE(Send(h, kPciRequest, kPciQuery16, &functions));
  size_t in_sysfs = 0;
  for (const auto& e : fs::directory_iterator("/sys/bus/pci/devices")) {
    // Adds 1 for a name such as 0000:00:1f.3, which has 4+1+2+1+2+1+1 = 12 characters; names of
    // another length are not counted.
    in_sysfs += e.path().filename().string().size() == 12;  // dddd:bb:dd.f
  }
  EXPECT_EQ(functions.value, in_sysfs);
  osl::CloseHandle(h);
  UnloadDriver();
  EXPECT_TRUE(sim::Clock::Get().IsVirtual());
}

TEST_F(KdrvLoadTest, UnloadReleasesMappingsDmaAndBookkeeping) {
  ASSERT_EQ(LoadDriver(image_), 0u);
  osl::Handle h = Open();
  MapMemory m{};
  ASSERT_TRUE(MapFirstBar(h, &m));
  // Two process ids, so the unload has to release the blocks of every process and not just those
  // of one. No free request is sent for them.
  for (uint32_t pid : {10u, 20u}) {
    AllocateDma a{};
    a.size = 4096;
    a.alignment = 4096;
    a.process_id = pid;
    ASSERT_TRUE(Send(h, kOsRequest, kOsAllocateDmaProcess, &a));
  }
  BkEntry e{};
  ASSERT_TRUE(Send(h, kBookkeepingRequest, kBkNewEntry, &e));
  EXPECT_EQ(testing::MappedWindowCount(), 1u);
  EXPECT_EQ(testing::DmaBlockCount(), 2u);
  osl::CloseHandle(h);

  UnloadDriver();
  EXPECT_EQ(testing::MappedWindowCount(), 0u);
  EXPECT_EQ(testing::DmaBlockCount(), 0u);
  ASSERT_EQ(LoadDriver(image_), 0u);
  h = Open();
  EXPECT_EQ(testing::MappedWindowCount(), 0u);
  ASSERT_TRUE(Send(h, kBookkeepingRequest, kBkNewEntry, &e));
  EXPECT_EQ(e.entry, 1u);  // fresh bookkeeping
  osl::CloseHandle(h);
}

// A machine installed while the driver is loaded: the driver lets go of the
// old machine's windows and DMA blocks while it still exists (ASan sees any
// later touch of it) and serves the new one from the next request on, keeping
// its handles and bookkeeping.
TEST_F(KdrvLoadTest, AReplacedMachineIsLetGoAndTheNextRequestServesTheNewOne) {
  // Installed before the load, so the window and DMA block made below belong to a machine this
  // test can replace.
  sim::Machine::Install(sim::BuildMinimalMachine());
  ASSERT_EQ(LoadDriver(image_), 0u);
  const osl::Handle h = Open();
  MapMemory m{};
  ASSERT_TRUE(MapFirstBar(h, &m));
  RegisterRead r{};
  r.address = m.virtual_address;
  // Shows that the window works before the swap; the same address is tried again afterwards.
  ASSERT_TRUE(Send(h, kOsRequest, kOsRegisterRead32, &r));
  AllocateDma a{};
  a.size = 4096;
  a.alignment = 4096;
  ASSERT_TRUE(Send(h, kOsRequest, kOsAllocateDma, &a));
  BkEntry e{};
  ASSERT_TRUE(Send(h, kBookkeepingRequest, kBkNewEntry, &e));
  ASSERT_EQ(e.entry, 1u);

  sim::Machine::Install(sim::LoadMachine(R"({"pci": [
      {"location": "0000:00:02.0", "model": "sim-test-device"},
      {"location": "0000:00:05.0", "model": "sim-test-device"}]})"));
  // Checked before any further request is sent, so the release must have happened during Install
  // and not on the next request.
  EXPECT_EQ(testing::MappedWindowCount(), 0u);
  EXPECT_EQ(testing::DmaBlockCount(), 0u);
  PciQuery16 functions{};
  EXPECT_TRUE(Send(h, kPciRequest, kPciQuery16, &functions));
  EXPECT_EQ(functions.value, 2u) << "the new machine's functions";
  r.value = 0;
  EXPECT_FALSE(Send(h, kOsRequest, kOsRegisterRead32, &r)) << "the old window names nothing";
  // The handle opened before the swap still reaches the driver and is still counted.
  EXPECT_EQ(ReferenceCount(h), 1u);
  ASSERT_TRUE(Send(h, kBookkeepingRequest, kBkNewEntry, &e));
  // Entry 1 was handed out before the swap, so 2 shows that the numbering went on; a reset would
  // give 1 again.
  EXPECT_EQ(e.entry, 2u) << "the bookkeeping stays";

  // Without a machine installed, the next request serves the one built then.
  sim::Machine::Install(nullptr);
  EXPECT_TRUE(Send(h, kPciRequest, kPciQuery16, &functions));
  // The request above comes first, so the driver itself has to cope with no machine being
  // installed; the count is then compared with the machine now current.
  EXPECT_EQ(functions.value, sim::Machine::Current().PciFunctions().size());
  osl::CloseHandle(h);
  UnloadDriver();
}

}  // namespace
}  // namespace kdrv
