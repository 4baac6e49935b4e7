// Fenra flash modules and combined images on the model: module reads in
// 4 KB pieces, the busy answers, module 0 from the valid bank, the module
// update's checks, a module inside a combined image, the update-type
// decision, the flash-module pointer list and the security-revision
// masks. The board's flash holds an image built by the test image builder.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fenra_flash.h"
#include "fenra_image_builder.h"
#include "fenra_module_fixture.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "sim/models/fenra_flash.h"

namespace {
namespace fenra_flash_module_test {

using fenramodule::FenraModuleTest;

constexpr u32 kNvmAndFlash = NAL_FENRA_INIT_NVM_ACCESS | NAL_FENRA_INIT_FLASH;
const u16 kFenraA = nalids::FenraDeviceId(1, 0);
const u16 kFenraB = nalids::FenraDeviceId(3, 0);
constexpr u16 kAqRead = 0x0701;

// The module map rows these tests use (pointer word, size), as the layout
// gives them for a structured FenraA NVM; installed only where the
// adapter's table has no module map yet.
struct Row {
  NAL_FLASH_MODULES module;
  u8 word;
  u32 size;
  BOOLEAN is_signed;
};
constexpr Row kRows[] = {{0, 0, 0x10000, FALSE},  {7, 0x05, 0x122000, TRUE},
                         {14, 0x42, 0x1000, TRUE}, {20, 0x0B, 0x122000, TRUE},
                         {29, 0x40, 0x1000, FALSE}, {30, 0x46, 0x1000, FALSE}};
const Row* RowOf(NAL_FLASH_MODULES m) {
  for (const Row& r : kRows) {
    if (r.module == m) return &r;
  }
  return nullptr;
}
BOOLEAN MapSupported(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES m) { return RowOf(m) ? TRUE : FALSE; }
BOOLEAN MapSigned(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES m) {
  return RowOf(m) ? RowOf(m)->is_signed : FALSE;
}
NAL_STATUS MapSize(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES m, u32* b) {
  if (!RowOf(m)) return NAL_INVALID_PARAMETER;
  *b = RowOf(m)->size;
  return NAL_SUCCESS;
}
NAL_STATUS MapPointer(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES m, u8* w) {
  if (!RowOf(m) || m == 0) return NAL_INVALID_PARAMETER;
  *w = RowOf(m)->word;
  return NAL_SUCCESS;
}

class FenraFlashModuleTest : public FenraModuleTest {
 protected:
  // A board whose flash holds `builder`'s image, mirrored into the shadow
  // RAM as the firmware does at start.
  void StartWithImage(u16 device, const fenraimg::ImageBuilder& builder,
                      nlohmann::json params = nlohmann::json::object()) {
    params["flash_size"] = builder.options().flash_size;
    Start(device, params);
    image_ = builder.Build();
    flash().Load(image_);
    ASSERT_TRUE(sim::fenra::MirrorShadowRam(flash(), model().shared().nvm));
    ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
    NAL_ADAPTER_INTERFACE& ops = adapter()->NalInterface;
    if (ops.GetFlashModuleSize == nullptr) {
      ops.IsFlashModuleSupported = MapSupported;
      ops.IsFlashModuleSigned = MapSigned;
      ops.GetFlashModuleSize = MapSize;
      ops.GetFlashModulePointerOffset = MapPointer;
    }
    firmware().ClearLog();
  }
  sim::fenra::Flash& flash() { return model().shared().flash; }
  sim::aq::Engine& firmware() { return model().firmware(); }
  std::vector<sim::aq::LoggedCommand> Commands(u16 opcode) {
    std::vector<sim::aq::LoggedCommand> out;
    for (auto& c : firmware().Log()) {
      if (c.desc.Get16(2) == opcode) out.push_back(c);
    }
    return out;
  }
  std::vector<u8> image_;
};

fenraimg::ImageBuilder AImage() {
  fenraimg::ImageOptions options;
  return fenraimg::StructuredImage(options, nalids::FenraDeviceId(1, 0));
}

// A module read ends each piece at a 4 KB boundary of the flash offset,
// the last piece with the last-command flag, and fills the buffer from the
// module's place in the flash.
TEST_F(FenraFlashModuleTest, ModuleReadsInSectorPieces) {
  fenraimg::ImageBuilder builder = AImage();
  StartWithImage(kFenraA, builder);
  const u32 base = builder.ModuleOffset(0x0B);
  ASSERT_NE(base, 0u);
  std::vector<u8> buffer(10);
  ASSERT_EQ(NalReadFlashModule(handle(), 20, 0xFFA, buffer.data(), 10), NAL_SUCCESS);
  EXPECT_EQ(buffer, std::vector<u8>(image_.begin() + base + 0xFFA, image_.begin() + base + 0x1004));
  const auto reads = Commands(kAqRead);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].desc.Get16(18), 6u);
  EXPECT_EQ(reads[0].desc.Get8(16) & 1, 0u);
  EXPECT_EQ(reads[0].desc.Get8(17), 0x0Bu);
  EXPECT_EQ(reads[1].desc.Get16(18), 4u);
  EXPECT_EQ(reads[1].desc.Get32(20), 0x1000u);
  EXPECT_EQ(reads[1].desc.Get8(16) & 1, 1u);

