// Module 4: the entry points through which the module dispatcher reaches
// the Elvo queue-pair family.
#include "nalmodule.h"

namespace {

// The family's hardware code is not built yet: its adapter check, its
// initializer and its device table join this record when it is, and until
// then the module claims no device.

const NAL_MODULE_FAMILY kFamily = {
    .ModuleNumber = NAL_MODULE_ELVO,
    .ValiditySignature = NAL_MODULE_SIGNATURES[NAL_MODULE_ELVO],
    .FixedMacType = 0x40001,
};

}  // namespace

NAL_DEFINE_MODULE_ENTRIES(4, kFamily)
