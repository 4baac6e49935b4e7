// The Harro module's preserved fields against the device model.
#include "harro_eeprom_bed.h"
