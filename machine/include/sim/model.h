// Device models and the registry of model factories by name.
//
// A device model owns one or more PCI functions (PciDevice) and the register
// models behind their BARs. Families derive from DeviceModel, build their
// functions in the constructor, and register a factory under a name so that
// machine descriptions can place the model:
//
//   sim::ModelRegistrar kRegistrar("my-device", [](sim::ModelContext& ctx) {
//     return std::make_unique<MyDevice>(ctx.address, MyConfig::From(ctx.params));
//   });
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/machine.h"
#include "sim/params.h"
#include "sim/pci.h"

namespace sim {

class SimMachine;

class DeviceModel {
 public:
  virtual ~DeviceModel() = default;
  DeviceModel() = default;
  DeviceModel(const DeviceModel&) = delete;
  DeviceModel& operator=(const DeviceModel&) = delete;

  std::vector<PciDevice*> Functions() const;
  PciDevice& function(size_t i = 0) const { return *functions_.at(i); }
  // The machine the model is plugged into; null before.
  SimMachine* machine() const { return machine_; }
  // The slot above one of the model's functions lost power: its register
  // state is gone (the function restores its configuration space itself when
  // power returns).
  virtual void PowerLost(PciDevice&) {}
  // The model's named faults (sim/faults.h), switched by tests and by the
  // "model_faults" of a machine description.
  const FaultRegistry& faults() const { return faults_; }

 protected:
  PciDevice& AddFunction(const PciAddress& address);
  FaultRegistry& mutable_faults() { return faults_; }
  // Runs once the model is plugged in and its BARs have their addresses.
  virtual void Plugged() {}
  // Runs for every function plugged into the machine after this model (a
  // bridge takes the functions behind an empty or unpowered slot off).
  virtual void FunctionPlugged(PciDevice&) {}

 private:
  friend class SimMachine;
  std::vector<std::unique_ptr<PciDevice>> functions_;
  SimMachine* machine_ = nullptr;
  FaultRegistry faults_;
};

// What a factory gets: where the model goes and its parameters. A factory
// reads every parameter it accepts through params (the loader refuses the
// others) and throws MachineError for values it cannot take.
struct ModelContext {
  PciAddress address;
  Params& params;
};

// Reads the optional identity parameters every model accepts (vendor_id,
// device_id, subsystem_vendor_id, subsystem_id, revision, class_code) into
// header, over the model's own defaults.
void ApplyIdentityParams(Params& params, Type0Header& header);

using ModelFactory = std::function<std::unique_ptr<DeviceModel>(ModelContext&)>;

// False when the name is already taken. Thread-safe.
bool RegisterModel(const std::string& name, ModelFactory factory);
// Throws MachineError for an unknown name (listing the known ones).
std::unique_ptr<DeviceModel> CreateModel(const std::string& name, ModelContext& context);
std::vector<std::string> ModelNames();

// Registers a factory from a static initializer. The object file must be
// linked whole (an OBJECT library, or WHOLE_ARCHIVE), or the linker drops it.
struct ModelRegistrar {
  ModelRegistrar(const std::string& name, ModelFactory factory);
};

}  // namespace sim
