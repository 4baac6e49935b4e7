// Ambri Macshield link security and IPsec security associations: the
// defaults kept in the adapter, the programming of both engines when their
// offload mode is switched on or off, and the SA counts.
//
// Keys are test data: they are written to the registers and never printed.
#include <cstring>

#include "ambri_i_priv.h"
#include "ambri_txrx.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalos.h"

namespace {

// Macshield registers.
constexpr u32 kMsTxControl = 0xB004;
constexpr u32 kMsTxSciLow = 0xB008;
constexpr u32 kMsTxSciHigh = 0xB00C;
constexpr u32 kMsTxSaControl = 0xB010;
constexpr u32 kMsTxWord0 = 0xB018;
constexpr u32 kMsTxWord1 = 0xB01C;
constexpr u32 kMsTxKey = 0xB020;  // four dwords
constexpr u32 kMsRxControl = 0xB304;
constexpr u32 kMsRxSaControl = 0xB310;
constexpr u32 kMsRxSaWord = 0xB314;
constexpr u32 kMsRxPacketNumber = 0xB330;
constexpr u32 kMsRxKey = 0xB350;  // four dwords
constexpr u32 kMsRxSciLow = 0xB3D0;
constexpr u32 kMsRxSciHigh = 0xB3E0;

// IPsec registers.
constexpr u32 kIpsRxSearch = 0xB400;  // bits 0-7 index, bit 31 go
constexpr u32 kIpsRxSalt = 0xB404;
constexpr u32 kIpsRxControl = 0xB408;  // bits 8-16 SAs in use, bit 30 write, bit 31 busy
constexpr u32 kIpsRxSpi = 0xB40C;
constexpr u32 kIpsRxKey = 0xB410;      // four dwords
constexpr u32 kIpsRxAddress = 0xB420;  // four dwords
constexpr u32 kIpsControl = 0xB430;    // bit 0 transmit, bit 1 receive, bit 2 clear tables
constexpr u32 kIpsTxIndex = 0xB450;
constexpr u32 kIpsTxSalt = 0xB454;
constexpr u32 kIpsTxKey = 0xB460;  // four dwords

constexpr u32 kRxSearchGo = 0x80000000;
constexpr u32 kRxWrite = 0x40000000;
constexpr u32 kRxBusy = 0x80000000;
constexpr u32 kRxIpv6 = 0x10, kRxEsp = 0x04, kRxEncrypted = 0x08;
constexpr u32 kSaSlots = 256;
constexpr u32 kPollUs = 100;
// The receive table's busy bit is polled at most this often (100 ms).
constexpr u32 kBusyPolls = 1000;

constexpr NAL_DEBUG_MASK kSetupMask = 0x18;
constexpr NAL_DEBUG_MASK kSearchMask = 0x100000;

u32 Read(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  return NalAmbriReadRegister(Handle, Offset);
}
void Write(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  NalAmbriWriteRegister(Handle, Offset, Value);
}
void ReadKey(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Key[4]) {
  for (u32 i = 0; i < 4; i++) Key[i] = Read(Handle, Offset + 4 * i);
}
void WriteKey(NAL_ADAPTER_HANDLE Handle, u32 Offset, const u32 Key[4]) {
  for (u32 i = 0; i < 4; i++) Write(Handle, Offset + 4 * i, Key[i]);
}

NAL_MACSHIELD_CONFIG LoadConfig(NAL_ADAPTER_HANDLE Handle) {
  NAL_MACSHIELD_CONFIG config;
  std::memcpy(&config, _NalHandleToStructurePtr(Handle)->AdapterRecord, sizeof(config));
  return config;
}
void StoreConfig(NAL_ADAPTER_HANDLE Handle, const NAL_MACSHIELD_CONFIG& Config) {
  std::memcpy(_NalHandleToStructurePtr(Handle)->AdapterRecord, &Config, sizeof(Config));
}

// The port's MAC address as two dwords: bytes 0-3 (byte 0 lowest), bytes 4-5.
void MacAddressWords(NAL_ADAPTER_HANDLE Handle, u32* Low, u32* High) {
  u8 mac[6] = {};
  _NalAmbriReadAdapterMacAddress(Handle, mac);
  *Low = static_cast<u32>(mac[0]) | mac[1] << 8 | mac[2] << 16 | static_cast<u32>(mac[3]) << 24;
  *High = static_cast<u32>(mac[4]) | mac[5] << 8;
}

bool IsZeroKey(const u32 Key[4]) {
  return (Key[0] | Key[1] | Key[2] | Key[3]) == 0;
}

// Waits while the receive SA table is busy; FALSE when it never got idle.
bool WaitForReceiveTable(NAL_ADAPTER_HANDLE Handle) {
  for (u32 i = 0; i < kBusyPolls; i++) {
    if (!(Read(Handle, kIpsRxControl) & kRxBusy)) return true;
    NalDelayMicroseconds(kPollUs);
  }
  return false;
}

// Invalidates the receive entry whose salt and key are what transmit SA i
// held before; FALSE when no entry in use has them.
bool DeleteReceiveEntry(NAL_ADAPTER_HANDLE Handle, u32 OldSalt, const u32 OldKey[4]) {
  const u32 used = (Read(Handle, kIpsRxControl) >> 8) & 0x1FF;
  for (u32 j = 0; j < used; j++) {
    Write(Handle, kIpsRxSearch, (Read(Handle, kIpsRxSearch) & ~0xFFu) | j | kRxSearchGo);
    NalDelayMicroseconds(kPollUs);
    if (Read(Handle, kIpsRxSalt) != OldSalt) continue;
    u32 key[4];
    ReadKey(Handle, kIpsRxKey, key);
    if (std::memcmp(key, OldKey, sizeof(key)) != 0) continue;
    NalDebugPrint(kSearchMask, "Found a match to delete from Rx SA entry\n");
    _NalAmbriUpdateMacRegister(Handle, kIpsRxControl, 0, kRxWrite);
    return true;
  }
  NalDebugPrint(kSearchMask, "Error Found no match in Rx table\n");
  return false;
}

void AddReceiveEntry(NAL_ADAPTER_HANDLE Handle, const NAL_IPSEC_SA& Sa) {
  WriteKey(Handle, kIpsRxKey, Sa.Key);
  Write(Handle, kIpsRxSalt, Sa.Salt);
  Write(Handle, kIpsRxSpi, __builtin_bswap32(Sa.Spi));
  for (u32 i = 0; i < 4; i++) {
    Write(Handle, kIpsRxAddress + 4 * i, __builtin_bswap32(Sa.IpAddress[i]));
  }
  u32 control = Read(Handle, kIpsRxControl) & ~(kRxIpv6 | kRxEsp | kRxEncrypted);
  if (Sa.Ipv6 != 0) control |= kRxIpv6;
  if (Sa.Mode != 0) control |= kRxEsp;
  if (Sa.Mode == 2) control |= kRxEncrypted;
  Write(Handle, kIpsRxControl, control | kRxWrite);
}

}  // namespace

