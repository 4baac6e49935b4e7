// Cable quality and TDR routines of the Ambri test set (ambri_d_cable.cpp).
#pragma once

#include "zaroapi.h"
#include "zarocable.h"

// Status codes of the cable routines.
inline constexpr ZARO_STATUS ZARO_CABLE_DIAGNOSTIC_FAILED = ZARO_CABLE_DIAGNOSTIC_FAILURE;
inline constexpr ZARO_STATUS ZARO_CABLE_NOT_FOUND = 0x486B7003;

// The m88 result word: bits 14:13 the pair status, bits 7:0 the raw distance.
inline constexpr u32 ZARO_M88_TDR_STATUS_MASK = 0x6000;
inline constexpr double ZARO_M88_DISTANCE_OFFSET = 28.751;
inline constexpr double ZARO_88EC022_DISTANCE_OFFSET = 8.751;
// The MAC's PHY power-management register, bit 0 cleared for the paged test.
inline constexpr u32 ZARO_AMBRI_PHY_POWER_MANAGEMENT = 0x0E14;
// The TDR tests' result text.
inline constexpr u32 ZARO_TDR_TEXT_SIZE = 80;

// Metres from a raw distance (bits 7:0): 0.8018 x - Offset, negative
// clamped to 0, truncated.
u32 _ZaroCableDistanceFromRaw(u32 Raw, double Offset);
// The nearest-fault report over four pairs' statuses and distances (the
// Marvell routines' rule, the shared report of zarocable.h from 300 m):
// FaultDistance starts at 300; a short or open
// nearer than the fault so far becomes the fault and clears the quality; a
// test error before any short or open ends the scan with 0xC86B6010.
ZARO_STATUS _ZaroReportNearestCableFault(u32* CableQuality, ZARO_CABLE_DETAILS* Details,
                                         const u32 Status[4], const u32 Distance[4]);

// Drivers: four result words; the m88 ones TRUE when all pairs are good
// (a test that never completes marks every pair test-failed), the others
// TRUE when the test completed (with valid data), *AllGood the verdict.
BOOLEAN _ZaroM88RunTdr(ADAPTER_NODE* Node, u32 Results[4]);
BOOLEAN _ZaroM88RunTdrPaged(ADAPTER_NODE* Node, u32 Results[4]);
BOOLEAN _ZaroAmbriPhyDRunTdr(ADAPTER_NODE* Node, u32 Results[4], u8* AllGood);
BOOLEAN _ZaroAmbri88EC022RunTdr(ADAPTER_NODE* Node, u32 Results[4], u8* AllGood);
BOOLEAN _ZaroDnLsiPerformTdrCheck(ADAPTER_NODE* Node, u32 Status[4], u32 Distance[4],
                                  u8* AllGood);
BOOLEAN _ZaroAmbriTPerformTdrCheck(ADAPTER_NODE* Node, u32 Status[4], u32 Distance[4],
                                   u8* AllGood);
BOOLEAN _ZaroDnAthPerformTdrCheck(ADAPTER_NODE* Node, u32 Status[4], u32 Distance[4],
                                  u8* AllGood);

// Cable-quality slot routines (node, quality, record).
ZARO_STATUS _ZaroM88GetCableQuality(ADAPTER_NODE* Node, u32* CableQuality,
                                    ZARO_CABLE_DETAILS* Details);
ZARO_STATUS _ZaroAmbri88EC022GetCableQuality(ADAPTER_NODE* Node, u32* CableQuality,
                                             ZARO_CABLE_DETAILS* Details);
ZARO_STATUS _ZaroAmbriPhyDGetCableQuality(ADAPTER_NODE* Node, u32* CableQuality,
                                          ZARO_CABLE_DETAILS* Details);
ZARO_STATUS _ZaroDnLsiGetCableQuality(ADAPTER_NODE* Node, u32* CableQuality,
                                      ZARO_CABLE_DETAILS* Details);
ZARO_STATUS _ZaroDnAthGetCableQuality(ADAPTER_NODE* Node, u32* CableQuality,
                                      ZARO_CABLE_DETAILS* Details);
ZARO_STATUS _ZaroOrlaGetCableQuality(ADAPTER_NODE* Node, u32* CableQuality,
                                     ZARO_CABLE_DETAILS* Details);
// One pass of the orla PHY's test (the record may be absent); 0.
ZARO_STATUS _ZaroOrlaRunCableTest(ADAPTER_NODE* Node, u32* CableQuality,
                                  ZARO_CABLE_DETAILS* Details);

// TDR tests: the text is at most ZARO_TDR_TEXT_SIZE characters with its NUL.
ZARO_STATUS _ZaroAmbriTdrTest(ADAPTER_NODE* Node, char* Text);
ZARO_STATUS _ZaroAmbriTdrSlot(ADAPTER_NODE* Node, char* Text, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroAmbriM88TdrTest(ADAPTER_NODE* Node, char* Text, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroOrlaTdrTest(ADAPTER_NODE* Node, char* Text, ZARO_EVENT* Stop);

// The cable cases of the installer: Media 0 copper (0xFFFF unknown), Phy the
// hardware record's PHY type.
void _ZaroAmbriInstallCableTests(ADAPTER_NODE* Node, u32 Media, u32 Phy);
