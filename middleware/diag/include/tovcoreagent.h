// The core-agent interface: what the suite's core-agent library ("Hublink",
// entry "GetCoreAgentPvt") answers about an adapter id. The agent calls it
// by slot, so every slot up to the last one used is declared in order; the
// slots nobody calls are placeholders that keep the numbering.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tovcolib/tovstring.h"
#include "tovdebug.h"  // TOV_RESULT
#include "tovparameter.h"

// The host's per-call context record, passed through unchanged; only its
// first 32-bit word, the client id, is ever read.
using TovRunContext = void*;

// The client id of a run context (0 without one).
inline uint32_t TovClientId(TovRunContext context) {
  return context ? *static_cast<const uint32_t*>(context) : 0;
}

// Where an adapter sits (slot 8).
struct CoreAgentLocation {
  CTovString strInstanceId;  // the device's PnP instance id
  uint32_t ulBusType = 0;    // 5: PCI
  uint16_t usSegment = 0;    // PCI segment
  // Bus in bits 16-23, device in bits 11-15, function in bits 8-10.
  uint32_t ulPciAddress = 0;
};

inline constexpr uint32_t kCoreAgentBusPci = 5;

inline constexpr uint32_t CoreAgentPciAddress(uint32_t bus, uint32_t device, uint32_t function) {
  return (bus & 0xFF) << 16 | (device & 0x1F) << 11 | (function & 0x7) << 8;
}

// Media types of CoreAgentAdapterRecord::ulMediaType.
inline constexpr uint32_t kCoreAgentMediaCopper = 1;
inline constexpr uint32_t kCoreAgentMediaFiber = 2;

// An adapter's description (slot 23).
struct CoreAgentAdapterRecord {
  uint32_t ulAdapterKind = 0;
  uint32_t ulMediaType = 0;  // kCoreAgentMediaCopper, kCoreAgentMediaFiber
  uint32_t ulLinkSpeedMbps = 0;
  int32_t lPortNumber = -1;
  CTovString strAdapterId;
  CTovString strConnectionName;
  CTovString strDescription;
  CTovString strInstanceId;
  CTovString strPermanentAddress;
  uint32_t ulDeviceId = 0xFFFF;
  uint32_t ulStatus = 0;
  int32_t lFunction = -1;
  CTovString strPciLocation;  // "SSSS:BB:DD.F"
  CTovString strCurrentAddress;
  CTovString strDriverName;
  CTovString strDriverVersion;
  CTovString strVendorName;
  CTovString strPartNumber;
};

// A named adapter property (slot 31), owned by the core agent: its 32-bit
// value sits at byte 180.
struct CoreAgentProperty {
  wchar_t szName[45];
  uint32_t ulValue;
};
static_assert(offsetof(CoreAgentProperty, ulValue) == 180);

// Bits of the adapter status word (slot 28): an adapter exists for the
// agent when it is present and neither a phantom nor disabled or generic.
inline constexpr uint32_t kCoreAgentStatusPresent = 0x2;
inline constexpr uint32_t kCoreAgentStatusPhantom = 0x4;
inline constexpr uint32_t kCoreAgentStatusDisabled = 0x800;

// Capability numbers (slots 63 and 64).
inline constexpr uint32_t kCapabilityOnlineSpeed = 34;
inline constexpr uint32_t kCapabilityOnlineSpeedMultiRate = 35;
inline constexpr uint32_t kCapabilityOnlineCable = 42;
inline constexpr uint32_t kCapabilityDiagnostics = 43;
inline constexpr uint32_t kCapabilityOfflineCable = 59;
inline constexpr uint32_t kCapabilityNpar = 76;

#define TOV_CORE_AGENT_RESERVED(n) \
  virtual void Reserved##n() {}

