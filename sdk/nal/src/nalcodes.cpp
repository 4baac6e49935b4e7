// The status-message table: built-in rows, registration and lookup.
#include <atomic>
#include <mutex>

#include "nalcodes.h"

namespace {

// Rows are only ever added, never rewritten, so the used rows form one
// unbroken run from row 0. A row's code and text are written before its
// used byte is set (release); lookups read the used byte first (acquire),
// so they need no lock. Registrations are serialised by this mutex.
std::mutex Global_StatusTableMutex;

u8 _NalLoadRowUsed(const NAL_STATUS_MESSAGE_ENTRY& Row) {
  return std::atomic_ref<u8>(const_cast<u8&>(Row.Used)).load(std::memory_order_acquire);
}

}  // namespace

NAL_STATUS_MESSAGE_ENTRY Global_StatusMessageTable[NAL_STATUS_MESSAGE_TABLE_SIZE] = {
    // Adapter library (component 0x0A), general.
    {1, 0xC86A0002, "Not enough space"},
    {1, 0xC86A0003, "Not Implemented"},
    {1, 0xC86A0004, "Timeout Error"},
    {1, 0xC86A0005, "Feature not enabled in HW"},
    {1, 0xC86A0006, "Configuration failed"},
    {1, 0xC86A0007, "Feature is not supported in current mode"},
    {1, 0xC86A0008, "Status not set"},
    {1, 0xC86A0009, "Resource is busy"},

    // Adapter library, admin and control queues.
    {1, 0xC86A0A00, "Admin Queue initialization failed"},
    {1, 0xC86A0A01, "Admin Queue is already initialized"},
    {1, 0xC86A0A02, "Admin Queue command failed"},
    {1, 0xC86A0A03, "Send Admin Queue command failed"},
    {1, 0xC86A0A04, "Admin Queue command timeout"},
    {1, 0xC86A0A05, "Admin Queue API version is not supported by this software"},
    {1, 0xC86A0A06, "Admin Queue critical error"},
    {1, 0xC86A0AB0, "Control Queue not initialized"},
    {1, 0xC86A0AD0, "Tools Admin Queue initialization failed. Queue may be in use"},

    // Adapter library, OS layer and driver (0x8000 range).
    {1, 0xC86A8001, "Initialization Failed"},
    {1, 0xC86A8002, "IO Failure"},
    {1, 0xC86A8003, "Memory Map Address In Use"},
    {1, 0xC86A8004, "Memory Mapping Failed"},
    {1, 0xC86A8005, "Memory Map Address Not Mapped"},
    {1, 0xC86A8006, "Invalid IRQ Vector"},
    {1, 0xC86A8007, "IRQ Vector Init Failed"},
    {1, 0xC86A8008, "Spinlock Failure"},
    {1, 0xC86A8009, "Access Denied"},
    {1, 0xC86A800A, "No Debug Print Support"},
    {1, 0xC86A800B, "Debug Print Failed"},
    {1, 0xC86A800C, "Timer Callback Failed"},
    {1, 0xC86A800E, "No PCI memory resources assigned by BIOS or OS!"},
    {1, 0xC86A800F, "Incorrect OS"},
    {1, 0xC86A8010, "Debug Stack Space Is Full"},
    {1, 0xC86A8011, "Failed to Create Thread"},
    {1, 0xC86A8012, "Initialization Failed. Please unload device driver"},
    {1, 0xC86A8013, "Initialization in DLM Failed. Not capable device driver"},
    {1, 0xC86A8014, "Base driver cannot be unloaded."},
    {1, 0xC86A8015, "Driver is already in use."},
    {1, 0xC86A8016, "Base driver cannot be loaded."},
    {1, 0xC86A8017, "BQ driver cannot be loaded."},
    {1, 0xC86A8018, "BQ driver cannot be unloaded."},
    {1, 0xC86A8019, "BQ driver is not loaded."},
    {1, 0xC86A8020, "BQ driver is not installed."},
    {1, 0xC86A8021, "BQ driver version is not correct."},
    {1, 0xC86A8022, "BQ driver is not connected."},
    {1, 0xC86A8023, "Interface name not found"},
    {1, 0xC86A8024, "Base driver is not connected"},
    {1, 0xC86A8025, "No such file"},
    {1, 0xC86A8026, "Cannot enable transmit"},
    {1, 0xC86A8027, "PCI memory resources are exclusive"},
    {1, 0xC86A8028,
     "Tool initialization failed. The specified device has a PCIe BAR over the 4GB address "
     "threshold accessible by this tool."},
    {1, 0xC86A8029, "This device is not supported by BQ driver"},

    // Adapter library, PCI (0x4000 range).
    {1, 0xC86A4002, "Invalid PCI Slot"},
    {1, 0xC86A4003, "PCI Config is not available"},
    {1, 0xC86A4006, "Not a valid PCI slot"},
    {1, 0xC86A4007, "Invalid bus"},
    {1, 0xC86A4008, "PCI Capability not found"},
    {1, 0xC86A4009, "IO Driver Call failed"},
    {1, 0xC86A4010, "No usable DMA configuration"},
    {1, 0xC86A4011, "PCI Device in D3 state"},
    {1, 0xC86A4012, "QUELL access failed"},
    {1, 0xC86A4013, "Cannot read device list"},

    // Adapter library, adapter operations (0x2000 range).
    {1, 0xC86A2001, "Adapter handle is invalid"},
    {1, 0xC86A2002, "Adapter initialization failed"},
    {1, 0xC86A2003, "Adapter start required for this operation"},
    {1, 0xC86A2004, "Adapter stop failed"},
    {1, 0xC86A2005, "Adapter reset failed"},
    {1, 0xC86A2006, "Invalid MAC register"},
    {1, 0xC86A2007, "Invalid PHY register"},
    {1, 0xC86A2008, "Adapter has no link"},
    {1, 0xC86A2009, "Adapter has no EEPROM"},
    {1, 0xC86A200A, "EEPROM index is bad or out of range"},
    {1, 0xC86A200B, "EEPROM image is bad"},
    {1, 0xC86A200C, "EEPROM write failure"},
    {1, 0xC86A200D, "Flash does not exist"},
    {1, 0x086A200E, "Flash ID is unknown"},
    {1, 0xC86A200F, "Flash index is bad or out of range"},
    {1, 0xC86A2010, "Flash image is bad"},
    {1, 0xC86A2012, "Adapter handle is in use"},
    {1, 0xC86A2013, "Resource allocation failed"},
    {1, 0xC86A2014, "Resource is unavailable"},
    {1, 0xC86A2015, "Connection to driver failed"},
    {1, 0xC86A2016, "Invalid Driver Handle"},
    {1, 0xC86A2017, "IOCTL to driver failed"},
    {1, 0xC86A2018, "IOCTL to invalid function ID"},
    {1, 0xC86A2019, "Hardware Failure"},
    {1, 0xC86A201A, "Adapter is already in use"},
    {1, 0xC86A201B, "EEPROM size is incorrect"},
    {1, 0xC86A201C, "Host interface command failure"},
    {1, 0xC86A201D, "Writing of EEPROM size failed"},
    {1, 0xC86A201E, "Module does not contain validity signature"},
    {1, 0xC86A201F, "This module does not support this device"},
    {1, 0xC86A2020, "OS Device driver must be unloaded for this operation"},
    {1, 0xC86A2021, "The OS device driver could not be reloaded"},
    {1, 0xC86A2022, "The packet size is too large for this adapter"},
    {1, 0xC86A2023, "No receive is pending"},
    {1, 0xC86A2024, "Transmit packet timed out"},
    {1, 0xC86A2025, "Flash could not be erased"},
    {1, 0xC86A2026, "The adapter does not support this feature"},
    {1, 0xC86A2027, "Head Writeback failed"},
    {1, 0xC86A2028, "Adapter is in use for iSCSI and cannot be initialized"},
    {1, 0xC86A2029, "Failed to read EEPROM or EEPROM image."},
    {1, 0xC86A202A, "Failed to calculate Manageability CRC/Checksum."},
    {1, 0xC86A202B, "ASF1 CRC validation failed."},
    {1, 0xC86A202C, "ASF2 Checksum validation failed."},
    {1, 0xC86A202D, "Failed to calculate Manageability CRC/Checksum."},
    {1, 0xC86A202E, "Resource allocation succeeded but allocated less than requested."},
    {1, 0xC86A202F, "The register test for some value failed."},
    {1, 0xC86A2030, "No timestamp found"},
    {1, 0xC86A2031, "Flash is not mapped in the memory BAR"},
    {1, 0xC86A2032, "HMC is not initialized"},
    {1, 0xC86A2033, "Requested HMC page is not allocated"},
    {1, 0xC86A2034, "Requested HMC page is not marked valid"},
    {1, 0xC86A2035, "Flash region protected"},
    {1, 0xC86A2036, "Flash region empty"},
    {1, 0xC86A2037, "Cannot merge EEPROM images"},
    {1, 0xC86A2038, "Pointers in Shadow RAM are corrupted"},
    {1, 0xC86A2039, "FLASHimage authentication failed"},
    {1, 0xC86A203A, "Current firmware authentication failed - try performing full power cycle"},
    {1, 0xC86A203B, "Firmware authentication timeout"},
    {1, 0xC86A203C, "mPHY reading failed"},
    {1, 0xC86A203D, "mPHY writing failed"},
    {1, 0xC86A203E, "Attempt to write RO word failed"},
    {1, 0xC86A203F, "Flash device is too small for this image"},
    {1, 0xC86A2040, "AltRAM read failed"},
    {1, 0xC86A2041, "AltRAM write failed"},
    {1, 0xC86A2042, "Failed to calculate Firmware CRC/Checksum."},
    {1, 0xC86A2043, "Firmware Checksum validation failed."},
    {1, 0xC86A2044,
     "Different instance of image update in progress, retry again later or try performing full "
     "power cycle"},
    {1, 0xC86A2045, "Flash is busy."},
    {1, 0x086A2046, "Flash reading process is active."},
    {1, 0x086A2047, "Flash writing process is active."},
    {1, 0xC86A2048, "Unknown base driver name"},
    {1, 0xC86A2049, "Base driver version not found"},
    {1, 0xC86A2050, "Base driver not found"},
    {1, 0xC86A2051, "Flash write failed"},
    {1, 0xC86A2052, "Flash read failed"},
    {1, 0xC86A2053, "Flash chip is not supported with this function"},
    {1, 0xC86A2054, "Cannot access to registers"},
    {1, 0xC86A2055, "Cannot read BAR address"},
    {1, 0xC86A2056, "EEPROM preservation failed."},
    {1, 0x086A2057, "Power cycle needed after update."},
    {1, 0x086A2058, "Reboot needed after update."},
    {1, 0xC86A2059, "Adapter in Recovery Mode"},
    {1, 0xC86A205A, "Lower Security Revision in image"},
    {1, 0xC86A205B, "Base driver does not support this feature"},
    {1, 0x886A205C, "Mac address read from alternate RAM is invalid"},
    {1, 0xC86A205D, "Initialized adapter is in recovery mode, PF context is not equal to zero"},
    {1, 0xC86A2FFE, "MinSecRev won't be updated for any module."},
    {1, 0xC86A2FFF, "NVM Image/Module update failed."},

    // Adapter library, BIOS tables, queues, OTP, files and packages (0x1000 range).
    {1, 0xC86A1001, "RSDP BIOS Table was not found"},
    {1, 0xC86A1002, "ACPI BIOS Table was not found"},
    {1, 0xC86A1003, "PCIE BIOS Table was not found"},
    {1, 0xC86A1004, "Failed to disable the queue"},
    {1, 0xC86A1005, "Failed to enable the queue"},
    {1, 0xC86A1007, "Protection Domain Mismatch"},
    {1, 0xC86A1008, "OTP can't be updated"},
    {1, 0xC86A1009, "OTP access failed."},
    {1, 0xC86A100A, "SFP EEPROM access failed."},
    {1, 0xC86A100B, "ICSP Protocol is not enabled."},
    {1, 0xC86A100C, "Unknown Microcontroller Device ID."},
    {1, 0xC86A100D, "Current PHY mode is not supported."},
    {1, 0xC86A1010, "Host interface send command failed"},
    {1, 0xC86A1011, "Incorrect input .txt file with flash devices"},
    {1, 0xC86A1012, "File does not exist, it can not be opened"},
    {1, 0xC86A1020, "FPX package wasn't loaded properly"},
    {1, 0x086A1021, "FPX package previously loaded - no work"},
    {1, 0xC86A1022, "FPX package security error"},
    {1, 0xC86A1023, "Could not get inforamtion from device"},
    {1, 0xC86A1024, "FPX Package is bad"},
    {1, 0xC86A1025, "Could not read FPX Package"},
    {1, 0xC86A1026, "Could not get global config lock"},
    {1, 0x886A1027, "Expected FW major API version is newer than expected"},
    {1, 0x886A1028, "Expected FW major API version is older than expected"},
    {1, 0x886A1029, "Expected FW minor API version is newer than expected"},
    {1, 0x886A1030, "Expected FW minor API version is older than expected"},

    // Diagnostics library (component 0x0B), test failures (0x8000 range).
    {1, 0xC86B8001, "Register test failed"},
    {1, 0xC86B8002, "Interrupt test failed"},
    {1, 0xC86B8003, "MAC Loopback test failed"},
    {1, 0xC86B8004, "PHY Loopback test failed"},
    {1, 0xC86B8005, "Transceiver Loopback test failed"},
    {1, 0xC86B8006, "EEPROM test failed"},
    {1, 0xC86B8007, "Link test failed"},
    {1, 0xC86B8008, "Sender test failed"},
    {1, 0xC86B8009, "FIFO test failed"},
    {1, 0xC86B800A, "Interrupt propagation failure"},
    {1, 0xC86B800B, "IP Security Test Failed"},
    {1, 0xC86B800C, "Adapter does not have security features"},
    {1, 0xC86B800D, "Adapter has no modem"},
    {1, 0xC86B800E, "RVX self-diagnostic failed"},
    {1, 0xC86B800F, "RVX cannot run on this adapter"},
    {1, 0xC86B8010, "RVX internal BIST failed"},
    {1, 0xC86B8011, "PHY register test failed"},
    {1, 0xC86B8012, "PHY was not detected"},
    {1, 0xC86B8013, "PHY write failed"},
    {1, 0xC86B8014, "This test or feature is not supported"},
    {1, 0xC86B8015, "The flash test failed"},
    {1, 0xC86B8016, "The script had a syntax error."},
    {1, 0xC86B8017, "The TimeSync test failed"},
    {1, 0xC86B8018, "The onboard fan has failed"},
    {1, 0xC86B8019,
     "The adapter is overheated. Restart the computer or replace the network adapter if the "
     "problem persists."},
    {1, 0xC86B8020, "Adapter did not properly detect Wake Up packet via WUS filter."},
    {1, 0xC86B8021, "Adapter is reporting incorrect failure, or not reporting expected failures."},
    {1, 0xC86B8022, "The expected Low Power Idle state was not achived."},
    {1, 0xC86B8023, "Shadow RAM test failed"},
    {1, 0xC86B8024, "DMAC test failed"},
    {1, 0xC86B8025, "QAV-SR for 1 queue test failed"},
    {1, 0xC86B8026, "QAV-SR for 2 queues test failed"},
    {1, 0xC86B8027, "QAV Priority test failed"},
    {1, 0xC86B8028, "QAV Constant Fetch Time test failed"},
    {1, 0xC86B8029, "Flash security test failed"},
    {1, 0xC86B8030, "There are no supported tests for this adapter."},
    {1, 0xC86B8031, "IOV test failed"},
    {1, 0xC86B8032, "NVM Auto-load test failed"},

    // Diagnostics library, transmit/receive engine (0x7000 range).
    {1, 0x486B7001, "Responder was not found"},
    {1, 0xC86B7002, "PHY was not found"},
    {1, 0x486B7003, "Cable was not found"},
    {1, 0xC86B7004, "Transmit failure"},
    {1, 0xC86B7005, "Can't force speed"},
    {1, 0xC86B7006, "Can't force duplex"},
    {1, 0xC86B7007, "Can't force link"},
    {1, 0x886B7008, "Unknown link speed"},
    {1, 0x886B7009, "Unknown link duplex"},
    {1, 0x886B700B, "Too many missing packets"},
    {1, 0xC86B700C, "Packet was not sent"},
    {1, 0xC86B700D, "Packet type is invalid"},
    {1, 0x486B700E, "Packet type 'any'"},
    {1, 0x486B700F, "Packet type 'standard'"},
    {1, 0xC86B7010, "Initialization of transmit and receive units failed"},
    {1, 0xC86B7011, "Bad MAC address"},
    {1, 0xC86B7012, "No transmit resource available"},
    {1, 0xC86B7013, "Transmitter is not ready"},
    {1, 0xC86B7014, "Expected packet was not received"},
    {1, 0xC86B7015, "Loopback failed"},
    {1, 0xC86B7016, "Adapter list was not generated"},
    {1, 0xC86B7017, "External loopback failed"},
    {1, 0x486B7018, "Responder was found"},
    {1, 0x486B7019, "EEPROM is unconfigured"},
    {1, 0x486B701A, "Packet failed validation"},
    {1, 0xC86B701B, "Error setting up loopback mode"},
    {1, 0xC86B701C, "LB: No packets were transferred."},
    {1, 0xC86B701D, "Circuit Breaker Test Failed."},
    {1, 0xC86B701E, "Tobra Flash Configuration Error."},
    {1, 0xC86B701F, "No compatible link partner or link speed was found."},
    {1, 0x486B7020, "Packet failed validation with VLAN tag"},
    {1, 0xC86B7021, "Test mode not supported by this adapter"},
    {1, 0xC86B7022, "Received an unexpected packet"},
    {1, 0xC86B7023, "Expected RSC packets but none received"},
    {1, 0xC86B7024, "Hw configuration failure"},

    // Diagnostics library, framework (0x6000 range).
    {1, 0x486B6002, "String was not found in string table"},
    {1, 0x486B6004, "Operator termination"},
    {1, 0xC86B6005, "Log file was not written"},
    {1, 0xC86B6006, "Function table init failure"},
    {1, 0xC86B6009, "NAL could not initialize adapter"},
    {1, 0xC86B600B, "Callback could not be registered"},
    {1, 0xC86B600C, "Adapter not ready"},
    {1, 0xC86B600D, "Multi adapter tx/rx list is full"},
    {1, 0xC86B600E, "Multi adapter tx/rx list is empty"},
    {1, 0xC86B6010, "Cable diagnostic falure"},
    {1, 0xC86B6011, "Correlation analysis failed"},
    {1, 0xC86B6012, "Correlation analysis invalid speed or duplex"},
    {1, 0xC86B6014, "PHY configuration failed: link is still up"},
    {1, 0xC86B6013, "Header Type Invalid"},

    // Console user-interface library (component 0x0C).
    {1, 0xC86C0002, "GAL library initialization failed"},
    {1, 0x486C0003, "No keystroke was read"},
    {1, 0xC86C0004, "Keystroke was unrecognized and could not be decoded"},
    {1, 0xC86C0005, "Attempt to use a foreground color for a background has failed"},
    {1, 0xC86C0006, "GAL Out of range error"},
    {1, 0xC86C0007, "GAL unsupported"},
    {1, 0xC86C0008, "Menu is not initialized"},
    {1, 0xC86C0009, "GAL allocation failed"},
    {1, 0xC86C000A, "GAL device error"},
    {1, 0xC86C1001, "GAL command parse list malformed"},
    {1, 0xC86C1002, "GAL conflict detected in command list"},
    {1, 0xC86C1003, "GAL invalid command parse option"},
    {1, 0xC86C1004, "GAL no additional parameters"},
    {1, 0xC86C1005, "GAL duplicate parameter"},
    {1, 0xC86C1006, "GAL screen size exceeds maximum vertical resolution"},
    {1, 0xC86C1007, "GAL screen size exceeds maximum horizontal resolution"},
    {1, 0x486C2000, "GAL user exit"},
};

