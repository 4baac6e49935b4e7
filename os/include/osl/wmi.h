// A small management-instrumentation call interface: per-thread component
// initialisation, a locator, a namespace connection, class objects, method
// in-parameters and method execution, with the result codes of the
// component model (0 = success, high bit set = failure). Nothing here has
// effects outside this process; the state lives in the stand-in.
//
// The "root\wmi" namespace holds the network driver's classes
// "VelmLan_AdapterStop" (method "WmiAdapterStop") and
// "VelmLan_AdapterStart" (method "WmiAdapterStart"), each with the uint32
// in-parameters "Type", "Version" and "Size" (given as decimal text). A call
// is made on an object path
//   <class>.InstanceName="<instance name>"
// where the instance name is a simulated network port's friendly name, or
// its driver description when it has none (see osl/devsetup.h). Type 1,
// Version 1, Size 4 stop or start the driver on the port (as the vendor OIDs
// of osl/netdrv.h do); other values give kWbemInvalidParameter. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace osl {

using ComResult = uint32_t;
inline constexpr ComResult kSOk = 0x00000000;
inline constexpr ComResult kSFalse = 0x00000001;  // already initialised on this thread
inline constexpr ComResult kRpcChangedMode = 0x80010106;
inline constexpr ComResult kRpcTooLate = 0x80010119;  // security set already
inline constexpr ComResult kENotInitialized = 0x800401F0;
inline constexpr ComResult kEPointer = 0x80004003;
inline constexpr ComResult kWbemFailed = 0x80041001;
inline constexpr ComResult kWbemNotFound = 0x80041002;
inline constexpr ComResult kWbemInvalidParameter = 0x80041008;
inline constexpr ComResult kWbemInvalidNamespace = 0x8004100E;
inline constexpr ComResult kWbemTypeMismatch = 0x80041005;
inline constexpr ComResult kWbemInvalidMethod = 0x8004102E;

inline bool ComFailed(ComResult r) {
  return (r & 0x80000000u) != 0;
}

enum ComThreading : uint32_t { kComApartmentThreaded = 2, kComMultiThreaded = 0 };

// Per thread, counted: the first call gives kSOk, later ones with the same
// model kSFalse, with another model kRpcChangedMode (not counted). Each
// kSOk or kSFalse is balanced by ComUninitialize.
ComResult ComInitialize(ComThreading model);
void ComUninitialize();
// Once per process: kSOk, then kRpcTooLate.
ComResult ComInitializeSecurity();

// Objects of this interface: released with WmiRelease. Every call needs
// component initialisation on the calling thread (kENotInitialized).
using WmiObject = uintptr_t;  // 0 = none

ComResult WmiCreateLocator(WmiObject* locator);
// namespace_path: L"root\\wmi" (case-insensitive); others kWbemInvalidNamespace.
ComResult WmiConnectServer(WmiObject locator, const std::wstring& namespace_path,
                           WmiObject* services);
ComResult WmiSetProxyBlanket(WmiObject services);
ComResult WmiGetClass(WmiObject services, const std::wstring& class_name, WmiObject* class_object);
// The in-parameter definition of a method of the class.
ComResult WmiGetMethod(WmiObject class_object, const std::wstring& method,
                       WmiObject* in_definition);
ComResult WmiSpawnInstance(WmiObject definition, WmiObject* instance);
// A property of an in-parameter instance: its value as text and its CIM type.
inline constexpr uint32_t kCimUint32 = 19;
ComResult WmiPut(WmiObject instance, const std::wstring& name, const std::wstring& value,
                 uint32_t cim_type);
// Runs the method synchronously on the object path; *out_params (when not
// null) gets the out-parameters object.
ComResult WmiExecMethod(WmiObject services, const std::wstring& object_path,
                        const std::wstring& method, WmiObject in_params, WmiObject* out_params);
void WmiRelease(WmiObject object);

}  // namespace osl
