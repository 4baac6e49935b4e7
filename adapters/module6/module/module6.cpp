// Module 6: the entry points through which the module dispatcher reaches
// the Gallo switch-class family.
#include "gallo_i.h"
#include "nalmodule.h"

namespace {

const NAL_MODULE_FAMILY kFamily = {
    .ModuleNumber = NAL_MODULE_GALLO,
    .ValiditySignature = NAL_MODULE_SIGNATURES[NAL_MODULE_GALLO],
    .IsAdapterSupported = _NalGalloIsAdapterSupported,
    .InitializeAdapter = _NalGalloInitializeAdapter,
    .GetMacTypeFromPci = _NalGalloGetMacTypeFromPci,
};

}  // namespace

NAL_DEFINE_MODULE_ENTRIES(6, kFamily)
