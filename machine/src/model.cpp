/*
 * Keeps a process-wide table of device model factories by name and builds devices from it. The
 * built-in models are entered when the table is first used; others join through RegisterModel or a
 * ModelRegistrar. CreateModel looks up the name under the lock and then runs the factory.
 */
#include "sim/model.h"

#include <map>
#include <mutex>

#include "sim/bridge.h"
#include "sim/test_device.h"

namespace sim {
namespace {

struct Registry {
  std::mutex mu;
  std::map<std::string, ModelFactory> factories;
};

// Built on first use, with the models of the machine itself.
Registry& GetRegistry() {
  // Static initialization runs once even when threads race here. The registry is never deleted, so
  // static objects can still use it while the program exits.
  static Registry* registry = [] {
    auto* r = new Registry;
    r->factories.emplace(kTestDeviceModel, &CreateTestDevice);
    r->factories.emplace(kBridgeModel, &CreateBridge);
    return r;
  }();
  return *registry;
}

}  // namespace

std::vector<PciDevice*> DeviceModel::Functions() const {
  std::vector<PciDevice*> out;
  for (const auto& f : functions_) out.push_back(f.get());
  return out;
}

// The reference stays valid as more functions are added, because the vector holds pointers and its
// growth does not move the devices.
PciDevice& DeviceModel::AddFunction(const PciAddress& address) {
  functions_.push_back(std::make_unique<PciDevice>(address));
  return *functions_.back();
}

// A field that is absent keeps the value already in h, so the caller sets the model's defaults
// first. The class code is limited to 24 bits.
void ApplyIdentityParams(Params& params, Type0Header& h) {
  h.vendor_id = params.U16("vendor_id", h.vendor_id);
  h.device_id = params.U16("device_id", h.device_id);
  h.subsystem_vendor_id = params.U16("subsystem_vendor_id", h.subsystem_vendor_id);
  h.subsystem_id = params.U16("subsystem_id", h.subsystem_id);
  h.revision = params.U8("revision", h.revision);
  h.class_code = static_cast<uint32_t>(params.Number("class_code", h.class_code, 0xFFFFFF));
}

bool RegisterModel(const std::string& name, ModelFactory factory) {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  // A name already present keeps its first factory, and the result is false.
  return r.factories.emplace(name, std::move(factory)).second;
}

std::unique_ptr<DeviceModel> CreateModel(const std::string& name, ModelContext& context) {
  ModelFactory factory;
  {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> lock(r.mu);
    auto it = r.factories.find(name);
    if (it == r.factories.end()) {
      std::string known;
      for (const auto& [n, f] : r.factories) known += (known.empty() ? "" : ", ") + n;
      throw MachineError("unknown model \"" + name + "\" (known: " + known + ")");
    }
    // Copied out so that the factory runs without the lock; one that used the registry itself
    // would otherwise block on the mutex.
    factory = it->second;
  }
  std::unique_ptr<DeviceModel> model = factory(context);
  if (!model) throw MachineError("model \"" + name + "\" made no device");
  return model;
}

std::vector<std::string> ModelNames() {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  std::vector<std::string> names;
  for (const auto& [n, f] : r.factories) names.push_back(n);
  return names;
}

ModelRegistrar::ModelRegistrar(const std::string& name, ModelFactory factory) {
  if (!RegisterModel(name, std::move(factory)))
    throw MachineError("device model \"" + name + "\" is registered twice");
}

}  // namespace sim
