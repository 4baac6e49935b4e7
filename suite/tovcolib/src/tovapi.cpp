/*
 * Forwards each framework call to the library function of the same name, passing arguments and
 * results through unchanged. Two things are added on the way. Functions the build may lack are
 * weak references, tested before the call and answered with a fixed value when absent. The four
 * calls that open or release adapters, or free a list of them, run under one process-wide lock;
 * all others run without it.
 */
#include "tovcolib/tovapi.h"

#include "osl/thread.h"
#include "zaroentries.h"

// Operations that parts of this build may not carry yet: referenced weakly,
// so that the framework answers for them as an empty slot would until they
// are there (the same declarations as their libraries', made weak).
BOOLEAN NalCheckIfPhyResetIsBlocked(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
// A weak function that nothing defines has a null address instead of failing the link, which is
// what the wrappers below test for. Calling one without that test would jump to address zero.
ZARO_STATUS ZaroGetSupportedTests(ADAPTER_NODE* Node, u32* Count, u32* TestIds)
    __attribute__((weak));
BOOLEAN ZaroIsTestSupported(ADAPTER_NODE* Node, u32 TestId) __attribute__((weak));
ZARO_STATUS ZaroPerformDiagnosticTest(ADAPTER_NODE* Node, void (*Callback)(void* Context),
                                      u32 CallbackPeriodMs, u32 TestId, ZARO_EVENT* Stop,
                                      void* TestArgument, char* Message) __attribute__((weak));
ZARO_STATUS ZaroGetCableQuality(ADAPTER_NODE* Node, u32* Status, ZARO_CABLE_DETAILS* Details)
    __attribute__((weak));

namespace {

// The adapter library's handle table takes no lock of its own: the
// framework opens and releases adapters one at a time, whichever host
// thread asks.
class OpenCloseLock {
 public:
  // Declared as a local, the object keeps the section until the forwarded call has returned, on
  // every way out of the wrapper.
  OpenCloseLock() { Section().Enter(); }
  ~OpenCloseLock() { Section().Leave(); }
  // A copy would leave the section a second time without having entered it.
  OpenCloseLock(const OpenCloseLock&) = delete;
  OpenCloseLock& operator=(const OpenCloseLock&) = delete;

 private:
  // A waiter counts as waiting for the clock.
  static osl::CriticalSection& Section() {
    // Created on first use, which the language makes thread-safe, and never deleted, so threads
    // still running during process exit can go on using it.
    static osl::CriticalSection* section = new osl::CriticalSection;
    return *section;
  }
};

}  // namespace

// ---- Adapter library ----

NAL_STATUS TOV_NalInitializeOs() {
  return NalInitializeOs();
}
NAL_STATUS TOV_NalExitOs() {
  return NalExitOs();
}

NAL_STATUS TOV_NalGetDeviceInformation(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device) {
  return NalGetDeviceInformation(Location, Device);
}

BOOLEAN TOV_NalCheckIfPhyResetIsBlocked(NAL_ADAPTER_HANDLE Handle) {
  // FALSE also means "not blocked", so a caller cannot tell a missing check from a clear answer.
  return NalCheckIfPhyResetIsBlocked ? NalCheckIfPhyResetIsBlocked(Handle) : FALSE;
}

NAL_FLASH_MODE TOV_NalGetFlashProgrammingMode(NAL_ADAPTER_HANDLE Handle) {
  return NalGetFlashProgrammingMode(Handle);
}

NAL_MAC_TYPE TOV_NalGetMacType(NAL_ADAPTER_HANDLE Handle) {
  return NalGetMacType(Handle);
}

BOOLEAN TOV_NalIsFlashModuleSupported(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module) {
  return NalIsFlashModuleSupported(Handle, Module);
}

BOOLEAN TOV_NalIsFlashModuleSigned(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module) {
  return NalIsFlashModuleSigned(Handle, Module);
}

NAL_STATUS TOV_NalResetAdapter(NAL_ADAPTER_HANDLE Handle) {
  return NalResetAdapter(Handle);
}

NAL_STATUS TOV_NalSetResetDelay(NAL_ADAPTER_HANDLE Handle, u32 Milliseconds) {
  return NalSetResetDelay(Handle, Milliseconds);
}

NAL_STATUS TOV_NalResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings,
                            NAL_LINK_STATE* State) {
  return NalResetLink(Handle, Settings, State);
}

NAL_STATUS TOV_NalGetLinkState(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State) {
  return NalGetLinkState(Handle, State);
}

NAL_STATUS TOV_NalGetLinkSettings(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings) {
  return NalGetLinkSettings(Handle, Settings);
}

// ---- Diagnostics library ----

ZARO_STATUS TOV_ZaroGenerateAdapterList(ZARO_SCAN_FILTER Filter, u8 OpenAdapters,
                                        ADAPTER_LIST** List) {
  // Taken whatever OpenAdapters says, so even a scan that opens nothing waits for an open or
  // release on another thread.
  OpenCloseLock lock;
  return ZaroGenerateAdapterList(Filter, OpenAdapters, List);
}

