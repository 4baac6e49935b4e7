// The module's shared-code set-up at open (NVM parameters, the PHY
// operations of the server groups, the feature defaults), the hardware
// identification record, the media class and the flash-verification offset,
// through the real open and the public operations.
#include <cstring>
#include <string>

#include "ambr_models.h"
#include "ambri_module_fixture.h"
#include "nalapi_flash.h"

namespace ambrimodule {
namespace {

// The identification word is 64 bits wide and spans two 32-bit registers: bits 0 to 31 sit at the
// low offset, bits 32 to 63 at the high one.
constexpr u32 kHardwareIdLow = 0x5B7C;
constexpr u32 kHardwareIdHigh = 0x5B80;

// ---- NVM parameters under the NVM-access flag ----

TEST_F(AmbriModuleTest, NvmParametersAreSetUpOnlyWithNvmAccess) {
  // The first open does not ask for NVM access and is the baseline. The same machine is then
  // opened again, so the flag is what differs between the two opens.
  StartAndOpen(DeviceIdOf(ambr_AmbriN));
  EXPECT_EQ(hw()->nvm.word_size, 0u);
  NalReleaseAdapter(handle());
  ASSERT_EQ(Open(NAL_AMBRI_INIT_NVM_ACCESS), NAL_SUCCESS);
  EXPECT_NE(hw()->nvm.type, ambr_nvm_unknown);
  EXPECT_NE(hw()->nvm.word_size, 0u);
}

// ---- PHY operations of the server groups ----

struct PhyOpsCase {
  const char* name;
  ambr_mac_type type;
  decltype(ambr_phy_ops::read_reg) read_reg;
  decltype(ambr_phy_ops::write_reg) write_reg;
};

// Three pairs of register routines cover the groups: the tarn pair serves AmbriY, AmbriZ and
// AmbriAF, the AmbriAA pair also AmbriAC, and the AmbriPhyE pair AmbriAD and AmbriAE.
const PhyOpsCase kPhyOpsCases[] = {
    {"AmbriY", ambr_AmbriY, ambr_read_phy_reg_tarn, ambr_write_phy_reg_tarn},
    {"AmbriZ", ambr_AmbriZ, ambr_read_phy_reg_tarn, ambr_write_phy_reg_tarn},
    {"AmbriAA", ambr_AmbriAA, ambr_read_phy_reg_AmbriAA, ambr_write_phy_reg_AmbriAA},
    {"AmbriAC", ambr_AmbriAC, ambr_read_phy_reg_AmbriAA, ambr_write_phy_reg_AmbriAA},
    {"AmbriAD", ambr_AmbriAD, ambr_read_phy_reg_AmbriPhyE, ambr_write_phy_reg_AmbriPhyE},
    {"AmbriAE", ambr_AmbriAE, ambr_read_phy_reg_AmbriPhyE, ambr_write_phy_reg_AmbriPhyE},
    {"AmbriAF", ambr_AmbriAF, ambr_read_phy_reg_tarn, ambr_write_phy_reg_tarn},
};

class ServerPhyOps : public AmbriModuleTest, public testing::WithParamInterface<PhyOpsCase> {};

TEST_P(ServerPhyOps, OpenWithoutTxRxInstallsTheModulesPhyOperations) {
  const PhyOpsCase& c = GetParam();
  StartMachine(DeviceIdOf(c.type));
  // The bit is set before the open so that finding it clear afterwards proves the open cleared it,
  // not that it was never set.
  regs().Poke(AMBR_CTRL_EXT, AMBR_CTRL_EXT_I2C_ENABLED);
  ASSERT_EQ(Open(), NAL_SUCCESS);
  const ambr_phy_ops& ops = hw()->phy.ops;
  EXPECT_EQ(ops.read_i2c_byte, ambr_read_i2c_byte_generic);
  EXPECT_EQ(ops.write_i2c_byte, ambr_write_i2c_byte_generic);
  EXPECT_EQ(ops.acquire, ambr_acquire_phy_AmbriY);
  EXPECT_EQ(ops.release, ambr_release_phy_AmbriY);
  EXPECT_EQ(ops.commit, ambr_phy_sw_reset_generic);
  // The copper port has no SGMII: the generic reset, I2C off.
  EXPECT_EQ(ops.reset, ambr_phy_hw_reset_generic);
  EXPECT_EQ(regs().Peek(AMBR_CTRL_EXT) & AMBR_CTRL_EXT_I2C_ENABLED, 0u);
  EXPECT_EQ(ops.read_reg, c.read_reg);
  EXPECT_EQ(ops.write_reg, c.write_reg);
}

INSTANTIATE_TEST_SUITE_P(Groups, ServerPhyOps, testing::ValuesIn(kPhyOpsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The older groups have no firmware-sync operation behind the server
// groups' PHY semaphore: their own PHY operations stay, and PHY access
// through them works.
TEST_F(AmbriModuleTest, OlderGroupsKeepTheirPhyOperations) {
  StartAndOpen(DeviceIdOf(ambr_AmbriN));
  EXPECT_NE(hw()->phy.ops.acquire, ambr_acquire_phy_AmbriY);
  EXPECT_EQ(hw()->mac.ops.acquire_swfw_sync, nullptr);
  AttachCopperPhy();
  u16 value = 0;
  EXPECT_EQ(NalReadPhyRegister16(handle(), 2, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x0141);
}

// ---- Feature defaults at open ----

TEST_F(AmbriModuleTest, TxRxOpenSetsTheDefaultsOfTheSupportedFeatures) {
  StartAndOpen(DeviceIdOf(ambr_AmbriAA), NAL_AMBRI_INIT_TXRX);
  // Guards the test: if the model did not support the feature, a missing filter table would say
  // nothing about the defaults.
  ASSERT_NE(adapter()->OffloadMode.Supported & 0x4000000, 0u);
  // Five-tuple filters: the default entry is installed.
  EXPECT_NE(adapter()->TupleFilterConfig.Filters, nullptr);
}

TEST_F(AmbriModuleTest, OpenWithoutTxRxSetsNoFeatureDefaults) {
  StartAndOpen(DeviceIdOf(ambr_AmbriAA));
  EXPECT_EQ(adapter()->TupleFilterConfig.Filters, nullptr);
}

// ---- Hardware identification record ----

// The Count bits of Value in reverse order.
u64 Reverse(u64 value, u32 count) {
  // Bit i moves to bit count - 1 - i: Reverse(12, 4) turns 1100 into 0011, which is 3. Bits of the
  // value at or above count are dropped.
  u64 out = 0;
  for (u32 i = 0; i < count; i++) out |= ((value >> i) & 1) << (count - 1 - i);
  return out;
}

// The identification word whose fields decode to the record's values.
u64 Word(const AMBRI_HARDWARE_ID_RECORD& r) {
  // Fields are packed from bit 0 upwards with widths 2, 4, 6, 10, 14, 7 and 7, each shift being
  // the sum of the widths before it; Field9 starts at bit 50. Apart from Field9, each group is
  // stored with its highest bit first.
  u64 v = 0;
  v |= Reverse(r.Field1, 2);
  v |= Reverse(r.Field2, 4) << 2;
  v |= Reverse(r.Field3, 6) << 6;
  v |= Reverse(r.Field4, 10) << 12;
  // Field5 and Field6 are joined before the reversal, not reversed one by one: 0x1F5 and 0xA make
  // the 14-bit 0x1F5A. In the word Field5 then fills bits 22 to 31 and Field6 bits 32 to 35.
  v |= Reverse(u64{r.Field5} << 4 | r.Field6, 14) << 22;
  // The sign sits above the six magnitude bits, so after the reversal it is the lowest bit of its
  // group: bit 36 here and bit 43 for Field8.
  v |= Reverse(u64{r.Field7Sign} << 6 | r.Field7Magnitude, 7) << 36;
  v |= Reverse(u64{r.Field8Sign} << 6 | r.Field8Magnitude, 7) << 43;
  v |= u64{r.Field9} << 50;
  return v;
}

struct IdCase {
  const char* name;
  AMBRI_HARDWARE_ID_RECORD fields;  // Valid and RawValue are filled in
  NAL_STATUS status;
};

// Field2 separates the plausible words from the others: 6 and 12, the ends of its range, are
// accepted, while 5 and 13 just outside are refused.
const IdCase kIdCases[] = {
    {"Plausible", {0, 0, 2, 9, 0x2A, 0x2C3, 0x1F5, 0xA, 0x15, 1, 0x3F, 0, 1}, NAL_SUCCESS},
    {"LowestPlausible", {0, 0, 1, 6, 1, 1, 1, 1, 0, 0, 1, 1, 0}, NAL_SUCCESS},
    {"HighestPlausible", {0, 0, 3, 12, 0x3F, 0x3FF, 0x3FF, 0xF, 0x3F, 1, 0x3F, 1, 1}, NAL_SUCCESS},
    {"Field2Is13", {0, 0, 1, 13, 5, 7, 9, 3, 2, 0, 4, 1, 0}, NAL_NOT_IMPLEMENTED},
    {"Field2Is5", {0, 0, 0, 5, 0, 0, 1, 0, 0, 0, 0, 0, 0}, NAL_NOT_IMPLEMENTED},
};

class HardwareIdRecord : public AmbriModuleTest, public testing::WithParamInterface<IdCase> {};

TEST_P(HardwareIdRecord, DecodesTheIdentificationWord) {
  const IdCase& c = GetParam();
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  AMBRI_HARDWARE_ID_RECORD expected = c.fields;
  expected.RawValue = Word(c.fields);
  expected.Valid = c.status == NAL_SUCCESS ? 1 : 0;
  regs().Poke(kHardwareIdLow, static_cast<u32>(expected.RawValue));
  regs().Poke(kHardwareIdHigh, static_cast<u32>(expected.RawValue >> 32));

  u8 record[NAL_HARDWARE_INFO_RECORD_SIZE];
  std::memset(record, 0xEE, sizeof(record));
  EXPECT_EQ(NalGetHardwareInfoRecord(handle(), record), c.status);
  AMBRI_HARDWARE_ID_RECORD got;
  std::memcpy(&got, record, sizeof(got));
  // These checks run for the refused words too: the record still carries the raw word and the
  // decoded fields, and only Valid and the status tell it apart.
  EXPECT_EQ(got.Valid, expected.Valid);
  EXPECT_EQ(got.RawValue, expected.RawValue);
  EXPECT_EQ(got.Field1, expected.Field1);
  EXPECT_EQ(got.Field2, expected.Field2);
  EXPECT_EQ(got.Field3, expected.Field3);
  EXPECT_EQ(got.Field4, expected.Field4);
  EXPECT_EQ(got.Field5, expected.Field5);
  EXPECT_EQ(got.Field6, expected.Field6);
  EXPECT_EQ(got.Field7Magnitude, expected.Field7Magnitude);
  EXPECT_EQ(got.Field7Sign, expected.Field7Sign);
  EXPECT_EQ(got.Field8Magnitude, expected.Field8Magnitude);
  EXPECT_EQ(got.Field8Sign, expected.Field8Sign);
  EXPECT_EQ(got.Field9, expected.Field9);
}

INSTANTIATE_TEST_SUITE_P(Words, HardwareIdRecord, testing::ValuesIn(kIdCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AmbriModuleTest, HardwareIdRecordWithoutAWordIsNotAvailable) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  u8 record[NAL_HARDWARE_INFO_RECORD_SIZE];
  std::memset(record, 0xEE, sizeof(record));
  EXPECT_EQ(NalGetHardwareInfoRecord(handle(), record), NAL_NOT_IMPLEMENTED);
  // With no word in the registers the whole record is zeroed, not just Valid, so none of the 0xEE
  // filling survives.
  for (u8 byte : record) EXPECT_EQ(byte, 0);
  EXPECT_EQ(NalGetHardwareInfoRecord(handle(), nullptr), NAL_INVALID_PARAMETER);
}

TEST_F(AmbriModuleTest, HardwareIdRecordNeedsAServerModel) {
  StartAndOpen(DeviceIdOf(ambr_AmbriN));
  u8 record[NAL_HARDWARE_INFO_RECORD_SIZE];
  EXPECT_EQ(NalGetHardwareInfoRecord(handle(), record), NAL_NOT_IMPLEMENTED);
}

// ---- Media class ----

TEST_F(AmbriModuleTest, MediaClassComesFromTheModule) {
  StartAndOpen(DeviceIdOf(ambr_AmbriN));
  // The media type is written straight into the hardware structure, so the test covers only the
  // mapping: copper 0, fibre and SerDes 1, unknown 3. A null handle answers 3 as well, not an
  // error status.
  hw()->phy.media_type = ambr_media_type_copper;
  EXPECT_EQ(NalGetMediaClass(handle()), 0u);
  hw()->phy.media_type = ambr_media_type_fiber;
  EXPECT_EQ(NalGetMediaClass(handle()), 1u);
  hw()->phy.media_type = ambr_media_type_internal_serdes;
  EXPECT_EQ(NalGetMediaClass(handle()), 1u);
  hw()->phy.media_type = ambr_media_type_unknown;
  EXPECT_EQ(NalGetMediaClass(handle()), 3u);
  EXPECT_EQ(NalGetMediaClass(nullptr), 3u);
}

TEST_F(AmbriModuleTest, ServerMediaClassWithoutAModuleIsTwo) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  hw()->phy.media_type = ambr_media_type_fiber;
  // The plugged flag is kept in the AmbriY part of dev_spec on an AmbriZ too; without a module,
  // fibre media changes from class 1 to 2.
  hw()->dev_spec.AmbriY.module_plugged = false;
  EXPECT_EQ(NalGetMediaClass(handle()), 2u);
  hw()->dev_spec.AmbriY.module_plugged = true;
  EXPECT_EQ(NalGetMediaClass(handle()), 1u);
}

// ---- Flash verification offset ----

class VerifyOffset : public AmbriModuleTest, public testing::WithParamInterface<ambr_mac_type> {};

// The generic flash verification asks this slot first; AmbriL's first 8 KB
// are its NVM banks.
TEST_P(VerifyOffset, SkipsTheNvmBanksOfAmbriLOnly) {
  StartAndOpen(DeviceIdOf(GetParam()));
  const auto offset = adapter()->NalInterface.GetVerifyOffset;
  ASSERT_NE(offset, nullptr);
  u8 image[16] = {};
  // Starting from 100 instead of 0 shows that the slot adds to the caller's count: AmbriL gives
  // 100 + 8192 = 8292, the others leave 100.
  u32 count = 100;
  EXPECT_EQ(offset(handle(), image, sizeof(image), &count), NAL_SUCCESS);
  EXPECT_EQ(count, GetParam() == ambr_AmbriL ? 100u + 8192u : 100u);
}

INSTANTIATE_TEST_SUITE_P(Groups, VerifyOffset,
                         testing::Values(ambr_AmbriL, ambr_AmbriN, ambr_AmbriZ));

}  // namespace
}  // namespace ambrimodule
