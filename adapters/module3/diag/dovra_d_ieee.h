// The IEEE test modes of Dovra adapters (the set-up and stop the library's
// IEEE test driver reaches through zaroieee.h) and the signal-quality
// figure of an SFI or XFI link, which the Dovra cable-quality test reports.
#pragma once

#include "nalapi.h"
#include "zaroapi.h"
#include "zaroieee.h"

// "Invalid MAC register": the serial device answered a zero sample or level.
inline constexpr ZARO_STATUS ZARO_DOVRA_INVALID_MAC_REGISTER = 0xC86A2006;

// The signal quality of the serial link in decibels. Leaves *Quality
// untouched on any error: 0xC86A2008 without an SFI/XFI link that is up,
// 0xC86A2006 when the device's sample or level reads 0.
ZARO_STATUS _ZaroGetSerialLinkSignalQuality(ADAPTER_NODE* Node, double* Quality);
// One measurement of the serial device on the I2C channels: a 14-bit sample.
ZARO_STATUS _IeeeReadSerialLinkSample(ADAPTER_NODE* Node, u32* Sample);

// The numeric routines of the figure (self-contained, double precision).
double _IeeeNaturalLogCore(double X);
double _IeeeNaturalLog(double X);
double _IeeeLog10(double X);
