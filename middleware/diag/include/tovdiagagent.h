// The agent's interface to the management host: the two exports of the
// agent module and the agent's virtual operations, in their fixed order.
#pragma once

#include <cstdint>

#include "lockedmap.h"
#include "tovcoreagent.h"
#include "tovdiagresult.h"
#include "tovdiagtest.h"
#include "tovparameter.h"

// A test's settings as GetDiagSetting fills them.
struct DiagSetting {
  uint8_t ucOnline;       // 1 for the online tests (32, 36)
  uint8_t ucNetworkSafe;  // 1 for the online tests
  uint8_t ucReserved1;
  uint8_t ucReserved2;
  uint8_t ucTimeoutScale;  // 100
  uint16_t usReserved;
};

// What the host programs against. Every operation returns {error word,
// second word}; the second word is 0xFFFFFFFF unless noted.
class CTovDiagAgentIntf {
 public:
  // Appends the tests the adapter offers to *list (which owns them).
  virtual TOV_RESULT EnumerateDiagnostics(const CTovString& adapter_id,
                                          CTovPointerArray<DiagTest*>* list,
                                          TovRunContext context) = 0;
  // Fills *record with the test's description and the adapter's busy mark.
  virtual TOV_RESULT GetDiagnostic(const CTovString& adapter_id, const CTovString& test_id,
                                   DiagTest* record, TovRunContext context) = 0;
  // Runs the test on the calling thread; the result is stored before it
  // starts and can be watched with GetDiagResult meanwhile.
  virtual TOV_RESULT RunDiagnostics(const CTovString& adapter_id, const CTovString& test_id,
                                    TovRunContext context) = 0;
  // Asks a running test to stop (only the connection test reacts).
  virtual TOV_RESULT StopDiagnostics(const CTovString& adapter_id, const CTovString& test_id,
                                     TovRunContext context) = 0;
  // Plain test id: *result = the stored record (the agent keeps it). Test
  // id N.k: a record of code entry k, given back with ReleaseDiagResult.
  virtual TOV_RESULT GetDiagResult(const CTovString& adapter_id, const CTovString& test_id,
                                   TOVDiagResult** result, uint32_t reserved) = 0;
  virtual TOV_RESULT ClearDiagResult(const CTovString& adapter_id, const CTovString& test_id,
                                     uint32_t reserved) = 0;
  virtual TOV_RESULT GetDiagSetting(const CTovString& adapter_id, const CTovString& test_id,
                                    DiagSetting* setting, uint32_t reserved) = 0;
  virtual TOV_RESULT ReservedDiagOperation(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;
  virtual TOV_RESULT ReleaseDiagResult(const CTovString& adapter_id, const CTovString& test_id,
                                       TOVDiagResult** result) = 0;
  // Adds to *list the reasons why the test may not run on the adapter.
  virtual TOV_RESULT ValidateDiagnostic(const CTovString& adapter_id, uint32_t test_number,
                                        TovRunContext context, RefusalList* list) = 0;

 protected:
  ~CTovDiagAgentIntf() = default;
};

// The agent module's exports.
extern "C" {
CTovDiagAgentIntf* GetDiagAgent();
void FreeDiagAgent(void* agent);
}
using TovGetDiagAgentFn = CTovDiagAgentIntf* (*)();
using TovFreeDiagAgentFn = void (*)(void*);
inline constexpr const char* kTovGetDiagAgentEntry = "GetDiagAgent";
inline constexpr const char* kTovFreeDiagAgentEntry = "FreeDiagAgent";
