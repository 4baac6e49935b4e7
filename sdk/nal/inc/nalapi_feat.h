// Feature operations (queues, filters, IPsec, time sync, link modes, wake-up, firmware and NVM configuration) whose dispatchers are written by hand.
#pragma once

#include "naladapter.h"
#include "nalcodes.h"
