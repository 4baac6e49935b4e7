// The hardware test entries: thin frames around one slot of the family
// test table each.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "nalflash.h"
#include "zaroapi_entries_frame.h"
#include "zarodiag.h"
#include "zaroentries.h"

namespace {

using zaro_frame::Frame;
using zaro_frame::RunFramed;

constexpr u32 kDebugTest = zaro_frame::kDebugTest;
constexpr u32 kDebugTestEntry = 0x110000;
constexpr u32 kDebugFailure = 0x900000;

// Common body of the four QAV entries. They all go through the one ZaroFuncTestQav slot, and
// test_id (51 to 54) is what tells the family routine which variant to run. The last string has to
// keep one %08x followed by one %s, like the closing line of the other entries.
ZARO_STATUS Qav(ADAPTER_NODE* node, u32 test_id, u32 argument, ZARO_EVENT* stop, const char* first,
                const char* last) {
  // Status 1 is the answer to a bad argument throughout these entries. The check stands before the
  // frame, so a null node prints nothing and never reaches RunFramed.
  if (node == nullptr) return 1;
  Frame frame{.first_line = first,
              .first_mask = kDebugTestEntry,
              .last_line = last,
              .reset = true,
              .running = true};
  // The lambda captures by reference, so it may run only while this call is active. The stop flag
  // goes to the slot alone; the frame gets no clear member, so nothing here asks for it to be
  // zeroed first.
  return RunFramed(node, frame,
                   [&] { return ZARO_SLOT(node, ZaroFuncTestQav, test_id, argument, stop); });
}

}  // namespace

// The opening lines are printed here and not through first_line, because two lines and the
// clearing of the flag have to come before the frame starts with its reset. The frame therefore
// carries just the closing line.
ZARO_STATUS ZaroTestAdapterRegisters(ADAPTER_NODE* Node, u32* Argument, ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  NalDebugPrint(kDebugTest, "\nRegister Test Beginning\n");
  // Stop is optional: a null pointer skips the clearing and is handed to the slot as it is.
  if (Stop != nullptr) *Stop = 0;
  NalDebugPrint(kDebugTest, "Resetting adapter to put it into a known state\n");
  Frame frame{
      .last_line = "Register Test ending returning %08x - %s\n", .reset = true, .running = true};
  return RunFramed(Node, frame,
                   [&] { return ZARO_SLOT(Node, ZaroFuncTestAdapterRegisters, Argument, Stop); });
}

// The frame asks for no reset, so the family routine meets the adapter in the state the caller
// left it in. There is no stop flag either, so a caller has no way through this entry to end the
// test early.
ZARO_STATUS ZaroTestAdapterInterrupt(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  Frame frame{.first_line = "\nInterrupt Test Beginning\n",
              .last_line = "Interrupt Test ending returning %08x - %s\n",
              .running = true};
  return RunFramed(Node, frame, [&] { return ZARO_SLOT(Node, ZaroFuncTestAdapterInterrupt); });
}

// The same Stop pointer serves twice: the frame takes it as its clear member, and the slot takes
// it as the flag to watch while the test runs.
ZARO_STATUS ZaroTestFifo(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  Frame frame{.first_line = "\nFIFO Test Beginning\n",
              .last_line = "FIFO Test ending returning %08x - %s\n",
              .reset = true,
              .running = true,
              .clear = Stop};
  return RunFramed(Node, frame, [&] { return ZARO_SLOT(Node, ZaroFuncTestFifo, Stop); });
}

// This frame leaves reset unset. The body brings the adapter up itself with default link settings
// before it calls the slot, so the start happens inside the frame and not before it.
ZARO_STATUS ZaroTestLink(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  Frame frame{.first_line = "\nLink Test Beginning\n",
              .last_line = "Link Test ending returning %08x - %s\n",
              .running = true,
              .clear = Stop};
  return RunFramed(Node, frame, [&] {
    // The record is local to the lambda, so it is valid during the start call and the slot call
    // and no longer. It is zeroed first, so a field the default routine does not write reads as 0.
    NAL_LINK_SETTINGS settings{};
    _ZaroGetDefaultLinkSettings(Node, &settings);
    _ZaroStartAdapterForTest(Node, nullptr, &settings, 0);
    return ZARO_SLOT(Node, ZaroFuncTestLink, Stop);
  });
}

ZARO_STATUS ZaroTestEeprom(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  Frame frame{.first_line = "\nEEPROM Test Beginning\n",
              .last_line = "EEPROM Test ending returning %08x - %s\n",
              .reset = true,
              .running = true};
  return RunFramed(Node, frame, [&] { return ZARO_SLOT(Node, ZaroFuncTestEeprom); });
}

