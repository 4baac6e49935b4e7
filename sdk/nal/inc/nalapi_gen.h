// Operations of the generic device code (auxiliary windows, virtual devices, transmit buffer pool, IPsec defaults) and their hand-written dispatchers.
#pragma once

#include "naladapter.h"
#include "nalcodes.h"
