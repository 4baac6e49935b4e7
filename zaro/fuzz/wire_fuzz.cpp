// Frames from the wire through the routines of the diagnostics library that
// act on them: the responder (echoes and command frames), the counted
// transmitter and receiver, the search for a responder and the traffic to
// it (diagnostic frames), and the time-sync master and slave. The frames
// arrive through the receive slots of a fuzz adapter; every action a
// routine takes is checked against the frame that caused it, so a routine
// that reads a command, a count or an address from bytes behind the end of
// the received frame is caught (those bytes hold a valid command, a
// diagnostic block or a PTP header left there on purpose).
//
// Input: byte 0 picks the routine, byte 1 holds flags, byte 2 picks what is
// left behind each frame, byte 3 a small number for the routine; then
// frames, each a 16-bit little-endian length and its bytes.
//
// The seeds in corpus/zaro_wire_fuzz are made by make_wire_seeds.py.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_adapter.h"
#include "zaroengine.h"
#include "zarofeatures.h"

namespace {

using zarofuzz::Fail;
using zarofuzz::kNodeMac;

// Byte 0 modulo kRoutines picks the value, so 9 gives kCountedReceiver. kRoutines must stay last,
// and a new entry or another order changes which routine existing inputs reach.
enum Routine : u8 {
  kResponder,
  kCountedTransmitter,
  kCountedReceiver,
  kSearch,
  kTransmitToResponder,
  kTimesyncMaster,
  kTimesyncSlave,
  kRoutines
};

// Flags of byte 1.
constexpr u8 kFlagFabricTag = 0x01;
constexpr u8 kFlagSmartEchoOff = 0x02;
constexpr u8 kFlagBroadcast = 0x04;
constexpr u8 kFlagNoSequenceId = 0x08;
constexpr u8 kFlagCheckCrc = 0x10;
constexpr u8 kFlagNoClockAdjust = 0x20;
constexpr u8 kFlagSdp = 0x40;

constexpr u32 kMaxFrames = 64;
// Ends the input after this many sends, so that a routine that keeps sending without receiving is
// also told to stop.
constexpr u32 kMaxSends = 96;
constexpr u32 kStaleBytes = 128;
constexpr u8 kBroadcastMac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr char kCommandText[] = "ZARO COMMAND";
constexpr char kDiagnosticText[] = "ADAPTER DIAGNOSTIC";

using Bytes = std::vector<u8>;

// The slots get only an adapter handle, so the script of frames, the record of what happened and
// the simulated clock are kept in this one global. It is replaced for every input; the checks
// compare what a routine does with the frames in delivered.
struct Wire {
  Routine routine = kResponder;
  u8 flags = 0;
  std::vector<Bytes> frames;
  size_t next = 0;
  std::vector<Bytes> delivered;  // as the routine received them
  Bytes stale;                   // what lies behind every frame
  std::vector<Bytes> sent;
  ZARO_EVENT* stop = nullptr;
  // Tells a stop raised by the harness from one the routine decided on itself.
  bool wire_stopped = false;
  bool started = false;  // set once the routine's own set-up is done
  u32 resets = 0;
  u32 clears = 0;
  u64 clock = 1000;
  // Zero means that no transmit stamp is waiting.
  u64 tx_stamp = 0;
  u64 rx_stamp = 0;
} g;

bool Equal(const u8* a, const u8* b, size_t n) {
  return n == 0 || memcmp(a, b, n) == 0;
}

u32 Load32(const u8* p) {
  u32 v;
  memcpy(&v, p, 4);
  return v;
}

// The code of a command frame that holds its text and code itself; 0 else.
u32 CommandOf(const Bytes& f) {
  if (f.size() < ZARO_COMMAND_DATA_OFFSET || memcmp(f.data() + 14, kCommandText, 12) != 0) return 0;
  return Load32(f.data() + 26);
}

// The code must not be 0, which CommandOf returns for a frame without a command. A match also
// means that the frame was long enough for its destination address to be read.
bool IsCommandTo(const Bytes& f, u32 code) {
  return CommandOf(f) == code && memcmp(f.data(), kNodeMac, 6) == 0;
}

bool IsDiagnostic(const Bytes& f) {
  static const u8 zeros[4] = {};
  // Four zero bytes at 14 and the 18 characters of text at 18 end at byte 36, hence the least
  // length.
  return f.size() >= 36 && memcmp(f.data() + 14, zeros, 4) == 0 &&
         memcmp(f.data() + 18, kDiagnosticText, 18) == 0;
}

const Bytes& Current() {
  static const Bytes none;
  return g.delivered.empty() ? none : g.delivered.back();
}

// Sets the event the routine polls, so running out of frames ends it in the same way as a stop
// request from outside.
void EndOfInput() {
  g.wire_stopped = true;
  if (g.stop != nullptr) *g.stop = ZARO_STOP_REQUESTED;
}

// Bytes behind a frame: a frame for this node that a routine must not act
// on, since it is not part of what was received.
Bytes StaleBytes(u8 kind) {
  Bytes b(kStaleBytes, 0);
  memcpy(b.data(), kNodeMac, 6);
  const u8 source[6] = {0x02, 0x7E, 0x57, 0x00, 0x00, 0x99};
  memcpy(b.data() + 6, source, 6);
  // The remainder by 4 picks the sort of frame and the quotient its variant: 9 gives a command (9
  // % 4 = 1) with code index 2, clear statistics; 7 gives a PTP header with message type 1.
  switch (kind % 4) {
    case 0:
    case 1: {
      b[12] = 0;
      b[13] = ZARO_COMMAND_FRAME_SIZE;
      memcpy(b.data() + 14, kCommandText, 12);
      static const u32 codes[] = {ZARO_COMMAND_RESET_ADAPTER, ZARO_COMMAND_STOP,
                                  ZARO_COMMAND_CLEAR_STATISTICS, ZARO_COMMAND_GET_IEEE_STATISTICS,
                                  ZARO_COMMAND_PACKET_COUNT};
      const u32 code = codes[(kind / 4) % 5];
      memcpy(b.data() + 26, &code, 4);
      b[30] = 3;  // a count of 3
      break;
    }
    case 2:
      b[12] = 0x88;
      b[13] = 0x87;
      // Bytes 14 to 17 stay zero from the constructor, as IsDiagnostic requires.
      memcpy(b.data() + 18, kDiagnosticText, 18);
      break;
    default:
      b[12] = 0x88;
      b[13] = 0xF7;
      b[14] = static_cast<u8>((kind / 4) % 10);  // a PTP message type
      break;
  }
  return b;
}

// ---- The adapter's slots ----

NAL_STATUS ReceiveWithDescriptor(NAL_ADAPTER_HANDLE, u32, u8* Buffer, u32* Size, u32* RxStatus,
                                 u8* Descriptor) {
  if (g.next >= g.frames.size()) {
    EndOfInput();
    return NAL_NO_RECEIVE_PENDING;
  }
  const Bytes& f = g.frames[g.next++];
  const u32 capacity = Size != nullptr ? *Size : 0;
  // Size holds the buffer's capacity on entry and the received length on return; a longer frame is
  // cut to fit.
  const u32 n = std::min<u32>(capacity, static_cast<u32>(f.size()));
  if (Buffer != nullptr) {
    if (n != 0) memcpy(Buffer, f.data(), n);
    // The pattern continues at the frame's own offset instead of starting over. After a 20-byte
    // frame the buffer holds stale[20] onwards, so a command code read at byte 26 without a length
    // check would look valid.
    for (u32 i = n; i < kStaleBytes && i < capacity; i++) Buffer[i] = g.stale[i];
  }
  if (Size != nullptr) *Size = n;
  if (RxStatus != nullptr) *RxStatus = 1;
  if (Descriptor != nullptr) {
    // Fills 32 bytes, which the caller's descriptor must have room for. The values differ from
    // frame to frame because next has already moved on.
    for (u32 i = 0; i < 32; i++) Descriptor[i] = static_cast<u8>(i * 7 + g.next);
  }
  // Only the n bytes reported to the routine are recorded, so the checks judge it by what it was
  // told it received.
  g.delivered.emplace_back(f.begin(), f.begin() + n);
  g.rx_stamp = g.clock + 500;
  return NAL_SUCCESS;
}

NAL_STATUS Receive(NAL_ADAPTER_HANDLE h, u32 Queue, u8* Buffer, u32* Size, u32* RxStatus) {
  return ReceiveWithDescriptor(h, Queue, Buffer, Size, RxStatus, nullptr);
}

NAL_STATUS ReceiveCount(NAL_ADAPTER_HANDLE, u32, u32* Count) {
  *Count = static_cast<u32>(g.frames.size() - g.next);
  // A routine that polls the count may never call receive on an empty queue, so the end has to be
  // signalled here too.
  if (*Count == 0) EndOfInput();
  return NAL_SUCCESS;
}

// The responder may send two things: a statistics answer to a statistics request, or an echo.
// Whatever is not the first must pass as the second, measured against the latest frame delivered.
void CheckResponderSend(const Bytes& out) {
  const Bytes& in = Current();
  if (out.size() == ZARO_COMMAND_FRAME_SIZE && CommandOf(out) == ZARO_COMMAND_GET_IEEE_STATISTICS &&
      IsCommandTo(in, ZARO_COMMAND_GET_IEEE_STATISTICS)) {
    // The answer must go to the source address of the request, bytes 6 to 11.
    if (memcmp(out.data(), in.data() + 6, 6) != 0) Fail("statistics answer to another station");
    return;
  }
  // An echo of the frame received last.
  const size_t tag = (g.flags & kFlagFabricTag) != 0 ? ZARO_FABRIC_TAG_SIZE : 0;
  // A fabric tag is put in front of the echo, so it adds to the length and the comparison starts
  // behind it.
  if (out.size() != in.size() + tag) Fail("echo of another length than the frame received");
  const u8* echo = out.data() + tag;
  if ((g.flags & kFlagSmartEchoOff) != 0) {
    if (!Equal(echo, in.data(), in.size())) Fail("echo differs from the frame");
    return;
  }
  // The swap needs both addresses, and this test also keeps the reads below within the frame.
  if (in.size() < 12) Fail("echo of a frame without addresses");
  if (memcmp(echo, in.data() + 6, 6) != 0 || memcmp(echo + 6, kNodeMac, 6) != 0 ||
      !Equal(echo + 12, in.data() + 12, in.size() - 12))
    Fail("echo is not the frame with its addresses swapped");
}

NAL_STATUS Transmit(NAL_ADAPTER_HANDLE, u32, u8* Buffer, u32 Size, u32*) {
  Bytes out(Buffer, Buffer + Size);
  // The checks run before the frame is added to sent, since the count below relies on the number
  // of earlier sends.
  if (g.routine == kResponder) CheckResponderSend(out);
  if (g.routine == kCountedTransmitter && CommandOf(out) == 0) {
    // A test frame: only after a count frame that holds its count.
    const u64 count = g.sent.size() + 2;  // this frame and the stop command after it
    // With nothing sent yet the announced count must be at least 2; after five sends, command
    // frames included, at least 7. Any count frame delivered so far may supply it, not just the
    // latest.
    bool announced = false;
    for (const Bytes& f : g.delivered) {
      // The count is eight bytes wide and must lie wholly inside the received frame, or the
      // routine could have taken part of it from the stale bytes.
      if (CommandOf(f) == ZARO_COMMAND_PACKET_COUNT && f.size() >= ZARO_COMMAND_DATA_OFFSET + 8) {
        u64 announced_count;
        memcpy(&announced_count, f.data() + ZARO_COMMAND_DATA_OFFSET, 8);
        announced = announced || announced_count >= count;
      }
    }
    if (!announced) Fail("test frames sent without a count frame that holds the count");
  }
  g.sent.push_back(std::move(out));
  // Counting up first gives each send a later stamp, and one that is never 0, the mark for no
  // stamp.
  g.tx_stamp = ++g.clock;
  if (g.sent.size() >= kMaxSends) EndOfInput();
  return NAL_SUCCESS;
}

NAL_STATUS TransmitAndConfirm(NAL_ADAPTER_HANDLE h, u32 Queue, u8* Buffer, u32 Size, u32,
                              u32* Options) {
  return Transmit(h, Queue, Buffer, Size, Options);
}

NAL_STATUS Reset(NAL_ADAPTER_HANDLE) {
  // Resets before the responder's first clearing of statistics belong to its set-up and are not
  // checked.
  if (g.started && g.routine == kResponder && !IsCommandTo(Current(), ZARO_COMMAND_RESET_ADAPTER))
    Fail("reset without a reset command");
  g.resets++;
  return NAL_SUCCESS;
}

NAL_STATUS ClearStatistics(NAL_ADAPTER_HANDLE) {
  // The responder clears the statistics once as it starts.
  if (!g.started && g.routine == kResponder) {
    // For the responder this first call marks the end of set-up; from then on each reset or clear
    // needs its command as the latest frame.
    g.started = true;
    return NAL_SUCCESS;
  }
  if (g.started && g.routine == kResponder &&
      !IsCommandTo(Current(), ZARO_COMMAND_CLEAR_STATISTICS))
    Fail("statistics cleared without a clear command");
  g.clears++;
  return NAL_SUCCESS;
}

NAL_STATUS Succeed(NAL_ADAPTER_HANDLE) {
  return NAL_SUCCESS;
}
NAL_STATUS Unit(NAL_ADAPTER_HANDLE, BOOLEAN) {
  return NAL_SUCCESS;
}
u32 OneQueue(NAL_ADAPTER_HANDLE) {
  return 1;
}
u32 QueueZero(NAL_ADAPTER_HANDLE) {
  return 0;
}
NAL_STATUS SelectQueue(NAL_ADAPTER_HANDLE, u32) {
  return NAL_SUCCESS;
}
NAL_STATUS LinkState(NAL_ADAPTER_HANDLE, NAL_LINK_STATE* State) {
  State->LinkEstablished = TRUE;
  return NAL_SUCCESS;
}
NAL_STATUS TxStamp(NAL_ADAPTER_HANDLE, u64* Stamp) {
  // A transmit stamp is handed out once: reading it clears it, and the next read fails until
  // another frame is sent. The receive stamp stays readable.
  if (g.tx_stamp == 0) return NAL_TIMESTAMP_NOT_FOUND;
  *Stamp = g.tx_stamp;
  g.tx_stamp = 0;
  return NAL_SUCCESS;
}
NAL_STATUS CheckTxStamp(NAL_ADAPTER_HANDLE) {
  g.tx_stamp = 0;
  return NAL_SUCCESS;
}
NAL_STATUS RxStamp(NAL_ADAPTER_HANDLE, u64* Stamp) {
  *Stamp = g.rx_stamp;
  return NAL_SUCCESS;
}
NAL_STATUS RxSequence(NAL_ADAPTER_HANDLE, u16* Sequence) {
  if ((g.flags & kFlagNoSequenceId) != 0) return NAL_NOT_IMPLEMENTED;
  // Fourteen bytes of Ethernet header and 30 of PTP header put the id at bytes 44 and 45. The
  // first byte becomes the low one, so 12 34 on the wire reads as 0x3412; a frame under 46 bytes
  // gives 0.
  const Bytes& f = Current();
  // The adapter latches the sequence id of the PTP message it stamped.
  *Sequence = f.size() >= 46 ? static_cast<u16>(f[44] | f[45] << 8) : 0;
  return NAL_SUCCESS;
}
NAL_STATUS ClockRead(NAL_ADAPTER_HANDLE, u64* Clock) {
  // Time moves only with clock reads and sends, so a routine that waits by reading the clock sees
  // it advance.
  g.clock += 100;
  *Clock = g.clock;
  return NAL_SUCCESS;
}
// The adjustment is accepted but not applied: g.clock keeps its own course.
NAL_STATUS AdjustClock(NAL_ADAPTER_HANDLE, u32, s32) {
  return NAL_SUCCESS;
}
NAL_STATUS Increment(NAL_ADAPTER_HANDLE, u64, u64) {
  return NAL_SUCCESS;
}
NAL_STATUS TargetTime(NAL_ADAPTER_HANDLE) {
  return NAL_SUCCESS;
}
ZARO_STATUS FamilyWaitForLink(ADAPTER_NODE*, ZARO_EVENT*, u32, u8) {
  return 1;
}
ZARO_STATUS FamilyStatistics(ADAPTER_NODE*, void* Record) {
  memset(Record, 0, ZARO_IEEE_STATISTICS_SIZE);
  return NAL_SUCCESS;
}
zarofuzz::FuzzAdapter& Adapter() {
  // Built on first use and kept for all later inputs. The slots take their state from g, so they
  // need no new set-up for each input.
  static zarofuzz::FuzzAdapter* adapter = [] {
    auto* a = new zarofuzz::FuzzAdapter();
    NAL_ADAPTER_INTERFACE& s = a->slots();
    s.TransmitDataOnQueue = Transmit;
    s.TransmitDataOnQueueAndConfirm = TransmitAndConfirm;
    s.ReceiveDataOnQueue = Receive;
    s.ReceiveDataAndDescriptorOnQueue = ReceiveWithDescriptor;
    s.GetReceiveResourceCountOnQueue = ReceiveCount;
    s.GetCurrentTxQueue = QueueZero;
    s.GetCurrentRxQueue = QueueZero;
    s.SetCurrentTxQueue = SelectQueue;
    s.SetCurrentRxQueue = SelectQueue;
    s.GetTxQueueCount = OneQueue;
    s.GetRxQueueCount = OneQueue;
    s.GetLinkState = LinkState;
    s.ResetAdapter = Reset;
    s.StartAdapter = Succeed;
    s.StopAdapter = Succeed;
    s.ClearAdapterStatistics = ClearStatistics;
    s.SetTransmitUnit = Unit;
    s.SetReceiveUnit = Unit;
    s.GetTimesyncTxTimestamp = TxStamp;
    s.CheckTimesyncTxTimestamp = CheckTxStamp;
    s.GetTimesyncRxTimestamp = RxStamp;
    s.GetTimesyncRxSequenceId = RxSequence;
    s.GetTimesyncClock = ClockRead;
    s.AdjustTimesyncClock = AdjustClock;
    s.SetTimesyncIncrement = Increment;
    s.SetTimesyncTargetTime = TargetTime;
    ADAPTER_NODE* n = a->node();
    n->FamilyTests.ZaroFuncWaitForLink = FamilyWaitForLink;
    n->FamilyTests.ZaroFuncGetStatisticsSummary = FamilyStatistics;
    return a;
  }();
  return *adapter;
}

// Reads g.flags, so g must be filled in first.
ZARO_TXRX_PARAMETERS Parameters() {
  ZARO_TXRX_PARAMETERS p;
  memset(&p, 0, sizeof(p));
  p.PacketFormat = ZARO_DEFAULT_PACKET_FORMAT;
  p.PacketSize = 200;
  // With no limit of its own, a run ends by a command or by the stop event at the end of the
  // input.
  p.PacketsToSend = ZARO_UNLIMITED_PACKETS;
  p.TxPacketPacingDisabled = 1;
  p.ConfirmEveryTransmit = 1;
  p.CustomProtocolInfo.UseDefaultHeaderValues = 1;
  p.AddFabricTag = (g.flags & kFlagFabricTag) != 0 ? 1 : 0;
  p.SmartEchoDisabled = (g.flags & kFlagSmartEchoOff) != 0 ? 1 : 0;
  p.AcceptBroadcastPackets = (g.flags & kFlagBroadcast) != 0 ? 1 : 0;
  p.VerifyPacketDataCrc = (g.flags & kFlagCheckCrc) != 0 ? 1 : 0;
  return p;
}

// Counts over everything delivered, which makes it an upper bound: a routine may pass over a valid
// frame, but may not count one that never arrived whole.
size_t ValidDiagnosticFrames() {
  return static_cast<size_t>(std::count_if(g.delivered.begin(), g.delivered.end(), IsDiagnostic));
}

void RunTimesync(ADAPTER_NODE* node, u8 number, ZARO_EVENT* stop) {
  ZARO_TIMESYNC_PARAMETERS t;
  memset(&t, 0, sizeof(t));
  t.TxRx = Parameters();
  // One byte gives all the timing values. For 23 the period fields are 3 and 1 (23 / 5 % 3), the
  // sync interval is 100 and the adjustment buffer has 4 entries.
  t.ClockPeriod = NAL_TIME_VALUE{static_cast<u64>(number % 5), static_cast<s32>(number / 5 % 3), 0};
  t.SyncInterval = NAL_TIME_VALUE{static_cast<u64>(number % 7) * 50, 0, 0};
  t.SdpEnabled = (g.flags & kFlagSdp) != 0 ? 1 : 0;
  t.NoClockAdjust = (g.flags & kFlagNoClockAdjust) != 0 ? 1 : 0;
  // Gives 1 to 4, never an empty buffer.
  t.AdjustmentBufferSize = number % 4 + 1;
  if (g.routine == kTimesyncMaster) {
    t.TimesyncMode = 0;
    _ZaroGenericTestTimesyncMasterMode(node, &t, stop);
    if (t.DelayReqReceived > g.delivered.size()) Fail("more Delay_Req counted than received");
  } else {
    t.TimesyncMode = 1;
    _ZaroGenericTestTimesyncSlaveMode(node, &t, stop);
    if (t.SyncReceived + t.FollowUpReceived + t.DelayRespReceived > g.delivered.size())
      Fail("more PTP messages counted than received");
    // The structure started zeroed, so a pointer here was set during the run; it is freed to keep
    // repeated inputs from piling up memory.
    if (t.AdjustmentBuffer != nullptr) NalFreeMemory(t.AdjustmentBuffer, __FILE__, __LINE__);
  }
}

}  // namespace

