// The adapter handle table.
#include <cstring>

#include "naldevice.h"

NAL_ADAPTER_HANDLE Global_AdapterHandleTable[NAL_MAX_ADAPTER_HANDLES];

void _NalClearAdapterHandleTable() {
  std::memset(Global_AdapterHandleTable, 0, sizeof(Global_AdapterHandleTable));
}
