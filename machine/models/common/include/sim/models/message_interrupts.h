// MSI and MSI-X message delivery of one PCI function, shared by the
// families' models: the MSI capability's address and data, the MSI-X table
// in a BAR of its own (address, data and vector control per entry, the
// pending bits after the table), the capability's enable and function mask,
// and the message written into guest memory.
//
// A vector raised while it or the function is masked is held as pending and
// sent when its entry is unmasked. The owner's lock guards the state: the
// ...Locked calls expect the caller to hold it, the table's hooks take it.
// The owner learns of each MSI-X message sent (before it is written) through
// on_send, with the causes the vector carried, to auto-clear them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/pci.h"
#include "sim/registers.h"

namespace sim {

class DeviceModel;

class MessageInterrupts {
 public:
  MessageInterrupts(DeviceModel& owner, std::mutex& lock) : owner_(owner), lock_(lock) {}

  // The MSI capability at msi_capability (0: none) of function.
  void AttachMsi(PciDevice& function, uint32_t msi_capability);
  // The MSI-X table of `vectors` entries at offset 0 of a BAR of bar_size
  // bytes, its pending bits at pba_offset, for the capability at
  // msix_capability; attached to the function's BAR `bar`.
  void AttachMsix(PciDevice& function, int bar, uint32_t bar_size, uint32_t msix_capability,
                  uint32_t vectors, uint32_t pba_offset);

  // MSI-X is switched on in the capability.
  bool MsixEnabledLocked() const;
  // Vector raised with the causes it carries: sent, or held while masked.
  void RaiseVectorLocked(uint32_t vector, uint32_t causes);
  // The MSI message (not while MSI-X takes the messages, MSI is off or
  // vector 0 is masked in the capability).
  void SendMsiLocked();
  // Pending bits of vectors 32*dword to 32*dword + 31.
  uint32_t PendingLocked(uint32_t dword = 0) const;
  // Forgets pending vectors and their causes (the table keeps its entries).
  void ResetLocked();

  // Delivery silenced: every message is dropped (the pending bits still
  // follow the masks).
  void SetSilenced(bool on) { silenced_.store(on); }

  uint32_t vectors() const { return static_cast<uint32_t>(entries_.size()); }
  uint32_t msi_capability() const { return msi_capability_; }
  uint32_t msix_capability() const { return msix_capability_; }
  RegisterFile* table() { return table_.get(); }

  std::function<void(uint32_t vector, uint32_t causes)> on_send;

 private:
  struct Entry {
    uint32_t address_low = 0, address_high = 0, data = 0, control = 1;
    uint32_t causes = 0;
    bool pending = false;
  };
  void SendMsixLocked(uint32_t vector);
  bool FunctionMaskedLocked() const;
  void Store(uint64_t address, uint32_t data);

  DeviceModel& owner_;
  std::mutex& lock_;
  PciDevice* function_ = nullptr;
  uint32_t msi_capability_ = 0, msix_capability_ = 0;
  std::vector<Entry> entries_;
  std::unique_ptr<RegisterFile> table_;
  std::atomic<bool> silenced_{false};
};

}  // namespace sim
