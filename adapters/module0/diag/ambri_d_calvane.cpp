// The Calvane TDR capture of the tarn PHYs and the cable quality it gives:
// each channel's echo is captured from frames the PHY streams into the
// receive path, eight good captures are analysed and averaged, and the
// four channels are summed up into CableQuality and the cable record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ambr_hw.h"
#include "ambri_d.h"
#include "ambri_d_calvane.h"
#include "nalmemory.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kDebug = 0x100000;
constexpr u32 kRctl = 0x0100;
constexpr u32 kRctlKeepAll = 0x801C;  // broadcast, both promiscuous modes, bad frames
constexpr u32 kPhyControl = 0;
constexpr u16 kPhyReset = 0x8000;
constexpr u32 kLinkStatus = 17;
constexpr u16 kLinkUp = 1u << 10;
constexpr u32 kReady = 0x1FB6;
constexpr u16 kReadyBits = 0x7000;
constexpr u32 kReadyPolls = 10;
constexpr u32 kLinkDownReads = 960;
constexpr u32 kLinkUpReads = 1000;
constexpr u32 kChannelSelect = 0x4012;
constexpr u32 kPulseControl = 0x4010;
constexpr u32 kPulse = 0xB9;
constexpr u32 kCaptureDone = 0x1F97;
constexpr u32 kStarLength = 15;
constexpr u32 kNoChoice = 300;

// The PHY registers the register dump lists, in its order.
constexpr u32 kDumpRegisters[] = {0x0000, 0x2F58, 0x2F52, 0x2FB1, 0x2FB2, 0x2010, 0x2011,
                                  0x20DD, 0x20DE, 0x28B4, 0x2F70, 0x1F30, 0x1F31, 0x1F35,
                                  0x1F3E, 0x1F54, 0x1F55, 0x1F56, 0x1F72, 0x1F76, 0x1F77,
                                  0x1F78, 0x1F79, 0x1895, 0x1796, 0x1F98, 0x187A, 0x4012};

u16 ReadPhy(NAL_ADAPTER_HANDLE h, u32 reg) {
  u16 v = 0;
  NalReadPhyRegister16(h, reg, &v);
  return v;
}

void WritePhy(NAL_ADAPTER_HANDLE h, u32 reg, u16 value) {
  NalWritePhyRegister16(h, reg, value);
}

void OrPhy(NAL_ADAPTER_HANDLE h, u32 reg, u16 bits) {
  WritePhy(h, reg, static_cast<u16>(ReadPhy(h, reg) | bits));
}

void AndPhy(NAL_ADAPTER_HANDLE h, u32 reg, u16 mask) {
  WritePhy(h, reg, static_cast<u16>(ReadPhy(h, reg) & mask));
}

