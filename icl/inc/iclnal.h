// What the image-check library uses of the adapter library's core: the
// flash-module ids and modes and the operations that describe, read and
// locate an adapter's flash modules (NalGetAdapterInitFlags, NalGetMacType,
// NalGetFlashProgrammingMode, NalIsFlashModuleSupported, NalIsFlashModuleSigned,
// NalGetFlashModuleSize, NalReadFlashModule, NalGetModuleFromComboImage,
// NalGetFlashModulePointerOffset, NalReadShadowRam16).
#pragma once

#include "nalapi.h"