// No first or last line is given to the frame, so this entry supplies no text of its own. Argument
// is passed to the slot unread, and a null one is not refused here.
ZARO_STATUS ZaroTestIpSecurity(ADAPTER_NODE* Node, void* Argument, ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  Frame frame{.reset = true, .running = true, .clear = Stop};
  return RunFramed(Node, frame,
                   [&] { return ZARO_SLOT(Node, ZaroFuncTestIpSecurity, Argument, Stop); });
}

// Stop reaches the frame but not the slot, whose call takes the node alone. Raising the flag
// during the test is therefore not visible to the family routine through its arguments.
ZARO_STATUS ZaroTestModem(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  Frame frame{.reset = true, .running = true, .clear = Stop};
  return RunFramed(Node, frame, [&] { return ZARO_SLOT(Node, ZaroFuncTestModem); });
}

ZARO_STATUS ZaroTestTdr(ADAPTER_NODE* Node, char* Message, ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  // The one frame here that turns reset_checked off. Keep it when copying this entry's frame or
  // replacing it with that of a neighbour, since the other frames leave the member at its default.
  Frame frame{.reset = true, .reset_checked = false, .running = true, .clear = Stop};
  ZARO_STATUS status =
      RunFramed(Node, frame, [&] { return ZARO_SLOT(Node, ZaroFuncTestTdr, Message, Stop); });
  // The status is only looked at to add a message. It is returned unchanged, so the caller still
  // sees NAL_NOT_IMPLEMENTED and can tell an absent test from a failed one.
  if (status == NAL_NOT_IMPLEMENTED)
    NalDebugPrint(kDebugFailure, "TDR not supported by this adapter\n");
  return status;
}

// Neither reset nor running is set in this frame, nor in the one of ZaroTestRvx. Both entries
// differ in this from the register, FIFO and EEPROM tests, which set the two together.
ZARO_STATUS ZaroTestFirmwareInterface(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  Frame frame{.first_line = "\nFirmware Interface Test Beginning\n",
              .last_line = "Firmware Interface Test ending returning %08x - %s\n"};
  return RunFramed(Node, frame, [&] { return ZARO_SLOT(Node, ZaroFuncTestFirmwareInterface); });
}

ZARO_STATUS ZaroTestRvx(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  Frame frame{.first_line = "\nRVX Test Beginning\n",
              .last_line = "RVX Test ending returning %08x - %s\n"};
  return RunFramed(Node, frame, [&] { return ZARO_SLOT(Node, ZaroFuncTestRvx); });
}

ZARO_STATUS ZaroTestMsixInterrupts(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  Frame frame{.first_line = "\nMSIx Interrupt Test Beginning\n",
              .last_line = "MSIx Interrupt Test ending returning %08x - %s\n",
              .running = true};
  return RunFramed(Node, frame, [&] { return ZARO_SLOT(Node, ZaroFuncTestMsixInterrupts); });
}

ZARO_STATUS ZaroTestShadowRam(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  Frame frame{.first_line = "\nShadow RAM Test beginning\n",
              .first_mask = kDebugTestEntry,
              .last_line = "Shadow RAM test ending returning %08x - %s\n",
              .reset = true,
              .running = true};
  return RunFramed(Node, frame, [&] { return ZARO_SLOT(Node, ZaroFuncTestShadowRam); });
}

ZARO_STATUS ZaroTestDmac(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  // The only frame here with a reset_failure value. It is 1, the same number the entry returns for
  // a null node, so a caller should not read 1 as proof of a bad argument.
  Frame frame{.first_line = "\nDMAC Test beginning\n",
              .first_mask = kDebugTestEntry,
              .last_line = "DMAC test returning %08x - %s\n",
              .reset = true,
              .reset_failure = 1,
              .running = true};
  return RunFramed(Node, frame, [&] { return ZARO_SLOT(Node, ZaroFuncTestDmac); });
}

// Variant number 51 selects this test in the shared slot. The three entries below use 52, 53 and
// 54, and each number must stay paired with its own pair of strings, since nothing checks that
// they match.
ZARO_STATUS ZaroTestQav1Queue(ADAPTER_NODE* Node, u32 Argument, ZARO_EVENT* Stop) {
  return Qav(Node, 51, Argument, Stop,
             "\nQAV transmission with stream reservation for 1 queue test beginning\n",
             "QAV transmission with stream reservation for 1 queue returning %08x - %s\n");
}

