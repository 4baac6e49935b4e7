// Module 0: the entry points through which the module dispatcher reaches
// the Ambri 1-gigabit family.
#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "nalmodule.h"

namespace {

const NAL_MODULE_FAMILY kFamily = {
    .ModuleNumber = NAL_MODULE_AMBRI,
    .ValiditySignature = NAL_MODULE_SIGNATURES[NAL_MODULE_AMBRI],
    .IsAdapterSupported = _NalAmbriIsAdapterSupported,
    .InitializeAdapter = _NalAmbriInitializeAdapter,
    .GetMacTypeFromPci = _NalAmbriGetMacTypeFromPci,
    .ClaimsOwnVirtualFunctions = TRUE,
};

}  // namespace

NAL_DEFINE_MODULE_ENTRIES(0, kFamily)
