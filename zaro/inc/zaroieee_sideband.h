// The IEEE serial patterns of the adapters built into a platform chip
// (NAL MAC types 0x30005, 0x30006 and 0x50003), programmed over the chip's
// side-band fabric: the set-ups the IEEE test driver chooses for them, the
// target-2 bank's set-up and stop, and the restore of what a set-up
// changed, which the families' stops run.
#pragma once

#include "nalapi.h"
#include "zaroapi.h"

typedef struct _ZARO_IEEE_TEST_PARAMETERS ZARO_IEEE_TEST_PARAMETERS;

// NAL MAC type 0x30005: bank 0x8xxx for PCI function 1, else 0x4xxx;
// target 0.
ZARO_STATUS _IeeeSelsdonAshgroveSetupTest(ADAPTER_NODE* Node, u32 TestNumber,
                                          ZARO_IEEE_TEST_PARAMETERS* Params);
// NAL MAC types 0x50003 and 0x30006: bank 0x8xxx for functions 1 and 3,
// target 1 for functions 2 and 3.
ZARO_STATUS _IeeeTarnholmAshgrove73SetupTest(ADAPTER_NODE* Node, u32 TestNumber);
// Side-band target 2.
ZARO_STATUS _IeeeSetupSidebandPattern(ADAPTER_NODE* Node, u32 TestNumber);
ZARO_STATUS _IeeeStopSidebandPattern(ADAPTER_NODE* Node);
// Writes back, newest first, every side-band register the two set-ups
// above changed on this adapter since its last restore; 0 when there is
// nothing to restore, else the first failing write.
ZARO_STATUS _IeeeRestoreSidebandSetup(ADAPTER_NODE* Node);
