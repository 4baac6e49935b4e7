// A module without IEEE test modes: the run sets nothing up, writes no
// register, waits for the stop flag and answers the stop's 0xC86A0003.
#include "cirra_d_fixture.h"
#include "zaroieee.h"

namespace cirra_d_ieee_test {

class CirraIeeeTest : public cirradiag::CirraDiagTest {};

TEST_F(CirraIeeeTest, RunChangesNothingAndTheStopIsNotImplemented) {
  OpenBoard();
  for (u32 test : {1u, 16u, 60u}) {
    ZARO_EVENT stop = ZARO_STOP_REQUESTED;
    model().function().SetTracing(true);
    (void)model().function().TakeTrace();
    EXPECT_EQ(ZaroRunIeeeTest(node(), static_cast<s32>(test), &stop), NAL_NOT_IMPLEMENTED) << test;
    EXPECT_EQ(ZaroRunIeeeTestUntilStopped(node(), static_cast<s32>(test), 1, 2, &stop),
              NAL_NOT_IMPLEMENTED)
        << test;
    bool wrote = false;
    for (const sim::AccessRecord& r : model().function().TakeTrace()) {
      wrote = wrote || r.kind == sim::AccessKind::kMmioWrite;
    }
    model().function().SetTracing(false);
    EXPECT_FALSE(wrote) << test;
  }
  ZARO_IEEE_TEST_PARAMETERS params{};
  EXPECT_EQ(IeeeSetupTest(node(), 1, &params), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(params.TestNumber, 0u) << "the record untouched";
}

}  // namespace cirra_d_ieee_test
