// The Dovra receive-classification and transmit-offload checks: the NFS
// packet-type test, the receive IPv4 checksum and SCTP frame checks the
// library's checksum and SCTP tests call per frame, the FCoE transmit CRC
// test, the time-sync support test (DovraD on) and the DMA coalescing test.
#include <cstring>

#include "dovra_d.h"
#include "nalos.h"
#include "zaropacket.h"

namespace {

constexpr u32 kRxFilterControl = 0x5008;
constexpr u32 kNfsFieldMask = 0x300;  // bits 9:8
constexpr u32 kNfsFieldTest = 0x200;  // 10b
constexpr u32 kNfsPacketType = 0x800;  // advanced write-back word 0 bit 11
constexpr u32 kNfsFramesPerPass = 20000;
constexpr u32 kNfsFormats[2] = {0xFF280001, 0xFF030001};  // NFS, other

constexpr u32 kReceiveWaitMs = 200;

constexpr u8 kStatusIpcs = 0x40;  // legacy status byte bit 6
constexpr u8 kErrorIpe = 0x80;    // legacy error byte bit 7

constexpr u32 kSctpPacketType = 0x400;   // packet-type word bit 10
constexpr u32 kSctpRecognised = 0x20;    // status word bit 5
constexpr u32 kSctpCrcError = 0x40000000;  // status word bit 30
constexpr u32 kOffloadSctpTxCrc = 0x200000;
constexpr u32 kSctpBehindHeader = 20;  // the IPv4 header before it
constexpr u32 kSctpCrcField = 8;
constexpr u32 kEthernetHeader = 14;

constexpr u32 kFcoeFramesPerPass = 1000;
constexpr u32 kFcoeHeaderTypes[2] = {23, 11};
constexpr u32 kFcoeTrailer = 8;  // the CRC and the end-of-frame word the hardware adds
constexpr u16 kFcoeContextFlags = 0x80;
constexpr u32 kOffloadFcoeCrc = 0x800000;

constexpr u32 kDmacControl = 0x2400;
constexpr u32 kDmacEnable = 0x80000000;
constexpr u32 kDmacTimerUnitUs = 64;

constexpr u32 kPhyLoopbackTest = 6;
constexpr u32 kLoopbackNone = 0;

// Waits for frames on Queue and takes them until one is this node's (TRUE)
// or a receive finds none; with AtMostWaiting no more frames than were
// waiting. PerFrame is printed with PerFrameValue for each frame taken.
bool ReceiveOurs(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 Queue, u8* Buffer,
                 u32* Size, u8* Descriptor, bool AtMostWaiting = false,
                 const char* PerFrame = nullptr, u32 PerFrameValue = 0) {
  const u32 waiting = _ZaroWaitForReceivedPackets(Node, Queue, kReceiveWaitMs);
  if (waiting == 0) return false;
  for (u32 n = 0; !AtMostWaiting || n < waiting; n++) {
    *Size = ZARO_PACKET_BUFFER_SIZE;
    memset(Descriptor, 0, 16);
    if (NalReceiveDataAndDescriptorOnQueue(Node->AdapterHandle, Queue, Buffer, Size, nullptr,
                                           Descriptor) != NAL_SUCCESS)
      return false;
    if (PerFrame != nullptr) NalDebugPrint(ZARO_DOVRA_DEBUG, PerFrame, PerFrameValue);
    if (_ZaroIsPacketForThisAdapter(Node, Buffer, Params, Queue) == TRUE) return true;
  }
  return false;
}

// Puts bits 9:8 of the receive filter control back as they were.
void RestoreNfsField(ADAPTER_NODE* Node, u32 Saved) {
  const u32 now = _ZaroDovraReadRegister(Node, kRxFilterControl);
  _ZaroDovraWriteRegister(Node, kRxFilterControl,
                          (now & ~kNfsFieldMask) | (Saved & kNfsFieldMask));
}

ZARO_STATUS RunNfsPasses(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 RxQueue, u8* Tx,
                         u8* Rx) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  for (u32 pass = 0; pass < 2; pass++) {
    Params->PacketFormat = kNfsFormats[pass];
    for (u32 n = 0; n < kNfsFramesPerPass; n++) {
      const u16 length = _ZaroBuildTestPacket(Node, Params, Node->MacAddress, 0, nullptr, Tx);
      u32 options = ZARO_TX_OPTION_DEFAULT;
      _ZaroSendOnePacket(Node, Params, NalGetCurrentTxQueue(handle), Tx, length, &options);
      u8 descriptor[16];
      u32 size = 0;
      if (!ReceiveOurs(Node, Params, RxQueue, Rx, &size, descriptor)) {
        NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR, "No packet received in NFS test.\n");
        return ZARO_DOVRA_PACKET_FAILED_VALIDATION;
      }
      u32 word0 = 0;
      memcpy(&word0, descriptor, 4);
      const bool marked = (word0 & kNfsPacketType) != 0;
      if (pass == 0 && !marked) {
        NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR,
                      "NFS packet did not set NFS packet type bit correctly.\n");
        return ZARO_DOVRA_PACKET_FAILED_VALIDATION;
      }
      if (pass == 1 && marked) {
        NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR,
                      "Non-NFS packet set NFS packet type bit incorrectly.\n");
        return ZARO_DOVRA_PACKET_FAILED_VALIDATION;
      }
      NalDebugPrint(ZARO_DOVRA_DEBUG,
                    "NFS Bit was set correctly, or NFS Bit was not on during negative test "
                    "case.\n");
    }
  }
  return NAL_SUCCESS;
}