ZARO_STATUS ZaroTestQav2Queues(ADAPTER_NODE* Node, u32 Argument, ZARO_EVENT* Stop) {
  return Qav(Node, 52, Argument, Stop,
             "\nQAV transmission with straem reservation for 2 queues test beginning\n",
             "QAV transmission with straem reservation for 2 queues returning %08x - %s\n");
}

ZARO_STATUS ZaroTestQavMixedQueues(ADAPTER_NODE* Node, u32 Argument, ZARO_EVENT* Stop) {
  return Qav(Node, 53, Argument, Stop,
             "\nTransmission with mixed queues modes - Legacy and QAV - test beginning\n",
             "Transmission with mixed queues modes - Legacy and QAV -  returning %08x - %s\n");
}

ZARO_STATUS ZaroTestQavConstantFetch(ADAPTER_NODE* Node, u32 Argument, ZARO_EVENT* Stop) {
  return Qav(Node, 54, Argument, Stop,
             "\nQAV transmission with packets fetched in constant intervals\n",
             "QAV transmission with packets fetched in constant intervals returning %08x - %s\n");
}

ZARO_STATUS ZaroTestFlashSecurity(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  Frame frame{.first_line = "FLASH Security test beginning\n",
              .first_mask = kDebugTestEntry,
              .last_line = "FLASH Security test returning %08x - %s\n",
              .running = true};
  return RunFramed(Node, frame, [&] { return ZARO_SLOT(Node, ZaroFuncTestFlashSecurity); });
}

// The trace line comes before the argument check, so a refused call is logged too. From here on
// the entries call their slot without a frame: they ask for no reset, print no closing line and
// leave the stop flag as the caller set it.
ZARO_STATUS ZaroTestPushMode(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  NalDebugPrint(kDebugTest, "ZaroTestPushMode\n");
  if (Node == nullptr || Stop == nullptr) return 1;
  return ZARO_SLOT(Node, ZaroFuncTestPushMode, Stop);
}

// Stop may be null here, unlike in the entries around it, and the slot then receives the null
// pointer.
ZARO_STATUS ZaroTestNvmAutoload(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  return ZARO_SLOT(Node, ZaroFuncTestNvmAutoload, Stop);
}

ZARO_STATUS ZaroTestIov(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  if (Node == nullptr || Stop == nullptr) return 1;
  return ZARO_SLOT(Node, ZaroFuncTestIov, Stop);
}

ZARO_STATUS ZaroTestRxFilters(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  // The order matters: the flag is read only after its pointer is known to be non-null. A stop
  // that is already requested gives the same status 1 as a null argument, so the two cannot be
  // told apart by the caller.
  if (Node == nullptr || Stop == nullptr || *Stop == ZARO_STOP_REQUESTED) return 1;
  return ZARO_SLOT(Node, ZaroFuncTestRxFilters, Stop);
}

// LinkSettings is not checked and reaches the slot as given, null included; only the node and the
// stop flag are required.
ZARO_STATUS ZaroTestEee(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop) {
  if (Node == nullptr || Stop == nullptr) return 1;
  return ZARO_SLOT(Node, ZaroFuncTestEee, LinkSettings, Stop);
}

ZARO_STATUS ZaroTestMemoryEcc(ADAPTER_NODE* Node, u8* Result) {
  if (Node == nullptr) return 1;
  // Stands in when the caller wants no result byte, so the slot is handed a valid pointer in
  // either case. Its value is dropped on return.
  u8 local = 0;
  // The reset is done by hand because no frame is used. The slot is called whatever the reset
  // returns.
  NalResetAdapter(Node->AdapterHandle);
  return ZARO_SLOT(Node, ZaroFuncTestMemoryEcc, Result != nullptr ? Result : &local);
}

ZARO_STATUS ZaroTestMemoryShorts(ADAPTER_NODE* Node, u8* Result) {
  if (Node == nullptr) return 1;
  u8 local = 0;
  NalResetAdapter(Node->AdapterHandle);
  return ZARO_SLOT(Node, ZaroFuncTestMemoryShorts, Result != nullptr ? Result : &local);
}

// These two take an opened node.
ZARO_STATUS ZaroTestPhyPowerDown(ADAPTER_NODE* Node) {
  // There is no null check in this entry or the next, so the caller must pass a valid node.
  return ZARO_SLOT(Node, ZaroFuncTestPhyPowerDown);
}

ZARO_STATUS ZaroTestPhyLinkDisconnect(ADAPTER_NODE* Node, u8 Argument) {
  return ZARO_SLOT(Node, ZaroFuncTestPhyLinkDisconnect, Argument);
}

