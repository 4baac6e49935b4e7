// The test base class, the description record a test fills for the host,
// and the factory that maps a test id to its test class.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "tovcolib/tovstring.h"
#include "tovcoreagent.h"
#include "tovdebug.h"
#include "tovdiagresult.h"

class TOVDiagHelper;

// Test groups (usGroupId).
inline constexpr uint16_t kTovGroupHardware = 1;
inline constexpr uint16_t kTovGroupCable = 2;
inline constexpr uint16_t kTovGroupConnection = 4;

// A test's description as the host receives it.
struct DiagTest {
  uint16_t usTestId = 0;
  std::wstring wstrName;
  std::vector<uint16_t> vecValues;
  uint8_t bBusy = 0;
  CTovString strTestId;
  CTovString strAdapterId;
  CTovString strName;
  CTovString strDescription;
  uint16_t usGroupId = 0;
};

class TOVDiagTest {
 public:
  TOVDiagTest(const CTovString& adapter_id, const CTovString& test_id, TOVDiagHelper* context);
  // Test objects are deleted through this base.
  virtual ~TOVDiagTest() = default;
  TOVDiagTest(const TOVDiagTest&) = delete;
  TOVDiagTest& operator=(const TOVDiagTest&) = delete;

  virtual TOV_RESULT RunTest(TOVDiagResult* result, TovRunContext context) = 0;
  // Fills the description part of record (a new record when null) and
  // returns it; each test class then sets its identity fields.
  virtual DiagTest* GetCharacteristics(TovRunContext context, DiagTest* record);
  // Does nothing: only the connection test can be stopped.
  virtual TOV_RESULT StopTest(TovRunContext context);

  const CTovString& AdapterId() const { return strAdapterId; }
  const CTovString& TestId() const { return strTestId; }
  const CTovString& Name() const { return strName; }
  const CTovString& Description() const { return strDescription; }
  TOVDiagHelper* Context() const { return pDiagHelper; }
  // The decimal value of the test id.
  int TestNumber() const;

 protected:
  // Loads the name and description of the test number from the common
  // resources; both stay empty for a number without texts.
  void SetNameAndDescription();
  // The base description, then the class's identity: the test id text, the
  // test number and group, and the class's values.
  DiagTest* Describe(TovRunContext context, DiagTest* record, uint16_t test_number, uint16_t group,
                     std::initializer_list<uint16_t> values = {});

  CTovString strAdapterId;
  CTovString strTestId;
  CTovString strName;
  CTovString strDescription;
  TOVDiagHelper* pDiagHelper;
};

class TOVDiagTestFactory {
 public:
  // A new test object for the test id's number, or null for a number no
  // test class serves (also 5, 6 and 54).
  std::unique_ptr<TOVDiagTest> GetDiagTest(const CTovString& adapter_id, const CTovString& test_id,
                                           TOVDiagHelper* context);
};

// The common-resources string ids of a test number's name and description;
// false for a number without texts.
bool GetTestStringIds(int test_number, uint32_t* name_id, uint32_t* description_id);