// The time-sync test's loopback when the caller gives no link settings.
// The internal KR and KX4 PHYs have no PHY loopback in the module's set-up:
// they loop in the transceiver.
u32 TimesyncLoopback(ADAPTER_NODE* Node) {
  if (ZaroIsTestSupported(Node, kPhyLoopbackTest) != TRUE) return kLoopbackNone;
  switch (_ZaroDovraPhyType(Node)) {
    case dovra_phy_ext_1g_t:
      return kLoopbackNone;
    case dovra_phy_int_kr:
    case dovra_phy_int_kx4:
      return ZARO_DOVRA_LOOPBACK_TRANSCEIVER;
    default:
      return ZARO_DOVRA_LOOPBACK_PHY;
  }
}

}  // namespace

ZARO_STATUS _ZaroDovraTestNfsPacketType(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                        NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  if (Params->DontResetAdapter != TRUE) NalResetAdapter(handle);
  NalSetRxDescriptorType(handle, 1);
  const u32 rx_queue = NalGetCurrentRxQueue(handle);
  NalStartAdapter(handle);
  _ZaroResetLinkForTest(Node, LinkSettings);
  _ZaroWaitForLink(Node, Stop, 0, Params->IgnoreLinkStatus);
  NalReadAdapterMacAddress(handle, Node->MacAddress);

  const u32 saved = _ZaroDovraReadRegister(Node, kRxFilterControl);
  _ZaroDovraWriteRegister(Node, kRxFilterControl, (saved & ~kNfsFieldMask) | kNfsFieldTest);
  NalSetTransmitUnit(handle, TRUE);
  NalSetReceiveUnit(handle, TRUE);
  u8* tx = ZaroAllocateBuffer();
  u8* rx = ZaroAllocateBuffer();
  NalDebugPrint(ZARO_DOVRA_DEBUG, "Starting NFS packet type identification test.\n");
  ZARO_STATUS result = ZARO_DOVRA_NOT_ENOUGH_SPACE;
  if (tx != nullptr && rx != nullptr) result = RunNfsPasses(Node, Params, rx_queue, tx, rx);
  ZaroFreeBuffer(tx);
  ZaroFreeBuffer(rx);
  RestoreNfsField(Node, saved);
  NalSetTransmitUnit(handle, FALSE);
  NalSetReceiveUnit(handle, FALSE);
  NalStopAdapter(handle);
  return result;
}

ZARO_STATUS _ZaroDovraCheckRxIpv4Checksum(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                          ZARO_EVENT*, u8* ChecksumGood) {
  if (Node == nullptr) return 1;
  u8* buffer = ZaroAllocateBuffer();
  if (buffer == nullptr) return ZARO_DOVRA_PACKET_NOT_RECEIVED;
  u8 descriptor[16];
  u32 size = 0;
  const u32 queue = NalGetCurrentRxQueue(Node->AdapterHandle);
  ZARO_STATUS result = ZARO_DOVRA_PACKET_NOT_RECEIVED;
  if (ReceiveOurs(Node, Params, queue, buffer, &size, descriptor)) {
    if ((descriptor[12] & kStatusIpcs) == 0) {
      NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR,
                    "IPv4 checksum test failed to set IPCS in RX descriptor.\n");
      result = ZARO_DOVRA_PACKET_FAILED_VALIDATION;
    } else {
      if (ChecksumGood != nullptr) *ChecksumGood = (descriptor[13] & kErrorIpe) != 0 ? 0 : 1;
      result = NAL_SUCCESS;
    }
  }
  ZaroFreeBuffer(buffer);
  return result;
}

