// Module 7: the entry points through which the module dispatcher reaches
// the Harro 100-gigabit family.
#include "nalmodule.h"

namespace {

// The family's hardware code is not built yet: its adapter check, its
// initializer and its device table join this record when it is, and until
// then the module claims no device.

const NAL_MODULE_FAMILY kFamily = {
    .ModuleNumber = NAL_MODULE_HARRO,
    .ValiditySignature = NAL_MODULE_SIGNATURES[NAL_MODULE_HARRO],

};

}  // namespace

NAL_DEFINE_MODULE_ENTRIES(7, kFamily)
