// Pieces the families' test sets share: the node's register and PHY
// accessors, the supported-test list being filled, the family loopback
// engine run in a loopback mode and the external loopback at one speed.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "nalapi.h"
#include "zaroapi.h"
#include "zarotxrx.h"

// The node's adapter: its MAC type, a MAC register (0 when the read
// fails) and a PHY register (0 likewise), read and written.
NAL_MAC_TYPE _ZaroNodeMacType(ADAPTER_NODE* Node);
u32 _ZaroNodeReadRegister(ADAPTER_NODE* Node, u32 Offset);
void _ZaroNodeWriteRegister(ADAPTER_NODE* Node, u32 Offset, u32 Value);
u16 _ZaroNodeReadPhy(ADAPTER_NODE* Node, u32 Register);
void _ZaroNodeWritePhy(ADAPTER_NODE* Node, u32 Register, u16 Value);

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

// A family's loopback entries grown from its engine, so that each family
// writes only the engine: slot 0's untyped shape of the engine, the engine
// run in a mode the caller names, and the engine run in one fixed mode
// (the MAC, PHY and transceiver slots; the family gives its mode codes).
template <ZARO_FAMILY_LOOPBACK_ENGINE Engine>
ZARO_STATUS _ZaroFamilyLoopbackSlot(ADAPTER_NODE* Node, void* Params, void* LinkSettings,
                                    void* DataLength, void* Data, void* Stop) {
  return Engine(Node, static_cast<ZARO_TXRX_PARAMETERS*>(Params),
                static_cast<NAL_LINK_SETTINGS*>(LinkSettings),
                static_cast<u16>(reinterpret_cast<uintptr_t>(DataLength)), static_cast<u8*>(Data),
                static_cast<ZARO_EVENT*>(Stop));
}

template <ZARO_FAMILY_LOOPBACK_ENGINE Engine>
ZARO_STATUS _ZaroFamilyLoopbackWithMode(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                        NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                        ZARO_EVENT* Stop, u32 LoopbackMode) {
  return _ZaroRunFamilyLoopbackInMode(Node, Engine, Params, LinkSettings, DataLength, Data, Stop,
                                      LoopbackMode);
}

template <ZARO_FAMILY_LOOPBACK_ENGINE Engine, u32 LoopbackMode>
ZARO_STATUS _ZaroFamilyLoopbackInMode(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                      NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                      ZARO_EVENT* Stop) {
  return _ZaroRunFamilyLoopbackInMode(Node, Engine, Params, LinkSettings, DataLength, Data, Stop,
                                      LoopbackMode);
}

// The parameter record the families' preconfigured loopback tests share:
// Count frames of random data and sizes between MinSize and MaxSize (the
// first 1008 bytes), each transmit confirmed and every frame verified,
// stopping on a descriptor write-back or statistics error, at most 10
// missing. A family sets what its test adds on top.
ZARO_TXRX_PARAMETERS _ZaroPreconfiguredLoopbackParameters(u64 Count, u32 MinSize, u32 MaxSize);

// A family's preconfigured loopback test: the mode (0 MAC, 1 PHY or
// transceiver) and whether the extended pass (TCP segmentation) runs.
typedef ZARO_STATUS (*ZARO_FAMILY_PRECONFIGURED_LOOPBACK)(ADAPTER_NODE* Node, u8 Mode,
                                                          u8 Extended, ZARO_EVENT* Stop);

// The preconfigured-loopback slots (the plain and the extended one) over
// the family's test.
template <ZARO_FAMILY_PRECONFIGURED_LOOPBACK Test, u8 Extended>
ZARO_STATUS _ZaroFamilyPreconfiguredLoopback(ADAPTER_NODE* Node, u32 Mode, ZARO_EVENT* Stop) {
  return Test(Node, static_cast<u8>(Mode), Extended, Stop);
}

// ---- Generic slots every family test set fills alike ----

// The library's generic routines a family's model gets, beyond the ones
// every family gets; the family's installer names them per model.
enum ZARO_GENERIC_TEST : u32 {
  ZARO_GENERIC_VLAN = 1u << 0,
  ZARO_GENERIC_QUEPART = 1u << 1,
  ZARO_GENERIC_DCE = 1u << 2,
  ZARO_GENERIC_MACSHIELD = 1u << 3,
  ZARO_GENERIC_IPSEC = 1u << 4,  // the IPsec and IPsec-with-TSO tests
  ZARO_GENERIC_BCN_RX = 1u << 5,
  ZARO_GENERIC_BCN_TX = 1u << 6,
  ZARO_GENERIC_TIMESYNC = 1u << 7,
  ZARO_GENERIC_WAKE_UP = 1u << 8,
  ZARO_GENERIC_SCTP = 1u << 9,  // the SCTP transmit and receive CRC tests
  ZARO_GENERIC_TUPLE_FILTERS = 1u << 10,
  ZARO_GENERIC_RSS = 1u << 11,
};