// Opens a file in the current folder for appending: a planted link is not
// followed and only a regular file is written to.
int OpenForAppend(const char* name) {
  const int fd = ::open(name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Appends one capture and its closing stars to the dump file.
bool DumpCapture(const s8* capture, u32 length) {
  const int fd = OpenForAppend(ZARO_CALVANE_DUMP_FILE);
  if (fd < 0) return false;
  char stars[kStarLength];
  std::memset(stars, '*', sizeof(stars));
  const bool ok = WriteAll(fd, capture, length) && WriteAll(fd, stars, sizeof(stars));
  return ::close(fd) == 0 && ok;
}

// The rank of a channel's status in the choice of the reported channel.
u32 Rank(u32 status) {
  if (status == ZARO_CALVANE_OPEN || status == ZARO_CALVANE_SHORT) return 2;
  if (status == ZARO_CALVANE_UNDETERMINED) return 1;
  return 0;
}

u32 PairStatusOf(u32 status) {
  switch (status) {
    case ZARO_CALVANE_OPEN:
      return 2;
    case ZARO_CALVANE_SHORT:
      return 1;
    case ZARO_CALVANE_NO_PROBLEM:
      return 0;
    default:
      return 3;
  }
}

}  // namespace

ZARO_STATUS _ZaroAmbriCalvaneSummarize(const ZARO_CALVANE_CHANNEL_RESULT Channels[4],
                                       u32* CableQuality, ZARO_CABLE_DETAILS* Details) {
  u32 chosen = 0;
  u32 chosen_distance = kNoChoice;
  u32 chosen_status = ZARO_CALVANE_UNDETERMINED;
  u32 faults = 0;
  for (u32 i = 0; i < 4; i++) {
    const ZARO_CALVANE_CHANNEL_RESULT& c = Channels[i];
    const bool take = chosen_distance == kNoChoice || Rank(c.Status) > Rank(chosen_status) ||
                      (Rank(c.Status) == Rank(chosen_status) && c.Distance < chosen_distance);
    if (take) {
      chosen = i;
      chosen_distance = c.Distance;
      chosen_status = c.Status;
    }
    Details->Pair[i].PairDistance = c.Distance;
    Details->Pair[i].PairStatus = PairStatusOf(c.Status);
    if (c.Status != ZARO_CALVANE_NO_PROBLEM) faults++;
  }
  (void)chosen;
  Details->FaultCount = faults;
  Details->FaultDistance = chosen_distance;
  ZARO_STATUS result = 0;
  switch (chosen_status) {
    case ZARO_CALVANE_NO_PROBLEM:
      Details->CableStatus = 0;
      *CableQuality = 9;
      break;
    case ZARO_CALVANE_SHORT:
      Details->CableStatus = 1;
      *CableQuality = 0;
      break;
    case ZARO_CALVANE_OPEN:
      Details->CableStatus = 2;
      *CableQuality = 0;
      break;
    default:
      Details->CableStatus = 3;
      *CableQuality = 0;
      result = ZARO_CALVANE_DIAGNOSTIC_FAILED;
      break;
  }
  return result;
}

ZARO_STATUS _ZaroAmbriCalvaneGetCableQuality(ADAPTER_NODE* Node, u32* CableQuality,
                                             ZARO_CABLE_DETAILS* Details) {
  if (Node == nullptr || CableQuality == nullptr || Details == nullptr) return 1;
  ZARO_CALVANE_CHANNEL_RESULT* channels = _NalAllocateZeroed<ZARO_CALVANE_CHANNEL_RESULT>(4);
  if (channels == nullptr) return ZARO_CALVANE_DIAGNOSTIC_FAILED;
  std::memset(channels, 0, 4 * sizeof(*channels));
  ZARO_STATUS last = 0;
  for (u32 c = 0; c < 4; c++) {
    last = _ZaroAmbriCalvaneTdr(Node, channels, c);
    if (last == ZARO_CALVANE_DIAGNOSTIC_FAILED) last = _ZaroAmbriCalvaneTdr(Node, channels, c);
  }
  const ZARO_STATUS verdict = _ZaroAmbriCalvaneSummarize(channels, CableQuality, Details);
  _NalFreeAndClear(channels);
  return verdict != 0 ? verdict : last;
}

ZARO_STATUS _ZaroAmbriCalvaneTdr(ADAPTER_NODE* Node, ZARO_CALVANE_CHANNEL_RESULT Channels[4],
                                 u32 Channel) {
  if (Node == nullptr || Channels == nullptr) return ZARO_CALVANE_DIAGNOSTIC_FAILED;
  NAL_ADAPTER_HANDLE h = Node->AdapterHandle;
  ZARO_CALVANE_CAPTURE_RESULT* captures =
      _NalAllocateZeroed<ZARO_CALVANE_CAPTURE_RESULT>(ZARO_CALVANE_CAPTURES);
  s8* buffer = _NalAllocateZeroed<s8>(ZARO_CALVANE_CAPTURE_BYTES);
  if (captures == nullptr || buffer == nullptr) {
    NalDebugPrint(kDebug, "_ZaroAmbriCalvaneTdr : Mem Alloc failed\n");
    _NalFreeAndClear(captures);
    _NalFreeAndClear(buffer);
    return ZARO_CALVANE_DIAGNOSTIC_FAILED;
  }
  // The receive control as the run found it, given back at its end.
  u32 rctl = 0;
  NalReadMacRegister32(h, kRctl, &rctl);

  NalResetAdapter(h);
  NalDelayMilliseconds(2);
  std::memset(captures, 0, ZARO_CALVANE_CAPTURES * sizeof(*captures));
  (void)_ZaroAmbriCalvaneTdrSetup(Node);  // the captures decide
  u32 length = ZARO_CALVANE_CAPTURE_BYTES;
  std::memset(buffer, 0, ZARO_CALVANE_CAPTURE_BYTES);
  _ZaroAmbriCalvaneTdrPulseAndExtract(Node, Channel, &length, buffer);  // not analysed

  ZARO_STATUS result = 0;
  u32 good = 0;
  for (u32 attempt = 0; attempt < ZARO_CALVANE_ATTEMPTS && good < ZARO_CALVANE_CAPTURES;
       attempt++) {
    std::memset(buffer, 0, ZARO_CALVANE_CAPTURE_BYTES);
    length = ZARO_CALVANE_CAPTURE_BYTES;
    _ZaroAmbriCalvaneTdrPulseAndExtract(Node, Channel, &length, buffer);
    if (_ZaroAmbriCalvaneTdrAnalyze(&captures[good], length, buffer) != 0) continue;
    good++;
    if (_ZaroAmbriCalvaneTdrIsCaptureDumpEnabled() && !DumpCapture(buffer, length)) {
      result = ZARO_CALVANE_DIAGNOSTIC_FAILED;
      break;
    }
    WritePhy(h, kCaptureDone, 0x28);
  }
  if (result == 0 && good < ZARO_CALVANE_CAPTURES) result = ZARO_CALVANE_DIAGNOSTIC_FAILED;
  if (result == 0) {
    // Only the four channels have a result entry.
    _ZaroAmbriCalvaneTdrSaveHistory(Channel, captures);
    if (Channel < 4) {
      Channels[Channel].Distance = 0;
      Channels[Channel].Status = ZARO_CALVANE_UNDETERMINED;
      _ZaroAmbriCalvaneTdrGetAverageResults(captures, &Channels[Channel]);
    }
  }

  // The PHY leaves its TDR mode and links again; the receive control
  // drops the promiscuous and bad-frame bits the set-up added.
  OrPhy(h, kPhyControl, kPhyReset);
  NalWriteMacRegister32(h, kRctl, rctl);
  _NalFreeAndClear(captures);
  _NalFreeAndClear(buffer);
  return result;
}

ZARO_STATUS _ZaroAmbriCalvaneTdrSetup(ADAPTER_NODE* Node) {
  if (Node == nullptr) return ZARO_CALVANE_PHY_CONFIG_FAILED;
  NAL_ADAPTER_HANDLE h = Node->AdapterHandle;
  u32 rctl = 0;
  NalReadMacRegister32(h, kRctl, &rctl);
  NalWriteMacRegister32(h, kRctl, rctl | kRctlKeepAll);

  struct ambr_hw* hw = _ZaroAmbriHw(Node);
  if (hw != nullptr) ambr_phy_hw_reset(hw);
  NalDelayMilliseconds(100);

  WritePhy(h, 0, 0x4140);
  WritePhy(h, 0x1F91, 1);
  WritePhy(h, 0x1F92, 1);
  WritePhy(h, 0x1F93, 1);
  WritePhy(h, 0x1F33, 1);
  WritePhy(h, 0x1F33, 2);
  WritePhy(h, 0, 0x0140);
  OrPhy(h, 0x4011, 2);
  AndPhy(h, 0x1F76, 0x3FFF);

  u16 ready = ReadPhy(h, kReady);
  u32 polls = 0;
  while ((ready & kReadyBits) != kReadyBits && polls < kReadyPolls) {
    ready = ReadPhy(h, kReady);
    NalDelayMilliseconds(20);
    polls++;
  }
  if (polls == kReadyPolls) return ZARO_CALVANE_PHY_CONFIG_FAILED;

  OrPhy(h, 9, 0x1800);
  OrPhy(h, 0xB5, 7);
  WritePhy(h, kPulse, 10);
  WritePhy(h, 0x1F75, 0x795F);
  WritePhy(h, 0x1F72, 0xFFF0);
  OrPhy(h, 0x2F90, 6);
  OrPhy(h, 0x1F70, 1);
  WritePhy(h, 0x2F5B, ReadPhy(h, 0x2F5B));

  if (_ZaroAmbriCalvaneWaitLinkState(Node, FALSE) != 0) return ZARO_CALVANE_PHY_CONFIG_FAILED;

  WritePhy(h, 0x1F34, 4);
  WritePhy(h, kPulseControl, static_cast<u16>((ReadPhy(h, kPulseControl) & 0xF7FF) | 0x780));
  WritePhy(h, 0x1F32, 0x3FFF);
  WritePhy(h, 0xF6, 1);
  WritePhy(h, 0xF5, 1);
  return 0;
}

ZARO_STATUS _ZaroAmbriCalvaneWaitLinkState(ADAPTER_NODE* Node, BOOLEAN LinkUp) {
  if (Node == nullptr) return ZARO_CALVANE_DIAGNOSTIC_FAILED;
  NAL_ADAPTER_HANDLE h = Node->AdapterHandle;
  const bool want = LinkUp != FALSE;
  const u32 reads = want ? kLinkUpReads : kLinkDownReads;
  bool up = !want;
  for (u32 i = 0; i < reads; i++) {
    NalDelayMicroseconds(1);
    up = (ReadPhy(h, kLinkStatus) & kLinkUp) != 0;
    if (up == want) break;
  }
  return up == want ? 0 : ZARO_CALVANE_DIAGNOSTIC_FAILED;
}

ZARO_STATUS _ZaroAmbriCalvaneTdrPulseAndExtract(ADAPTER_NODE* Node, u32 Channel, u32* Length,
                                                s8* Capture) {
  if (Node == nullptr || Length == nullptr) return 0;
  NAL_ADAPTER_HANDLE h = Node->AdapterHandle;
  WritePhy(h, 0xF6, 1);
  WritePhy(h, 0xF5, 1);
  NalSetReceiveUnit(h, TRUE);
  WritePhy(h, kChannelSelect, 0);
  if (Channel < 4) {
    OrPhy(h, kChannelSelect, static_cast<u16>(0xA000 | Channel << 10));
    OrPhy(h, kPulseControl, 0x80);
    WritePhy(h, kPulse, static_cast<u16>(10 + 32 * Channel));
    OrPhy(h, kPulse, 1);
    AndPhy(h, kPulseControl, 0xFF7F);
  } else {
    NalDebugPrint(kDebug, "_ZaroAmbriCalvaneTdrPulseAndExtract: We shouldn't be here\n");
  }
  _ZaroAmbriCalvaneTdrCapture(Node, Length, Capture);
  NalSetReceiveUnit(h, FALSE);
  return 0;
}

ZARO_STATUS _ZaroAmbriCalvaneTdrCapture(ADAPTER_NODE* Node, u32* Length, s8* Capture) {
  if (Node == nullptr || Length == nullptr) return 0;
  const u32 capacity = Capture != nullptr ? *Length : 0;
  u32 collected = 0;
  u8* frame = _NalAllocateZeroed<u8>(ZARO_CALVANE_FRAME_BYTES);
  // Without a frame buffer nothing is collected (the empty capture is then
  // rejected by the analysis).
  if (frame != nullptr) {
    NAL_ADAPTER_HANDLE h = Node->AdapterHandle;
    NalSetReceiveUnit(h, TRUE);
    for (;;) {
      u32 size = ZARO_CALVANE_FRAME_BYTES;
      u32 rx_status = 0;
      if (NalReceiveData(h, frame, &size, &rx_status) != NAL_SUCCESS || size == 0) break;
      if (size > ZARO_CALVANE_FRAME_BYTES || size > capacity - collected) break;
      NalMemoryCopy(Capture + collected, frame, size);
      collected += size;
    }
  }
  *Length = collected;
  _NalFreeAndClear(frame);
  return 0;
}

void _ZaroAmbriCalvaneDumpPhyRegisters(ADAPTER_NODE* Node) {
  if (Node == nullptr) return;
  const int fd = OpenForAppend(ZARO_CALVANE_REGISTER_DUMP_FILE);
  if (fd < 0) return;
  for (u32 reg : kDumpRegisters) {
    char line[64];
    const int n = std::snprintf(line, sizeof(line), "reg 0x%04X value: 0x%x\n", reg,
                                ReadPhy(Node->AdapterHandle, reg));
    if (n > 0) (void)WriteAll(fd, line, static_cast<size_t>(n));
  }
  ::close(fd);
}
