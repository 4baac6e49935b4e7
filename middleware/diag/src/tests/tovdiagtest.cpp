#include "tovdiagtest.h"

#include "tovcableofflinetest.h"
#include "tovcableonlinetest.h"
#include "tovconnectiontest.h"
#include "tovdiaghelper.h"
#include "tovhardwaretests.h"
#include "tovnvmintegritytests.h"
#include "tovspeedonlinetest.h"
#include "tovthermalsensorstatustest.h"

namespace {

struct TestStrings {
  int number;
  uint32_t name_id;
  uint32_t description_id;
};

constexpr TestStrings kTestStrings[] = {
    {1, 2001, 2027},  {2, 2002, 2028},  {3, 2003, 2029},  {4, 2004, 2030},  {5, 2005, 2031},
    {6, 2006, 2032},  {17, 2007, 2033}, {18, 2008, 2034}, {32, 2009, 2035}, {34, 2011, 2036},
    {35, 2012, 2037}, {36, 2013, 2038}, {54, 2013, 2038}, {64, 2014, 2039}, {69, 1159, 1160},
};

}  // namespace

bool GetTestStringIds(int test_number, uint32_t* name_id, uint32_t* description_id) {
  for (const TestStrings& row : kTestStrings) {
    if (row.number == test_number) {
      *name_id = row.name_id;
      *description_id = row.description_id;
      return true;
    }
  }
  return false;
}

TOVDiagTest::TOVDiagTest(const CTovString& adapter_id, const CTovString& test_id,
                         TOVDiagHelper* context)
    : strAdapterId(adapter_id), strTestId(test_id), pDiagHelper(context) {
  SetNameAndDescription();
}

int TOVDiagTest::TestNumber() const {
  return TOVDiagHelper::GetTestNumber(strTestId);
}

void TOVDiagTest::SetNameAndDescription() {
  strName.ClearString();
  int number = TestNumber();
  uint32_t name_id = 0;
  uint32_t description_id = 0;
  if (!GetTestStringIds(number, &name_id, &description_id)) {
    g_TovDebug.Print(L"ERROR:  Unable to find the string for diag test=%d", number);
    return;
  }
  strName = TovLoadResString(name_id);
  strDescription = TovLoadResString(description_id);
}

DiagTest* TOVDiagTest::GetCharacteristics(TovRunContext /*context*/, DiagTest* record) {
  if (!record) record = new DiagTest();
  record->strName = strName;
  record->strDescription = strDescription;
  record->strAdapterId = strAdapterId;
  record->wstrName = strName.c_str();
  record->bBusy = 1;
  return record;
}

DiagTest* TOVDiagTest::Describe(TovRunContext context, DiagTest* record, uint16_t test_number,
                                uint16_t group, std::initializer_list<uint16_t> values) {
  record = TOVDiagTest::GetCharacteristics(context, record);
  record->strTestId = strTestId;
  record->usTestId = test_number;
  record->usGroupId = group;
  record->vecValues.insert(record->vecValues.end(), values);
  return record;
}

TOV_RESULT TOVDiagTest::StopTest(TovRunContext /*context*/) {
  return {0, 0xFFFFFFFF};
}

std::unique_ptr<TOVDiagTest> TOVDiagTestFactory::GetDiagTest(const CTovString& adapter_id,
                                                             const CTovString& test_id,
                                                             TOVDiagHelper* context) {
  int number = TOVDiagHelper::GetTestNumber(test_id);
  switch (number) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 17:
    case 18:
      return std::make_unique<TOVHardwareTests>(adapter_id, test_id, context);
    case 32:
      return std::make_unique<TOVSpeedOnlineTest>(adapter_id, test_id, context);
    case 34:
      return std::make_unique<TOVCableOnlineTest>(adapter_id, test_id, context);
    case 35:
      return std::make_unique<TOVCableOfflineTest>(adapter_id, test_id, context);
    case 36:
      return std::make_unique<TOVConnectionTest>(adapter_id, test_id, context);
    case 64: {
      g_TovDebug.Print(L"In GetDiagTest: -- case DIAG_TEST_NVM_INTEGRITY");
      g_TovDebug.Print(L"In GetDiagTest: -- case DIAG_TEST_NVM_INTEGRITY: %d", number);
      auto test = std::make_unique<TOVNVMIntegrityTests>(adapter_id, test_id, context);
      g_TovDebug.Print(L"In GetDiagTest: -- after TOVNVMIntegrityTests");
      return test;
    }
    case 69:
      return std::make_unique<TOVThermalSensorStatusTest>(adapter_id, test_id, context);
    default:
      return nullptr;
  }
}