// Rebuilds g from the input, runs one routine on the shared adapter and then compares its result
// with the recorded traffic. Inputs without the four leading bytes are ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  zarofuzz::FuzzAdapter& adapter = Adapter();
  ADAPTER_NODE* node = adapter.node();
  g = Wire{};
  g.routine = static_cast<Routine>(data[0] % kRoutines);
  g.flags = data[1];
  g.stale = StaleBytes(data[2]);
  const u8 number = data[3];
  for (size_t at = 4; at + 2 <= size && g.frames.size() < kMaxFrames;) {
    // A length beyond the data is cut to what is left: 100 with 10 bytes remaining gives a 10-byte
    // frame. Empty frames are kept, as they test the length checks.
    const size_t length = std::min<size_t>(data[at] | data[at + 1] << 8, size - at - 2);
    g.frames.emplace_back(data + at + 2, data + at + 2 + length);
    at += 2 + length;
  }
  // The node outlives the input, so counters from the run before would upset the comparisons
  // below.
  memset(&node->HardwareStats, 0, sizeof(node->HardwareStats));
  memset(&node->LinkState, 0, sizeof(node->LinkState));
  node->LinkState.LinkEstablished = 1;

  ZARO_EVENT stop = 0;
  // Must be set before the routine starts, because EndOfInput reaches the event through this
  // pointer.
  g.stop = &stop;
  ZARO_TXRX_PARAMETERS params = Parameters();
  NAL_LINK_SETTINGS link{};
  switch (g.routine) {
    case kResponder:
      _ZaroRespondToSender(node, &params, 0, &stop);
      // If the frames had not run out and the send limit was not reached, only a stop command
      // addressed to this node explains the stop.
      if (stop == ZARO_STOP_REQUESTED && !g.wire_stopped &&
          !IsCommandTo(Current(), ZARO_COMMAND_STOP))
        Fail("responder stopped without a stop command");
      break;
    case kCountedTransmitter:
      g.started = true;
      _ZaroCountedTransmitter(node, &link, &params, &stop);
      break;
    case kCountedReceiver: {
      g.started = true;
      // Gives a target of 1 to 16 frames.
      params.PacketsToReceive = number % 16 + 1;
      _ZaroCountedReceiver(node, &link, &params, &stop, nullptr);
      if (!g.wire_stopped) {
        const size_t counted = g.delivered.size();
        // With the wire still running there are two valid reasons to end: the latest frame was a
        // stop command, or exactly the requested number was delivered.
        if (!(CommandOf(Current()) == ZARO_COMMAND_STOP) && counted != params.PacketsToReceive)
          Fail("receiver ended before its count without a stop command");
      }
      break;
    }
    case kSearch: {
      u8 responder[6] = {};
      const bool with_address = (number & 1) != 0;
      const ZARO_STATUS status = _ZaroSearchForResponder(
          node, &params, const_cast<u8*>(kBroadcastMac), with_address ? responder : nullptr, &stop);
      if (status == ZARO_RESPONDER_FOUND) {
        const Bytes& f = Current();
        if (!IsDiagnostic(f) || memcmp(responder, f.data() + 6, 6) != 0)
          Fail("responder found without a diagnostic frame from it");
      }
      if (node->HardwareStats.PacketsReceived > ValidDiagnosticFrames())
        Fail("more diagnostic frames counted than received");
      break;
    }
    case kTransmitToResponder: {
      g.started = true;
      // The same address as the source in StaleBytes, so a diagnostic frame left behind a short
      // one seems to come from this responder.
      u8 responder[6] = {0x02, 0x7E, 0x57, 0x00, 0x00, 0x99};
      _ZaroTransmitToResponder(node, &params, responder, 0, 0, nullptr, &stop);
      if (node->HardwareStats.PacketsReceived > ValidDiagnosticFrames())
        Fail("more diagnostic frames counted than received");
      break;
    }
    case kTimesyncMaster:
    case kTimesyncSlave:
      g.started = true;
      RunTimesync(node, number, &stop);
      break;
    default:
      break;
  }
  return 0;
}
