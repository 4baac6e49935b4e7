// The Fenra module's outside-PHY support: identification and ownership of
// the PHY outside the MAC, the module-cage I2C paths (firmware and command
// register), the bit-banged combined I2C, the Qelt PHY's diagnostics and
// the PHY-ID NVM.
#pragma once

#include "naladapter.h"
#include "nalflash.h"
#include "nalcodes.h"
#include "naltypes.h"

// Counters and values the Qelt statistics gather (fenra_external_phy_qelt.cpp).
struct NAL_FENRA_QELT_STATISTICS {
  u64 TxCounter1;
  u64 RxCounter1;
  u64 TxCounter2;
  u16 TxValues[4];
  u16 TxValue;
  u32 TxSum;
  u64 RxCounter2;
  u64 RxCounter3;
  u16 RxValues[2];
  u32 RxSum;
};

// Where the PHY-ID NVM answered (fenra_external_phy.cpp).
struct NAL_FENRA_PHY_ID_NVM {
  u8 DeviceAddress;
  u8 Port;
  u32 Size;
  u8 Present;
};

// The outside-PHY fields of an open adapter (in the module record).
struct NAL_FENRA_EXTERNAL_PHY {
  u32 ExternalPhyType;  // _NalFenraGetExternalPhyType's code
  u32 PhyIdCache;       // 0xDEADBEAF until the PHY id is read
  u32 PhyAddresses[4];  // MDIO address behind each PHY port
  u8 PhyPortMap[4];     // per port number, kept by the PHY register routines
  u8 CurrentPhyPort;    // index into PhyAddresses
  u8 InfoValid;         // 1 once _NalFenraFillExternalPhyInfo completed
  u32 FlashPhyAddress;  // the PHY behind which an outside flash sits
  NAL_FENRA_QELT_STATISTICS QeltStatistics;
  NAL_FENRA_PHY_ID_NVM PhyIdNvm;
  // The Qelt EEPROM access: the interface control value the preparation
  // found (restored by the release) and whether it took the PHY interface
  // ownership itself.
  u16 QeltEepromControl;
  u8 QeltTookPhyInterface;
};

inline constexpr u32 NAL_FENRA_PHY_ID_NOT_READ = 0xDEADBEAF;

// The adapter's outside-PHY fields (in the module record).
NAL_FENRA_EXTERNAL_PHY* _NalFenraGetExternalPhy(NAL_ADAPTER_HANDLE Handle);

