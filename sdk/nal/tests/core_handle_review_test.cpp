// The handle check of every operation, which compares the entry of the last
// check in place: a released handle, a NULL handle and a handle in another
// entry are judged as by the full check, whatever entry was found last.
#include <gtest/gtest.h>

#include <memory>

#include "core_fixture.h"
#include "naladapter.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalcodes.h"
#include "naldevice.h"
#include "nal_test_support.h"

namespace {

using coretest::TestAdapter;

class HandleCheckTest : public naltest::NalTest {};

// Both checks give one verdict for each handle.
void ExpectVerdict(NAL_ADAPTER_HANDLE handle, bool valid) {
  EXPECT_EQ(_NalIsAdapterHandleValidHere(handle, __FILE__, __LINE__) == TRUE, valid);
  EXPECT_EQ(_NalIsHandleValid(handle) == TRUE, valid);
  EXPECT_EQ(_NalIsAdapterHandleValid(handle, __FILE__, __LINE__) == TRUE, valid);
}

TEST_F(HandleCheckTest, EveryHandleJudgedAsByTheFullCheckWhateverEntryWasFoundLast) {
  TestAdapter first;
  auto second = std::make_unique<TestAdapter>();
  const NAL_ADAPTER_HANDLE stale = second->handle();
  TestAdapter third;

  ExpectVerdict(stale, true);  // its entry is now the last one found
  ExpectVerdict(first.handle(), true);  // another entry than the last
  ExpectVerdict(stale, true);
  ExpectVerdict(third.handle(), true);
  ExpectVerdict(stale, true);

  second.reset();  // the last entry found is now empty
  ExpectVerdict(nullptr, false);
  ExpectVerdict(stale, false);
  EXPECT_EQ(NalStopAdapter(stale), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalStopAdapter(nullptr), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalIsControlQSupported(stale, 0), FALSE);
  EXPECT_EQ(NalIsControlQSupported(nullptr, 0), FALSE);
  int outside = 0;
  ExpectVerdict(&outside, false);
  ExpectVerdict(first.handle(), true);
  ExpectVerdict(third.handle(), true);
  // The last entry found now holds a live adapter: other handles still fail.
  ExpectVerdict(&outside, false);
  ExpectVerdict(stale, false);
  EXPECT_EQ(NalStopAdapter(stale), NAL_INVALID_ADAPTER_HANDLE);
  ExpectVerdict(third.handle(), true);
  EXPECT_NE(NalStopAdapter(first.handle()), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_NE(NalStopAdapter(third.handle()), NAL_INVALID_ADAPTER_HANDLE);

  // Operations after the last entry found was released and taken again by
  // another adapter see the new one only.
  ExpectVerdict(third.handle(), true);
  TestAdapter fourth;
  ExpectVerdict(fourth.handle(), fourth.handle() != stale);
  ExpectVerdict(nullptr, false);
}

}  // namespace
