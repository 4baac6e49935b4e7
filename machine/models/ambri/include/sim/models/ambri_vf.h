// SR-IOV of the Ambri adapter model (AmbriZ): the SR-IOV extended capability
// of the physical function, the virtual functions' register and MSI-X
// windows, and the physical function's driver that a real system runs
// beside the device (the model plays it, switchable).
//
// Capability at 0x160 of the PF's extended configuration space: control at
// 0x168 (bit 0 VF enable, bit 3 VF memory space enable, bit 4 ARI), TotalVFs
// in bits 16-31 of 0x16C (parameter total_vfs, default 7), NumVFs at 0x170,
// First VF Offset 0x80 and VF Stride 2 at 0x174, System Page Size at 0x180
// (4 KB units), VF BAR0 at 0x184 and VF BAR3 at 0x190.
//
// While VF enable and VF memory space enable are both set, NumVFs (at most
// TotalVFs and 8) virtual functions decode: function i's 16 KB register
// window at (VF BAR0 & ~7) + i x stride and its 16 KB MSI-X window (plain
// memory) at (VF BAR3 & ~7) + 2 i x stride, stride = System Page Size x
// 4 KB, at least 16 KB. Clearing either bit removes them.
//
// A function's register window:
//   CTRL (0x0000)  bit 26 resets the function: its queues stop, VF_MBX_CTRL
//             shows reset in progress (bit 6) for kVfResetNs and then reset
//             done (bit 7, read once), and the PF's reset-event bit of the
//             function is set in 0x0C88
//   STATUS (0x0008)  the physical function's STATUS
//   VF_MBX_CTRL (0x0C40) and the mailbox memory 0x0800-0x083F: the VF side
//             of the PF's mailbox v (PF_MBX_CTRL 0x0C00 + 4 v, memory 0x0800
//             + 64 v, cause bits v and 16 + v of 0x0C80): bit 0 posts a
//             message, bit 1 acknowledges the PF's, bit 2 takes the memory
//             (granted while the PF does not hold it), bits 4 and 5 the PF's
//             message and acknowledge, clear on read
//   queues    transmit 0x3800 and 0x3900, receive 0x2800 and 0x2900 with
//             their base, length, split, head, tail and control registers:
//             the DMA engine's queues 16 + 2 v and 17 + 2 v (AmbriDma), served
//             like the PF's; bit 25 of a queue's control enables it
//   statistics  0x0F10 received packets, 0x0F14 transmitted packets, 0x0F18
//             received octets, 0x0F34 transmitted octets, 0x0F3C received
//             multicast: 32-bit counters that wrap
//   every other offset the VF adapter may use: plain read-write registers;
//   any other offset reads 0 and ignores writes.
// The PF's per-function enables 0x0C8C (receive) and 0x0C90 (transmit), bit
// v, with receive pools on (MRQC mode 3) steer pool v's frames to function
// v and let it send (AmbriDma).
//
// The PF driver answers a function's message at once in its mailbox (the
// acknowledge and the reply): reset (type 1) with 0x80000001 and the
// function's station address (the first valid receive address whose pool
// bit is the function's), after which the function is clear to send; the
// station address (2) with acknowledge (the address programmed into that
// receive address) or, refused, 0x40000002; multicast (3), VLAN (4), maximum
// frame (5) and promiscuous (6) with acknowledge; every reply but the reset
// one carries clear-to-send (0x20000000) once the function is reset, a
// refusal without it before. Switched off, a function's message sets the
// PF's cause bit instead and the PF's code (a test) plays the driver.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "sim/machine.h"
#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim {

class PciDevice;
class SimMachine;

namespace ambri {

class AmbriDma;

inline constexpr uint32_t kSriovCapability = 0x160;
inline constexpr uint32_t kSriovControl = 0x168;
inline constexpr uint32_t kSriovTotalVfs = 0x16C;  // bits 16-31
inline constexpr uint32_t kSriovNumVfs = 0x170;
inline constexpr uint32_t kSriovOffsetStride = 0x174;
inline constexpr uint32_t kSriovPageSize = 0x180;
inline constexpr uint32_t kSriovVfBar0 = 0x184;
inline constexpr uint32_t kSriovVfBar3 = 0x190;
inline constexpr uint32_t kSriovVfEnable = 0x1, kSriovVfMemoryEnable = 0x8;
inline constexpr uint32_t kVfWindowSize = 0x4000;
inline constexpr uint32_t kMaxVfs = 8;
inline constexpr uint32_t kPfVfRxEnable = 0x0C8C;
inline constexpr uint32_t kPfVfTxEnable = 0x0C90;
// VF window offsets.
inline constexpr uint32_t kVfCtrl = 0x0000, kVfStatus = 0x0008, kVfMbxCtrlOffset = 0x0C40;
inline constexpr uint32_t kVfRxPackets = 0x0F10, kVfTxPackets = 0x0F14, kVfRxOctets = 0x0F18,
                          kVfTxOctets = 0x0F34, kVfRxMulticast = 0x0F3C;
inline constexpr uint64_t kVfResetNs = 100'000;  // reset in progress this long

// The VF window's counters, by index: kVfRxPackets, kVfTxPackets,
// kVfRxOctets, kVfTxOctets, kVfRxMulticast.
inline constexpr uint32_t kVfCounters = 5;

class VfPart : public ModelPart {
 public:
  std::string_view Name() const override { return "vf"; }
  void AddFaults(FaultRegistry& faults) override;
  // pf_regs: the PF's register file (BAR 0); dma: its engine.
  VfPart(RegisterFile& pf_regs, AmbriDma& dma, uint16_t total_vfs);
  ~VfPart();

