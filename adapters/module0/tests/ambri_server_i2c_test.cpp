// The software I2C master and the thermal routines against the AmbriAB
// model's bit-banged bus and its thermal sensor.
#include <gmock/gmock.h>

#include "ambri_server_fixture.h"

namespace ambri_server_i2c_test {
namespace {

using ::testing::HasSubstr;
using namespace ambriservertest;

// Exercises I2C byte transfers and the thermal routines on an AmbriAB adapter, with the semaphore
// replaced by stubs that count grants and releases in g_sync. A refusal returns before the count,
// so taken and given match when each granted lock is released. I2cTest resets the counters and
// prepares the bus; ThermalTest then adds a sensor block to the NVM words and values to the MAC's
// thermal registers. Results are checked in the model's sensor registers and in
// thermal_sensor_data.
struct Sync {
  int taken = 0;
  int given = 0;
  bool refuse = false;
};
Sync g_sync;

s32 CountingAcquire(struct ambr_hw*, u16 mask) {
  EXPECT_EQ(mask, AMBR_SWFW_I2C_MASK);
  if (g_sync.refuse) return AMBR_ERR_SWFW_SYNC;
  g_sync.taken++;
  return AMBR_SUCCESS;
}

void CountingRelease(struct ambr_hw*, u16 mask) {
  EXPECT_EQ(mask, AMBR_SWFW_I2C_MASK);
  g_sync.given++;
}

class I2cTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    g_sync = {};
    Start(AMBR_DEV_ID(ambr_AmbriAB, 0));
    ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
    // The generic set-up runs before the assignments below, so that the pointers chosen here have
    // the last word.
    ambr_init_nvm_ops_generic(hw());
    ambr_init_phy_ops_generic(hw());
    hw()->nvm.word_size = 256;
    hw()->nvm.ops.read = ambr_read_nvm_eerd;
    hw()->mac.ops.acquire_swfw_sync = CountingAcquire;
    hw()->mac.ops.release_swfw_sync = CountingRelease;
    hw()->phy.ops.read_i2c_byte = ambr_read_i2c_byte_generic;
    hw()->phy.ops.write_i2c_byte = ambr_write_i2c_byte_generic;
    ASSERT_EQ(ambr_set_i2c_bb(hw()), AMBR_SUCCESS);
    EXPECT_EQ(Reg(AMBR_CTRL_EXT) & AMBR_CTRL_EXT_I2C_ENABLED, AMBR_CTRL_EXT_I2C_ENABLED);
  }
  std::vector<u16>& words() { return model().nvm().words(); }
  constexpr static u8 kSensor = AMBR_THERMAL_SENSOR_ADDRESS;
};

TEST_F(I2cTest, BytesWrittenAndReadBack) {
  ASSERT_EQ(ambr_write_i2c_byte_generic(hw(), 0x20, kSensor, 0x5A), AMBR_SUCCESS);
  EXPECT_EQ(server().thermal_register(0x20), 0x5A);
  EXPECT_EQ(server().thermal_byte_writes(), 1u);
  for (const u8 value : {u8{0x42}, u8{0xFF}, u8{0x00}, u8{0x81}}) {
    server().thermal_register(0x23) = value;
    // 0x33 is none of the four values, so a read that leaves the buffer untouched cannot pass.
    u8 data = 0x33;
    ASSERT_EQ(ambr_read_i2c_byte_generic(hw(), 0x23, kSensor, &data), AMBR_SUCCESS);
    EXPECT_EQ(data, value);
  }
  EXPECT_EQ(g_sync.taken, 5);
  EXPECT_EQ(g_sync.given, 5);
}

TEST_F(I2cTest, SilentDeviceIsTriedNineTimes) {
  model().faults().Set("server.thermal_sensor_absent");
  CaptureDebug();
  u8 data = 0;
  const u64 start = NowNs();
  EXPECT_EQ(ambr_read_i2c_byte_generic(hw(), 0x00, kSensor, &data), AMBR_ERR_I2C);
  // Nine tries must take at least 100 ms each, 900 ms in all. Each try takes and gives back the
  // semaphore, and only eight print "Retrying" because the ninth failure ends the loop with the
  // read error.
  EXPECT_GE(NowNs() - start, 9u * 100'000'000u);
  EXPECT_EQ(g_sync.taken, 9);
  EXPECT_EQ(g_sync.given, 9);
  const std::string out = Debug();
  size_t retries = 0;
  for (size_t at = out.find("Retrying"); at != std::string::npos; at = out.find("Retrying", at + 1))
    retries++;
  EXPECT_EQ(retries, 8u);
  EXPECT_THAT(out, HasSubstr("I2C byte read error.\n"));
  EXPECT_THAT(out, HasSubstr("I2C ack was not received."));

  EXPECT_EQ(ambr_write_i2c_byte_generic(hw(), 0x20, kSensor, 1), AMBR_ERR_I2C);
  EXPECT_THAT(Debug(), HasSubstr("I2C byte write error."));
  // The count goes from 9 to 10: a failed write is tried once and not repeated like a read.
  EXPECT_EQ(g_sync.given, 10);
  // The bus is free again once the device answers.
  model().faults().Clear("server.thermal_sensor_absent");
  EXPECT_EQ(ambr_write_i2c_byte_generic(hw(), 0x20, kSensor, 7), AMBR_SUCCESS);
  EXPECT_EQ(server().thermal_register(0x20), 7);
}

