// The offline cable test: the link goes down for the cable-quality check
// and is reset with the settings it had.
#pragma once

#include "tovdiagtest.h"

class TOVCableOfflineTest : public TOVDiagTest {
 public:
  using TOVDiagTest::TOVDiagTest;

  TOV_RESULT RunTest(TOVDiagResult* result, TovRunContext context) override;
  DiagTest* GetCharacteristics(TovRunContext context, DiagTest* record) override;
};
