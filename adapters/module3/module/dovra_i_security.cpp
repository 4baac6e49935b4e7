// Dovra security offloads: the Macshield engine (one transmit and one
// receive secure association) and the IPsec tables (transmit SAs; receive
// addresses, SPIs and keys), programmed from the records the core keeps in
// the adapter structure, and the offload defaults of open.
//
// Keys are test data: they go to the registers and are never printed.
#include "dovra_i_security.h"

#include <cstring>

#include "dovra_i_filters.h"
#include "dovra_txrx_offload.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

// The default timesync record of the time-sync area.
NAL_STATUS _NalDovraSetDefaultTimesyncConfig(NAL_ADAPTER_HANDLE Handle);

using namespace dovra_rx;

namespace {

constexpr u32 kSecTxControl = 0x8800;
constexpr u32 kSecTxBuffer = 0x8808;
constexpr u32 kSecRxControl = 0x8D00;
constexpr u32 kSecTxIpsecOn = 4;
constexpr u32 kSecTxBufferIpsec = 0x15;

// IPsec: the index and command registers and their staging words.
constexpr u32 kTxIndex = 0x8900;
constexpr u32 kTxSalt = 0x8904;
constexpr u32 kTxKey = 0x8908;  // four words
constexpr u32 kRxIndex = 0x8E00;
constexpr u32 kRxAddress = 0x8E04;  // four words
constexpr u32 kRxSpi = 0x8E14;
constexpr u32 kRxAddressIndex = 0x8E18;
constexpr u32 kRxKey = 0x8E1C;  // four words
constexpr u32 kRxSalt = 0x8E2C;
constexpr u32 kRxMode = 0x8E30;
constexpr u32 kIndexEnable = 0x1;
constexpr u32 kRxIndexFields = 0x1FFE;  // table select and entry index
constexpr u32 kTxIndexFields = 0x1FF8;
constexpr u32 kIndexRead = 0x40000000;
constexpr u32 kIndexWrite = 0x80000000;
constexpr u32 kRxModeValid = 0x1, kRxModeEsp = 0x4, kRxModeEncrypt = 0x8, kRxModeIpv6 = 0x10;
constexpr u32 kTransferPolls = 10000;
constexpr u32 kTransferPollUs = 10;

// Macshield.
constexpr u32 kMsTxControl = 0x8A04;
constexpr u32 kMsTxSciLow = 0x8A08;
constexpr u32 kMsTxSciHigh = 0x8A0C;
constexpr u32 kMsTxSa = 0x8A10;
constexpr u32 kMsTxPacketNumber = 0x8A14;
constexpr u32 kMsTxKey = 0x8A1C;  // four words
constexpr u32 kMsRxControl = 0x8F04;
constexpr u32 kMsRxSciLow = 0x8F08;
constexpr u32 kMsRxSciHigh = 0x8F0C;
constexpr u32 kMsRxSa = 0x8F10;
constexpr u32 kMsRxSaWord = 0x8F14;
constexpr u32 kMsRxPacketNumber = 0x8F18;
constexpr u32 kMsRxKey = 0x8F20;  // four words

constexpr NAL_DEBUG_MASK kSetupMask = 0x18;
constexpr NAL_DEBUG_MASK kValueMask = 4;

constexpr u32 kOffloadFeatureParameter = 0x2000;
constexpr u32 kOffloadMacshield = 0x4000;
constexpr u32 kOffloadIpsec = 0x8000;
constexpr u32 kOffloadTimesync = 0x10000;
constexpr u32 kOffloadTupleFilters = 0x4000000;

// A non-key register, shown with its name at the value mask.
void WriteShown(NAL_ADAPTER_HANDLE Handle, const char* Name, u32 Offset, u32 Value) {
  NalDebugPrint(kValueMask, "%s (0x%04X) = 0x%08X\n", Name, Offset, Value);
  Write(Handle, Offset, Value);
}
// Key words go straight to the register slot: the library's register trace
// would print them.
void WriteKey(NAL_ADAPTER_HANDLE Handle, u32 Offset, const u32 Key[4]) {
  const auto write = _NalHandleToStructurePtr(Handle)->NalInterface.WriteMacRegister32;
  if (write == nullptr) return;
  for (u32 i = 0; i < 4; i++) write(Handle, Offset + 4 * i, Key[i]);
}
void SetBit(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Bit, bool On) {
  Update(Handle, Offset, On ? Bit : 0, On ? 0 : Bit);
}
bool IsPhysicalFromDovraB(NAL_MAC_TYPE Mac) {
  return Mac >= NAL_DOVRAB && Mac < NAL_DOVRA_VF;
}

// One index-register transfer: sets the fields and the command bit, then
// waits for the command bit to clear.
void Transfer(NAL_ADAPTER_HANDLE Handle, u32 IndexRegister, u32 Fields, u32 Command,
              const char* Failure) {
  const u32 mask = IndexRegister == kRxIndex ? kRxIndexFields : kTxIndexFields;
  Write(Handle, IndexRegister, (Read(Handle, IndexRegister) & ~mask) | Fields | Command);
  for (u32 i = 0; i < kTransferPolls; i++) {
    if (!(Read(Handle, IndexRegister) & Command)) return;
    NalDelayMicroseconds(kTransferPollUs);
  }
  NalDebugPrint(kSetupMask, "%s\n", Failure);
}

u32 IndexField(u32 Index) {
  return (Index << 3) & kTxIndexFields;
}

// ---- IPsec receive tables ----

bool SaIsZero(const NAL_IPSEC_SA& Sa) {
  return (Sa.Key[0] | Sa.Key[1] | Sa.Key[2] | Sa.Key[3] | Sa.Salt) == 0;
}
// A removal done by an earlier pass left the SA flagged with its key and
// salt zeroed: it keeps its place in the table and needs nothing more.
bool SaIsRemoved(const NAL_IPSEC_SA& Sa) {
  return Sa.Remove == 1 && SaIsZero(Sa);
}
// The table ends at the first SA with key and salt zero that is not a
// removed one; the used count and the set-up pass share this rule.
bool SaEndsTable(const NAL_IPSEC_SA& Sa) {
  return SaIsZero(Sa) && Sa.Remove != 1;
}

void ReadAddressEntry(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Address[4]) {
  NalIpSecLoadRxSaTableEntry(Handle, Index, NAL_DOVRA_IPSEC_RX_ADDRESS_TABLE);
  for (u32 w = 0; w < 4; w++) Address[w] = __builtin_bswap32(Read(Handle, kRxAddress + 4 * w));
}

// The address entry holding the SA's address, or NAL_DOVRA_IPSEC_RX_ADDRESSES;
// *FirstFree receives the first all-zero entry (the same value when none).
u32 FindAddressEntry(NAL_ADAPTER_HANDLE Handle, const NAL_IPSEC_SA& Sa, u32* FirstFree) {
  u32 free_entry = NAL_DOVRA_IPSEC_RX_ADDRESSES;
  for (u32 i = 0; i < NAL_DOVRA_IPSEC_RX_ADDRESSES; i++) {
    u32 address[4];
    ReadAddressEntry(Handle, i, address);
    if (std::memcmp(address, Sa.IpAddress, sizeof(address)) == 0) return i;
    if (free_entry == NAL_DOVRA_IPSEC_RX_ADDRESSES && (address[0] | address[1] | address[2] | address[3]) == 0) {
      free_entry = i;
    }
  }
  if (FirstFree != nullptr) *FirstFree = free_entry;
  return NAL_DOVRA_IPSEC_RX_ADDRESSES;
}

void WriteAddressEntry(NAL_ADAPTER_HANDLE Handle, u32 Index, const u32 Address[4]) {
  for (u32 w = 0; w < 4; w++) Write(Handle, kRxAddress + 4 * w, __builtin_bswap32(Address[w]));
  Write(Handle, kRxAddressIndex, Index);
  NalIpSecStoreRxSaTableEntry(Handle, Index, NAL_DOVRA_IPSEC_RX_ADDRESS_TABLE);
}

struct SpiEntry {
  u32 spi;
  u32 address_index;
};
SpiEntry ReadSpiEntry(NAL_ADAPTER_HANDLE Handle, u32 Index) {
  NalIpSecLoadRxSaTableEntry(Handle, Index, NAL_DOVRA_IPSEC_RX_SPI_TABLE);
  return {__builtin_bswap32(Read(Handle, kRxSpi)), Read(Handle, kRxAddressIndex)};
}

void WriteRxSaKey(NAL_ADAPTER_HANDLE Handle, const NAL_IPSEC_SA& Sa, u32 Index, bool Clear) {
  if (Clear) {
    for (u32 offset = kRxKey; offset <= kRxMode; offset += 4) Write(Handle, offset, 0);
  } else {
    WriteKey(Handle, kRxKey, Sa.Key);
    Write(Handle, kRxSalt, Sa.Salt);
    u32 mode = Read(Handle, kRxMode) & ~(kRxModeIpv6 | kRxModeEsp | kRxModeEncrypt);
    if (Sa.Ipv6 != 0) mode |= kRxModeIpv6;
    if (Sa.Mode != 0) mode |= kRxModeEsp;
    if (Sa.Mode == 2) mode |= kRxModeEncrypt;
    Write(Handle, kRxMode, mode | kRxModeValid);
  }
  NalIpSecStoreRxSaTableEntry(Handle, Index, NAL_DOVRA_IPSEC_RX_KEY_TABLE);
}

void WriteRxSaSpi(NAL_ADAPTER_HANDLE Handle, const NAL_IPSEC_SA& Sa, u32 Index) {
  Write(Handle, kRxSpi, __builtin_bswap32(Sa.Spi));
  NalIpSecStoreRxSaTableEntry(Handle, Index, NAL_DOVRA_IPSEC_RX_SPI_TABLE);
}

u32 FindFreeRxSpiEntry(NAL_ADAPTER_HANDLE Handle) {
  for (u32 i = 0; i < NAL_DOVRA_IPSEC_SA_ENTRIES; i++) {
    NalIpSecLoadRxSaTableEntry(Handle, i, NAL_DOVRA_IPSEC_RX_SPI_TABLE);
    if (Read(Handle, kRxSpi) == 0) return i;
  }
  return NAL_DOVRA_IPSEC_SA_ENTRIES;
}

// Adds the SA to the receive tables. A new address takes the first free
// address entry, so the entries earlier passes programmed stay theirs.
NAL_STATUS AddRxSa(NAL_ADAPTER_HANDLE Handle, u32* UsedAddresses, const NAL_IPSEC_SA& Sa) {
  u32 free_entry = NAL_DOVRA_IPSEC_RX_ADDRESSES;
  u32 address_index = FindAddressEntry(Handle, Sa, &free_entry);
  const bool added = address_index == NAL_DOVRA_IPSEC_RX_ADDRESSES;
  if (added) {
    if (free_entry == NAL_DOVRA_IPSEC_RX_ADDRESSES) {
      NalDebugPrint(kSetupMask, "Ipaddress table is full. No more IP addresses will be added.\n");
      return NAL_NOT_ENOUGH_SPACE;
    }
    address_index = free_entry;
    WriteAddressEntry(Handle, address_index, Sa.IpAddress);
    (*UsedAddresses)++;
  }
  for (u32 i = 0; i < NAL_DOVRA_IPSEC_SA_ENTRIES; i++) {
    const SpiEntry entry = ReadSpiEntry(Handle, i);
    if (entry.address_index != address_index) continue;
    if (entry.spi == Sa.Spi) {
      WriteRxSaKey(Handle, Sa, i, false);
      return NAL_SUCCESS;
    }
    if (added) {
      WriteRxSaSpi(Handle, Sa, i);
      WriteRxSaKey(Handle, Sa, i, false);
      return NAL_SUCCESS;
    }
  }
  const u32 free_spi = FindFreeRxSpiEntry(Handle);
  if (free_spi >= NAL_DOVRA_IPSEC_SA_ENTRIES) return NAL_NOT_ENOUGH_SPACE;
  Write(Handle, kRxAddressIndex, address_index);
  WriteRxSaSpi(Handle, Sa, free_spi);
  WriteRxSaKey(Handle, Sa, free_spi, false);
  return NAL_SUCCESS;
}

NAL_STATUS RemoveRxSa(NAL_ADAPTER_HANDLE Handle, u32* UsedAddresses, NAL_IPSEC_SA& Sa) {
  const u32 address_index = FindAddressEntry(Handle, Sa, nullptr);
  if (address_index == NAL_DOVRA_IPSEC_RX_ADDRESSES) return NAL_SUCCESS;
  const u32 spi = Sa.Spi;
  for (u32 i = 0; i < NAL_DOVRA_IPSEC_SA_ENTRIES; i++) {
    const SpiEntry entry = ReadSpiEntry(Handle, i);
    if (entry.address_index != address_index || entry.spi != spi) continue;
    // The record is emptied but stays flagged, so later passes pass it by
    // instead of taking it for the end of the table.
    std::memset(&Sa, 0, sizeof(Sa));
    Sa.Remove = 1;
    WriteRxSaSpi(Handle, Sa, i);
    WriteRxSaKey(Handle, Sa, i, true);
  }
  // The address entry is freed once no SPI entry in use (SPI non-zero)
  // refers to it; a free entry keeps whatever address index it was last
  // written with. An SA that never had an SPI entry of its own thus leaves
  // an address that another SA still uses.
  for (u32 i = 0; i < NAL_DOVRA_IPSEC_SA_ENTRIES; i++) {
    const SpiEntry entry = ReadSpiEntry(Handle, i);
    if (entry.spi != 0 && entry.address_index == address_index) return NAL_SUCCESS;
  }
  const u32 zero[4] = {};
  WriteAddressEntry(Handle, address_index, zero);
  if (*UsedAddresses > 0) (*UsedAddresses)--;
  return NAL_SUCCESS;
}

void WriteTxSa(NAL_ADAPTER_HANDLE Handle, NAL_IPSEC_SA& Sa, u32 Index) {
  if (Sa.Remove == 1) {
    std::memset(Sa.Key, 0, sizeof(Sa.Key));
    Sa.Salt = 0;
  }
  WriteKey(Handle, kTxKey, Sa.Key);
  Write(Handle, kTxSalt, Sa.Salt);
  NalIpSecStoreTxSaTableEntry(Handle, Index);
}

void EnableIpSec(NAL_ADAPTER_HANDLE Handle, bool Transmit, bool Receive) {
  SetBit(Handle, kTxIndex, kIndexEnable, Transmit);
  SetBit(Handle, kRxIndex, kIndexEnable, Receive);
}

void ClearIpSecTables(NAL_ADAPTER_HANDLE Handle) {
  const u32 zero[4] = {};
  for (u32 i = 0; i < NAL_DOVRA_IPSEC_RX_ADDRESSES; i++) {
    for (u32 w = 0; w < 4; w++) Write(Handle, kRxAddress + 4 * w, 0);
    NalIpSecStoreRxSaTableEntry(Handle, i, NAL_DOVRA_IPSEC_RX_ADDRESS_TABLE);
  }
  const u32 count = NalGetMaxIpSecSaCount(Handle);
  for (u32 i = 0; i < count; i++) {
    Write(Handle, kRxSpi, 0);
    NalIpSecStoreRxSaTableEntry(Handle, i, NAL_DOVRA_IPSEC_RX_SPI_TABLE);
    SetBit(Handle, kRxMode, kRxModeValid, false);
    for (u32 offset = kRxKey; offset <= kRxSalt; offset += 4) Write(Handle, offset, 0);
    NalIpSecStoreRxSaTableEntry(Handle, i, NAL_DOVRA_IPSEC_RX_KEY_TABLE);
    WriteKey(Handle, kTxKey, zero);
    Write(Handle, kTxSalt, 0);
    NalIpSecStoreTxSaTableEntry(Handle, i);
  }
}

NAL_MACSHIELD_CONFIG LoadConfig(NAL_ADAPTER_HANDLE Handle) {
  NAL_MACSHIELD_CONFIG config;
  std::memcpy(&config, _NalHandleToStructurePtr(Handle)->AdapterRecord, sizeof(config));
  return config;
}

// The port's MAC address as two words: bytes 0-3 (byte 0 lowest), bytes 4-5.
void MacAddressWords(NAL_ADAPTER_HANDLE Handle, u32* Low, u32* High) {
  u8 mac[6] = {};
  NalReadAdapterMacAddress(Handle, mac);
  *Low = static_cast<u32>(mac[0]) | mac[1] << 8 | mac[2] << 16 | static_cast<u32>(mac[3]) << 24;
  *High = static_cast<u32>(mac[4]) | mac[5] << 8;
}

void ProgramMacshield(NAL_ADAPTER_HANDLE Handle, const NAL_MACSHIELD_CONFIG& Config) {
  // The threshold goes to bits 8-31 without its low byte; the caller's
  // record keeps its own value, so every set-up programs the same.
  const u32 threshold = Config.PacketNumberThreshold >> 8;
  u32 tx_control = (Config.TxMode & 3) | (Config.AddSci == 1 ? 0x20 : 0);
  tx_control = (tx_control & ~0xC0u) | threshold << 8;
  WriteShown(Handle, "Macshield transmit control", kMsTxControl, tx_control);

  u32 sci_low = 0, sci_high = 0;
  MacAddressWords(Handle, &sci_low, &sci_high);
  WriteShown(Handle, "Macshield transmit SCI low", kMsTxSciLow, sci_low);
  WriteShown(Handle, "Macshield transmit SCI high", kMsTxSciHigh, sci_high);

  u32 tx_sa = Read(Handle, kMsTxSa) | 0x8;
  tx_sa = Config.TxOption == 2 ? tx_sa | 0x10 : tx_sa & ~0x10u;
  WriteShown(Handle, "Macshield transmit SA", kMsTxSa, tx_sa);
  WriteShown(Handle, "Macshield transmit packet number", kMsTxPacketNumber,
             __builtin_bswap32(Config.TxWord[0]));
  WriteKey(Handle, kMsTxKey, Config.TxKey);

  // Bits 2-5 and 7 are set here; bit 6 only ever set.
  u32 rx_control = Read(Handle, kMsRxControl) & ~0xBCu;
  if (Config.RxOption1 == 1) rx_control |= 0x40;
  rx_control |= (Config.RxValidationMode & 3) << 2;
  if (Config.RxOption2 == 1) rx_control |= 0x80;
  WriteShown(Handle, "Macshield receive control", kMsRxControl, rx_control);
  WriteShown(Handle, "Macshield receive SCI low", kMsRxSciLow, Config.Sci[0]);
  WriteShown(Handle, "Macshield receive SCI high", kMsRxSciHigh,
             Config.RxSciHigh << 16 | Config.Sci[1]);
  WriteShown(Handle, "Macshield receive SA", kMsRxSa,
             (Config.RxMode & 3) | (Config.RxOption == 1 ? 0x4 : 0));
  WriteShown(Handle, "Macshield receive SA word", kMsRxSaWord, 1);
  WriteShown(Handle, "Macshield receive packet number", kMsRxPacketNumber, 0x1000000);
  WriteKey(Handle, kMsRxKey, Config.RxKey);
}

}  // namespace

