// Sending one test frame with the options the parameters ask for, and
// polling a receive queue for the next frame meant for this node.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "zarodiag.h"
#include "zaroengine.h"
#include "zaropacket.h"

namespace {

constexpr u32 kConfirmPolls = 500;
constexpr u32 kReceiveWaitMs = 200;
constexpr u32 kDefaultPacingUs = 2;
constexpr u32 kPciRevisionOffset = 8;
constexpr u32 kLengthGranule = 128;

// One adapter model, in its first revision, sends only whole 128-byte units.
u32 RoundLength(ADAPTER_NODE* Node, u32 Length) {
  const NAL_MAC_TYPE type = NalGetMacType(Node->AdapterHandle);
  if ((type != 0x44 && type != 0x45) || Node->PciDevice.Bytes[kPciRevisionOffset] != 0)
    return Length;
  return Length < kLengthGranule ? kLengthGranule : Length - Length % kLengthGranule;
}

bool IsAllZero(const u64* Words, u32 Count) {
  for (u32 i = 0; i < Count; i++) {
    if (Words[i] != 0) return false;
  }
  return true;
}

}  // namespace

ZARO_STATUS _ZaroSendOnePacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 Queue,
                               u8* Frame, u32 Length, u32* TransmitOptions) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  u32 options = TransmitOptions != nullptr ? *TransmitOptions : ZARO_TX_OPTION_DEFAULT;
  Length = RoundLength(Node, Length);
  ZARO_STATUS status;
  if (Params->UseTxDescriptors == 1 && Params->TxDataDescriptor[1] != 0) {
    if (!IsAllZero(Params->TxContextDescriptor, 2)) {
      NalTransmitDescriptorOnQueue(handle, Queue,
                                   reinterpret_cast<u8*>(Params->TxContextDescriptor));
    }
    u64& word = Params->TxDataDescriptor[1];
    if ((word & 0xFFFF) != 0) {
      Length = RoundLength(Node, static_cast<u32>(word & 0xFFFF));
      word = (word & ~u64{0xFFFF}) | (Length & 0xFFFF);
    }
    if (Params->ConfirmEveryTransmit == 1) {
      status =
          NalTransmitDataOnQueueAndConfirmEx(handle, Queue, Frame, Length, kConfirmPolls, options,
                                             reinterpret_cast<u32*>(Params->TxDataDescriptor));
    } else {
      status = NalTransmitDataAndDescriptorOnQueue(handle, Queue, Frame, Length, &options,
                                                   reinterpret_cast<u8*>(Params->TxDataDescriptor));
    }
  } else {
    if (Params->UseTxDescriptors == 1 && !IsAllZero(Params->TxContextDescriptor, 2)) {
      NalTransmitDescriptorOnQueue(handle, Queue,
                                   reinterpret_cast<u8*>(Params->TxContextDescriptor));
    }
    if (Params->ConfirmEveryTransmit == 1) {
      status =
          NalTransmitDataOnQueueAndConfirm(handle, Queue, Frame, Length, kConfirmPolls, &options);
    } else {
      status = NalTransmitDataOnQueue(handle, Queue, Frame, Length, &options);
    }
  }
  if (status != NAL_SUCCESS) return status;
  _ZaroCountTransmittedPacket(Node, Params);
  if (Node->VfMacRecords != nullptr) _ZaroSelectTestQueue(Node, Params, 1);
  if (Params->TxPacketPacingDisabled != 1) {
    const u32 pacing = Params->PacketPacingMicrosecondValue;
    NalDelayMicroseconds(pacing != 0 ? pacing : kDefaultPacingUs);
  }
  return status;
}

ZARO_STATUS _ZaroPollForAndReceivePacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                         u32 Queue, u8* Buffer, u32* Size, ZARO_EVENT* /*Stop*/,
                                         u32* DescriptorStatus) {
  if (Node == nullptr || Params == nullptr || Buffer == nullptr || Size == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  ZARO_STATUS result = ZARO_PACKET_NOT_RECEIVED;
  if (_ZaroWaitForReceivedPackets(Node, Queue, kReceiveWaitMs) == 0) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                  "_ZaroPollForAndReceivePacket on Queue %X: RxResources = 0, receive timed out\n",
                  Queue);
    return ZARO_PACKET_NOT_RECEIVED;
  }
  auto* records = static_cast<ZARO_VF_MAC_RECORD*>(Node->VfMacRecords);
  const u32 entry_size = *Size;
  u32 length = 0;
  bool taken = false;
  for (;;) {
    u32 waiting = 0;
    NalGetReceiveResourceCountOnQueue(handle, Queue, &waiting);
    if (waiting == 0) {
      if (taken) result = ZARO_PACKET_FAILED_VALIDATION;
      break;
    }
    memset(Buffer, 0, entry_size);
    u32 descriptor = 0;
    length = entry_size;
    ZARO_STATUS status = NalReceiveDataOnQueue(handle, Queue, Buffer, &length, &descriptor);
    if (status == NAL_RESOURCE_NOT_AVAILABLE) {
      NalDelayMicroseconds(1);
      length = entry_size;
      status = NalReceiveDataOnQueue(handle, Queue, Buffer, &length, &descriptor);
    }
    if (DescriptorStatus != nullptr) *DescriptorStatus = descriptor;
    if (status != NAL_SUCCESS) {
      result = ZARO_PACKET_NOT_RECEIVED;
      break;
    }
    taken = true;
    if (_ZaroIsPacketForThisAdapter(Node, Buffer, Params, Queue)) {
      if (records != nullptr) {
        records[Queue].PacketsReceived++;
      } else {
        Node->HardwareStats.PacketsReceived++;
      }
      result = NAL_SUCCESS;
      break;
    }
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                  "Packet is not destined for me or header is corrupted.  Queue = %X\n", Queue);
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Dest: %2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x\n", Buffer[0],
                  Buffer[1], Buffer[2], Buffer[3], Buffer[4], Buffer[5]);
    if (records != nullptr) {
      const u8* m = records[Queue].MacAddress;
      NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Expected: %2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x\n", m[0],
                    m[1], m[2], m[3], m[4], m[5]);
    }
    result = ZARO_PACKET_FAILED_VALIDATION;
  }
  if (result == NAL_SUCCESS && length < entry_size) *Size = length;
  return result;
}
