// The Ambri adapter model: one PCI function of the Ambri 1-gigabit family,
// selected by its device ID (one model serves every model group). BAR 0 is
// the 128 KiB register space, BAR 1 the flash window (ambri_flash.h: on
// AmbriAA and later the window follows the registers in BAR 0).
//
// The model is a list of parts per model group (sim::ModelPart), each with
// its rows, hooks, reset and named faults and its behaviour described in its
// header: the MAC's own registers (ambri_mac.h: CTRL, STATUS, CTRL_EXT, the
// packet buffer, the address and filter tables), the statistics
// (ambri_statistics.h), the mailbox (ambri_mailbox.h), the NVM interface and
// the semaphores (ambri_nvm.h), the PHY bus (ambri_mdic.h: MDIC, I2CCMD),
// the host interface (ambri_hostif.h), the DMA engine (ambri_dma.h) and the
// group parts (server, chipset, PCI, flash, ...). Each offset is claimed by
// one part per group; the register file refuses two.
//
//   configuration dwords 38 and 39 (0x98, 0x9C)
//             the register window: dword 38 holds a register offset with
//             bit 31 enabling the window, a read or a whole-dword write of
//             dword 39 reaches that register as a BAR 0 access does
// Everything is evaluated lazily on the virtual clock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "naldevids.h"
#include "sim/model.h"
#include "sim/models/ambri_afilter.h"
#include "sim/models/ambri_chipset.h"
#include "sim/models/ambri_diag.h"
#include "sim/models/ambri_dma.h"
#include "sim/models/ambri_eee.h"
#include "sim/models/ambri_flash.h"
#include "sim/models/ambri_fwupdate.h"
#include "sim/models/ambri_hostif.h"
#include "sim/models/ambri_mac.h"
#include "sim/models/ambri_mailbox.h"
#include "sim/models/ambri_mdic.h"
#include "sim/models/ambri_mphy.h"
#include "sim/models/ambri_nvm.h"
#include "sim/models/ambri_otp.h"
#include "sim/models/ambri_pci.h"
#include "sim/models/ambri_qav.h"
#include "sim/models/ambri_rxfilter.h"
#include "sim/models/ambri_security.h"
#include "sim/models/ambri_server.h"
#include "sim/models/ambri_statistics.h"
#include "sim/models/ambri_timesync.h"
#include "sim/models/ambri_vf.h"
#include "sim/models/ambri_ygroup.h"
#include "sim/models/cable.h"
#include "sim/models/eeprom.h"
#include "sim/models/serial_eeprom.h"
#include "sim/network.h"
#include "sim/registers.h"
#include "sim/sim_machine.h"