// ---- Entry transfers ----

void NalIpSecStoreRxSaTableEntry(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Table) {
  Transfer(Handle, kRxIndex, IndexField(Index) | (Table & 0x6), kIndexWrite,
           "Write Incomplete in NalIpSecStoreRxSaTableEntry function");
}
void NalIpSecLoadRxSaTableEntry(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Table) {
  Transfer(Handle, kRxIndex, IndexField(Index) | (Table & 0x6), kIndexRead,
           "Read Incomplete in NalIpSecLoadRxSaTableEntry function");
}
void NalIpSecStoreTxSaTableEntry(NAL_ADAPTER_HANDLE Handle, u32 Index) {
  Transfer(Handle, kTxIndex, IndexField(Index), kIndexWrite,
           "Write Incomplete in NalIpSecStoreTxSaTableEntry function");
}
void NalIpSecLoadTxSaTableEntry(NAL_ADAPTER_HANDLE Handle, u32 Index) {
  Transfer(Handle, kTxIndex, IndexField(Index), kIndexRead,
           "Read Incomplete in NalIpSecLoadTxSaTableEntry function");
}

// ---- Macshield ----

u32 _NalDovraGetMacshieldTransmitMode(NAL_ADAPTER_HANDLE Handle) {
  if (_NalHandleToStructurePtr(Handle) == nullptr) return 0;
  return LoadConfig(Handle).TxMode;
}

