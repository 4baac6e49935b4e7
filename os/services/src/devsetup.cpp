// Device setup and the configuration manager over the machine's devices.
// A device-information set is a snapshot of the devices taken when it is
// opened; device nodes are named by numbers given out per instance id, and
// their status is read from the machine when asked.
#include "osl/devsetup.h"

#include <map>
#include <mutex>

#include "internal.h"
#include "osl/errors.h"
#include "pnp.h"

namespace osl {

namespace {

using internal::PnpDevice;

// One mutex covers the sets and the node numbering; helpers ending in Locked expect the caller to
// hold it. Sets go away when destroyed or reset, but the numbering only grows, so a node number
// keeps its meaning as long as the process runs.
struct SetupState {
  std::mutex mu;
  std::map<DevInfoSet, std::vector<PnpDevice>> sets;
  DevInfoSet next_set = 1;
  std::map<std::string, uint32_t> devinsts;  // folded instance id -> node number
  std::vector<std::string> instance_ids;     // node number - 1 -> instance id
};

// Built on first use and never deleted, so calls made while the process shuts down still find it.
SetupState& State() {
  static auto* s = new SetupState();
  return *s;
}

// An id already known, in any letter case, gives back its old number. A new one gets the count
// before insertion plus one: with two ids known, the next is node 3. Number 0 is never given out,
// so lookups can refuse it.
uint32_t DevinstLocked(SetupState& s, const std::string& instance_id) {
  auto [it, added] = s.devinsts.emplace(internal::FoldCase(instance_id),
                                        static_cast<uint32_t>(s.devinsts.size() + 1));
  // Keeps both containers in step, so that node n is at instance_ids[n - 1], in the spelling first
  // seen.
  if (added) s.instance_ids.push_back(instance_id);
  return it->second;
}

// The device of an element of an open set; null with LastError set.
const PnpDevice* ElementLocked(SetupState& s, DevInfoSet set, const DevInfoData& data) {
  // The result points into the set's own vector, so it holds only while the caller keeps the lock.
  // Callers copy what they need before letting go.
  auto it = s.sets.find(set);
  if (it == s.sets.end()) {
    SetLastError(kErrInvalidHandle);
    return nullptr;
  }
  if (data.devinst == 0 || data.devinst > s.instance_ids.size()) {
    SetLastError(kErrInvalidParameter);
    return nullptr;
  }
  const std::string& id = s.instance_ids[data.devinst - 1];
  // Node numbers are shared by all sets, so one that is in range may still name a device outside
  // this snapshot; that ends in kErrInvalidParameter too.
  for (const PnpDevice& d : it->second)
    if (internal::EqualNoCase(d.InstanceId(), id)) return &d;
  SetLastError(kErrInvalidParameter);
  return nullptr;
}

// The device of a node as the machine has it now.
bool FindNode(uint32_t devinst, PnpDevice* out) {
  std::string id;
  {
    // The lock covers only the copy of the id; the scan of the machine runs without it.
    SetupState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    if (devinst == 0 || devinst > s.instance_ids.size()) return false;
    id = s.instance_ids[devinst - 1];
  }
  for (PnpDevice& d : internal::ScanPnpDevices()) {
    if (internal::EqualNoCase(d.InstanceId(), id)) {
      *out = std::move(d);
      return true;
    }
  }
  // A node number outlives its device: a valid number still fails here once the scan no longer
  // shows the device.
  return false;
}

// Returns the error code and leaves LastError alone. Without the check for an empty driver key,
// the path would end at the Class folder instead of a device's key.
uint32_t OpenDriverKey(const PnpDevice& d, uint32_t access, RegKeyHandle* key) {
  if (d.DriverKey().empty()) return kErrFileNotFound;
  return RegOpenKey(RegRoot::kLocalMachine,
                    "System\\CurrentControlSet\\Control\\Class\\" + d.DriverKey(), access, key);
}

}  // namespace

DevInfoSet SetupGetClassDevs(const std::string& class_guid, const std::string& enumerator,
                             uint32_t flags) {
  const bool all = flags & kDigcAllClasses;
  const bool interface = flags & kDigcDeviceInterface;
  // An empty class GUID is accepted only together with kDigcAllClasses. The enumerator may be
  // empty or "PCI" in any case.
  if ((!all && class_guid.empty()) ||
      (!enumerator.empty() && !internal::EqualNoCase(enumerator, "PCI"))) {
    SetLastError(kErrInvalidParameter);
    return kInvalidDevInfoSet;
  }
  std::vector<PnpDevice> chosen;
  for (PnpDevice& d : internal::ScanPnpDevices()) {
    bool take;
    // The all-classes flag wins over the interface flag and also takes devices that are not
    // network ones. A GUID that matches neither known class is no error: it gives a valid set with
    // no elements.
    if (all)
      take = true;
    else if (interface)  // the devices that registered the interface class
      take = internal::EqualNoCase(class_guid, kNetLanInterfaceGuid) && d.network &&
             d.driver_installed;
    else
      take = internal::EqualNoCase(class_guid, kNetAdapterClassGuid) && d.network;
    if (take) chosen.push_back(std::move(d));
  }
  // Every device here is present; kDigcPresent changes nothing.
  SetupState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  // Must come before the move below, which empties chosen. Every element thus has a node number
  // before the set can be seen.
  for (const PnpDevice& d : chosen) DevinstLocked(s, d.InstanceId());
  DevInfoSet set = s.next_set++;
  s.sets.emplace(set, std::move(chosen));
  return set;
}

bool SetupDestroyDeviceInfoList(DevInfoSet set) {
  SetupState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  // Nothing is erased for a set already destroyed, so a second call fails with kErrInvalidHandle.
  // The node numbers of its devices stay valid.
  if (s.sets.erase(set) == 0) {
    SetLastError(kErrInvalidHandle);
    return false;
  }
  return true;
}

// Callers count index up from 0 until kErrNoMoreItems. The order comes from the snapshot, so it
// stays the same between calls however the machine changes.
bool SetupEnumDeviceInfo(DevInfoSet set, uint32_t index, DevInfoData* data) {
  SetupState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  auto it = s.sets.find(set);
  if (it == s.sets.end()) {
    SetLastError(kErrInvalidHandle);
    return false;
  }
  // The caller fills in size before the call; on a mismatch nothing is written to data.
  if (data == nullptr || data->size != kDevInfoDataSize) {
    SetLastError(kErrInvalidUserBuffer);
    return false;
  }
  // With two devices, indexes 0 and 1 succeed and 2 ends the walk; an empty set ends it at 0.
  if (index >= it->second.size()) {
    SetLastError(kErrNoMoreItems);
    return false;
  }
  const PnpDevice& d = it->second[index];
  data->class_guid = d.network ? kNetAdapterClassGuid : "";
  data->devinst = DevinstLocked(s, d.InstanceId());
  return true;
}

bool SetupGetDeviceInstanceId(DevInfoSet set, const DevInfoData& data, uint32_t buffer_chars,
                              std::string* id, uint32_t* required) {
  SetupState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  const PnpDevice* d = ElementLocked(s, set, data);
  if (d == nullptr) return false;
  std::string text = d->InstanceId();
  // Set before the size check, so a caller can pass buffer_chars 0, learn the length and call
  // again. The terminator counts: an id of 20 characters needs 21, though the string handed back
  // does not contain it.
  if (required) *required = static_cast<uint32_t>(text.size() + 1);
  if (text.size() + 1 > buffer_chars) {
    SetLastError(kErrInsufficientBuffer);
    return false;
  }
  if (id) *id = std::move(text);
  return true;
}

// Friendly name and class GUID come from the snapshot, while the other properties are read from
// the device's Enum key at the time of the call. The lock is released before the registry is used,
// with only the instance id carried over.
bool SetupGetDeviceRegistryProperty(DevInfoSet set, const DevInfoData& data,
                                    DeviceProperty property, uint32_t buffer_bytes, RegValue* value,
                                    uint32_t* required) {
  std::string instance_id;
  {
    SetupState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    const PnpDevice* d = ElementLocked(s, set, data);
    if (d == nullptr) return false;
    instance_id = d->InstanceId();
    // Properties the registry does not hold.
    std::string text;
    if (property == kSpdrpFriendlyName) text = d->network ? d->friendly_name : "";
    if (property == kSpdrpClassGuid) text = d->network ? kNetAdapterClassGuid : "";
    if (property == kSpdrpFriendlyName || property == kSpdrpClassGuid) {
      // Devices that are not network ones have neither property, and a network device with a blank
      // friendly name is treated alike.
      if (text.empty()) {
        SetLastError(kErrInvalidData);
        return false;
      }
      RegValue v = RegStringValue(text);
      v.data.push_back(0);  // as stored: with its terminator
      if (required) *required = static_cast<uint32_t>(v.data.size());
      if (v.data.size() > buffer_bytes) {
        SetLastError(kErrInsufficientBuffer);
        return false;
      }
      // The terminator was added only for the size check; the caller gets the data as
      // RegStringValue made it.
      v.data.pop_back();
      if (value) *value = std::move(v);
      return true;
    }
  }
  const char* name = nullptr;
  switch (property) {
    case kSpdrpDeviceDesc:
      name = "DeviceDesc";
      break;
    case kSpdrpHardwareId:
      name = "HardwareID";
      break;
    case kSpdrpCompatibleIds:
      name = "CompatibleIDs";
      break;
    case kSpdrpService:
      name = "Service";
      break;
    case kSpdrpDriver:
      name = "Driver";
      break;
    case kSpdrpLocationInformation:
      name = "LocationInformation";
      break;
    default:
      SetLastError(kErrInvalidParameter);
      return false;
  }
  RegKeyHandle key;
  RegValue v;
  uint32_t err = RegOpenKey(RegRoot::kLocalMachine,
                            "System\\CurrentControlSet\\Enum\\" + instance_id, kRegRead, &key);
  if (err == kErrSuccess) {
    err = RegQueryValue(key, name, &v);
    RegCloseKey(key);
  }
  // A missing key, a missing value and a refused open all become kErrInvalidData; the registry's
  // own code is not passed on.
  if (err != kErrSuccess) {
    SetLastError(kErrInvalidData);
    return false;
  }
  // Texts are counted with their terminator, as the system stores them.
  uint32_t size = static_cast<uint32_t>(v.data.size()) + (v.type == kRegString ? 1 : 0);
  // Also set when the buffer proves too small. Five bytes of kRegString data count as 6; data of
  // another type counts just its bytes.
  if (required) *required = size;
  if (size > buffer_bytes) {
    SetLastError(kErrInsufficientBuffer);
    return false;
  }
  if (value) *value = std::move(v);
  return true;
}

// Reports by return value, so the code ElementLocked left in LastError is fetched and returned.
uint32_t SetupOpenDevRegKey(DevInfoSet set, const DevInfoData& data, DevRegKeyKind kind,
                            uint32_t access, RegKeyHandle* key) {
  PnpDevice d;
  {
    SetupState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    const PnpDevice* found = ElementLocked(s, set, data);
    if (found == nullptr) return LastError();
    // A full copy, because the registry calls below run after the lock is gone and the set may be
    // destroyed meanwhile.
    d = *found;
  }
  if (kind == kDiregDriver) return OpenDriverKey(d, access, key);
  if (kind == kDiregDevice)
    return RegOpenKey(RegRoot::kLocalMachine, "System\\CurrentControlSet\\Enum\\" + d.InstanceId(),
                      access, key);
  return kErrInvalidParameter;
}

// Works from a fresh scan, not from a set, so it shows changes made since a set was opened. Both
// outputs are written only on success.
uint32_t CmGetDevNodeStatus(uint32_t devinst, uint32_t* status, uint32_t* problem) {
  if (status == nullptr || problem == nullptr) return kCrInvalidPointer;
  PnpDevice d;
  if (!FindNode(devinst, &d)) return kCrNoSuchDevnode;
  // Tested first, so a disabled device without a driver reports kProblemDisabled, not
  // kProblemFailedInstall.
  if (d.disabled) {
    *status = kDnHasProblem;
    *problem = kProblemDisabled;
  } else if (!d.driver_installed) {
    *status = kDnHasProblem;
    *problem = kProblemFailedInstall;
  } else {
    *status = kDnDriverLoaded | kDnStarted;
    *problem = 0;
  }
  return kCrSuccess;
}

// Needs no open set: a device found by the scan gets a node number here if it has none yet. An id
// that is not on the machine gets no number, and devinst is left as it was.
uint32_t CmLocateDevNode(const std::string& instance_id, uint32_t* devinst) {
  if (devinst == nullptr) return kCrInvalidPointer;
  for (const PnpDevice& d : internal::ScanPnpDevices()) {
    if (internal::EqualNoCase(d.InstanceId(), instance_id)) {
      SetupState& s = State();
      std::lock_guard<std::mutex> lock(s.mu);
      *devinst = DevinstLocked(s, d.InstanceId());
      return kCrSuccess;
    }
  }
  return kCrNoSuchDevnode;
}

uint32_t CmOpenDevNodeSoftwareKey(uint32_t devinst, uint32_t access, RegKeyHandle* key) {
  if (key == nullptr) return kCrInvalidPointer;
  PnpDevice d;
  if (!FindNode(devinst, &d)) return kCrNoSuchDevnode;
  // Any failure, be it no driver key or a refused open, becomes kCrNoSuchRegistryKey.
  return OpenDriverKey(d, access, key) == kErrSuccess ? kCrSuccess : kCrNoSuchRegistryKey;
}

namespace internal {

// Clears the sets but keeps next_set and the node numbers, so a set number held across a reset is
// refused as invalid and never names a newer set.
void ResetDeviceSetup() {
  SetupState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.sets.clear();
}

}  // namespace internal
}  // namespace osl
