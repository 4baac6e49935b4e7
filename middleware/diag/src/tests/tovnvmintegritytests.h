// The NVM integrity test: every signed NVM module's manifest, public key
// and signature verified by the image-check library.
#pragma once

#include "icl.h"
#include "tovdiagtest.h"

class TOVNVMIntegrityTests : public TOVDiagTest {
 public:
  using TOVDiagTest::TOVDiagTest;

  TOV_RESULT RunTest(TOVDiagResult* result, TovRunContext context) override;
  DiagTest* GetCharacteristics(TovRunContext context, DiagTest* record) override;

  // "PE image", "EMP image" or "Unsecured image".
  static CTovString SecuredModuleName(uint32_t module);
  TOV_RESULT VerifyNvm(ICL_ADAPTER_CONTEXT* context, uint32_t module);
};