NAL_STATUS _NalAmbriSetDefaultMacshieldConfig(NAL_ADAPTER_HANDLE Handle) {
  NAL_MACSHIELD_CONFIG config = {};
  config.RxValidationMode = 2;
  config.TxMode = 2;
  config.AddSci = 1;
  config.RxOption1 = 0;
  config.PacketNumberThreshold = 0xFFFFFF;
  config.TxOption = 1;
  _NalGetMacshieldTestKey(config.TxKey);
  _NalGetMacshieldTestKey(config.RxKey);
  config.TxWord[0] = 1;
  config.TxWord[1] = 1;
  config.RxMode = 0;
  config.RxOption = 1;
  config.RxOption2 = 1;
  MacAddressWords(Handle, &config.Sci[0], &config.Sci[1]);
  StoreConfig(Handle, config);
  return NAL_SUCCESS;
}

u32 _NalAmbriGetMacshieldTransmitMode(NAL_ADAPTER_HANDLE Handle) {
  return LoadConfig(Handle).TxMode;
}

NAL_STATUS _NalAmbriConfigureMacshield(NAL_ADAPTER_HANDLE Handle, BOOLEAN SetDefaults,
                                       BOOLEAN Enable) {
  if (SetDefaults) _NalAmbriSetDefaultMacshieldConfig(Handle);
  if (!Enable) {
    _NalAmbriUpdateMacRegister(Handle, kMsTxControl, 0, 0x3);
    _NalAmbriUpdateMacRegister(Handle, kMsRxControl, 0, 0xC);
    return NAL_SUCCESS;
  }
  const NAL_MACSHIELD_CONFIG config = LoadConfig(Handle);
  if (config.DoNotProgram != 0) return NAL_SUCCESS;

  const NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const NAL_MAC_TYPE mac = adapter->MacType;
  const bool validation_board = adapter->DeviceId == nalids::kAmbriMacshieldBoardDeviceId;
  NalDebugPrint(kSetupMask, "Initializing Macshield configuration settings:\n");
  u32 depth = 0;
  NalPushDebugPrintMask(kSetupMask, 4, &depth, TRUE);

  if (mac >= 54 && mac <= 58) {
    _NalAmbriEnableJumboWorkaround(Handle, FALSE);
  }
  if (validation_board) _NalAmbriUpdateMacRegister(Handle, 0x0018, 0, 1u << 12);

  // The packet-number threshold goes into bits 8-31 as its upper 16 bits;
  // the stored word is left as it is, so every set-up programs the same.
  u32 tx_control = (config.TxMode & 3) | (config.AddSci == 1 ? 0x20 : 0) |
                   (config.PacketNumberThreshold >> 8) << 8;
  if (mac == 52) {
    tx_control |= 0x80;
    NalDebugPrint(4, "Regvalue %x\n", tx_control);
  }
  Write(Handle, kMsTxControl, tx_control);

  if (validation_board) {
    u8 address[6] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
    _NalAmbriSetReceiveAddress(Handle, address, 0);
  }
  u32 sci_low = 0, sci_high = 0;
  MacAddressWords(Handle, &sci_low, &sci_high);
  Write(Handle, kMsTxSciLow, sci_low);
  Write(Handle, kMsTxSciHigh, sci_high);

  u32 tx_sa = (Read(Handle, kMsTxSaControl) & ~0xCu) | 2u << 2;
  tx_sa = config.TxOption == 2 ? tx_sa | 0x10 : tx_sa & ~0x10u;
  Write(Handle, kMsTxSaControl, tx_sa);
  Write(Handle, kMsTxWord0, __builtin_bswap32(config.TxWord[0]));
  Write(Handle, kMsTxWord1, __builtin_bswap32(config.TxWord[1]));
  WriteKey(Handle, kMsTxKey, config.TxKey);

  u32 rx_control = Read(Handle, kMsRxControl) | 0x30;
  if (config.RxOption1 == 1) rx_control |= 0x40;
  rx_control = (rx_control & ~0xCu) | (config.RxValidationMode & 3) << 2;
  rx_control = config.RxOption2 == 1 ? rx_control | 0x80 : rx_control & ~0x80u;
  Write(Handle, kMsRxControl, rx_control);
  Write(Handle, kMsRxSciLow, config.Sci[0]);
  Write(Handle, kMsRxSciHigh, config.RxSciHigh << 16 | config.Sci[1]);

  Write(Handle, kMsRxSaControl, (config.RxMode & 3) | (config.RxOption == 1 ? 0x4 : 0));
  Write(Handle, kMsRxSaWord, 1);
  Write(Handle, kMsRxPacketNumber, 0x01000000);
  WriteKey(Handle, kMsRxKey, config.RxKey);

  NalPopDebugPrintMask(kSetupMask, depth);
  NalDebugPrint(kSetupMask, "Macshield initialization complete.\n");
  return NAL_SUCCESS;
}