ZARO_STATUS ZaroTestFanFailureAlarm(ADAPTER_NODE* Node) {
  return Node == nullptr ? 1 : ZARO_SLOT(Node, ZaroFuncTestFanFailureAlarm);
}

ZARO_STATUS ZaroTestOverheatingAlarm(ADAPTER_NODE* Node) {
  return Node == nullptr ? 1 : ZARO_SLOT(Node, ZaroFuncTestOverheatingAlarm);
}

ZARO_STATUS ZaroTestFamilyHardware(ADAPTER_NODE* Node) {
  return Node == nullptr ? 1 : ZARO_SLOT(Node, ZaroFuncTestFamilyHardware);
}

ZARO_STATUS ZaroTestPeBasic(ADAPTER_NODE* Node) {
  return Node == nullptr ? 1 : ZARO_SLOT(Node, ZaroFuncTestPeBasic);
}

ZARO_STATUS ZaroTestIwarpLoopback(ADAPTER_NODE* Node) {
  return Node == nullptr ? 1 : ZARO_SLOT(Node, ZaroFuncTestIwarpLoopback);
}

ZARO_STATUS ZaroTestAdditional(ADAPTER_NODE* Node) {
  return Node == nullptr ? 1 : ZARO_SLOT(Node, ZaroFuncTestAdditional);
}

// The answer is a BOOLEAN and has no room for a "not implemented" status. The slot is therefore
// tested directly instead of through ZARO_SLOT, and a null node, a missing slot and a bad PHY
// state may all read as FALSE.
BOOLEAN ZaroCheckPhyStatus(ADAPTER_NODE* Node, u32 Kind) {
  if (Node == nullptr || Node->FamilyTests.ZaroFuncCheckPhyStatus == nullptr) return FALSE;
  return Node->FamilyTests.ZaroFuncCheckPhyStatus(Node, Kind);
}

// Status is required while Details is not checked, so a null Details goes on to the slot.
ZARO_STATUS ZaroGetCableQuality(ADAPTER_NODE* Node, u32* Status, ZARO_CABLE_DETAILS* Details) {
  if (Node == nullptr || Status == nullptr) return 1;
  return ZARO_SLOT(Node, ZaroFuncGetCableQuality, Status, Details);
}

ZARO_STATUS ZaroGetRvxStatus(ADAPTER_NODE* Node, u32* A, u32* B, u32* C) {
  if (Node == nullptr || A == nullptr || B == nullptr || C == nullptr) return 1;
  ZARO_STATUS status = ZARO_SLOT(Node, ZaroFuncGetRvxStatus, A, B, C);
  // A family without the slot still leaves defined outputs, 0, 1 and 0, but the status stays
  // NAL_NOT_IMPLEMENTED. After any other status the three values are whatever the slot wrote.
  if (status == NAL_NOT_IMPLEMENTED) {
    *A = 0;
    *B = 1;
    *C = 0;
  }
  return status;
}

ZARO_STATUS ZaroGetStatisticsSummary(ADAPTER_NODE* Node, void* Record) {
  if (Node == nullptr || Record == nullptr) return 1;
  return ZARO_SLOT(Node, ZaroFuncGetStatisticsSummary, Record);
}

ZARO_STATUS ZaroSetCloudFilters(ADAPTER_NODE* Node, u32 Argument, void** Filters) {
  NalDebugPrint(kDebugTestEntry, "\nSetting device filters for cloud traffic\n");
  if (Node == nullptr) return 1;
  return ZARO_SLOT(Node, ZaroFuncSetCloudFilters, Argument, Filters);
}

ZARO_STATUS ZaroSetCloudFiltersEx(ADAPTER_NODE* Node, u32 Argument, void** Filters) {
  NalDebugPrint(kDebugTestEntry, "\nSetting device filters for cloud traffic\n");
  if (Node == nullptr) return 1;
  return ZARO_SLOT(Node, ZaroFuncSetCloudFiltersEx, Argument, Filters);
}

ZARO_STATUS ZaroSetupQuepartForTest(ADAPTER_NODE* Node, u32* PoolCount, u32* Pools, u32* QueuesPerPool,
                                    u8* QueueIndexScaled, u8 Enable) {
  NalDebugPrint(kDebugTestEntry, "\nSetting Quepart for test\n");
  if (Node == nullptr) return 1;
  // The four pointers are forwarded without a check, so the family routine sees exactly what the
  // caller passed.
  return ZARO_SLOT(Node, ZaroFuncSetupQuepartForTest, PoolCount, Pools, QueuesPerPool, QueueIndexScaled, Enable);
}