ZARO_STATUS _ZaroDovraCheckSctpCrc(ADAPTER_NODE* Node, u32 PacketType, u32, u32 Status,
                                   u32 LengthWord, u32 ExpectedCrc, u8* ReceivedFrame, u32 Pass) {
  if (Node == nullptr) return ZARO_DOVRA_PACKET_FAILED_VALIDATION;
  const NAL_MAC_TYPE mac = _ZaroDovraMacType(Node);
  if (mac < NAL_DOVRAB || mac >= NAL_DOVRA_VF) return ZARO_DOVRA_PACKET_FAILED_VALIDATION;
  if ((PacketType & kSctpPacketType) == 0 || (Status & kSctpRecognised) == 0) {
    NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR, "SCTP packet is not recognized.\n");
    return ZARO_DOVRA_PACKET_FAILED_VALIDATION;
  }
  const bool crc_error = (Status & kSctpCrcError) != 0;
  const u32 mode = NalGetOffloadMode(Node->AdapterHandle);
  if (mode & kOffloadSctpTxCrc) {
    u32 header = kEthernetHeader;
    if (mode & ZARO_OFFSET_CTSL2) {
      header = _ZaroGetOffloadHeaderOffset(Node, ZARO_OFFSET_CTSL2);
    } else if (mode & ZARO_OFFSET_SIA) {
      header = _ZaroGetOffloadHeaderOffset(Node, ZARO_OFFSET_SIA);
    }
    // The field must lie inside the frame received (the advanced
    // write-back's length, bits 15:0 of its last word) and the buffer.
    const u64 field = u64{header} + kSctpBehindHeader + kSctpCrcField;
    u32 received = LengthWord & 0xFFFF;
    if (received > ZARO_PACKET_BUFFER_SIZE) received = ZARO_PACKET_BUFFER_SIZE;
    if (ReceivedFrame == nullptr || field + 4 > received) {
      NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR, "SCTP CRC offload failed.\n");
      NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR,
                    "The SCTP CRC at byte %u lies beyond the %u bytes received.\n",
                    static_cast<u32>(field), received);
      return ZARO_DOVRA_PACKET_FAILED_VALIDATION;
    }
    return _ZaroJudgeSctpTxCrc(ReceivedFrame + field, crc_error ? TRUE : FALSE, ExpectedCrc);
  }
  return _ZaroJudgeSctpRxCrcError(crc_error ? TRUE : FALSE, Pass);
}

ZARO_STATUS _ZaroDovraCompareFcoeCrc(const u8* Received, u32 ReceivedSize, u32 CrcPosition,
                                     u32 ExpectedCrc) {
  u8 expected[4];
  for (u32 b = 0; b < 4; b++) expected[b] = static_cast<u8>(ExpectedCrc >> (24 - 8 * b));
  const bool inside = Received != nullptr && u64{CrcPosition} + 4 <= ReceivedSize &&
                      ReceivedSize <= ZARO_PACKET_BUFFER_SIZE;
  if (inside && memcmp(Received + CrcPosition, expected, 4) == 0) return NAL_SUCCESS;
  NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR, "\nFcoe Crc does not match.\n");
  for (u32 b = 0; b < 4; b++) {
    NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR, "FcCrcExpected[%d]=%02X, RxBuffer[%d+%d]=%02X\n", b,
                  expected[b], CrcPosition, b,
                  inside ? Received[CrcPosition + b] : 0);
  }
  return ZARO_DOVRA_PACKET_FAILED_VALIDATION;
}

namespace {

ZARO_STATUS FcoeFrame(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 Type, u8* Build,
                      u8* Tx, u8* Rx) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  Params->PacketFormat = 0xFF000000 | Type << 16 | 1;
  _ZaroClearPacketHeaders(Node);
  ZARO_PACKET_HEADER* slot = _ZaroAddPacketHeader(Node, Type);
  if (slot == nullptr) return ZARO_DOVRA_PACKET_FAILED_VALIDATION;
  slot->FcCrc = 0;
  slot->AppendFcs = 0;
  u32 crc = 0;
  const u16 size = _ZaroBuildFcoePacket(Node, Params, &crc, Build);
  _NalHandleToStructurePtr(handle)->TransmitContext.Flags = kFcoeContextFlags;
  if (size <= kFcoeTrailer) return ZARO_DOVRA_PACKET_FAILED_VALIDATION;
  const u32 shortened = size - kFcoeTrailer;
  if (shortened > ZARO_PACKET_BUFFER_SIZE || shortened + 3 >= ZARO_PACKET_BUFFER_SIZE)
    return ZARO_DOVRA_NOT_ENOUGH_SPACE;
  memcpy(Tx, Build, shortened);
  u32 options = ZARO_TX_OPTION_DEFAULT;
  _ZaroSendOnePacket(Node, Params, NalGetCurrentTxQueue(handle), Tx, shortened, &options);
  memset(Rx, 0, ZARO_PACKET_BUFFER_SIZE);
  u8 descriptor[16];
  u32 received = 0;
  if (!ReceiveOurs(Node, Params, 0, Rx, &received, descriptor, true, "Expected Crc = %08X\n",
                   crc)) {
    NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR,
                  "\nNo packet received in FCoE Tx checksum offload test.\n");
    return ZARO_DOVRA_PACKET_FAILED_VALIDATION;
  }
  return _ZaroDovraCompareFcoeCrc(Rx, received, shortened, crc);
}

}  // namespace

