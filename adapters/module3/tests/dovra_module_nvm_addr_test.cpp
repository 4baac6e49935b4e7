// The NVM's MAC addresses by kind, the port number and swap bit, the
// version text, the ETrack id and the module-id test, on the Dovra model.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "dovra_eeprom.h"
#include "dovra_module_fixture.h"

namespace dovramodule {
namespace dovra_module_nvm_addr_test {
namespace {

constexpr u32 kNvm = NAL_DOVRA_INIT_NVM_ACCESS;
using Mac = std::array<u8, 6>;
constexpr u16 kFreeArea = 0x100;  // erased words of the configured image

class DovraNvmAddrTest : public DovraModuleTest {
 protected:
  // Two functions of the model, function `fn` opened with NVM access; the
  // NVM kind settled before the test pokes words.
  void OpenFunction(u16 device_id, u32 fn) {
    StartMachine(nlohmann::json{{"device_id", device_id}, {"functions", 2u}});
    ASSERT_EQ(Open(kNvm, fn), NAL_SUCCESS);
    u32 words = 0;
    ASSERT_EQ(NalGetShadowRamSize(handle(), &words), NAL_SUCCESS);
    ASSERT_GE(words, 512u);
  }
  u16 Peek(u32 word) {
    u16 value = 0;
    model().WithNvm([&](sim::Eeprom& nvm) { value = nvm.Read(word); });
    return value;
  }
  void Poke(u32 word, u16 value) {
    model().WithNvm([&](sim::Eeprom& nvm) { nvm.Write(word, value); });
  }
  // Sets the model's port-swap bit where the model keeps it.
  void SetSwap(NAL_MAC_TYPE mac) {
    if (mac >= NAL_DOVRAD) {
      Poke(1, Peek(1) | 0x8000);
      return;
    }
    const u16 general = Peek(6);
    Poke(general + 5u, Peek(general + 5u) | (mac == NAL_DOVRAA ? 0x0400 : 0x0008));
  }
  Mac Read(u32 kind, NAL_STATUS expect = NAL_SUCCESS) {
    Mac mac{};
    EXPECT_EQ(NalReadMacAddressFromEeprom(handle(), kind, mac.data()), expect);
    return mac;
  }
};

class DovraNvmAddrModelTest : public DovraNvmAddrTest, public testing::WithParamInterface<Model> {};

// The port number follows the PCI function unless the swap bit says the
// two ports are the other way round; the LAN address follows the port.
TEST_P(DovraNvmAddrModelTest, PortNumberAndLanAddressByFunctionAndSwap) {
  const Model& m = GetParam();
  for (u32 fn : {0u, 1u}) {
    for (bool swap : {false, true}) {
      SCOPED_TRACE(testing::Message() << "function " << fn << " swap " << swap);
      OpenFunction(m.device_id, fn);
      if (swap) SetSwap(m.mac);
      const u32 port = swap ? 1 - fn : fn;
      EXPECT_EQ(NalGetLanPortNumber(handle()), port);
      EXPECT_EQ(_NalDovraIsLanPortSwapped(handle()), swap ? TRUE : FALSE);
      EXPECT_EQ(Read(NAL_DOVRA_MAC_KIND_LAN), model().FactoryAddress(port));
      CloseMachine();
    }
  }
}

// The serial-number address lives behind word 6 (+17 on DovraB and DovraC,
// +4 on DovraD with its own word order) and not at all on the others.
TEST_P(DovraNvmAddrModelTest, SerialNumberAddressRoundTrip) {
  const Model& m = GetParam();
  OpenFunction(m.device_id, 0);
  Poke(6, kFreeArea);
  const Mac address = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  Mac copy = address;
  const bool has = m.mac == NAL_DOVRAB || m.mac == NAL_DOVRAC || m.mac == NAL_DOVRAD;
  const NAL_STATUS expect = has ? NAL_SUCCESS : NAL_FEATURE_NOT_SUPPORTED;
  EXPECT_EQ(NalWriteMacAddressToEeprom(handle(), NAL_DOVRA_MAC_KIND_SERIAL, copy.data()), expect);
  if (!has) {
    Read(NAL_DOVRA_MAC_KIND_SERIAL, NAL_FEATURE_NOT_SUPPORTED);
    return;
  }
  EXPECT_EQ(Read(NAL_DOVRA_MAC_KIND_SERIAL), address);
  Mac by_kind{};
  EXPECT_EQ(_NalDovraGetMacAddressByKind(handle(), NAL_DOVRA_MAC_KIND_SERIAL, by_kind.data()),
            NAL_SUCCESS);
  EXPECT_EQ(by_kind, address);
  if (m.mac == NAL_DOVRAD) {
    EXPECT_EQ(Peek(kFreeArea + 7u), 0x1102);  // bytes 0-1 in s+3
    EXPECT_EQ(Peek(kFreeArea + 4u), 0x3322);
    EXPECT_EQ(Peek(kFreeArea + 5u), 0x5544);
  } else {
    EXPECT_EQ(Peek(kFreeArea + 17u), 0x1102);
    EXPECT_EQ(Peek(kFreeArea + 19u), 0x5544);
  }
  // An empty pointer: nothing written, nothing read, success.
  Poke(6, 0xFFFF);
  Mac other = {9, 9, 9, 9, 9, 9};
  EXPECT_EQ(NalWriteMacAddressToEeprom(handle(), NAL_DOVRA_MAC_KIND_SERIAL, other.data()),
            NAL_SUCCESS);
  EXPECT_EQ(Peek(kFreeArea + (m.mac == NAL_DOVRAD ? 7u : 17u)), 0x1102);
}

// Kind 1 through the hardware code's SAN operations; kind 6 from the
// alternate block by function; unknown kinds refused.
TEST_P(DovraNvmAddrModelTest, SanAlternateAndUnknownKinds) {
  const Model& m = GetParam();
  OpenFunction(m.device_id, 1);
  // DovraA, DovraE and DovraF have no SAN address operations.
  if (m.mac == NAL_DOVRAB || m.mac == NAL_DOVRAC || m.mac == NAL_DOVRAD) {
    EXPECT_EQ(Read(NAL_DOVRA_MAC_KIND_SAN), model().SanAddress(1));
  } else {
    Read(NAL_DOVRA_MAC_KIND_SAN, NAL_FEATURE_NOT_SUPPORTED);
  }
  const Mac alt0 = {0x02, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4};
  const Mac alt1 = {0x02, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4};
  Poke(55, kFreeArea);
  for (u32 i = 0; i < 3; i++) {
    Poke(kFreeArea + i, static_cast<u16>(alt0[2 * i] | alt0[2 * i + 1] << 8));
    Poke(kFreeArea + 3 + i, static_cast<u16>(alt1[2 * i] | alt1[2 * i + 1] << 8));
  }
  EXPECT_EQ(Read(NAL_DOVRA_MAC_KIND_ALTERNATE), alt1);
  Mac any{};
  for (u32 kind : {2u, 3u, 4u, 7u}) {
    EXPECT_EQ(NalReadMacAddressFromEeprom(handle(), kind, any.data()), NAL_FEATURE_NOT_SUPPORTED);
    EXPECT_EQ(NalWriteMacAddressToEeprom(handle(), kind, any.data()), NAL_FEATURE_NOT_SUPPORTED);
  }
  EXPECT_EQ(NalWriteMacAddressToEeprom(handle(), NAL_DOVRA_MAC_KIND_ALTERNATE, any.data()),
            NAL_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(_NalDovraGetMacAddressByKind(handle(), NAL_DOVRA_MAC_KIND_LAN, any.data()),
            NAL_FEATURE_NOT_SUPPORTED);
}

INSTANTIATE_TEST_SUITE_P(Models, DovraNvmAddrModelTest, testing::ValuesIn(kModels), ModelName);

// On DovraB a LAN write also fills the alternate block's slot of the port
// (slot 0 for port 1 when the ports are swapped) and, on port 0, the
// serial-number address.
TEST_F(DovraNvmAddrTest, LanWriteOnDovraBFillsAlternateSlotAndSerialAddress) {
  struct Case {
    u32 fn;
    bool swap;
    u32 slot;
  };
  for (const Case c : {Case{1, false, 1}, Case{0, true, 0}, Case{0, false, 0}}) {
    SCOPED_TRACE(testing::Message() << "function " << c.fn << " swap " << c.swap);
    OpenFunction(nalids::dovra::kBBackplane[0], c.fn);
    if (c.swap) SetSwap(NAL_DOVRAB);
    const u32 port = NalGetLanPortNumber(handle());
    Poke(55, kFreeArea);
    Mac address = {0x02, 0x01, 0x02, 0x03, 0x04, 0x05};
    ASSERT_EQ(NalWriteMacAddressToEeprom(handle(), NAL_DOVRA_MAC_KIND_LAN, address.data()),
              NAL_SUCCESS);
    EXPECT_EQ(Read(NAL_DOVRA_MAC_KIND_LAN), address);
    EXPECT_EQ(Peek(kFreeArea + 3 * c.slot), 0x0102);
    EXPECT_EQ(Peek(kFreeArea + 3 * c.slot + 2), 0x0504);
    EXPECT_EQ(Peek(kFreeArea + 3 * (1 - c.slot)), 0xFFFF);
    const u16 general = Peek(6);
    EXPECT_EQ(Peek(general + 17u) == 0x0102, port == 0);
    CloseMachine();
  }
}

// A failing word write of the LAN address is reported, and the words after
// it are not written.
TEST_F(DovraNvmAddrTest, LanWriteStopsAtTheFirstFailure) {
  OpenFunction(nalids::dovra::kBBackplane[0], 0);
  const std::vector<u16> before = {Peek(0x51), Peek(0x52), Peek(0x53)};
  Mac address = {0x02, 0x01, 0x02, 0x03, 0x04, 0x05};
  model().faults().Set("nvm.grant_withheld");
  EXPECT_EQ(NalWriteMacAddressToEeprom(handle(), NAL_DOVRA_MAC_KIND_LAN, address.data()),
            NAL_EEPROM_WRITE_FAILED);
  model().faults().Clear("nvm.grant_withheld");
  EXPECT_EQ((std::vector<u16>{Peek(0x51), Peek(0x52), Peek(0x53)}), before);
  // A section whose last word lies past the NVM: the two first land, the
  // third is refused and the refusal returned.
  u32 words = 0;
  ASSERT_EQ(NalGetShadowRamSize(handle(), &words), NAL_SUCCESS);
  Poke(9, static_cast<u16>(words - 3));
  EXPECT_EQ(NalWriteMacAddressToEeprom(handle(), NAL_DOVRA_MAC_KIND_LAN, address.data()),
            NAL_EEPROM_BAD_INDEX);
  EXPECT_EQ(Peek(words - 2), 0x0102);
}

// In an image: the location needs the pointer word inside the image and a
// pointer below its end; words past the end are not written.
TEST_F(DovraNvmAddrTest, TheSerialAddressInAnImageStaysInsideIt) {
  OpenFunction(nalids::dovra::kBBackplane[0], 0);
  std::vector<u16> image(0x110, 0xEEEE);
  u32 location = 0;
  BOOLEAN found = TRUE;
  image[6] = 0x0100;
  EXPECT_EQ(_NalDovraGetSerialMacAddressLocation(handle(), image.data(), 6, &location, &found),
            NAL_CONFIGURATION_FAILED);
  image[6] = 0x0110;
  ASSERT_EQ(_NalDovraGetSerialMacAddressLocation(handle(), image.data(), 0x110, &location, &found),
            NAL_SUCCESS);
  EXPECT_FALSE(found) << "a pointer at the image's end";
  image[6] = 0x0100;  // the address at 0x111, past the image
  const Mac address = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(_NalDovraWriteSerialMacAddress(handle(), image.data(), 0x110, address.data()),
            NAL_SUCCESS);
  for (u32 i = 0; i < image.size(); i++) {
    if (i != 6) {
      EXPECT_EQ(image[i], 0xEEEE) << i;
    }
  }
}

// The SAN address also goes into the SAN section, at +1 for function 0 and
// +4 for function 1.
TEST_F(DovraNvmAddrTest, TheSanWriteFillsTheSectionSlotOfTheFunction) {
  for (const u32 fn : {0u, 1u}) {
    SCOPED_TRACE(fn);
    OpenFunction(nalids::dovra::kBBackplane[0], fn);
    Poke(NAL_DOVRA_NVM_SAN_SECTION_PTR, kFreeArea);
    Mac address = {0x06, 0x01, 0x02, 0x03, 0x04, 0x05};
    ASSERT_EQ(NalWriteMacAddressToEeprom(handle(), NAL_DOVRA_MAC_KIND_SAN, address.data()),
              NAL_SUCCESS);
    const u32 slot = fn == 1 ? 4 : 1;
    EXPECT_EQ(Peek(kFreeArea + slot), 0x0106);
    EXPECT_EQ(Peek(kFreeArea + slot + 2), 0x0504);
    EXPECT_EQ(Peek(kFreeArea + (fn == 1 ? 1 : 4)), 0xFFFF);
    CloseMachine();
  }
}

TEST_F(DovraNvmAddrTest, VersionTextPerModel) {
  struct Case {
    u16 device_id;
    const char* text;
  };
  const Case cases[] = {
      {nalids::dovra::kACopper, "0a0b.0c0d"},
      {nalids::dovra::kBBackplane[0], "0a0b.0c0d"},
      {nalids::dovra::kCCopper[0], "1.23.4"},
      {nalids::dovra::kDBackplane, "1.34"},
      {nalids::dovra::kEKr, "1.34"},
      {nalids::dovra::kFKr, "1.34"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    OpenFunction(c.device_id, 0);
    Poke(41, 0x0A0B);
    Poke(42, 0x0C0D);
    Poke(24, 0x1234);
    char text[64];
    std::memset(text, 'x', sizeof(text));
    ASSERT_EQ(NalGetNvmVersionString(handle(), text), NAL_SUCCESS);
    EXPECT_EQ(std::string(text), c.text);
    CloseMachine();
  }
}

NAL_STATUS (*g_word_write)(NAL_ADAPTER_HANDLE, u32, u16) = nullptr;
NAL_STATUS RefusingWord45(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  return Offset == 45 ? NAL_EEPROM_WRITE_FAILED : g_word_write(Handle, Offset, Value);
}

TEST_F(DovraNvmAddrTest, ETrackWriteAndRead) {
  OpenFunction(nalids::dovra::kBBackplane[0], 0);
  ASSERT_EQ(NalWriteETrackId(handle(), 0x92345678), NAL_SUCCESS);
  EXPECT_EQ(Peek(45), 0x5678);
  EXPECT_EQ(Peek(46), 0x9234);
  u32 id = 0;
  EXPECT_EQ(NalReadETrackId(handle(), &id), NAL_SUCCESS);
  EXPECT_EQ(id, 0x92345678u);
  // Without bit 15 of the high word the halves are read the other way.
  ASSERT_EQ(NalWriteETrackId(handle(), 0x12345678), NAL_SUCCESS);
  EXPECT_EQ(NalReadETrackId(handle(), &id), NAL_SUCCESS);
  EXPECT_EQ(id, 0x56781234u);

  model().faults().Set("nvm.grant_withheld");
  EXPECT_EQ(NalWriteETrackId(handle(), 0xAAAABBBB), NAL_EEPROM_WRITE_FAILED);
  model().faults().Clear("nvm.grant_withheld");
  EXPECT_EQ(Peek(45), 0x5678);
  EXPECT_EQ(Peek(46), 0x1234);
  // The low word refused: the high word is not written.
  g_word_write = adapter()->NalInterface.WriteShadowRam16;
  adapter()->NalInterface.WriteShadowRam16 = RefusingWord45;
  EXPECT_EQ(NalWriteETrackId(handle(), 0xAAAABBBB), NAL_EEPROM_WRITE_FAILED);
  adapter()->NalInterface.WriteShadowRam16 = g_word_write;
  EXPECT_EQ(Peek(46), 0x1234);
}

TEST_F(DovraNvmAddrTest, ModuleIdsAreThePointerWords) {
  OpenFunction(nalids::dovra::kDBackplane, 0);
  for (u32 id = 0; id < 64; id++) {
    const bool pointer = (id >= 3 && id <= 15) || id == 43;
    EXPECT_EQ(_NalDovraIsNvmModuleIdSupported(handle(), id), pointer ? TRUE : FALSE) << id;
  }
  u32 value = 7;
  EXPECT_EQ(_NalDovraGetNvmPrivateValue(handle(), &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0u);
}

}  // namespace
}  // namespace dovra_module_nvm_addr_test
}  // namespace dovramodule
