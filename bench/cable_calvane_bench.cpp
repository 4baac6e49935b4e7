// One Calvane TDR channel run on a tarn board (AmbriI, a healthy 30 m
// cable): the set-up, eight echo captures streamed by the PHY model into
// the receive path, their analysis and averaging, as the cable-quality
// routine runs one pair. The PHY's waits are virtual: the figure is the
// captures, the analysis and the stack.
#include <benchmark/benchmark.h>

#include "ambr_phy.h"
#include "ambri_d_calvane.h"
#include "diag_bench.h"
#include "sim/models/ambri.h"
#include "sim/models/cable.h"

namespace {

constexpr sim::PciAddress kAt{0, 0, 0x0A, 0};

ADAPTER_NODE Global_Node = {};

void BM_CalvaneChannelRun(benchmark::State& state) {
  for (auto _ : state) {
    ZARO_CALVANE_CHANNEL_RESULT channels[4] = {};
    const ZARO_STATUS status = _ZaroAmbriCalvaneTdr(&Global_Node, channels, 0);
    if (status != NAL_SUCCESS || channels[0].Status != ZARO_CALVANE_NO_PROBLEM) {
      state.SkipWithError("the channel run did not find the healthy pair");
      return;
    }
  }
}
BENCHMARK(BM_CalvaneChannelRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench::RunDiagBenchMain(argc, argv, "cable_calvane_bench", &Global_Node, [] {
    const nlohmann::json board = {{"device_id", AMBR_DEV_ID(ambr_AmbriI, 0)},
                                  {"phy", "tarn"},
                                  {"phy_id", AMBR_PHY_ID_TARN}};
    sim::AmbriDevice* model =
        bench::OpenBoard<sim::AmbriDevice>("ambri", kAt, &Global_Node, &board);
    if (model == nullptr || model->cable() == nullptr) return false;
    model->cable()->Set(sim::CableSpec::Healthy(30));
    return true;
  });
}
