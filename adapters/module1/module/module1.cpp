// Module 1: the entry points through which the module dispatcher reaches
// the Bexo 10/100 family.
#include "bexo_i.h"
#include "nalmodule.h"

namespace {

const NAL_MODULE_FAMILY kFamily = {
    .ModuleNumber = NAL_MODULE_BEXO,
    .ValiditySignature = NAL_MODULE_SIGNATURES[NAL_MODULE_BEXO],
    .IsAdapterSupported = _NalBexoIsAdapterSupported,
    .InitializeAdapter = NalBexoInitializeAdapter,
    .GetMacTypeFromPci = _NalBexoGetMacTypeFromPci,
};

}  // namespace

NAL_DEFINE_MODULE_ENTRIES(1, kFamily)