namespace sim {

inline constexpr char kAmbriModel[] = "ambri";

namespace ambri {

inline constexpr uint32_t kRegisterBar = 0;
inline constexpr uint32_t kRegisterSize = 128 * 1024;
inline constexpr uint32_t kFlashBar = 1;
inline constexpr uint32_t kFlashSize = 64 * 1024;
// The register window in configuration space and the MSI capability after it.
inline constexpr uint32_t kConfigWindowAddress = 0x98;
inline constexpr uint32_t kConfigWindowData = 0x9C;
inline constexpr uint32_t kConfigWindowEnable = 0x80000000;
inline constexpr uint32_t kMsiCapabilityOffset = 0xA0;

inline constexpr uint32_t kCtrl = 0x0000;
inline constexpr uint32_t kStatus = 0x0008;
inline constexpr uint32_t kEecd = 0x0010;
inline constexpr uint32_t kEerd = 0x0014;
inline constexpr uint32_t kCtrlExt = 0x0018;
inline constexpr uint32_t kMdic = 0x0020;
inline constexpr uint32_t kFcAddrLow = 0x0028;
inline constexpr uint32_t kFcAddrHigh = 0x002C;
inline constexpr uint32_t kFcType = 0x0030;
inline constexpr uint32_t kImc = 0x00D8;
inline constexpr uint32_t kRctl = 0x0100;
inline constexpr uint32_t kFcTxTimer = 0x0170;
inline constexpr uint32_t kTxConfigWord = 0x0178;
inline constexpr uint32_t kRxConfigWord = 0x0180;
inline constexpr uint32_t kTxCtrl = 0x0400;
inline constexpr uint32_t kAdaptiveIfs = 0x0458;
inline constexpr uint32_t kMbxMem = 0x0800;     // PF: + 64 v + 4 i; VF: + 4 i
inline constexpr uint32_t kPfMbxCtrl = 0x0C00;  // + 4 v
inline constexpr uint32_t kVfMbxCtrl = 0x0C40;
inline constexpr uint32_t kPfMbxVfCause = 0x0C80;
inline constexpr uint32_t kPfVfResetEvents = 0x0C88;
inline constexpr uint32_t kLedCtrl = 0x0E00;
inline constexpr uint32_t kI2cCmd = 0x1028;
inline constexpr uint32_t kEewr = 0x102C;
inline constexpr uint32_t kFwResetStatus = 0x1500;
inline constexpr uint32_t kFcRxThreshLow = 0x2160;
inline constexpr uint32_t kFcRxThreshHigh = 0x2168;
inline constexpr uint32_t kStatistics = 0x4000;  // 0x4000-0x40FC, clear on read
inline constexpr uint32_t kPcsLctl = 0x4208;
inline constexpr uint32_t kPcsLinkStatus = 0x420C;
inline constexpr uint32_t kPcsAnAdv = 0x4218;
inline constexpr uint32_t kPcsLpAbility = 0x421C;
inline constexpr uint32_t kMta = 0x5200;          // 128 words
inline constexpr uint32_t kRxAddrLow = 0x5400;    // 16 entries of 8 bytes
inline constexpr uint32_t kRxAddrLow16 = 0x54E0;  // entries 16-31
inline constexpr uint32_t kVlanFilter = 0x5600;   // 128 words
inline constexpr uint32_t kMngCtrl = 0x5820;
inline constexpr uint32_t kPcieCtrl = 0x5B00;
inline constexpr uint32_t kMngFuncState = 0x5B30;
inline constexpr uint32_t kSwSemaphore = 0x5B50;
inline constexpr uint32_t kFwsm = 0x5B54;
inline constexpr uint32_t kSwFwSync = 0x5B5C;
inline constexpr uint32_t kHostIfRam = 0x8800;
inline constexpr uint32_t kHostIfRamSize = 0x700;
inline constexpr uint32_t kHicr = 0x8F00;
inline constexpr uint32_t kHostIfWindow = 0x8F40;

inline constexpr uint32_t kVfCount = 8;
inline constexpr uint32_t kMbxWords = 16;
inline constexpr uint32_t kSfpBytes = 512;
inline constexpr uint32_t kFirmwareBase = 0x10000;  // firmware address of the image
inline constexpr uint32_t kFirmwareSize = 0x10000;

// Virtual times of the device's own actions.
inline constexpr uint64_t kResetNs = 1'000'000;        // CTRL bit 26 reads 1 this long
inline constexpr uint64_t kAutoReadNs = 2'000'000;     // after reset or reload
inline constexpr uint64_t kMdicCycleNs = 100'000;      // an MDIC or I2C cycle
inline constexpr uint64_t kEerdNs = 10'000;            // an EEPROM_READ/EEWR word
inline constexpr uint64_t kNvmWriteNs = 2'000'000;     // a serial EEPROM write cycle
inline constexpr uint64_t kHostCommandNs = 3'000'000;  // a host-interface command
inline constexpr uint64_t kFirmwareResetNs = 5'000'000;

// The PHYs behind the management interface. Called under the register
// file's lock: an implementation must not wait on the clock nor reach the
// adapter's registers.
class PhyBus {
 public:
  virtual ~PhyBus() = default;
  // False: no PHY answers at that address.
  virtual bool Read(uint8_t phy_address, uint8_t reg, uint16_t* value) = 0;
  virtual bool Write(uint8_t phy_address, uint8_t reg, uint16_t value) = 0;
  // The MAC's PHY reset line (CTRL bit 31) was released, or the device reset.
  virtual void HardReset() {}
  // The MAC's PHY power-down line (CTRL bit 24); a device reset releases it.
  virtual void SetPowerDown(bool) {}
  // A line-loopback bit is set: what arrives from the wire goes back to it.
  virtual bool LineLoopback() { return false; }
  // The MAC keeps the PHYs below 1000 Mb/s (the chipset groups' PHY power
  // control).
  virtual void SetGigabitDisabled(bool) {}
  // Where the PHYs' TDR captures go as received frames (the MAC's receive
  // path); empty drops them.
  using FrameSink = std::function<void(std::span<const uint8_t> frame)>;
  virtual void SetFrameSink(FrameSink) {}
};

// The serial EEPROM on the EECD pins.
enum class NvmBus { kSpi, kMicrowire };

class PhyBusModel;

}  // namespace ambri

// Faults and conditions. What the device itself gets wrong (a grant
// withheld, a cycle that never ends, a counter stuck, a frame corrupted) is
// a named fault in faults(), "<part>.<fault>" as docs/machine.md lists
// them, switched by tests and by a description's model_faults; the setters
// behind them are private. What the world around the device holds (a link
// partner, a cable, firmware running or holding a semaphore, a strap, a
// platform's state) stays a method of the model or its part.
class AmbriDevice : public DeviceModel {
 public:
  // Parameters: the identity ones (device_id selects the model group),
  // mac_address, nvm ("spi" or "microwire"), nvm_words, nvm_address_bits,
  // nvm_image ("blank": MAC address, size word and checksum only, or
  // "configured": also the configuration signatures of a programmed image,
  // bits 15:14 of words 0x0A and 0x12 reading 01 and of word 0x13 10),
  // phy (a copper PHY the device owns on its management bus: "none", "m88",
  // "tarn", "tarn3", "orla", "wex", "ambriphya", "ambriphyb", "ambriphyc",
  // "ambriphyg", "ambriphye" or "ambriphyf", the layouts of ambri_phy.h; on
  // AmbriR to AmbriX the AmbriPhyA kinds take the dn layout), phy_id (its
  // identifier, required with a PHY) and phy_address (default 1);
  // address_filters (default true: an AmbriO to AmbriY board carries the
  // address-filter block); on AmbriO to AmbriX the platform flash's
  // (ambri_chipset.h); pcix (default false: a PCI-X capability, the bus mode
  // of the older boards); on AmbriZ total_vfs (1 to 8, default 7: TotalVFs
  // of its SR-IOV capability, ambri_vf.h; BAR 1 is then at least 512 KiB,
  // the VFs' windows); fiber_partner ("autonegotiating", the default, "idle"
  // or "none": the far end of an AmbriA to AmbriF fiber or SerDes board,
  // ambri_pci.h). AmbriA to AmbriF carry a Microwire EEPROM (the default
  // there; "spi" is refused), AmbriA no PHY.
  AmbriDevice(const PciAddress& at, Params& params);
  ~AmbriDevice() override;

