// The online link-speed test: is the link at the adapter's best speed,
// and if not, why.
#pragma once

#include "tovdiagtest.h"

class TOVSpeedOnlineTest : public TOVDiagTest {
 public:
  using TOVDiagTest::TOVDiagTest;

  TOV_RESULT RunTest(TOVDiagResult* result, TovRunContext context) override;
  DiagTest* GetCharacteristics(TovRunContext context, DiagTest* record) override;
};