ZARO_STATUS ZaroSetFamilyMode(ADAPTER_NODE* Node, u32 Value, u8 Enable) {
  return Node == nullptr ? 1 : ZARO_SLOT(Node, ZaroFuncSetFamilyMode, Value, Enable);
}

ZARO_STATUS ZaroUpdateThroughput(ADAPTER_NODE* Node) {
  return Node == nullptr ? 1 : ZARO_SLOT(Node, ZaroFuncUpdateThroughput);
}

ZARO_STATUS ZaroGetTransmittedByteCount(ADAPTER_NODE* Node, u64* Count) {
  return Node == nullptr ? 1 : ZARO_SLOT(Node, ZaroFuncGetTransmittedByteCount, Count);
}

ZARO_STATUS ZaroGetReceivedByteCount(ADAPTER_NODE* Node, u64* Count) {
  return Node == nullptr ? 1 : ZARO_SLOT(Node, ZaroFuncGetReceivedByteCount, Count);
}

// A family without an alarm slot passes that alarm.
ZARO_STATUS ZaroTestHardwareAlarms(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  ZARO_STATUS status = ZaroTestFanFailureAlarm(Node);
  if (status == NAL_NOT_IMPLEMENTED) status = NAL_SUCCESS;
  // A failing fan alarm ends the test at once, and the overheating alarm is then not asked. With
  // no fan slot the status has become NAL_SUCCESS just above, so the second alarm alone decides
  // the result.
  if (status != NAL_SUCCESS) return status;
  status = ZaroTestOverheatingAlarm(Node);
  return status == NAL_NOT_IMPLEMENTED ? NAL_SUCCESS : status;
}

// Without a flash window the test is not supported (the family part is not
// asked); an unknown flash fails; a known flash passes unless the family's
// own part fails.
ZARO_STATUS ZaroTestFlash(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  // Set by hand because this entry does not go through RunFramed. Every branch below only stores a
  // status and falls through to the clearing at the end; an early return added in between would
  // leave the flag set.
  Node->TestRunning = 1;
  NAL_FLASH_INFO info{};
  ZARO_STATUS status;
  const bool read = NalGetFlashInfo(Node->AdapterHandle, &info) == NAL_SUCCESS;
  // The cast widens the high half before the shift, as shifting a 32-bit value by 32 is undefined.
  // High 0x1 and low 0x80000000 give 0x180000000. If the query failed, info was at least zeroed,
  // and read settles the branch anyway.
  const u64 base = static_cast<u64>(info.PhysicalAddressHigh) << 32 | info.PhysicalAddressLow;
  if (!read || base == 0) {
    NalDebugPrint(kDebugTest,
                  "FLASH test was not run because the FLASH memory BAR is not present\n");
    status = ZARO_FEATURE_NOT_SUPPORTED;
  } else if (info.FlashSize == 0) {
    NalDebugPrint(kDebugFailure, "FLASH test failed because FLASH was unknown\n");
    NalDebugPrint(kDebugFailure, " FLASH ID: 0x%04x\n", info.FlashId);
    NalDebugPrint(kDebugFailure, " FLASH Size: 0x%08x\n", info.FlashSize);
    status = ZARO_FLASH_TEST_FAILED;
  } else {
    status = ZARO_SLOT(Node, ZaroFuncTestFlash);
    // The flash has been identified by now, so the absence of a family part counts as a pass and
    // not as an unsupported test.
    if (status == NAL_NOT_IMPLEMENTED) status = NAL_SUCCESS;
  }
  Node->TestRunning = 0;
  return status;
}

// Resets the adapter until the flag is raised. The flag is zeroed on entry, so a request made
// before the call is lost, and it must be raised from elsewhere while the loop runs. Count is
// optional and is updated after each reset, so it can be read as progress.
ZARO_STATUS ZaroTestResetLoop(ADAPTER_NODE* Node, ZARO_EVENT* Stop, u32* Count) {
  if (Node == nullptr || Stop == nullptr) return 1;
  if (Count != nullptr) *Count = 0;
  *Stop = 0;
  while (*Stop != ZARO_STOP_REQUESTED) {
    NalResetAdapter(Node->AdapterHandle);
    if (Count != nullptr) (*Count)++;
  }
  return NAL_SUCCESS;
}

ZARO_STATUS ZaroNotImplemented() {
  return NAL_NOT_IMPLEMENTED;
}