  RegisterFile& registers() { return *regs_; }
  // The flash chip, its pins and its window.
  ambri::FlashPart& flash() { return *flash_; }
  Eeprom& nvm() { return nvm_; }
  // The DMA engine: rings, frame routing, receive filters, interrupts.
  ambri::AmbriDma& dma() { return *dma_; }
  // The registers of the PCI Express and server model groups.
  ambri::ServerPart& server() { return *server_; }
  // The Macshield and IPsec engines.
  ambri::SecurityPart& security() { return *security_; }
  // The registers of the AmbriY to AmbriAC group.
  ambri::YGroupPart& ygroup() { return *ygroup_; }
  // The mPHY of the AmbriAC group.
  ambri::MphyPart& mphy() { return *mphy_; }
  // The IEEE 1588 clock and time-stamp latches.
  ambri::TimesyncPart& timesync() { return *timesync_; }
  // The transmit scheduler of AmbriAD and later.
  ambri::QavPart& qav() { return *qav_; }
  // Low power idle of the models with EEE settings.
  ambri::EeePart& eee() { return *eee_; }
  // The OTP of AmbriAD to AmbriAF.
  ambri::OtpPart& otp() { return *otp_; }
  // The firmware update authentication of AmbriAD and AmbriAF.
  ambri::FirmwareUpdatePart& fw_update() { return *fw_update_; }
  // The IPv4 address-filter block (AmbriO to AmbriY).
  ambri::AddressFilterPart& address_filter() { return *address_filter_; }
  // The platform flash and the state registers of AmbriO to AmbriX.
  ambri::ChipsetPart& chipset() { return *chipset_; }
  ambri::RxFilterPart& rx_filters() { return rxfilter_; }
  // SR-IOV and the virtual functions (AmbriZ; null on the other groups).
  ambri::VfPart* vf() { return vf_.get(); }
  void Plugged() override;
  // The registers and links of AmbriA to AmbriH.
  ambri::PciPart& pci() { return *pci_; }
  ambri::NvmBus nvm_bus() const { return nvm_bus_; }
  uint32_t nvm_address_bits() const { return nvm_address_bits_; }
  uint16_t device_id() const { return device_id_; }

