// Module 2: the entry points through which the module dispatcher reaches
// the Cirra first 10-gigabit family.
#include "cirra_i.h"
#include "nalmodule.h"

namespace {

const NAL_MODULE_FAMILY kFamily = {
    .ModuleNumber = NAL_MODULE_CIRRA,
    .ValiditySignature = NAL_MODULE_SIGNATURES[NAL_MODULE_CIRRA],
    .IsAdapterSupported = _NalCirraIsAdapterSupported,
    .InitializeAdapter = _NalCirraInitializeAdapter,
    // The module's one model, reported without reading the device.
    .FixedMacType = NAL_CIRRA_MAC_TYPE,
};

}  // namespace

NAL_DEFINE_MODULE_ENTRIES(2, kFamily)