// Slot numbers are the order of declaration (first slot 0). Out flags are
// one-byte bools the operation sets; TOV_RESULT answers have 0 in
// ulErrCode on success. The interface is never deleted through this type:
// its library owns it and goes with it.
class CTovCoreAgentIntf {
 public:
  TOV_CORE_AGENT_RESERVED(0)
  // 1: fills the record's value with the adapter's setting of its name.
  virtual TOV_RESULT GetAdapterParameter(CTovString adapter_id, TOV_PARAMETER* parameter) = 0;
  TOV_CORE_AGENT_RESERVED(2)
  TOV_CORE_AGENT_RESERVED(3)
  TOV_CORE_AGENT_RESERVED(4)
  TOV_CORE_AGENT_RESERVED(5)
  TOV_CORE_AGENT_RESERVED(6)
  TOV_CORE_AGENT_RESERVED(7)
  // 8: fails for an adapter id the core agent does not know.
  virtual TOV_RESULT GetAdapterLocation(CTovString adapter_id, CoreAgentLocation* location) = 0;
  TOV_CORE_AGENT_RESERVED(9)
  TOV_CORE_AGENT_RESERVED(10)
  TOV_CORE_AGENT_RESERVED(11)
  TOV_CORE_AGENT_RESERVED(12)
  TOV_CORE_AGENT_RESERVED(13)
  TOV_CORE_AGENT_RESERVED(14)
  // 15: the adapter is bound to the teaming service.
  virtual TOV_RESULT IsBoundToKTS(CTovString adapter_id, bool* bound) = 0;
  // 16: the adapter's management flag.
  virtual TOV_RESULT GetAdapterFlag(CTovString adapter_id, bool* flag) = 0;
  // 17: the adapter has link.
  virtual TOV_RESULT HasLink(CTovString adapter_id, bool* link) = 0;
  // 18: an OID query of the adapter's network driver into buffer.
  virtual TOV_RESULT SendOid(CTovString adapter_id, uint32_t oid, void* buffer, uint32_t length,
                             uint32_t* returned) = 0;
  TOV_CORE_AGENT_RESERVED(19)
  // 20: the PCI vendor, device, subsystem vendor and subsystem ids.
  virtual TOV_RESULT GetPciIds(CTovString adapter_id, uint16_t* vendor, uint16_t* device,
                               uint16_t* subsystem_vendor, uint16_t* subsystem) = 0;
  TOV_CORE_AGENT_RESERVED(21)
  TOV_CORE_AGENT_RESERVED(22)
  // 23: fills the adapter's record.
  virtual TOV_RESULT GetAdapterRecord(CTovString adapter_id, CoreAgentAdapterRecord* record,
                                      TovRunContext context) = 0;
  TOV_CORE_AGENT_RESERVED(24)
  TOV_CORE_AGENT_RESERVED(25)
  TOV_CORE_AGENT_RESERVED(26)
  TOV_CORE_AGENT_RESERVED(27)
  // 28: the adapter status word (kCoreAgentStatus bits; 0 when unknown).
  virtual TOV_RESULT GetAdapterStatus(CTovString adapter_id, uint32_t* status,
                                      TovRunContext context) = 0;
  TOV_CORE_AGENT_RESERVED(29)
  TOV_CORE_AGENT_RESERVED(30)
  // 31: *property = the named property's record (owned by the core agent).
  virtual TOV_RESULT GetAdapterProperty(CTovString adapter_id, CTovString name,
                                        CoreAgentProperty** property) = 0;
  TOV_CORE_AGENT_RESERVED(32)
  TOV_CORE_AGENT_RESERVED(33)
  TOV_CORE_AGENT_RESERVED(34)
  TOV_CORE_AGENT_RESERVED(35)
  TOV_CORE_AGENT_RESERVED(36)
  TOV_CORE_AGENT_RESERVED(37)
  TOV_CORE_AGENT_RESERVED(38)
  TOV_CORE_AGENT_RESERVED(39)
  // 40: the adapter is an EIT adapter (no adapter node, no hardware tests).
  virtual TOV_RESULT IsEITAdapter(CTovString adapter_id, bool* eit) = 0;
  TOV_CORE_AGENT_RESERVED(41)
  TOV_CORE_AGENT_RESERVED(42)
  TOV_CORE_AGENT_RESERVED(43)
  // 44: iSCSI or FCoE is enabled on the adapter.
  virtual TOV_RESULT IsIscsiOrFcoeEnabled(CTovString adapter_id, bool* enabled) = 0;
  // 45: NPAR is enabled on the adapter.
  virtual TOV_RESULT IsNparEnabled(CTovString adapter_id, bool* enabled, TovRunContext context) = 0;
  TOV_CORE_AGENT_RESERVED(46)
  TOV_CORE_AGENT_RESERVED(47)
  TOV_CORE_AGENT_RESERVED(48)
  TOV_CORE_AGENT_RESERVED(49)
  TOV_CORE_AGENT_RESERVED(50)
  TOV_CORE_AGENT_RESERVED(51)
  TOV_CORE_AGENT_RESERVED(52)
  TOV_CORE_AGENT_RESERVED(53)
  TOV_CORE_AGENT_RESERVED(54)
  TOV_CORE_AGENT_RESERVED(55)
  TOV_CORE_AGENT_RESERVED(56)
  // 57: with release TRUE the core agent lets go of its own hold on the
  // adapter (so the diagnostics library can open it).
  virtual TOV_RESULT ReleaseAdapterHold(CTovString adapter_id, bool release) = 0;
  TOV_CORE_AGENT_RESERVED(58)
  TOV_CORE_AGENT_RESERVED(59)
  TOV_CORE_AGENT_RESERVED(60)
  TOV_CORE_AGENT_RESERVED(61)
  // 62: evaluates one of the core agent's own rules for the adapter.
  virtual TOV_RESULT EvaluateRule(CTovString adapter_id, const char* rule, bool* holds) = 0;
  // 63, 64: the adapter has the capability (kCapability numbers).
  virtual bool IsCapabilityPresentEx(CTovString adapter_id, uint32_t capability,
                                     TovRunContext context) = 0;
  virtual bool IsCapabilityPresent(CTovString adapter_id, uint32_t capability) = 0;
  TOV_CORE_AGENT_RESERVED(65)
  TOV_CORE_AGENT_RESERVED(66)
  TOV_CORE_AGENT_RESERVED(67)
  TOV_CORE_AGENT_RESERVED(68)
  TOV_CORE_AGENT_RESERVED(69)
  TOV_CORE_AGENT_RESERVED(70)
  TOV_CORE_AGENT_RESERVED(71)
  TOV_CORE_AGENT_RESERVED(72)
  TOV_CORE_AGENT_RESERVED(73)
  TOV_CORE_AGENT_RESERVED(74)
  TOV_CORE_AGENT_RESERVED(75)
  TOV_CORE_AGENT_RESERVED(76)
  TOV_CORE_AGENT_RESERVED(77)
  TOV_CORE_AGENT_RESERVED(78)
  TOV_CORE_AGENT_RESERVED(79)
  TOV_CORE_AGENT_RESERVED(80)
  TOV_CORE_AGENT_RESERVED(81)
  TOV_CORE_AGENT_RESERVED(82)
  TOV_CORE_AGENT_RESERVED(83)
  TOV_CORE_AGENT_RESERVED(84)
  TOV_CORE_AGENT_RESERVED(85)
  TOV_CORE_AGENT_RESERVED(86)
  // 87: a network driver is bound to the adapter.
  virtual bool IsDriverBound(CTovString adapter_id) = 0;
  TOV_CORE_AGENT_RESERVED(88)
  TOV_CORE_AGENT_RESERVED(89)
  TOV_CORE_AGENT_RESERVED(90)
  TOV_CORE_AGENT_RESERVED(91)
  TOV_CORE_AGENT_RESERVED(92)
  TOV_CORE_AGENT_RESERVED(93)
  // 94, 95: the adapter boots over iSCSI, over FCoE.
  virtual bool IsIscsiBootEnabled(CTovString adapter_id) = 0;
  virtual bool IsFcoeBootEnabled(CTovString adapter_id) = 0;
  TOV_CORE_AGENT_RESERVED(96)
  TOV_CORE_AGENT_RESERVED(97)
  TOV_CORE_AGENT_RESERVED(98)
  TOV_CORE_AGENT_RESERVED(99)
  // 100: the adapter is ready for tests.
  virtual bool IsAdapterReady(CTovString adapter_id) = 0;
  TOV_CORE_AGENT_RESERVED(101)
  TOV_CORE_AGENT_RESERVED(102)
  TOV_CORE_AGENT_RESERVED(103)
  TOV_CORE_AGENT_RESERVED(104)
  TOV_CORE_AGENT_RESERVED(105)
  TOV_CORE_AGENT_RESERVED(106)
  // 107: the adapter is enabled in the OS.
  virtual bool IsAdapterEnabled(CTovString adapter_id) = 0;

 protected:
  ~CTovCoreAgentIntf() = default;
};

#undef TOV_CORE_AGENT_RESERVED

// The core-agent library's entry point "GetCoreAgentPvt".
using TovGetCoreAgentFn = CTovCoreAgentIntf* (*)();
inline constexpr const char* kTovCoreAgentEntry = "GetCoreAgentPvt";