  // An NVM image: the MAC address in words 0-2, the rest 0xFFFF or as
  // given, and the checksum word 0x3F so that words 0-0x3F sum to 0xBABA.
  void LoadNvm(std::span<const uint16_t> words);
  static uint16_t ChecksumWord(std::span<const uint16_t> first_63_words);

  // The management bus; null: no PHY answers.
  void AttachPhy(ambri::PhyBus* phy);
  // The PHY bus the phy parameter built; null without one.
  ambri::PhyBusModel* own_phy() { return own_phy_.get(); }
  // The copper cable of that PHY (sim/models/cable.h); null without one.
  Cable* cable() { return cable_.get(); }
  // I2CCMD reaches the PhyBus instead of the SFP EEPROM.
  void SetI2cPhy(bool on);
  std::vector<uint8_t>& sfp() { return mdic_->sfp(); }

  // Link as STATUS reports it; speed 10, 100, 1000 or 2500.
  void SetLink(bool up, uint32_t speed = 1000, bool full_duplex = true);
  void SetSignal(bool present);  // CTRL bit 19 (fiber)
  void SetRxConfigWord(uint32_t value);

  // The other agents (conditions of the world, not faults: see the rule
  // above the class).
  void SetSemaphoreHeld(bool on);           // SW_SEMAPHORE bit 0 (firmware / other port)
  void SetFirmwareSyncBits(uint16_t bits);  // SW_FW_SYNC bits 16-31

  // Host interface firmware. The handler sees the command in the RAM and
  // answers in place; without one the command is echoed. Return false to
  // finish without status valid.
  using HostCommandHandler = std::function<bool(std::span<uint8_t> ram)>;
  void SetHostCommandHandler(HostCommandHandler handler);
  // The manageability firmware runs: FWSM reads valid and started whatever
  // the MAC's resets do to the register (the firmware keeps its own state).
  void SetFirmwareRunning(bool on);
  std::vector<uint8_t> firmware_memory();
  uint32_t host_commands() const { return host_if_->commands(); }

  // The far side of the mailbox (the test plays it).
  void VfSend(uint32_t vf, std::span<const uint32_t> words);  // PF side: a VF's message
  void VfAck(uint32_t vf);
  void VfReset(uint32_t vf);
  void VfHoldMailbox(uint32_t vf, bool on);
  void PfSend(std::span<const uint32_t> words);  // VF side: the PF's message
  void PfAck();
  void PfReset();
  void PfHoldMailbox(bool on);
  std::vector<uint32_t> MailboxWords(uint32_t vf);
  uint32_t vf_requests() const { return mailbox_->vf_requests(); }  // VF_MBX_CTRL bit 0 writes
  uint32_t vf_acks() const { return mailbox_->vf_acks(); }
  uint32_t pf_messages(uint32_t vf) const { return mailbox_->pf_messages(vf); }  // PF_MBX_CTRL bit 0
  uint32_t pf_acks(uint32_t vf) const { return mailbox_->pf_acks(vf); }