NAL_STATUS NalMakeStatusCode(u32 Type, u32 Component, u32 Number, const char* Text) {
  NAL_STATUS Code = 0;
  if (Type != 0 || Number != 0) Code = Type << 30 | 0x08600000 | Component << 16 | Number;

  std::lock_guard<std::mutex> Lock(Global_StatusTableMutex);
  NAL_STATUS_MESSAGE_ENTRY* FreeRow = nullptr;
  for (NAL_STATUS_MESSAGE_ENTRY& Row : Global_StatusMessageTable) {
    // A free row holds code 0, so code 0 always meets a match here.
    if (Row.Code == Code) return Code;
    if (FreeRow == nullptr && Row.Used == 0) FreeRow = &Row;
  }
  if (FreeRow != nullptr) {
    FreeRow->Code = Code;
    FreeRow->Text = Text;
    std::atomic_ref<u8>(FreeRow->Used).store(1, std::memory_order_release);
  }
  return Code;
}

const char* NalGetStatusCodeDescription(NAL_STATUS Code) {
  if (Code == NAL_SUCCESS) return "Success";
  if (Code == NAL_INVALID_PARAMETER) return "A parameter was invalid";
  for (const NAL_STATUS_MESSAGE_ENTRY& Row : Global_StatusMessageTable) {
    if (_NalLoadRowUsed(Row) != 1) break;
    if (Row.Code == Code) return Row.Text;
  }
  return nullptr;
}
