// The online cable test: the network driver's cable answers, link up.
#pragma once

#include "tovdiagtest.h"

class TOVCableOnlineTest : public TOVDiagTest {
 public:
  using TOVDiagTest::TOVDiagTest;

  TOV_RESULT RunTest(TOVDiagResult* result, TovRunContext context) override;
  DiagTest* GetCharacteristics(TovRunContext context, DiagTest* record) override;
};
