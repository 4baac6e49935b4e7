// Flash, outside-PHY NVM and flash-image operations whose dispatchers are written by hand.
#pragma once

#include "naladapter.h"
#include "nalcodes.h"