u32 TOV_ZaroGetNumberOfAdaptersInList(ADAPTER_LIST* List) {
  // Reads the list without the lock, so the caller has to keep the list alive: a free on another
  // thread is not held back by this call.
  return ZaroGetNumberOfAdaptersInList(List);
}

ADAPTER_NODE* TOV_ZaroGetNthAdapter(ADAPTER_LIST* List, u32 Index) {
  return ZaroGetNthAdapter(List, Index);
}

NAL_DEVICE_LOCATION* TOV_ZaroGetDeviceLocationStruct(ADAPTER_NODE* Node) {
  return ZaroGetDeviceLocationStruct(Node);
}

ZARO_STATUS TOV_ZaroInitializeAdapterNode(NAL_DEVICE_LOCATION Location, void* Device,
                                          u8 OpenAdapter, u32 InitFlags, ADAPTER_NODE* Node) {
  OpenCloseLock lock;
  return ZaroInitializeAdapterNode(Location, Device, OpenAdapter, InitFlags, Node);
}

ZARO_STATUS TOV_ZaroReleaseAdapter(ADAPTER_NODE* Node) {
  // This is the same section the opening calls use, so a release never overlaps an open made
  // through these wrappers. The wrappers call the libraries directly and not one another, so none
  // of them enters the section twice.
  OpenCloseLock lock;
  return ZaroReleaseAdapter(Node);
}

void TOV_ZaroFreeAdapterList(ADAPTER_LIST** List) {
  OpenCloseLock lock;
  ZaroFreeAdapterList(List);
}

NAL_ADAPTER_HANDLE TOV_ZaroGetAdapterHandle(ADAPTER_NODE* Node) {
  return ZaroGetAdapterHandle(Node);
}

ZARO_STATUS TOV_ZaroGetSupportedTests(ADAPTER_NODE* Node, u32* Count, u32* TestIds) {
  // When the function is absent, neither *Count nor TestIds is written, so the caller must look at
  // the status before using them.
  return ZaroGetSupportedTests ? ZaroGetSupportedTests(Node, Count, TestIds) : NAL_NOT_IMPLEMENTED;
}

BOOLEAN TOV_ZaroIsTestSupported(ADAPTER_NODE* Node, u32 TestId) {
  // An absent function gives the same answer as an unsupported test.
  return ZaroIsTestSupported ? ZaroIsTestSupported(Node, TestId) : FALSE;
}

ZARO_STATUS TOV_ZaroPerformDiagnosticTest(ADAPTER_NODE* Node, void (*Callback)(void* Context),
                                          u32 CallbackPeriodMs, u32 TestId, ZARO_EVENT* Stop,
                                          void* TestArgument, char* Message) {
  // Returns before anything is touched: Callback is not called and Message keeps its old content.
  // The test itself runs without the open/close lock, so a long one does not hold up adapters
  // being opened or released on other threads.
  if (!ZaroPerformDiagnosticTest) return NAL_NOT_IMPLEMENTED;
  return ZaroPerformDiagnosticTest(Node, Callback, CallbackPeriodMs, TestId, Stop, TestArgument,
                                   Message);
}

ZARO_STATUS TOV_ZaroGetCableQuality(ADAPTER_NODE* Node, u32* Quality, ZARO_CABLE_DETAILS* Details) {
  // On the not-implemented path, Quality and Details are left unwritten.
  return ZaroGetCableQuality ? ZaroGetCableQuality(Node, Quality, Details) : NAL_NOT_IMPLEMENTED;
}

// ---- Image-check library ----

NAL_STATUS TOV_IclInitializeAdapterCtx(NAL_ADAPTER_HANDLE Handle, BOOLEAN CacheModuleData,
                                       ICL_ADAPTER_CONTEXT** Context) {
  // The image-check functions are ordinary references, so a build without them does not link. The
  // context stored through Context is what the verify calls below take, and it goes back through
  // TOV_IclReleaseAdapterCtx once they are done.
  return IclInitializeAdapterCtx(Handle, CacheModuleData, Context);
}

NAL_STATUS TOV_IclReleaseAdapterCtx(ICL_ADAPTER_CONTEXT* Context) {
  return IclReleaseAdapterCtx(Context);
}

NAL_STATUS TOV_IclVerifyModuleManifest(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module) {
  return IclVerifyModuleManifest(Context, Module);
}

NAL_STATUS TOV_IclVerifyPublicKey(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module) {
  return IclVerifyPublicKey(Context, Module);
}

NAL_STATUS TOV_IclVerifySignature(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module) {
  // Manifest, public key and signature are separate calls with separate results. Nothing here runs
  // one before another or combines them, so the caller has to make each check it needs and look at
  // each status.
  return IclVerifySignature(Context, Module);
}
