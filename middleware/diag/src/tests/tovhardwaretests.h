// The adapter's own hardware tests (EEPROM, FIFO, register, interrupt,
// loopback, extended loopback), run by the diagnostics library.
#pragma once

#include "tovdiagtest.h"

class TOVHardwareTests : public TOVDiagTest {
 public:
  using TOVDiagTest::TOVDiagTest;

  TOV_RESULT RunTest(TOVDiagResult* result, TovRunContext context) override;
  DiagTest* GetCharacteristics(TovRunContext context, DiagTest* record) override;
};