// ---- Identification and ownership ----
NAL_STATUS _NalFenraFillExternalPhyInfo(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalFenraGetExternalPhyType(NAL_ADAPTER_HANDLE Handle, u32* Type);
NAL_STATUS _NalFenraGetExternalPhyAddress(NAL_ADAPTER_HANDLE Handle, u8 MdioPort, u8 PhyIndex,
                                          u32* Address);
NAL_STATUS _NalFenraSetPhyDebugMode(NAL_ADAPTER_HANDLE Handle, u8 Enable, u8 AllPorts);
NAL_STATUS _NalFenraAcquirePhyInterfaceOwnership(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraReleasePhyInterfaceOwnership(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraAcquirePhyFlashOwnership(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraReleasePhyFlashOwnership(NAL_ADAPTER_HANDLE Handle);

// ---- Module I2C through the firmware and the I2C command port ----
NAL_STATUS _NalFenraReadI2CEeprom8(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8* Value);
NAL_STATUS _NalFenraWriteI2CEeprom8(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8 Value);
NAL_STATUS _NalFenraReadI2CByte(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8 Device, u8* Value);
NAL_STATUS _NalFenraWriteI2CByte(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8 Device, u8 Value);
NAL_STATUS _NalFenraReadI2CByteByMdioPort(NAL_ADAPTER_HANDLE Handle, u8 Register, u8 Device,
                                          u8 Port, u8* Value);
NAL_STATUS _NalFenraWriteI2CByteByMdioPort(NAL_ADAPTER_HANDLE Handle, u8 Register, u8 Device,
                                           u8 Port, u8 Value);
NAL_STATUS _NalFenraReadI2CWordByMdioPort(NAL_ADAPTER_HANDLE Handle, u8 Register, u8 Device,
                                          u8 Port, u16* Word);
NAL_STATUS _NalFenraWriteI2CWordByMdioPort(NAL_ADAPTER_HANDLE Handle, u8 Register, u8 Device,
                                           u8 Port, u16 Word);
NAL_STATUS _NalFenraWaitForI2CCommand(NAL_ADAPTER_HANDLE Handle, u8 Port);
NAL_STATUS _NalFenraWaitForI2CCommandOnLanPort(NAL_ADAPTER_HANDLE Handle);
u32 _NalFenraGetSfpType(NAL_ADAPTER_HANDLE Handle);

// ---- Bit-banged combined I2C ----
NAL_STATUS _NalFenraReadI2CCombined(NAL_ADAPTER_HANDLE Handle, u16 Offset, u16* Value, u8 Device);
NAL_STATUS _NalFenraWriteI2CCombined(NAL_ADAPTER_HANDLE Handle, u16 Offset, u16 Value, u8 Device);
NAL_STATUS _NalFenraReadI2CCombinedUnlocked(NAL_ADAPTER_HANDLE Handle, u16 Offset, u16* Value,
                                            u8 Device);
NAL_STATUS _NalFenraWriteI2CCombinedUnlocked(NAL_ADAPTER_HANDLE Handle, u16 Offset, u16 Value,
                                             u8 Device);
u8 _NalFenraI2CChecksumAdd(u8 A, u8 B);

// ---- Qelt PHY diagnostics ----
NAL_STATUS _NalFenraQeltReadThermalData(NAL_ADAPTER_HANDLE Handle, NAL_THERMAL_SENSOR_DATA* Data);
NAL_STATUS _NalFenraQeltGetPhyTemperature(NAL_ADAPTER_HANDLE Handle, s8* Temperature);
NAL_STATUS _NalFenraQeltGetPhyTemperatureThreshold(NAL_ADAPTER_HANDLE Handle, u8* Threshold);
NAL_STATUS _NalFenraQeltSetPhyTemperatureThreshold(NAL_ADAPTER_HANDLE Handle, s8 Threshold);
NAL_STATUS _NalFenraQeltGetTxRxStatistics(NAL_ADAPTER_HANDLE Handle, u8 TransmitSide,
                                          u8 ReceiveSide);
NAL_STATUS _NalFenraQeltClearStatiscs(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraQeltResetStatiscs(NAL_ADAPTER_HANDLE Handle, u16 BankBase);
NAL_STATUS _NalFenraQeltReadCounter48(NAL_ADAPTER_HANDLE Handle, u16 Register, u8 Device4,
                                      u64* Value);
NAL_STATUS _NalFenraQeltSetLineLoopback(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
BOOLEAN _NalFenraQeltSetPcsLoopback(NAL_ADAPTER_HANDLE Handle, u8 Enable);
BOOLEAN _NalFenraQeltSetPmaLoopback(NAL_ADAPTER_HANDLE Handle, u8 Enable);
NAL_STATUS _NalFenraQeltPrepareLoopback(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraQeltGetFecMode(NAL_ADAPTER_HANDLE Handle, u8 Lane, u8 Side, u32* Mode);
NAL_STATUS _NalFenraQeltSetFecMode(NAL_ADAPTER_HANDLE Handle, u8 Lane, u8 Side, u32 Mode);
NAL_STATUS _NalFenraQeltGetFaultStatus(NAL_ADAPTER_HANDLE Handle, u64* Mask);
NAL_STATUS _NalFenraQeltGetKrTrainingLogs(NAL_ADAPTER_HANDLE Handle, u8 Lane, u16* Log);

// A SPICO interrupt of the Qelt PHY's SBus: target kind (1 SBus controller,
// 2 SerDes), command, check (expected << 16 | mask of the reply).
struct NAL_FENRA_SPICO_INTERRUPT {
  u32 Kind;
  u32 Command;
  u32 Check;
};
// The KR training read-out (interrupt 0x3D of a SerDes).
inline constexpr NAL_FENRA_SPICO_INTERRUPT NAL_FENRA_SPICO_KR_LOG = {2, 0x003D0000, 0x003D00FF};
// A SPICO interrupt at an SBus address (fenra_external_phy_qelt_fw.cpp).
NAL_STATUS _NalFenraQeltSpicoInterrupt(NAL_ADAPTER_HANDLE Handle, u8 SbusAddress,
                                       NAL_FENRA_SPICO_INTERRUPT Descriptor, u16 Data, u16* Reply);

// ---- Qelt PHY SBus, firmware upload, resets and versions
// (fenra_external_phy_qelt_fw.cpp) ----
// The SPICO interrupt descriptors: CRC check, KR read-out, revision and
// build of the SerDes (0-3); revision, build and CRC check of the SBus
// controller (4-6).
extern const NAL_FENRA_SPICO_INTERRUPT NAL_FENRA_SPICO_INTERRUPTS[7];
NAL_STATUS _NalFenraQeltSbusExecute(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraQeltSbusWriteData(NAL_ADAPTER_HANDLE Handle, u32 Data);
NAL_STATUS _NalFenraQeltSbusReadData(NAL_ADAPTER_HANDLE Handle, u32* Data);
NAL_STATUS _NalFenraQeltSbusWrite(NAL_ADAPTER_HANDLE Handle, u8 SbusAddress, u8 Register, u32 Data);
NAL_STATUS _NalFenraQeltSbusRead(NAL_ADAPTER_HANDLE Handle, u8 SbusAddress, u8 Register,
                                 u32* Data);
NAL_STATUS _NalFenraQeltPrepareSbusUpload(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraQeltPrepareSerdesUpload(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraQeltFinishSbusUpload(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraQeltFinishSerdesUpload(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraQeltNimbRamCommand(NAL_ADAPTER_HANDLE Handle, u16 Command);
// Part 1 to 3 of a firmware module image of Size bytes: its payload and
// length in 16-bit words. A part whose section does not lie inside the
// image, or is shorter than its header, is refused (NAL_FLASH_BAD_IMAGE).
NAL_STATUS _NalFenraQeltGetUcodeModuleFromBuffer(NAL_ADAPTER_HANDLE Handle, u32 Part, u16* Image,
                                                 u32 Size, u16** Data, u32* Length);
NAL_STATUS _NalFenraQeltUploadFirmwareIndirect(NAL_ADAPTER_HANDLE Handle, u32 Part, u32* Data,
                                               u32 Length, NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalFenraQeltUploadNimbFirmware(NAL_ADAPTER_HANDLE Handle, u16* Data, u32 Length,
                                           u8 Reset, NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalFenraQeltDownloadNimbFirmware(NAL_ADAPTER_HANDLE Handle, u16* Buffer, u32* Length);
// The upload slot: part 1 to 3 from a whole firmware module or a bare part
// (the result word is not used).
NAL_STATUS _NalFenraQeltUploadFirmwareModuleEx(NAL_ADAPTER_HANDLE Handle, u32 Part, u16* Buffer,
                                               u32 Size, NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalFenraQeltResetPhyByGpio(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraQeltGetSbusFirmwareVersion(NAL_ADAPTER_HANDLE Handle, u16* Revision,
                                               u16* Build);
NAL_STATUS _NalFenraQeltGetSerdesFirmwareVersion(NAL_ADAPTER_HANDLE Handle, u16* Revision,
                                                 u16* Build);

// ---- Qelt PHY EEPROM (fenra_external_phy_qelt_eeprom.cpp) ----
NAL_STATUS _NalFenraQeltReadPhyEepromByte(NAL_ADAPTER_HANDLE Handle, u16 Address, u8* Value);
NAL_STATUS _NalFenraQeltWritePhyEepromByte(NAL_ADAPTER_HANDLE Handle, u16 Address, u8 Value);
NAL_STATUS _NalFenraQeltWaitForEepromOperationCompletion(NAL_ADAPTER_HANDLE Handle, u8* Byte);
NAL_STATUS _NalFenraQeltSetEepromAccessParameters(NAL_ADAPTER_HANDLE Handle, u32 A, u32 B, u32 C);

// ---- Bcm PHY (fenra_external_phy_bcm.cpp) ----
struct NAL_FENRA_PHY_SCRIPT_ENTRY {
  u32 Device;
  u32 Register;
  u16 Value;
};
// A firmware image: present, a whole number of 32-bit words (status of
// the refusal), and its little-endian word at a byte offset inside it.
NAL_STATUS _NalFenraBcmCheckImage(const u8* Image, u32 Size);
u32 _NalFenraBcmImageWord(const u8* Image, u32 Offset);
NAL_STATUS _NalFenraBcmUploadFirmware(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                      NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalFenraBcmWriteRegisterScript(NAL_ADAPTER_HANDLE Handle,
                                           const NAL_FENRA_PHY_SCRIPT_ENTRY* Entries, u32 Count);

// ---- PHY-ID NVM ----
NAL_STATUS _NalFenraGetPhyIdNvmConfiguration(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalFenraIsPhyIdNvmSupported(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraReadPhyIdNvm8(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8* Value);
NAL_STATUS _NalFenraWritePhyIdNvm8(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8 Value);
NAL_STATUS _NalFenraReadPhyIdNvmImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size,
                                      void (*Progress)(u32 Percent));
NAL_STATUS _NalFenraWritePhyIdNvmImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                       void (*Progress)(u32 Percent));