  // Bounds: an offset at the module's end, and one byte over it.
  u8 byte = 0;
  EXPECT_EQ(NalReadFlashModule(handle(), 20, 0x122000, &byte, 1), NAL_INVALID_PARAMETER);
  std::vector<u8> over(0x101);
  EXPECT_EQ(NalReadFlashModule(handle(), 20, 0x122000 - 0x100, over.data(), 0x101),
            NAL_INVALID_PARAMETER);
  // The read-only update module is not read; a module of the other MAC
  // type is refused.
  EXPECT_EQ(_NalFenraReadFlashModule(handle(), 37, 0, &byte, 1), NAL_FEATURE_NOT_SUPPORTED_IN_MODE);
  EXPECT_EQ(_NalFenraReadFlashModule(handle(), 8, 0, &byte, 1), NAL_WRONG_MODULE_FOR_DEVICE);
  // No ownership is left behind.
  EXPECT_FALSE(model().shared().nvm_lock.held);
}

// "Not ready" answers are retried every 50 ms; a firmware that stays busy
// gives up after 8000 ms with a read failure.
TEST_F(FenraFlashModuleTest, BusyFirmwareIsRetriedThenGivenUp) {
  StartWithImage(kFenraA, AImage());
  const u64 busy = u64{kAqRead} | u64{12} << 16;
  model().faults().Set("aq.answer", busy | u64{3} << 32);
  u8 bytes[4] = {};
  ASSERT_EQ(NalReadFlashModule(handle(), 20, 0, bytes, 4), NAL_SUCCESS);
  EXPECT_EQ(Commands(kAqRead).size(), 4u);
  firmware().ClearLog();
  model().faults().Set("aq.answer", busy | u64{1000} << 32);
  EXPECT_EQ(NalReadFlashModule(handle(), 20, 0, bytes, 4), NAL_FLASH_READ_FAILED);
  EXPECT_EQ(Commands(kAqRead).size(), 8000u / 50 + 1);
  model().faults().Set("aq.answer", 0);
}

// Module 0 is read from the valid bank.
TEST_F(FenraFlashModuleTest, ShadowRamModuleFromTheValidBank) {
  fenraimg::ImageOptions options;
  options.valid_bank = 1;
  StartWithImage(kFenraA, fenraimg::StructuredImage(options, kFenraA));
  u8 bytes[2] = {};
  ASSERT_EQ(NalReadFlashModule(handle(), 0, 0, bytes, 2), NAL_SUCCESS);
  const auto reads = Commands(kAqRead);
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads[0].desc.Get32(20), 0x10000u);
  EXPECT_EQ(bytes[0] | bytes[1] << 8, flash().Word16(0x10000));
}