 private:
  class Port;
  // The device's own parts reach the group parts and the device's state.
  friend class ambri::MacPart;
  friend class ambri::NvmPart;
  friend class ambri::MdicPart;
  friend class ambri::HostInterfacePart;
  friend class ambri::MailboxPart;

  void BuildConfigRegisterWindow(PciDevice& f);
  void AutoRead(HookContext& ctx);
  // The device reset of CTRL bit 26 (and of the registers that take it).
  void DeviceReset(HookContext& ctx, uint32_t written);
  uint32_t StatusValue(HookContext& ctx);
  // The link STATUS reports: the fiber partner's on the fiber and SerDes
  // boards of AmbriA to AmbriF, else as SetLink left it.
  sim::LinkStatus CurrentLink() const;

  std::unique_ptr<RegisterFile> regs_;
  std::unique_ptr<ambri::FlashPart> flash_;
  Eeprom nvm_;
  ambri::NvmBus nvm_bus_;
  uint32_t nvm_address_bits_;
  uint16_t device_id_;
  uint8_t lan_id_;
  std::unique_ptr<ambri::MacPart> mac_;
  ambri::StatisticsPart statistics_;
  std::unique_ptr<ambri::MailboxPart> mailbox_;
  std::unique_ptr<ambri::NvmPart> nvm_part_;
  std::unique_ptr<ambri::MdicPart> mdic_;
  std::unique_ptr<ambri::HostInterfacePart> host_if_;
  std::unique_ptr<ambri::AmbriDma> dma_;
  std::unique_ptr<ambri::ServerPart> server_;
  std::unique_ptr<ambri::DiagPart> diag_;
  std::unique_ptr<ambri::SecurityPart> security_;
  ambri::RxFilterPart rxfilter_;
  std::unique_ptr<ambri::YGroupPart> ygroup_;
  std::unique_ptr<ambri::MphyPart> mphy_;
  std::unique_ptr<ambri::TimesyncPart> timesync_;
  std::unique_ptr<ambri::QavPart> qav_;
  std::unique_ptr<ambri::EeePart> eee_;
  std::unique_ptr<ambri::OtpPart> otp_;
  std::unique_ptr<ambri::FirmwareUpdatePart> fw_update_;
  std::unique_ptr<ambri::AddressFilterPart> address_filter_;
  std::unique_ptr<ambri::ChipsetPart> chipset_;
  std::unique_ptr<ambri::VfPart> vf_;
  std::unique_ptr<ambri::PciPart> pci_;
  // The model group's parts: their rows make the register file (each
  // offset claimed by one part; a part that adjusts another's row comes
  // after it), their hooks attach to it and they reset with the device.
  // The functions of AmbriZ follow for their faults.
  std::vector<ModelPart*> parts_;
  std::unique_ptr<NetworkPort> port_;  // the OS's view: addresses and link
  std::unique_ptr<ambri::PhyBusModel> own_phy_;
  std::unique_ptr<Cable> cable_;

  // State below is guarded by the register file's lock (tests set it
  // between accesses).
  ambri::PhyBus* phy_ = nullptr;
  bool link_up_ = true;
  uint32_t speed_ = 1000;
  bool full_duplex_ = true;
  bool signal_ = true;
};

// Plugs an Ambri adapter with the given device ID in at the address.
AmbriDevice& AddAmbri(SimMachine& machine, const PciAddress& at,
                      uint16_t device_id = nalids::AmbriDeviceId(30, 0));

}  // namespace sim