ZARO_STATUS _ZaroDovraTestFcoeTxCrcOffload(ADAPTER_NODE* Node, void* Argument) {
  if (Node == nullptr) return 1;
  // The defaults: the FCoE CRC offload, and the frames go to the broadcast
  // address.
  ZARO_TXRX_PARAMETERS defaults = {};
  defaults.AcceptBroadcastPackets = TRUE;
  defaults.EnableOffloads = kOffloadFcoeCrc;
  ZARO_TXRX_PARAMETERS* params =
      Argument != nullptr ? static_cast<ZARO_TXRX_PARAMETERS*>(Argument) : &defaults;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  ZARO_EVENT stop = 0;
  _ZaroStartAdapterForTest(Node, params, nullptr, TRUE);
  NalSetTxDescriptorType(handle, 1);
  NalSetRxDescriptorType(handle, 1);
  _ZaroResetLinkForTest(Node, nullptr);
  NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR, "LoopBack Mode in fcoe test= %d\n", Node->LoopbackMode);
  _ZaroWaitForLink(Node, &stop, 0, params->IgnoreLinkStatus);
  NalReadAdapterMacAddress(handle, Node->MacAddress);
  NalDebugPrint(ZARO_DOVRA_DEBUG, "Testing FCOE TX CRC offload.\n");
  u8* tx = ZaroAllocateBuffer();
  u8* rx = ZaroAllocateBuffer();
  u8* build = ZaroAllocateBuffer();
  ZARO_STATUS result =
      tx != nullptr && rx != nullptr && build != nullptr ? NAL_SUCCESS : ZARO_DOVRA_NOT_ENOUGH_SPACE;
  for (u32 type : kFcoeHeaderTypes) {
    for (u32 n = 0; n < kFcoeFramesPerPass && result == NAL_SUCCESS; n++)
      result = FcoeFrame(Node, params, type, build, tx, rx);
  }
  NalSetOffloadMode(handle, 0);
  ZaroFreeBuffer(tx);
  ZaroFreeBuffer(rx);
  ZaroFreeBuffer(build);
  NalStopAdapter(handle);
  return result;
}

ZARO_STATUS _ZaroDovraTestTimesync(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                   NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  NAL_LINK_SETTINGS defaults = {};
  if (LinkSettings == nullptr) {
    if (_ZaroGetDefaultLinkSettings(Node, &defaults) != NAL_SUCCESS) {
      NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR, "Unable to get link settings!\n");
      return ZARO_DOVRA_TIMESYNC_FAILED;
    }
    defaults.LoopbackMode = TimesyncLoopback(Node);
    LinkSettings = &defaults;
  }
  return _ZaroGenericTestTimesyncSupport(Node, Params, LinkSettings, Stop);
}

ZARO_STATUS _ZaroDovraTestDmac(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  const u32 saved = _ZaroDovraReadRegister(Node, kDmacControl);
  ZARO_TXRX_PARAMETERS params = {};
  params.PacketsToSend = 100;
  params.PacketFormat = 0xFF010000;
  params.PacketPacingMicrosecondValue = (saved & 0xFFFF) * kDmacTimerUnitUs;
  params.IgnoreLinkStatus = TRUE;
  _ZaroDovraWriteRegister(Node, kDmacControl, saved | kDmacEnable);
  NAL_LINK_SETTINGS settings = {};
  settings.Size = sizeof(settings);
  settings.AutoNegEnabled = FALSE;
  settings.AutoNegAdvertisedSpeedDuplex = NAL_SPEED_DUPLEX_10G_FULL;
  settings.AutoNegAdvertisedFlowControl = 0;
  settings.ForcedSpeedDuplex = NAL_SPEED_DUPLEX_10G_FULL;
  settings.LoopbackMode = ZARO_DOVRA_LOOPBACK_MAC;
  ZARO_EVENT stop = 0;
  const ZARO_STATUS result = ZaroTestTransmit(Node, params, &settings, nullptr, 0, nullptr, &stop);
  // Coalescing is the adapter's setting: the test leaves it as it found it.
  _ZaroDovraWriteRegister(Node, kDmacControl, saved);
  return result;
}
