// Pieces the families' test sets share: the node's register and PHY
// accessors, the supported-test list being filled, the family loopback
// engine run in a loopback mode and the external loopback at one speed.
#pragma once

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

// What a family's external loopback at one speed is given: the speed in
// Mb/s (for the messages), the ForcedSpeedDuplex code the link is reset
// with, and the frames' PacketFormat.
struct ZARO_EXTERNAL_SPEED {
  u32 Speed;
  u32 ForcedSpeedDuplex;
  u32 PacketFormat;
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
