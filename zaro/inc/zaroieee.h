// The IEEE 802.3 compliance test driver: it holds an adapter in the test
// mode a test number asks for (a forced link with frames, a PHY test mode
// or a serial-link pattern) until the caller's stop flag reads 1, and then
// restores it. The driver is the library's own (zaro/src/zarodiag_ieee.cpp);
// each family gives its set-up and stop in its test set, reached through
// the weak declarations below.
#pragma once

#include "nalapi.h"
#include "zaroapi.h"

// The test record: zeroed by the entries, filled by the set-ups.
typedef struct _ZARO_IEEE_TEST_PARAMETERS {
  u32 SpeedDuplex;     // NAL speed/duplex bit of the forced link; 0 leaves the link alone
  u32 PacketSize;      // the frame to send; after the build, its built length
  u32 FrameFormat;     // 0 bare payload, 1 IEEE 802.3 length frame
  u32 PayloadPattern;  // 1 also rebuilds the frame after every send
  u16 PayloadParameter1;
  u32 PayloadParameter2;
  u32 PhyOptionA;  // tri-state: 1 set, 2 clear, other leave
  u32 PhyOptionB;
  u32 PhyOptionC;
  u32 PhyOptionD;
  u32 AutoNegotiation;  // 2 on with restart, 1 off, other leave
  u32 CrossoverMode;    // 1, 2 or 3; 0 leaves it
  u32 TrafficMode;      // 0/1 none, 2 transmit on, 3 frames sent continuously, 4 receive on
  u32 LinkMode;         // NAL link-mode code for serial tests
  u32 TestNumber;
  u32 PatternWords[6];  // test 68's custom serial pattern
  u8 PatternLength;     // pattern words used by test 68 (at most 6)
  u8 InphiAddress;      // I2C address of the Inphi PHY found
} ZARO_IEEE_TEST_PARAMETERS;

inline constexpr u32 ZARO_IEEE_TRAFFIC_TRANSMIT = 2;
inline constexpr u32 ZARO_IEEE_TRAFFIC_FRAMES = 3;
inline constexpr u32 ZARO_IEEE_TRAFFIC_RECEIVE = 4;

// "Test mode not supported by this adapter".
inline constexpr ZARO_STATUS ZARO_IEEE_TEST_NOT_SUPPORTED = 0xC86B7021;
// Debug masks of the driver's lines.
inline constexpr u32 ZARO_IEEE_DEBUG_ENTRY = 0x10000;
inline constexpr u32 ZARO_IEEE_DEBUG_STATUS = 0x8000;

// The driver.
ZARO_STATUS IeeeRunTest(ADAPTER_NODE* Node, u32 TestNumber, ZARO_EVENT* Stop);
ZARO_STATUS _IeeeRunPatternTest(ADAPTER_NODE* Node, u32 TestNumber, u32 Word1, u32 Word2,
                                ZARO_EVENT* Stop);
// Test number 0 means "stop".
ZARO_STATUS IeeeSetupTest(ADAPTER_NODE* Node, u32 TestNumber, ZARO_IEEE_TEST_PARAMETERS* Params);
ZARO_STATUS IeeeTransmitReceive(ADAPTER_NODE* Node, ZARO_IEEE_TEST_PARAMETERS* Params,
                                ZARO_EVENT* Stop);
ZARO_STATUS IeeeStopTest(ADAPTER_NODE* Node);
// The copper tests' forced link and traffic parameters (tests 1 to 19).
ZARO_STATUS GenericSetupIeeeTest(ADAPTER_NODE* Node, u32 TestNumber,
                                 ZARO_IEEE_TEST_PARAMETERS* Params);
// The Inphi PHY at I2C address 0xBE or 0xB0 (register 0 reads 0x03E5).
ZARO_STATUS _IeeeFindInphiPhy(ADAPTER_NODE* Node, u8* Address);
// Module-3 serial test flags: bits 25 to 28 of MAC register 0x42B8.
ZARO_STATUS _IeeeGetSerialTestFlags(ADAPTER_NODE* Node, u8* Flags);
ZARO_STATUS _IeeeSetSerialTestFlags(ADAPTER_NODE* Node, u32 Flags);

// The stop table: the module-3 board whose stop ends a side-band pattern,
// and the module-5 boards whose stop releases the Inphi PHY.
BOOLEAN _IeeeIsSidebandStopDevice(u16 DeviceId);
BOOLEAN _IeeeIsInphiStopDevice(u16 DeviceId);

// The families' set-ups and stops. A family whose test set is not part of
// this build has none; the driver then answers 0xC86A0003 for it. Weak on
// purpose: each comes with its family's test set, which a build may leave
// out, and the library names no family strongly.
ZARO_STATUS _IeeeAmbriSetupTest(ADAPTER_NODE* Node, u32 TestNumber,
                                ZARO_IEEE_TEST_PARAMETERS* Params) __attribute__((weak));
ZARO_STATUS _IeeeAmbriStopTest(ADAPTER_NODE* Node) __attribute__((weak));
ZARO_STATUS _IeeeBexoSetupTest(ADAPTER_NODE* Node, u32 TestNumber,
                               ZARO_IEEE_TEST_PARAMETERS* Params) __attribute__((weak));
ZARO_STATUS _IeeeBexoRestorePhy(ADAPTER_NODE* Node) __attribute__((weak));
ZARO_STATUS _IeeeDovraSetupTest(ADAPTER_NODE* Node, u32 TestNumber,
                                ZARO_IEEE_TEST_PARAMETERS* Params) __attribute__((weak));
ZARO_STATUS _IeeeDovraStopTest(ADAPTER_NODE* Node) __attribute__((weak));
ZARO_STATUS _IeeeFenraSetupTest(ADAPTER_NODE* Node, u32 TestNumber,
                                ZARO_IEEE_TEST_PARAMETERS* Params) __attribute__((weak));
ZARO_STATUS _IeeeFenraStopTest(ADAPTER_NODE* Node) __attribute__((weak));
ZARO_STATUS _IeeeInPhiSetupTest(ADAPTER_NODE* Node, u32 TestNumber,
                                ZARO_IEEE_TEST_PARAMETERS* Params) __attribute__((weak));
ZARO_STATUS _IeeeSelsdonAshgroveSetupTest(ADAPTER_NODE* Node, u32 TestNumber,
                                          ZARO_IEEE_TEST_PARAMETERS* Params) __attribute__((weak));
ZARO_STATUS _IeeeTarnholmAshgrove73SetupTest(ADAPTER_NODE* Node, u32 TestNumber)
    __attribute__((weak));
ZARO_STATUS _IeeeStopSidebandPattern(ADAPTER_NODE* Node) __attribute__((weak));
// The Fenra module's PHY debug mode, switched off by the Inphi stop.
NAL_STATUS _NalFenraSetPhyDebugMode(NAL_ADAPTER_HANDLE Handle, u8 Enable, u8 AllPorts)
    __attribute__((weak));

// The packet builder of the test frames (one frame into the caller's
// buffer, broadcast for a null destination); its length, 0 on failure.
u16 _ZaroBuildPacketToBuffer(ADAPTER_NODE* Node, u8* Destination, u32 FrameFormat,
                             u32 PayloadPattern, u32 PacketSize, u32 PayloadParameter2,
                             u16 PayloadParameter1, u8* Buffer) __attribute__((weak));
