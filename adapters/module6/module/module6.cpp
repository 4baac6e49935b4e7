// Module 6: the entry points through which the module dispatcher reaches
// the Gallo switch-class family.
#include "nalmodule.h"

namespace {

// The family's hardware code is not built yet: its adapter check, its
// initializer and its device table join this record when it is, and until
// then the module claims no device.

const NAL_MODULE_FAMILY kFamily = {
    .ModuleNumber = NAL_MODULE_GALLO,
    .ValiditySignature = NAL_MODULE_SIGNATURES[NAL_MODULE_GALLO],

};

}  // namespace

NAL_DEFINE_MODULE_ENTRIES(6, kFamily)
