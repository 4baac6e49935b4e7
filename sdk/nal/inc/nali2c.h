// I2C access: pluggable-module EEPROM bytes, single bytes of any I2C device,
// 16-bit combined transfers, bytes behind the multiplexer and bytes through
// an MDIO port. The operations (NalReadI2CEeprom8 ... NalWriteI2CByteOnChannel)
// are slots of the common shape, declared in nalapi.h: a bad handle gives
// NAL_INVALID_ADAPTER_HANDLE, a NULL value pointer of a read gives
// NAL_INVALID_PARAMETER, an empty slot NAL_NOT_IMPLEMENTED; arguments reach
// the family's slot unchanged. The bus itself is the families'.
#pragma once

#include "nalapi.h"

// Channels of the I2C multiplexer; the channel operations refuse higher ones.
inline constexpr u32 NAL_I2C_MUX_CHANNEL_COUNT = 15;
