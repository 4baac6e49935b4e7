// The slots of a family's test table (ZARO_FAMILY_TESTS) by member: the
// position of a member, and the member name of a position for messages.
#pragma once

#include <cstddef>
#include <vector>

#include "zaroapi.h"

namespace zarotest {

// The member name of slot Position of the family test table.
inline const char* SlotName(u32 Position) {
  static const char* const kNames[ZARO_FAMILY_TEST_SLOTS] = {
#define ZARO_FUNC(Index, Member, Ret, Params) #Member,
#include "zarofuncs.def"
  };
  return Position < ZARO_FAMILY_TEST_SLOTS ? kNames[Position] : "?";
}

}  // namespace zarotest

// A slot of the family test table by its member.
#define ZARO_SLOT(Member) static_cast<u32>(offsetof(ZARO_FAMILY_TESTS, Member) / sizeof(void*))

namespace zarotest {

// The slots a full test set offers on each of its models: the generic
// tests every set installs and the family routines every set has.
inline const std::vector<u32>& EveryModelSlots() {
  static const std::vector<u32> slots = {
      ZARO_SLOT(ZaroFuncLoopback),
      ZARO_SLOT(ZaroFuncTransmitAndReceiveSamePacket),
      ZARO_SLOT(ZaroFuncTransmit),
      ZARO_SLOT(ZaroFuncCountTransmittedPacket),
      ZARO_SLOT(ZaroFuncAllocateStatisticsBuffer),
      ZARO_SLOT(ZaroFuncGetDefaultLinkSettings),
      ZARO_SLOT(ZaroFuncGetStatisticsSummary),
      ZARO_SLOT(ZaroFuncCheckRxChecksumDescriptor),
      ZARO_SLOT(ZaroFuncOpenHook),
      ZARO_SLOT(ZaroFuncTestIovMailbox),
      ZARO_SLOT(ZaroFuncSetupQuepartForTest),
      ZARO_SLOT(ZaroFuncTestLoopback),
      ZARO_SLOT(ZaroFuncTestMacLoopback),
      ZARO_SLOT(ZaroFuncTestTcvrLoopback),
      ZARO_SLOT(ZaroFuncTestAdapterRegisters),
      ZARO_SLOT(ZaroFuncTestAdapterInterrupt),
      ZARO_SLOT(ZaroFuncTestFifo),
      ZARO_SLOT(ZaroFuncTestLink),
      ZARO_SLOT(ZaroFuncTestTransmit),
      ZARO_SLOT(ZaroFuncTestReceive),
      ZARO_SLOT(ZaroFuncTestSpeedTransmit),
      ZARO_SLOT(ZaroFuncTestSpeedReceive),
      ZARO_SLOT(ZaroFuncTestTransmitAndReceive),
      ZARO_SLOT(ZaroFuncTestSender),
      ZARO_SLOT(ZaroFuncTestResponder),
      ZARO_SLOT(ZaroFuncTestEeprom),
      ZARO_SLOT(ZaroFuncTestTransmitAndReceiveLockStep),
      ZARO_SLOT(ZaroFuncTestContinuousCompare),
      ZARO_SLOT(ZaroFuncPreconfiguredLoopbackTest),
      ZARO_SLOT(ZaroFuncPreconfiguredExtendedLoopbackTest),
      ZARO_SLOT(ZaroFuncTestTxChecksumOffload),
      ZARO_SLOT(ZaroFuncTestDce),
      ZARO_SLOT(ZaroFuncTestRxChecksumOffload),
      ZARO_SLOT(ZaroFuncTestRxFilters),
      ZARO_SLOT(ZaroFuncUpdateThroughput),
      ZARO_SLOT(ZaroFuncGetTransmittedByteCount),
      ZARO_SLOT(ZaroFuncGetReceivedByteCount),
      ZARO_SLOT(ZaroFuncGetSupportedTests),
      ZARO_SLOT(ZaroFuncTestExternalLoopback),
      ZARO_SLOT(ZaroFuncTestMsixInterrupts),
      ZARO_SLOT(ZaroFuncGetGeneralStatistics)};
  return slots;
}

}  // namespace zarotest
