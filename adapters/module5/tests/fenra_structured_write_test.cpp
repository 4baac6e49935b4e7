// The structured image write on the model: a FenraA board whose flash holds
// a structured image takes a new structured image module by module through
// the firmware's update-NVM commands, with the image validated first, the
// EMP double update ahead of the other modules, the caller's skip and keep
// flags, the failing module named in the status and the OEM post update at
// the end.
#include <gtest/gtest.h>

#include <vector>

#include "fenra_flash.h"
#include "fenra_image_builder.h"
#include "fenra_module_fixture.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "sim/models/fenra_flash.h"

namespace {
namespace fenra_structured_write_test {

using fenramodule::FenraModuleTest;

constexpr u32 kNvmAndFlash = NAL_FENRA_INIT_NVM_ACCESS | NAL_FENRA_INIT_FLASH;
const u16 kFenraA = nalids::FenraDeviceId(1, 0);
constexpr u32 kModuleBytes = 0x122000;
constexpr u32 kSmallModule = 0x2000;
constexpr u16 kUpdate = 0x0703;
constexpr u16 kErase = 0x0702;
constexpr u16 kOemPostUpdate = 0x0720;

fenraimg::SignedHeader Header(u32 size, u32 lad, u16 device = kFenraA) {
  return fenraimg::SignedHeader{.module_size = size, .security_revision = 1,
                                .lad_module_id = lad, .device_id = device};
}

// An EMP image (header first) whose firmware version is 5.0: bytes 968-971
// hold it with its 16-bit halves swapped.
std::vector<u8> Emp(u32 size, u32 lad, u16 device) {
  std::vector<u8> emp = fenraimg::SignedModule(Header(size, lad, device), size, true, 0x20);
  emp[968] = 0x05;
  emp[969] = emp[970] = emp[971] = 0x00;
  return emp;
}

// A structured FenraA image: signed modules 1, 2, 7 and 20, unsigned 3, 5
// and 6, the PFA (module 29) unless `pfa` is false, and module 3 filled
// with `fill3`. Module 20's firmware version (5.0) is above the version
// from which module 12 is listed.
fenraimg::ImageBuilder Image(u8 fill3 = 0x09, bool pfa = true) {
  fenraimg::ImageOptions options;
  options.map_version = 0x2011;  // where the FenraA MAC tables are kept
  fenraimg::ImageBuilder b{options};
  b.Module(0x03, fenraimg::SignedModule(Header(kSmallModule, 1), kSmallModule, false, 0x01));
  b.Module(0x04, fenraimg::SignedModule(Header(kSmallModule, 2), kSmallModule, false, 0x02));
  b.Module(0x05, fenraimg::SignedModule(Header(kModuleBytes, 7), kModuleBytes, false, 0x07));
  b.Module(0x0B, Emp(kModuleBytes, 20, kFenraA));
  b.Module(0x09, std::vector<u8>(kSmallModule, fill3));
  for (const u8 word : {0x0E, 0x0F, 0x3D}) b.Module(word, std::vector<u8>(kSmallModule, word));
  if (pfa) b.Pfa({{.type = 0, .data = {0x0000, 0x0000, 0x0010, 0x0001}}});
  for (u32 w = 0x60; w <= 0x67; w++) b.Word(w, 0);
  // The MAC address tables: LAN, BMC, SAN, port, serial and PF-port words.
  b.Word(0x48, 0x1000).Word(0x1018, 0x10).Word(0x1017, 0x80).Word(0x28, 0x1100).Word(0x07, 0x1200);
  b.Word(0x1200 + 0x0B, 0x1300).Word(0x1200 + 0x0C, 0).Word(0x1200 + 0x0D, 0x1310);
  b.Word(0x1200 + 0x0E, 0).Word(0x1200 + 7, 0x1320).Word(0x1200 + 8, 0);
  b.Word(0x1200 + 0x16, 0x1340).Word(0x1200 + 0x15, 0);
  for (u32 pf = 0; pf < 16; pf++) {
    b.Word(0x1340 + 2 * pf, static_cast<u16>(pf < 4 ? pf : 0xFFFF)).Word(0x1340 + 2 * pf + 1, 0);
  }
  return b;
}

class FenraStructuredWriteTest : public FenraModuleTest {
 protected:
  void StartWith(const fenraimg::ImageBuilder& builder) {
    Start(kFenraA);
    const std::vector<u8> device = builder.Build();
    flash().Load(device);
    ASSERT_TRUE(sim::fenra::MirrorShadowRam(flash(), model().shared().nvm));
    ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
    model().firmware().ClearLog();
  }
  NAL_STATUS Write(const fenraimg::ImageBuilder& builder, u32 flags) {
    image_ = builder.Build();
    progress_.clear();
    // The test images carry no PF allocation fields to preserve.
    return _NalFenraWriteStructuredFlashImage(handle(), image_.data(),
                                              static_cast<u32>(image_.size()),
                                              flags | NAL_FENRA_IMAGE_NO_PRESERVATION,
                                              [](u32 p) { progress_.push_back(p); });
  }
  sim::fenra::Flash& flash() { return model().shared().flash; }
  std::vector<sim::aq::LoggedCommand> Commands(u16 opcode) {
    std::vector<sim::aq::LoggedCommand> out;
    for (auto& c : model().firmware().Log()) {
      if (c.desc.opcode() == opcode) out.push_back(c);
    }
    return out;
  }
  // The module pointer words the update commands named, in order, each once
  // per run of pieces.
  std::vector<u8> UpdatedPointers() {
    std::vector<u8> out;
    for (const auto& c : Commands(kUpdate)) {
      const u8 pointer = c.desc.Get8(17);
      if (out.empty() || out.back() != pointer) out.push_back(pointer);
    }
    return out;
  }
  static bool Has(const std::vector<u8>& v, u8 x) {
    return std::find(v.begin(), v.end(), x) != v.end();
  }
  std::vector<u8> image_;
  static inline std::vector<u32> progress_;
};

// Every listed module is written (the shadow RAM first, the metadata module
// the image lacks skipped with a warning), the progress runs from 5 to 100
// and the OEM post update follows on a FenraA.
TEST_F(FenraStructuredWriteTest, WritesEveryModuleThenRunsThePostUpdate) {
  StartWith(Image());
  NalSetDebugPrintMask(NAL_DEBUG_FLASH | 0x80000);
  naltest::TakeDebugText();
  const NAL_STATUS st = Write(Image(0x33), 0);
  const std::string text = naltest::TakeDebugText();
  ASSERT_EQ(st, NAL_SUCCESS) << text;
  EXPECT_NE(text.find("WARNING: None-ANVM image skipping Metadata module update."),
            std::string::npos) << text;
  const std::vector<u8> pointers = UpdatedPointers();
  ASSERT_FALSE(pointers.empty());
  EXPECT_EQ(pointers.front(), 0x00) << "the shadow RAM first";
  for (const u8 p : {0x03, 0x04, 0x05, 0x09, 0x0E, 0x0F, 0x0B}) EXPECT_TRUE(Has(pointers, p)) << int{p};
  ASSERT_FALSE(progress_.empty());
  EXPECT_EQ(progress_.front(), 5u);
  EXPECT_EQ(progress_.back(), 100u);
  EXPECT_EQ(Commands(kOemPostUpdate).size(), 1u);
}

// Flag 0x4 leaves module 7 alone; the other modules are still written.
TEST_F(FenraStructuredWriteTest, SkipFlagLeavesModule7) {
  StartWith(Image());
  ASSERT_EQ(Write(Image(), NAL_FENRA_IMAGE_SKIP_MODULE7), NAL_SUCCESS);
  const std::vector<u8> pointers = UpdatedPointers();
  EXPECT_FALSE(Has(pointers, 0x05));
  EXPECT_TRUE(Has(pointers, 0x09));
}

// The adapter's own MAC addresses go into the shadow RAM written, unless
// the caller keeps the image's (flag 0x2).
TEST_F(FenraStructuredWriteTest, KeepFlagWritesTheImagesMacAddresses) {
  constexpr u32 kLan = 0x1000 + 0x18 + 0x10 + 1;  // PF 0's LAN address
  auto with_mac = [](u16 last) {
    fenraimg::ImageBuilder b = Image();
    b.Word(kLan, 0x1102).Word(kLan + 1, 0x3322).Word(kLan + 2, last);
    return b;
  };
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    StartWith(with_mac(0x0A44));
    ASSERT_EQ(Write(with_mac(0x0B55), keep ? NAL_FENRA_IMAGE_NO_DEVICE_FIELDS : 0), NAL_SUCCESS);
    u16 word = 0;
    ASSERT_EQ(NalReadShadowRam16(handle(), kLan + 2, &word), NAL_SUCCESS);
    EXPECT_EQ(word, keep ? 0x0B55 : 0x0A44);
    CloseMachine();
  }
}

// An image that fails validation is refused before any write, unless the
// caller turns validation off or a layout transition is being finished
// (whose flag the write clears).
TEST_F(FenraStructuredWriteTest, ValidationComesFirstUnlessTurnedOffOrTransitioning) {
  fenraimg::ImageBuilder foreign = Image();
  foreign.Module(0x05, fenraimg::SignedModule(Header(kModuleBytes, 7, kFenraA + 1), kModuleBytes,
                                              false, 0x07));
  StartWith(Image());
  EXPECT_NE(Write(foreign, 0), NAL_SUCCESS);
  EXPECT_TRUE(Commands(kUpdate).empty()) << "nothing written";
  EXPECT_TRUE(Commands(kOemPostUpdate).empty());
  EXPECT_EQ(Write(foreign, NAL_FENRA_IMAGE_NO_VALIDATION), NAL_SUCCESS);
  model().firmware().ClearLog();
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(handle());
  record->TransitionFlag = 1;
  EXPECT_EQ(Write(foreign, 0), NAL_SUCCESS) << "a transition's write is not validated";
  EXPECT_EQ(record->TransitionFlag, 0);
  EXPECT_FALSE(Commands(kUpdate).empty());
}

// A module write that fails ends the write with 0xC86A2F00 | the module,
// the modules before it written and no post update.
TEST_F(FenraStructuredWriteTest, FailedModuleNamedInTheStatus) {
  StartWith(Image());
  // The first erase answers an error: module 1 (the first after the shadow
  // RAM, which is not erased) fails.
  model().faults().Set("aq.answer", u64{kErase} | u64{5} << 16 | u64{1} << 32);
  EXPECT_EQ(Write(Image(), 0), NAL_FENRA_MODULE_UPDATE_FAILED | 1u);
  model().faults().Set("aq.answer", 0);
  EXPECT_EQ(UpdatedPointers(), std::vector<u8>{0x00}) << "the shadow RAM written before it";
  EXPECT_TRUE(Commands(kOemPostUpdate).empty());
}

// A module other than 12 missing from the image ends the write with the
// lookup's status, after the modules before it, with nothing held.
TEST_F(FenraStructuredWriteTest, MissingModuleEndsTheWrite) {
  StartWith(Image());
  fenraimg::ImageBuilder lacking = Image();
  lacking.Word(0x09, 0xFFFF);  // no module 3
  const NAL_STATUS status = Write(lacking, NAL_FENRA_IMAGE_NO_VALIDATION);
  EXPECT_NE(status, NAL_SUCCESS);
  EXPECT_NE(status & 0xFFFFFF00u, NAL_FENRA_MODULE_UPDATE_FAILED) << "not a failed write";
  const std::vector<u8> pointers = UpdatedPointers();
  EXPECT_TRUE(Has(pointers, 0x04)) << "module 2 written before";
  EXPECT_FALSE(Has(pointers, 0x05)) << "module 7 not reached";
  EXPECT_TRUE(Commands(kOemPostUpdate).empty());
}

// An update at an offset inside a module writes the whole module: its
// bytes as the flash holds them with the caller's in their place.
TEST_F(FenraStructuredWriteTest, PartialModuleUpdateKeepsTheRestOfTheModule) {
  StartWith(Image(0x09));
  std::vector<u8> data(0x10, 0xA5);
  ASSERT_EQ(_NalFenraUpdateFlashModuleEx(handle(), 3, 2, 0x100, data.data(),
                                         static_cast<u32>(data.size())),
            NAL_SUCCESS);
  std::vector<u8> written;
  for (const auto& c : Commands(kUpdate)) {
    if (c.desc.Get8(17) == 0x09) written.insert(written.end(), c.buffer.begin(), c.buffer.end());
  }
  ASSERT_EQ(written.size(), kSmallModule);
  for (u32 i = 0; i < kSmallModule; i++) {
    ASSERT_EQ(written[i], i >= 0x100 && i < 0x110 ? 0xA5 : 0x09) << "byte " << i;
  }
}

// A post update the firmware fails is the write's failure; one it does not
// know counts as done.
TEST_F(FenraStructuredWriteTest, PostUpdateFailureIsTheWritesFailure) {
  StartWith(Image());
  model().faults().Set("aq.answer", u64{kOemPostUpdate} | u64{5} << 16 | u64{1} << 32);
  EXPECT_EQ(Write(Image(), 0), NAL_AQ_COMMAND_FAILED);
  model().faults().Set("aq.answer", 0);
}

// The double update: an image whose module-29 area holds an EMP image for
// the double-update device, LAN module id 1 and the running firmware's
// version is written into module 20 before anything else; for any other
// device nothing is written ahead.
TEST_F(FenraStructuredWriteTest, DoubleUpdateWritesTheEmpImageFirst) {
  struct Case {
    u16 device;
    bool ahead;
  };
  for (const Case& c : {Case{nalids::fenra::kDoubleUpdate, true}, Case{kFenraA, false}}) {
    SCOPED_TRACE(c.device);
    fenraimg::ImageBuilder image = Image(0x09, false);
    image.Module(0x40, Emp(0x1000, 1, c.device), 0x41);
    StartWith(Image());
    ASSERT_EQ(Write(image, NAL_FENRA_IMAGE_NO_VALIDATION),
              NAL_SUCCESS);
    const std::vector<u8> pointers = UpdatedPointers();
    ASSERT_FALSE(pointers.empty());
    EXPECT_EQ(pointers.front(), c.ahead ? 0x0B : 0x00);
    CloseMachine();
  }
}

// An erase that takes the firmware a while: the routine waits for its event,
// so the area is erased when it returns.
TEST_F(FenraStructuredWriteTest, EraseWaitsForTheFirmwaresEvent) {
  // Module 1's updates land in the area of word 0x46.
  fenraimg::ImageBuilder image = Image();
  image.Module(0x46, std::vector<u8>(kSmallModule, 0x46), 0x47);
  StartWith(image);
  constexpr u64 kTakes = 2'000'000'000;
  model().faults().Set("nvm.erase_ns", kTakes);
  const u64 start = NowNs();
  ASSERT_EQ(_NalFenraEraseFlashModule(handle(), 1), NAL_SUCCESS);
  EXPECT_GE(NowNs() - start, kTakes);
  const auto erases = Commands(kErase);
  ASSERT_EQ(erases.size(), 1u);
  ASSERT_EQ(erases[0].desc.Get8(17), 0x46);
  u32 base = 0, size = 0;
  ASSERT_TRUE(sim::fenra::AreaRange(model().shared().nvm, 0x46, &base, &size));
  std::vector<u8> area(size);
  flash().Read(base, area.data(), size);
  EXPECT_EQ(area, std::vector<u8>(size, 0xFF));
}

// The EMP image write on an adapter opened for transmit and receive (with
// NVM and flash access): after the firmware's EMP reset the admin queue
// comes back and the start brings the queues up again.
TEST_F(FenraStructuredWriteTest, EmpImageRestartsATxRxAdapter) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "the Tools AQ held by the caller" : "the Tools AQ not held");
    Start(kFenraA);
    flash().Load(Image().Build());
    ASSERT_TRUE(sim::fenra::MirrorShadowRam(flash(), model().shared().nvm));
    ASSERT_EQ(Open(kNvmAndFlash | NAL_FENRA_INIT_TXRX), NAL_SUCCESS);
    ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
    if (held) {
      ASSERT_EQ(_NalFenraAcquireToolsAq(handle(), 1), NAL_SUCCESS);
    }
    const s32 owners = record()->ToolsAqOwners;
    model().firmware().ClearLog();
    std::vector<u8> emp(0x1000, 0x5A);
    u32 bytes = static_cast<u32>(emp.size());
    const u64 start = NowNs();
    EXPECT_EQ(_NalFenraWriteFlashModule(handle(), 20, 2, emp.data(), &bytes), NAL_SUCCESS);
    EXPECT_LT(NowNs() - start, 30'000'000'000ull) << "no command waited for its time-out";
    EXPECT_EQ(hw()->adapter_stopped, 0) << "started again";
    EXPECT_EQ(Commands(0x0603).size(), 1u) << "the start's MAC configuration";
    EXPECT_EQ(record()->ToolsAqOwners, owners);
    if (held) (void)_NalFenraReleaseToolsAq(handle());
    CloseMachine();
  }
}

