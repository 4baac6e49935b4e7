// Module 4: the entry points through which the module dispatcher reaches
// the Elvo queue-pair family.
#include "elvo_i.h"
#include "nalmodule.h"

namespace {

const NAL_MODULE_FAMILY kFamily = {
    .ModuleNumber = NAL_MODULE_ELVO,
    .ValiditySignature = NAL_MODULE_SIGNATURES[NAL_MODULE_ELVO],
    .IsAdapterSupported = _NalElvoIsAdapterSupported,
    .InitializeAdapter = _NalElvoInitializeAdapter,
    // The module's one model, reported without reading the device.
    .FixedMacType = NAL_ELVO_MAC_TYPE,
};

}  // namespace

NAL_DEFINE_MODULE_ENTRIES(4, kFamily)