// Fills the slots every family test set gives the library's own routines:
// the frame engine (same-packet transmit, transmit, receive, lock-step,
// continuous compare, speed transmit and receive, sender and responder),
// link, throughput, the checksum offloads, the receive filters, the pool
// set-up, and the time-sync master and slave on an adapter offering
// time-sync offload; then the slots of Features. A family's installer runs
// it first and then fills, or overrides, its own slots.
void _ZaroInstallGenericTests(ADAPTER_NODE* Node, u32 Features);

// The continuous-compare slot: its argument is not used, the compare
// routine sets its own broadcast destination.
ZARO_STATUS _ZaroContinuousCompareSlot(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 Unused,
                                       ZARO_EVENT* Stop);

// What a family's external loopback at one speed is given: the speed in
// Mb/s (for the messages), the ForcedSpeedDuplex code the link is reset
// with, and the frames' PacketFormat; optionally the AdvertisedSpeedDuplex
// code the link advertises, frames sent to the broadcast address (and
// broadcast frames accepted), and the link status ignored.
struct ZARO_EXTERNAL_SPEED {
  u32 Speed;
  u32 ForcedSpeedDuplex;
  u32 PacketFormat;
  u32 AdvertisedSpeedDuplex = 0;
  bool Broadcast = false;
  bool IgnoreLinkStatus = false;
};

// How the failure line joins the caller's 80-character message: cut to
// the room left, or (as the safe concatenation does) the message emptied
// when the line does not fit.
enum class ZARO_MESSAGE_APPEND { Truncate, EmptyOnOverflow };

inline constexpr u32 ZARO_LOOPBACK_EXTERNAL = 4;
inline constexpr ZARO_STATUS ZARO_EXTERNAL_LOOPBACK_FAILED = 0xC86B7017;
inline constexpr ZARO_STATUS ZARO_OPERATOR_TERMINATION = 0x486B6004;

// The external loopback at one speed: up to 5 attempts of an adapter
// reset, the link reset in external loopback at the speed and a lock-step
// run with management tolerance (a lost frame or no link tries again).
// Success needs data compares that passed and none that failed; the saved
// link settings come back without loopback and the adapter is stopped. A
// stop request gives 0x486B6004; a cancel or failure line goes to Message
// (NULL: none). 1 for a NULL node.
ZARO_STATUS _ZaroRunFamilyExternalLoopbackAtSpeed(ADAPTER_NODE* Node,
                                                  const ZARO_EXTERNAL_SPEED& Run,
                                                  u32 PacketCount, char* Message,
                                                  ZARO_EVENT* Stop, ZARO_MESSAGE_APPEND Append);

// ---- MSI-X tests ----

// Bytes of the area an MSI-X test saves the table in (128 vectors).
inline constexpr u32 ZARO_MSIX_SAVE_AREA_SIZE = 2048;

// The zeroed save area; null, after printing the shortage at ErrorLevel,
// when memory is short.
u32* _ZaroAllocateMsixSaveArea(u32 ErrorLevel);

// The vector's message arrived: the device wrote the inverse vector bit
// into the vector's slot.
inline bool _ZaroMsixMessageArrived(u32 Received, const ZARO_MSIX_VECTOR_RECORD& Vector) {
  return (Received | Vector.Bit) == 0xFFFFFFFF;
}

// The table size the MSI-X capability announces (message control bits
// 10:0 plus 1), at most the node's vector count; the capability's first
// dword into *MessageControl when given.
u32 _ZaroMsixTestTableSize(ADAPTER_NODE* Node, u32* MessageControl);

// The registers and texts of a family's masked-vector MSI-X test.
struct ZARO_MSIX_MASKED_TEST {
  struct {
    u32 Cause, CauseSet, MaskSet, MaskClear, AutoClear, InterruptEnable, PendingBits;
  } Registers;
  // Written 0, 0 and read at the clean-up.
  struct {
    u32 MaskSet, MaskClear, Cause;
  } Cleanup;
  // The entry line, the pending bits read while the vector is masked, the
  // pending bits printed after a failure.
  const char* Lines[3];
  u32 Debug, DebugError;
  void (*MaskAll)(NAL_ADAPTER_HANDLE Handle);
};

// The masked-vector MSI-X test on a node with vector records: each vector
// of the announced table size is masked in its entry, raised through the
// cause-set register, unmasked, and must have delivered its message 10 ms
// later; with auto-clear on, the cause register's low 16 bits must be 0
// afterwards. The table, the capability's MSI-X bit and the masks are
// restored. 0 or 0xC86B8002.
ZARO_STATUS _ZaroRunMsixMaskedVectorTest(ADAPTER_NODE* Node, const ZARO_MSIX_MASKED_TEST& Test);
