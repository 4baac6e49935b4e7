// Pieces the families' test sets share: the supported-test list being
// filled and the family loopback engine run in a loopback mode.
#pragma once

#include <initializer_list>

#include "nalapi.h"
#include "zaroapi.h"
#include "zarotxrx.h"

// A supported-test list being filled: an id is stored while there is room
// and counted all the same.
struct ZARO_TEST_ID_LIST {
  u32* Ids;
  u32 Capacity;
  u32 Count;
  void Add(u32 Id) {
    if (Count < Capacity) Ids[Count] = Id;
    ++Count;
  }
  void Add(std::initializer_list<u32> Ids_) {
    for (u32 id : Ids_) Add(id);
  }
  // The full count into *Out; 0xC86A0002 when it exceeds the capacity.
  ZARO_STATUS Finish(u32* Out) const {
    *Out = Count;
    return Count <= Capacity ? NAL_SUCCESS : NAL_NOT_ENOUGH_SPACE;
  }
};

// A family's loopback engine: parameters, link settings naming the mode,
// the data length and data handed to the lock-step, the stop flag.
typedef ZARO_STATUS (*ZARO_FAMILY_LOOPBACK_ENGINE)(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                                   NAL_LINK_SETTINGS* LinkSettings, u16 DataLength,
                                                   u8* Data, ZARO_EVENT* Stop);

// Runs Engine in LoopbackMode: the adapter's statistics cleared and the
// adapter started; the caller's link settings, or the adapter's own when
// none are given, set to the mode for the run; afterwards the mode is
// cleared in them (the caller's too), the link reset with them and the
// adapter stopped. The engine's status; 1 for a NULL node.
ZARO_STATUS _ZaroRunFamilyLoopbackInMode(ADAPTER_NODE* Node, ZARO_FAMILY_LOOPBACK_ENGINE Engine,
                                         ZARO_TXRX_PARAMETERS* Params,
                                         NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                         ZARO_EVENT* Stop, u32 LoopbackMode);