// The module update refuses what does not fit before it erases anything.
TEST_F(FenraFlashModuleTest, ModuleUpdateChecksComeFirst) {
  StartWithImage(kFenraA, AImage());
  std::vector<u8> data(0x101, 0x5A);
  EXPECT_EQ(_NalFenraUpdateFlashModuleEx(handle(), 0, 2, 0, data.data(), 1), NAL_INVALID_PARAMETER);
  // Module 3: 0x2000 bytes.
  EXPECT_EQ(_NalFenraUpdateFlashModuleEx(handle(), 3, 2, 0x2000, data.data(), 1),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(_NalFenraUpdateFlashModuleEx(handle(), 3, 2, 0x1F00, data.data(), 0x101),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(_NalFenraUpdateFlashModuleEx(handle(), 3, 2, 0xFFFFFFFF, data.data(), 2),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(_NalFenraUpdateFlashModuleEx(handle(), 8, 2, 0, data.data(), 1),
            NAL_WRONG_MODULE_FOR_DEVICE);
  EXPECT_EQ(_NalFenraUpdateFlashModuleEx(handle(), 37, 2, 0x10, data.data(), 1),
            NAL_FEATURE_NOT_SUPPORTED_IN_MODE);
  EXPECT_TRUE(Commands(0x0702).empty());
  EXPECT_TRUE(Commands(0x0703).empty());
  // A write larger than the module is refused before any command.
  u32 bytes = 0x2001;
  std::vector<u8> big(0x2001);
  EXPECT_EQ(_NalFenraWriteFlashModule(handle(), 3, 2, big.data(), &bytes), NAL_FLASH_BAD_IMAGE);
  bytes = 1;
  EXPECT_EQ(_NalFenraWriteFlashModule(handle(), 0, 2, big.data(), &bytes),
            NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_TRUE(Commands(0x0703).empty());
}

// A module inside a combined image: the valid bank, word and sector
// pointers, the second copy of module 14, and modules that do not fit.
TEST_F(FenraFlashModuleTest, ModuleInsideACombinedImage) {
  StartWithImage(kFenraA, AImage());
  std::vector<u8> image(0x400000, 0xFF);
  auto put = [&](u32 at, u16 v) {
    image[at] = static_cast<u8>(v);
    image[at + 1] = static_cast<u8>(v >> 8);
  };
  // Bank 1 invalid, bank 2 valid with bit 5 set.
  put(0, 0x00C0);
  put(0x10000, 0x0060);
  put(0x10000 + 2 * 0x05, 0x8040);  // module 7 at sector 0x40
  put(0x10000 + 2 * 0x40, 0x0100);  // module 29 in word form, inside bank 2
  put(0x10000 + 2 * 0x0B, 0x7FFF);  // module 20 absent
  u8* start = nullptr;
  u32 size = 0;
  ASSERT_EQ(NalGetModuleFromComboImage(handle(), 0, image.data(), 0x400000, &start, &size),
            NAL_SUCCESS);
  EXPECT_EQ(start, image.data() + 0x10000);
  ASSERT_EQ(NalGetModuleFromComboImage(handle(), 7, image.data(), 0x400000, &start, &size),
            NAL_SUCCESS);
  EXPECT_EQ(start, image.data() + 0x40000) << "no second copy outside module 14";
  ASSERT_EQ(NalGetModuleFromComboImage(handle(), 29, image.data(), 0x400000, &start, &size),
            NAL_SUCCESS);
  EXPECT_EQ(start, image.data() + 0x10000 + 0x200);
  EXPECT_EQ(NalGetModuleFromComboImage(handle(), 20, image.data(), 0x400000, &start, &size),
            NAL_FLASH_BAD_INDEX);
  // A module that starts inside the image but ends past it is refused.
  put(0x10000 + 2 * 0x0B, 0x83F0);
  EXPECT_EQ(NalGetModuleFromComboImage(handle(), 20, image.data(), 0x400000, &start, &size),
            NAL_FLASH_BAD_IMAGE);
  put(0x10000 + 2 * 0x0B, 0x8500);
  EXPECT_EQ(NalGetModuleFromComboImage(handle(), 20, image.data(), 0x400000, &start, &size),
            NAL_INVALID_PARAMETER);
  // Neither bank valid, and a bank cut off by the image's end.
  put(0x10000, 0x00C0);
  EXPECT_EQ(NalGetModuleFromComboImage(handle(), 0, image.data(), 0x400000, &start, &size),
            NAL_FLASH_BAD_IMAGE);
  put(0x10000, 0x0040);
  EXPECT_EQ(NalGetModuleFromComboImage(handle(), 0, image.data(), 0x18000, &start, &size),
            NAL_FLASH_BAD_IMAGE);
}

// Second copies in a flat FenraB image: module 14 behind the bank bit,
// module 7 when word 0x05 differs from its pointer.
TEST_F(FenraFlashModuleTest, SecondCopiesInAFlatImage) {
  fenraimg::ImageOptions options;
  options.fenra_b = true;
  options.flat = true;
  fenraimg::ImageBuilder device(options);
  device.Word(0x43, 0x10).Word(0x45, 0x10);
  StartWithImage(kFenraB, device);
  std::vector<u8> image(0x400000, 0xFF);
  auto put = [&](u32 at, u16 v) {
    image[at] = static_cast<u8>(v);
    image[at + 1] = static_cast<u8>(v >> 8);
  };
  const struct {
    const char* name;
    u16 control;
    u16 word5;
    u32 start14;
    u32 start7;
  } cases[] = {
      {"bank bit and word 0x05 differing", 0x1060, 0x8300, 0x110000, 0x210000},
      {"neither", 0x1040, 0x8200, 0x100000, 0x200000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(0, c.control);
    put(2 * 0x05, c.word5);
    put(2 * 0x42, 0x8100);
    put(2 * 0x44, 0x8200);
    u8* start = nullptr;
    u32 size = 0;
    ASSERT_EQ(NalGetModuleFromComboImage(handle(), 14, image.data(), 0x400000, &start, &size),
              NAL_SUCCESS);
    EXPECT_EQ(size, 0x10000u);
    EXPECT_EQ(start - image.data(), c.start14);
    ASSERT_EQ(NalGetModuleFromComboImage(handle(), 7, image.data(), 0x400000, &start, &size),
              NAL_SUCCESS);
    EXPECT_EQ(start - image.data(), c.start7);
  }
  // A second copy that would end past the image is refused.
  put(0, 0x1060);
  put(2 * 0x42, 0x83F8);
  u8* start = nullptr;
  u32 size = 0;
  EXPECT_EQ(NalGetModuleFromComboImage(handle(), 14, image.data(), 0x400000, &start, &size),
            NAL_FLASH_BAD_IMAGE);
}

TEST_F(FenraFlashModuleTest, SharedWriteRefusesShortImages) {
  StartWithImage(kFenraA, AImage());
  std::vector<u8> image(0x3FFFFF, 0xFF);
  EXPECT_EQ(NalWriteSharedFlashImageEx(handle(), image.data(), 0x3FFFFF, 0, nullptr),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_TRUE(Commands(0x0703).empty());
}

// The transition firmware is known by its answer to the progress query;
// on FenraB the layout flags of image and device and that answer decide
// the update type.
TEST_F(FenraFlashModuleTest, UpdateTypeOfFenraBImages) {
  const struct {
    const char* name;
    bool device_flat;
    bool image_flat;
    bool tfw;
    bool marker;
    NAL_STATUS status;
    u32 type;
  } cases[] = {
      {"flat onto structured", false, true, false, false, NAL_SUCCESS, NAL_FENRA_UPDATE_TO_FLAT},
      {"structured onto flat", true, false, false, false, NAL_SUCCESS,
       NAL_FENRA_UPDATE_TO_STRUCTURED},
      {"structured, TFW running", false, false, true, false, NAL_SUCCESS,
       NAL_FENRA_UPDATE_TO_STRUCTURED},
      {"structured", false, false, false, false, NAL_SUCCESS, NAL_FENRA_UPDATE_STRUCTURED},
      {"flat, TFW to structured running", true, true, true, true, NAL_FLASH_BAD_IMAGE, 0},
      {"flat, TFW running", true, true, true, false, NAL_SUCCESS, NAL_FENRA_UPDATE_TO_FLAT},
      {"flat, marker without TFW", true, true, false, true, NAL_SUCCESS, NAL_FENRA_UPDATE_FLAT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fenraimg::ImageOptions device;
    device.fenra_b = true;
    device.flat = c.device_flat;
    StartWithImage(kFenraB, fenraimg::ImageBuilder(device));
    model().faults().Set("nvm.transition_firmware", c.tfw ? 1 : 0);
    EXPECT_EQ(_NalFenraIsTransitionFwAvailable(handle()), c.tfw ? TRUE : FALSE);
    fenraimg::ImageOptions options;
    options.fenra_b = true;
    options.flat = c.image_flat;
    options.transition = c.marker;
    std::vector<u8> image = fenraimg::ImageBuilder(options).Build();
    u32 type = 99;
    EXPECT_EQ(_NalFenraGetRequiredUpdateType(handle(), &type, image.data(),
                                             static_cast<u32>(image.size())),
              c.status);
    EXPECT_EQ(type, c.type);
    CloseMachine();
  }
}

TEST_F(FenraFlashModuleTest, FenraANeedsNoTransition) {
  StartWithImage(kFenraA, AImage());
  u32 type = 0;
  EXPECT_EQ(_NalFenraGetRequiredUpdateType(handle(), &type, nullptr, 0), NAL_SUCCESS);
  EXPECT_EQ(type, NAL_FENRA_UPDATE_STRUCTURED);
}

TEST_F(FenraFlashModuleTest, FlashModulePointerWords) {
  StartWithImage(kFenraA, AImage());
  const struct {
    u32 word;
    u32 version;
    BOOLEAN fenra_a;
  } cases[] = {{0x03, 0, TRUE},       {0x4D, 0x40016, FALSE}, {0x4D, 0x40017, TRUE},
               {0x44, 0x40016, FALSE}, {0x0B, 0, TRUE},        {0x06, 0x50000, FALSE}};
  for (const auto& c : cases) {
    EXPECT_EQ(_NalFenraIsFlashModulePointer(handle(), c.version, c.word), c.fenra_a)
        << std::hex << c.word << " " << c.version;
  }
  adapter()->MacType = NAL_FENRAB;
  EXPECT_FALSE(_NalFenraIsFlashModulePointer(handle(), 0x50000, 0x03));
  EXPECT_TRUE(_NalFenraIsFlashModulePointer(handle(), 0, 0x4D));
  adapter()->MacType = NAL_FENRAA;
}

TEST_F(FenraFlashModuleTest, MinimalSecurityRevisionMasks) {
  StartWithImage(kFenraA, AImage());
  EXPECT_EQ(NalUpdateMinimalSecurityRevision(handle(), 0x00000086, 0), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalUpdateMinimalSecurityRevision(handle(), 0x00200000, 0), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalUpdateMinimalSecurityRevision(handle(), 0x00100086, 1), NAL_INVALID_PARAMETER);
  EXPECT_TRUE(Commands(0x0707).empty());
  // All four modules: the firmware's update under the NVM held for writing,
  // given back after, and the checksum made right for the words it wrote.
  ASSERT_EQ(NalUpdateMinimalSecurityRevision(handle(), 0x00100086, 0), NAL_SUCCESS);
  EXPECT_EQ(Commands(0x0707).size(), 1u);
  EXPECT_EQ(Commands(0x0008).size(), Commands(0x0009).size()) << "the NVM given back";
  EXPECT_FALSE(adapter()->FlashInfo.WriteOwnership);
  const sim::fenra::Nvm& nvm = model().shared().nvm;
  EXPECT_EQ(nvm.Word(sim::fenra::kNvmChecksumWord), sim::fenra::NvmChecksum(nvm.Image()));
}

TEST_F(FenraFlashModuleTest, OptInOnlyOnFenraAWithApi1_10) {
  StartWithImage(kFenraA, AImage());
  const struct {
    u16 major, minor;
    BOOLEAN expect;
  } cases[] = {{1, 9, FALSE}, {1, 10, TRUE}, {2, 0, TRUE}};
  for (const auto& c : cases) {
    hw()->aq.api_maj_ver = c.major;
    hw()->aq.api_min_ver = c.minor;
    EXPECT_EQ(_NalFenraIsOptInSupported(handle()), c.expect) << c.major << "." << c.minor;
  }
  adapter()->MacType = NAL_FENRAB;
  EXPECT_FALSE(_NalFenraIsOptInSupported(handle()));
  adapter()->MacType = NAL_FENRAA;
}

// A module write of 0x2001 bytes goes in pieces of 4096, 4096 and 1, only
// the last with the last-command flag, each confirmed by the completion
// event that names the provisioning area (module 29's pointer 0x40 for
// module 7); the NVM semaphore, held 3 s, is taken again before each
// piece (fewer than 80 s of it remain).
TEST_F(FenraFlashModuleTest, ModuleWritePiecesAndTheirCompletions) {
  StartWithImage(kFenraA, AImage());
  std::vector<u8> data(0x2001);
  for (u32 i = 0; i < data.size(); i++) data[i] = static_cast<u8>(i * 7);
  u32 bytes = static_cast<u32>(data.size());
  ASSERT_EQ(_NalFenraWriteFlashModule(handle(), 7, 2, data.data(), &bytes), NAL_SUCCESS);
  const auto updates = Commands(0x0703);
  ASSERT_EQ(updates.size(), 3u);
  const u32 lengths[3] = {0x1000, 0x1000, 1};
  for (u32 i = 0; i < 3; i++) {
    EXPECT_EQ(updates[i].desc.Get8(17), 0x05);
    EXPECT_EQ(updates[i].desc.Get16(18), lengths[i]);
    EXPECT_EQ(updates[i].desc.Get32(20), 0x1000 * i);
    EXPECT_EQ(updates[i].desc.Get8(16) & 0x01, i == 2 ? 1 : 0) << "last-command flag, piece " << i;
  }
  EXPECT_EQ(Commands(0x0008).size(), 4u) << "the semaphore taken, then again before each piece";
  // The module 7 area (word form, the PFA) holds no module: written in place.
  std::vector<u8> back(data.size());
  u32 base = 0;
  ASSERT_TRUE(sim::fenra::ModuleBase(flash(), model().shared().nvm, 0x05, &base));
  flash().Read(base, back.data(), static_cast<u32>(back.size()));
  EXPECT_EQ(back, data);
}

// The EMP image write ends with the firmware's EMP reset: the admin queue
// comes back and a Tools AQ hold is taken again with its count.
TEST_F(FenraFlashModuleTest, EmpImageWriteRestoresTheToolsAq) {
  StartWithImage(kFenraA, AImage());
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(handle());
  ASSERT_EQ(_NalFenraAcquireToolsAq(handle(), 1), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraAcquireToolsAq(handle(), 1), NAL_SUCCESS);
  const s32 owners = record->ToolsAqOwners;
  ASSERT_GE(owners, 2);
  std::vector<u8> data(0x1000, 0x5A);
  u32 bytes = static_cast<u32>(data.size());
  ASSERT_EQ(_NalFenraWriteFlashModule(handle(), 20, 2, data.data(), &bytes), NAL_SUCCESS);
  EXPECT_EQ(record->ToolsAqOwners, owners);
  EXPECT_FALSE(adapter()->FlashInfo.WriteOwnership);
  u32 value = 0;
  EXPECT_EQ(NalReadFlash32(handle(), 0, &value), NAL_SUCCESS) << "the queue answers again";
  (void)_NalFenraReleaseToolsAq(handle());
  (void)_NalFenraReleaseToolsAq(handle());
}

// The OEM post update: a firmware that does not know it counts as done.
TEST_F(FenraFlashModuleTest, OemPostUpdate) {
  StartWithImage(kFenraA, AImage());
  EXPECT_EQ(_NalFenraRunOemPostUpdate(handle()), NAL_SUCCESS);
  EXPECT_EQ(Commands(0x0720).size(), 1u);
  model().faults().Set("aq.answer", u64{0x0720} | u64{5} << 16 | u64{1} << 32);
  EXPECT_EQ(_NalFenraRunOemPostUpdate(handle()), NAL_AQ_COMMAND_FAILED);
  model().faults().Set("aq.answer", 0);
}

}  // namespace fenra_flash_module_test
}  // namespace