void _NalAmbriSetIpSecEnable(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmit, BOOLEAN Receive) {
  u32 control = Read(Handle, kIpsControl) & ~0x3u;
  if (Transmit == 1) control |= 0x1;
  if (Receive == 1) control |= 0x2;
  Write(Handle, kIpsControl, control);
}

NAL_STATUS _NalAmbriConfigureIpSec(NAL_ADAPTER_HANDLE Handle, BOOLEAN SetDefaults, BOOLEAN Enable) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter->MacType != NAL_AMBRIZ) return Enable ? NAL_FEATURE_NOT_SUPPORTED : NAL_SUCCESS;
  if (SetDefaults) _NalSetDefaultIpSecSaTable(Handle);
  if (!Enable) {
    _NalAmbriSetIpSecEnable(Handle, FALSE, FALSE);
    return NAL_SUCCESS;
  }
  NAL_IPSEC_SA_TABLE& table = adapter->IpSecSaTable;
  if (table.DoNotProgram != 0) return NAL_SUCCESS;

  NalDebugPrint(kSetupMask, "Initializing IpSec configuration settings:\n");
  u32 depth = 0;
  NalPushDebugPrintMask(kSetupMask, 4, &depth, TRUE);
  _NalAmbriSetIpSecEnable(Handle, table.TransmitEnable == 1, table.ReceiveEnable == 1);
  if (table.ClearTables == 1) _NalAmbriUpdateMacRegister(Handle, kIpsControl, 0x4, 0);

  NAL_STATUS status = NAL_SUCCESS;
  const u32 rows = table.Sa != nullptr ? _NalAmbriGetMaxIpSecSaCount(Handle) : 0;
  for (u32 i = 0; i < rows && i < kSaSlots; i++) {
    NAL_IPSEC_SA& sa = table.Sa[i];
    if (IsZeroKey(sa.Key)) break;
    Write(Handle, kIpsTxIndex, (Read(Handle, kIpsTxIndex) & ~0xFFu) | i);
    const bool remove = sa.Remove != 0;
    if (remove) std::memset(sa.Key, 0, sizeof(sa.Key));
    u32 old_key[4];
    ReadKey(Handle, kIpsTxKey, old_key);
    WriteKey(Handle, kIpsTxKey, sa.Key);
    if (remove) sa.Salt = 0;
    const u32 old_salt = Read(Handle, kIpsTxSalt);
    Write(Handle, kIpsTxSalt, sa.Salt);
    if (remove) {
      if (!DeleteReceiveEntry(Handle, old_salt, old_key)) {
        status = 1;
        break;
      }
    } else {
      if (!WaitForReceiveTable(Handle)) {
        status = NAL_TIMEOUT_ERROR;
        break;
      }
      AddReceiveEntry(Handle, sa);
    }
    if (!WaitForReceiveTable(Handle)) {
      status = NAL_TIMEOUT_ERROR;
      break;
    }
    NalPopDebugPrintMask(kSetupMask, depth);
    NalDebugPrint(kSetupMask, "IPSec initialization complete.\n");
  }
  NalPopDebugPrintMask(kSetupMask, depth);
  return status;
}

u32 _NalAmbriGetMaxIpSecSaCount(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle)->MacType >= NAL_AMBRIZ ? kSaSlots : 0;
}

u32 _NalAmbriGetUsedIpSecSaCount(NAL_ADAPTER_HANDLE Handle) {
  return (Read(Handle, kIpsRxControl) >> 8) & 0x1FF;
}