  // Building: the PF's rows of the virtual functions (per-function enables).
  static void AddPfRows(std::vector<RegisterSpec>& rows);
  // The capability at 0x160 of the PF and its hooks; the PF's enable rows'
  // hooks. machine: where the windows go (known once plugged).
  void AttachFunctions(PciDevice& pf, uint16_t vf_device_id);
  void Plugged(SimMachine& machine);

  // From the PF's PF_MBX_CTRL hook (under the PF's register lock): the PF
  // posted (bit 0) or acknowledged (bit 1) on mailbox v. And whether the
  // function holds its side of the memory.
  void PfControlWritten(uint32_t v, uint32_t written);
  bool VfOwnsMailbox(uint32_t v);

  // State for tests.
  uint32_t enabled_vfs();                  // 0 while the functions do not decode
  uint64_t register_window(uint32_t v);    // 0 when function v does not decode
  uint64_t msix_window(uint32_t v);
  uint32_t Read(uint32_t v, uint32_t offset);  // a window access, as the bus does
  void Write(uint32_t v, uint32_t offset, uint32_t value);

  // The PF driver (its faults are named, AddFaults).
  void SetPfDriver(bool on);
  void SetResetReplyWithCts(bool on);   // the reset reply carries clear-to-send
  // The driver posts a message of its own to function v (its mailbox words
  // and the message event).
  void PfPost(uint32_t v, std::span<const uint32_t> words);
  uint32_t driver_messages(uint32_t v);  // messages the driver answered
  std::vector<uint32_t> last_request(uint32_t v);

 private:
  // Faults (named in AddFaults).
  void SetDriverSilent(bool on);        // no acknowledge, no reply
  void SetAddressRefused(bool on);      // station-address requests refused
  void SetClearToSendLost(bool on);     // replies are refusals without CTS
  void SetResetNeverClears(bool on);    // reset in progress stays set
  void SetReceiveQueueStuckOff(bool on);  // receive queues never turn on (bit 25)

  class Window;
  class MsixWindow;
  struct Vf {
    uint32_t ctrl = 0;
    bool owns = false;          // bit 2
    uint32_t events = 0;        // bits 4, 5, 7
    uint64_t reset_until = 0;   // reset in progress until (virtual ns), 0 none
    bool cts = false;           // the driver's clear-to-send state
    uint32_t messages = 0;
    std::vector<uint32_t> request;
    std::map<uint32_t, uint32_t> plain;  // the plain registers
  };

  void Update(PciDevice& pf);
  uint32_t WindowRead(uint32_t v, uint32_t offset);
  void WindowWrite(uint32_t v, uint32_t offset, uint32_t value);
  uint32_t MbxCtrlRead(uint32_t v);
  void MbxCtrlWrite(uint32_t v, uint32_t value);
  void ResetFunction(uint32_t v);
  void Answer(uint32_t v);
  // The PF register a queue register of the window stands for (0: none).
  static uint32_t QueueRegister(uint32_t v, uint32_t offset);
  static bool Plain(uint32_t offset);

  RegisterFile& pf_regs_;
  AmbriDma& dma_;
  const uint16_t total_vfs_;
  SimMachine* machine_ = nullptr;
  PciDevice* pf_ = nullptr;
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<std::unique_ptr<RegisterFile>> msix_;

  std::mutex mu_;  // a leaf lock: never held while the PF's file is reached
  Vf vfs_[kMaxVfs];
  uint32_t decoding_ = 0;
  uint64_t reg_base_[kMaxVfs] = {};
  uint64_t msix_base_[kMaxVfs] = {};
  bool driver_ = true, silent_ = false, refuse_address_ = false, reset_cts_ = false,
       cts_lost_ = false, reset_stuck_ = false;
  std::atomic<bool> rx_stuck_off_{false};
};

}  // namespace ambri
}  // namespace sim
