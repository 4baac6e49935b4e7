// The thermal sensor status test: the core agent's thermal-monitoring record
// of the adapter turned into the test's outcome.
#pragma once

#include "tovdiagtest.h"

class TOVThermalSensorStatusTest : public TOVDiagTest {
 public:
  using TOVDiagTest::TOVDiagTest;

  TOV_RESULT RunTest(TOVDiagResult* result, TovRunContext context) override;
  DiagTest* GetCharacteristics(TovRunContext context, DiagTest* record) override;

 private:
  // Obtained from the core-agent library, which stays loaded for the
  // process (loaded on first use, freed at unload).
  CTovCoreAgentIntf* pCoreAgent = nullptr;
};