NAL_STATUS _NalDovraSetDefaultMacshieldConfig(NAL_ADAPTER_HANDLE Handle) {
  NAL_MACSHIELD_CONFIG config = {};
  MacAddressWords(Handle, &config.Sci[0], &config.Sci[1]);
  _NalGetMacshieldTestKey(config.TxKey);
  _NalGetMacshieldTestKey(config.RxKey);
  config.TxWord[0] = 1;
  config.TxWord[1] = 1;
  config.TxOption = 1;
  config.RxOption = 1;
  config.RxMode = 0;
  config.PacketNumberThreshold = 0xFFFFFF;
  config.RxSciHigh = 0;
  config.RxValidationMode = 2;
  config.TxMode = 2;
  config.AddSci = 1;
  config.RxOption1 = 0;
  config.RxOption2 = 1;
  std::memcpy(_NalHandleToStructurePtr(Handle)->AdapterRecord, &config, sizeof(config));
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraSetupMacshield(NAL_ADAPTER_HANDLE Handle, u8 LoadDefaults, u8 Enable) {
  if (MacType(Handle) == NAL_DOVRAA) return Enable ? NAL_FEATURE_NOT_SUPPORTED : NAL_SUCCESS;
  if (LoadDefaults) _NalDovraSetDefaultMacshieldConfig(Handle);
  if (!Enable) return NAL_SUCCESS;
  Write(Handle, kSecTxControl, 0);
  Write(Handle, kSecRxControl, 0);
  const NAL_MACSHIELD_CONFIG config = LoadConfig(Handle);
  if (config.DoNotProgram != 0) return NAL_SUCCESS;

  NalDebugPrint(kSetupMask, "Initializing Macshield configuration settings:\n");
  u32 depth = 0;
  NalPushDebugPrintMask(kSetupMask, kValueMask, &depth, TRUE);
  ProgramMacshield(Handle, config);
  NalPopDebugPrintMask(kSetupMask, depth);
  NalDebugPrint(kSetupMask, "Macshield initialization complete.\n");
  return NAL_SUCCESS;
}

// ---- IPsec ----

NAL_STATUS _NalDovraSetupIpSec(NAL_ADAPTER_HANDLE Handle, u8 LoadDefaults, u8 Enable) {
  if (!IsPhysicalFromDovraB(MacType(Handle))) {
    return Enable ? NAL_FEATURE_NOT_SUPPORTED : NAL_SUCCESS;
  }
  if (LoadDefaults) _NalSetDefaultIpSecSaTable(Handle);
  if (!Enable) {
    EnableIpSec(Handle, false, false);
    return NAL_SUCCESS;
  }
  Write(Handle, kSecTxControl, kSecTxIpsecOn);
  Write(Handle, kSecTxBuffer, kSecTxBufferIpsec);
  Write(Handle, kSecRxControl, 0);
  NAL_IPSEC_SA_TABLE& table = _NalHandleToStructurePtr(Handle)->IpSecSaTable;
  if (table.DoNotProgram != 0) return NAL_SUCCESS;
  if (table.Sa == nullptr) {
    NalDebugPrint(kSetupMask, "No IpSec SA table to program\n");
    return NAL_INVALID_PARAMETER;
  }

  NalDebugPrint(kSetupMask, "Initializing IpSec configuration settings:\n");
  u32 depth = 0;
  NalPushDebugPrintMask(kSetupMask, kValueMask, &depth, TRUE);
  EnableIpSec(Handle, table.TransmitEnable == 1, table.ReceiveEnable == 1);
  if (table.ClearTables == 1) ClearIpSecTables(Handle);

  NAL_STATUS status = NAL_SUCCESS;
  u32 used_addresses = 0;
  const u32 count = _NalDovraGetMaxIpSecSaCount(Handle);
  for (u32 i = 0; i < count; i++) {
    NAL_IPSEC_SA& sa = table.Sa[i];
    if (SaEndsTable(sa)) break;
    if (SaIsRemoved(sa)) continue;
    WriteTxSa(Handle, sa, i);
    status = sa.Remove == 1 ? RemoveRxSa(Handle, &used_addresses, sa)
                            : AddRxSa(Handle, &used_addresses, sa);
  }
  NalPopDebugPrintMask(kSetupMask, depth);
  NalDebugPrint(kSetupMask, "IpSec initialization complete.\n");
  return status;
}

u32 _NalDovraGetMaxIpSecSaCount(NAL_ADAPTER_HANDLE Handle) {
  return MacType(Handle) == NAL_DOVRAA ? 0 : NAL_DOVRA_IPSEC_SA_ENTRIES;
}

u32 _NalDovraGetUsedIpSecSaCount(NAL_ADAPTER_HANDLE Handle) {
  const NAL_IPSEC_SA_TABLE& table = _NalHandleToStructurePtr(Handle)->IpSecSaTable;
  if (table.Sa == nullptr) return 0;
  const u32 count = _NalDovraGetMaxIpSecSaCount(Handle);
  for (u32 i = 0; i < count; i++) {
    if (SaEndsTable(table.Sa[i])) return i;
  }
  return count;
}

// ---- Offload defaults of open ----

void _NalDovraSetupOffloadDefaults(NAL_ADAPTER_HANDLE Handle) {
  if (NalIsOffloadModeSupported(Handle, kOffloadFeatureParameter)) {
    _NalSetDefaultFeatureParameter(Handle);
  }
  if (NalIsOffloadModeSupported(Handle, kOffloadMacshield)) {
    _NalDovraSetDefaultMacshieldConfig(Handle);
  }
  if (NalIsOffloadModeSupported(Handle, kOffloadIpsec)) _NalSetDefaultIpSecSaTable(Handle);
  if (NalIsOffloadModeSupported(Handle, kOffloadTupleFilters)) {
    _NalDovraSetDefaultTupleFilters(Handle);
  }
  if (NalIsOffloadModeSupported(Handle, kOffloadTimesync)) {
    _NalDovraSetDefaultTimesyncConfig(Handle);
  }
}

// ---- Slots ----

NAL_DOVRA_INSTALLER(_NalDovraInstallSecurityOperations) {
  (void)InitFlags;
  if (Adapter->MacType >= NAL_DOVRAB) {
    Ops.GetUsedIpSecSaCount = _NalDovraGetUsedIpSecSaCount;
    Ops.GetMaxIpSecSaCount = _NalDovraGetMaxIpSecSaCount;
  }
}