// A structured FenraB image holding every module a structured FenraB lists:
// signed modules 7 (its larger size) and 20, unsigned 3, 5, 6 and 8, and the
// PFA.
fenraimg::ImageBuilder FenraBImage() {
  const u16 b = nalids::FenraDeviceId(3, 0);
  constexpr u32 kModule7 = 0x138000;
  fenraimg::ImageOptions options;
  options.fenra_b = true;
  options.flash_size = 0x800000;
  fenraimg::ImageBuilder image{options};
  image.Module(0x05, fenraimg::SignedModule(Header(kModule7, 7, b), kModule7, false, 0x07));
  image.Module(0x0B, Emp(kModuleBytes, 20, b));
  image.Module(0x09, std::vector<u8>(kSmallModule, 0x09));
  for (const u8 word : {0x0C, 0x0E, 0x0F, 0x3D}) {
    image.Module(word, std::vector<u8>(kSmallModule, word));
  }
  image.Pfa({{.type = 0, .data = {0x0000, 0x0000, 0x0010, 0x0001}}});
  for (u32 w = 0x60; w <= 0x67; w++) image.Word(w, 0);
  return image;
}

// On a FenraB every listed module is written and no OEM post update runs.
TEST_F(FenraStructuredWriteTest, FenraBRunsNoPostUpdate) {
  Start(nalids::FenraDeviceId(3, 0), {{"flash_size", 0x800000}});
  flash().Load(FenraBImage().Build());
  ASSERT_TRUE(sim::fenra::MirrorShadowRam(flash(), model().shared().nvm));
  ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
  model().firmware().ClearLog();
  NalSetDebugPrintMask(NAL_DEBUG_FLASH | 0x80000);
  naltest::TakeDebugText();
  // The image keeps its own MAC addresses (it carries no tables to fill).
  const NAL_STATUS st =
      Write(FenraBImage(), NAL_FENRA_IMAGE_NO_VALIDATION | NAL_FENRA_IMAGE_NO_DEVICE_FIELDS);
  ASSERT_EQ(st, NAL_SUCCESS) << naltest::TakeDebugText();
  const std::vector<u8> pointers = UpdatedPointers();
  for (const u8 p : {0x00, 0x05, 0x09, 0x0C, 0x0E, 0x0F, 0x0B}) {
    EXPECT_TRUE(Has(pointers, p)) << int{p};
  }
  EXPECT_EQ(progress_.back(), 100u);
  EXPECT_TRUE(Commands(kOemPostUpdate).empty());
}

}  // namespace fenra_structured_write_test
}  // namespace