TEST_F(I2cTest, ClockHeldLowTooLongFails) {
  server().SetI2cStretchNs(50'000'000);  // far beyond the ten polls
  EXPECT_EQ(ambr_write_i2c_byte_generic(hw(), 0x20, kSensor, 1), AMBR_ERR_I2C);
  EXPECT_EQ(server().thermal_byte_writes(), 0u);
  server().SetI2cStretchNs(9'000);  // within the wait
  EXPECT_EQ(ambr_write_i2c_byte_generic(hw(), 0x20, kSensor, 2), AMBR_SUCCESS);
}

TEST_F(I2cTest, NoSemaphoreNoBusActivity) {
  g_sync.refuse = true;
  Trace(true);
  u8 data = 0;
  EXPECT_EQ(ambr_read_i2c_byte_generic(hw(), 0, kSensor, &data), AMBR_I2C_NO_SEMAPHORE);
  EXPECT_EQ(ambr_write_i2c_byte_generic(hw(), 0, kSensor, 0), AMBR_I2C_NO_SEMAPHORE);
  EXPECT_EQ(Count(Accesses(), true, AMBR_I2C_PARAMS), 0);
  // A semaphore that was refused must not be released, since it may belong to someone else.
  EXPECT_EQ(g_sync.given, 0);
}

// ---- Thermal sensor ----

constexpr u16 SensorWord(u16 location, u16 index, u8 threshold) {
  // SensorWord(2, 1, 90) gives 0x800 | 0x100 | 0x5A = 0x095A.
  return static_cast<u16>(location << 10 | index << 8 | threshold);
}

class ThermalTest : public I2cTest {
 protected:
  void SetUp() override {
    I2cTest::SetUp();
    words()[AMBR_NVM_THERMAL_CONFIG_PTR] = 0x50;
    // The count sits in the low three bits, the kind above it from bit 3 and the delta from bit 6,
    // so this word is 5 + 640 = 0x0285. The sensor words follow directly, from 0x51.
    words()[0x50] = 5 | 10 << 6;  // five sensors of kind 0, delta 10
    words()[0x51] = SensorWord(2, 1, 90);
    words()[0x52] = SensorWord(3, 2, 5);
    words()[0x53] = SensorWord(1, 0, 70);
    words()[0x54] = SensorWord(1, 3, 71);
    words()[0x55] = SensorWord(1, 3, 72);
    regs().Poke(AMBR_THERMAL_TEMP, 0x1234);
    regs().Poke(AMBR_THERMAL_CAUTION, 0x0164);
    regs().Poke(AMBR_THERMAL_MAX_OP, 0x0178);
  }
  const ambr_thermal_sensor& Sensor(int i) { return hw()->mac.thermal_sensor_data[i]; }
};

TEST_F(ThermalTest, ThresholdsAreProgrammedAndTheFirstTwoRecorded) {
  ASSERT_EQ(ambr_init_thermal_sensor_thresh_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(server().thermal_byte_writes(), 5u);
  EXPECT_EQ(server().thermal_register(0x19), 90);
  EXPECT_EQ(server().thermal_register(0x1A), 5);
  EXPECT_EQ(server().thermal_register(0x20), 70);
  // The index picks the sensor register: 1, 2, 0 and 3 go to 0x19, 0x1A, 0x20 and 0x30. The last
  // two words both name index 3, so 71 is written first and 72 replaces it, which still makes five
  // writes.
  EXPECT_EQ(server().thermal_register(0x30), 72);
  EXPECT_EQ(Sensor(0).location, 1);
  EXPECT_EQ(Sensor(0).caution_thresh, 0x64);
  EXPECT_EQ(Sensor(0).max_op_thresh, 0x78);
  EXPECT_EQ(Sensor(1).location, 2);
  // Entry 0 is the MAC's own and takes the low bytes of its registers, 0x0164 giving 0x64. Entry 1
  // comes from the first sensor word: the caution limit is 90 and the other is 90 less the delta
  // of 10.
  EXPECT_EQ(Sensor(1).caution_thresh, 90);
  EXPECT_EQ(Sensor(1).max_op_thresh, 80);
  EXPECT_EQ(Sensor(2).location, 3);
  EXPECT_EQ(Sensor(2).max_op_thresh, 251);  // 5 - 10 in 8 bits
}

TEST_F(ThermalTest, TemperaturesOfTheMacAndTheRecordedSensors) {
  server().thermal_register(0x01) = 45;
  server().thermal_register(0x23) = 50;
  // This register belongs to a sensor that is not recorded, so 99 must not turn up in an entry.
  server().thermal_register(0x00) = 99;
  ASSERT_EQ(ambr_get_thermal_sensor_data_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(Sensor(0).temp, 0x34);
  EXPECT_EQ(Sensor(1).temp, 45);
  EXPECT_EQ(Sensor(2).temp, 50);
  EXPECT_EQ(g_sync.taken, 2);  // sensors 1 and 2 only
}

TEST_F(ThermalTest, FailedReadsAreReported) {
  model().faults().Set("server.thermal_sensor_absent");
  EXPECT_EQ(ambr_get_thermal_sensor_data_generic(hw()), AMBR_ERR_I2C);
  model().faults().Clear("server.thermal_sensor_absent");
  model().faults().Set("nvm.eerd_never_done");
  EXPECT_EQ(ambr_get_thermal_sensor_data_generic(hw()), AMBR_ERR_NVM);
}

// A block word that cannot be read programs nothing from it, and a limit
// that cannot be written is reported.
u16 g_unreadable_word;
s32 ReadFailingAt(struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
  // Compares the start offset of the read, so 0xFFFF lets the block's words through.
  if (offset == g_unreadable_word) return AMBR_ERR_NVM;
  return ambr_read_nvm_eerd(hw, offset, words, data);
}

TEST_F(ThermalTest, FailedThresholdSetUpIsReported) {
  // With 0x52 unreadable, the limit from 0x51 has already been written, hence one write. The
  // status tells an NVM failure from a silent sensor.
  struct Case {
    const char* name;
    u16 unreadable_word;  // 0xFFFF: every word reads
    bool sensor_absent;
    s32 status;
    u32 limits_written;
  } cases[] = {
      {"block pointer unreadable", AMBR_NVM_THERMAL_CONFIG_PTR, false, AMBR_ERR_NVM, 0},
      {"second sensor word unreadable", 0x52, false, AMBR_ERR_NVM, 1},
      {"sensor does not answer", 0xFFFF, true, AMBR_ERR_I2C, 0},
  };
  for (const Case& c : cases) {
    g_unreadable_word = c.unreadable_word;
    hw()->nvm.ops.read = ReadFailingAt;
    model().faults().Set("server.thermal_sensor_absent", c.sensor_absent);
    const u32 writes = server().thermal_byte_writes();
    // 0x77 is no limit in the block, so it shows whether a register was written. Register 0x20
    // belongs to the third sensor word, which comes after each failure.
    for (const u8 reg : {0x19, 0x1A, 0x20, 0x30}) server().thermal_register(reg) = 0x77;
    EXPECT_EQ(ambr_init_thermal_sensor_thresh_generic(hw()), c.status) << c.name;
    EXPECT_EQ(server().thermal_byte_writes() - writes, c.limits_written) << c.name;
    EXPECT_EQ(server().thermal_register(0x20), 0x77)
        << c.name << ": nothing written after the failure";
    model().faults().Clear("server.thermal_sensor_absent");
  }
}

TEST_F(ThermalTest, OnlyKindZeroAndOnlyAmbriABPortZero) {
  words()[0x50] = 2 | 1 << 3;
  EXPECT_EQ(ambr_get_thermal_sensor_data_generic(hw()), AMBR_I2C_NOT_SUPPORTED);
  EXPECT_EQ(ambr_init_thermal_sensor_thresh_generic(hw()), AMBR_I2C_NOT_SUPPORTED);

  // A pointer of 0xFFFF means no sensor block: the call succeeds with the MAC temperature alone
  // and takes no semaphore.
  words()[AMBR_NVM_THERMAL_CONFIG_PTR] = 0xFFFF;
  EXPECT_EQ(ambr_get_thermal_sensor_data_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(Sensor(0).temp, 0x34);
  EXPECT_EQ(g_sync.taken, 0);

  for (const auto& [type, func] : {std::pair{ambr_AmbriAB, 1}, std::pair{ambr_AmbriZ, 0}}) {
    hw()->mac.type = type;
    hw()->bus.func = static_cast<u16>(func);
    Trace(true);
    // Empties the trace, so that the check below sees the two calls and nothing earlier.
    Accesses();
    EXPECT_EQ(ambr_get_thermal_sensor_data_generic(hw()), AMBR_I2C_NOT_SUPPORTED);
    EXPECT_EQ(ambr_init_thermal_sensor_thresh_generic(hw()), AMBR_I2C_NOT_SUPPORTED);
    EXPECT_TRUE(Accesses().empty());
  }
}

}  // namespace
}  // namespace ambri_server_i2c_test
