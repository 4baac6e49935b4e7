// The Fenra test set's protocol-engine, virtual-function, admin-queue,
// cable, PHY-temperature and backpressure routines.
#pragma once

#include "zaroapi.h"
#include "zarodiag.h"

// Protocol engine (FenraB).
ZARO_STATUS _ZaroFenraPreconfiguredPeBasicTest(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroFenraPreconfiguredIwarpLoopbackTest(ADAPTER_NODE* Node);

// Virtual functions.
ZARO_STATUS _ZaroFenraTestIovMailbox(ADAPTER_NODE* Node, u32 Unused);
ZARO_STATUS _ZaroFenraTestVfToVfCommunication(ADAPTER_NODE* Node, u32* Stop);

// Firmware and outside PHY.
ZARO_STATUS _ZaroFenraTestAdminQueue(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroFenraGetCableQualityAq(ADAPTER_NODE* Node, u32* CableStatus,
                                        ZARO_CABLE_DETAILS* Details);
ZARO_STATUS _ZaroFenraTestPhyTemperatureAlarm(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroFenraTestBackpressure(ADAPTER_NODE* Node);
