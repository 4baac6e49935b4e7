// The image-check context API: release, the guard of the check entries, the
// module index and the status texts. Opening a context reads the adapter's
// flash and lives in iclflash.cpp.
#include "iclint.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

struct IclStatusText {
  NAL_STATUS Code;
  const char* Text;
};

const IclStatusText kIclStatusTexts[] = {
    {ICL_SUCCESS, "Success"},
    {ICL_ADAPTER_NOT_INITIALIZED, "Adapter not initialized"},
    {ICL_INSUFFICIENT_INIT_LEVEL, "Insufficient init level"},
    {ICL_INVALID_PARAMETER, "Invalid parameter"},
    {ICL_MEMORY_ALLOCATION_FAILED, "Memory allocation failed"},
    {ICL_INITIALIZATION_FAILED, "Initialization failed"},
    {ICL_NOT_IMPLEMENTED, "Not implemented"},
    {ICL_RESOURCE_NOT_AVAILABLE, "Resource not available"},
    {ICL_VERIFICATION_FAILED, "Verification failed"},
    {ICL_CRYPTO_MODULE_ERROR, "Crypto module error"},
    {ICL_SECURITY_NOT_ACTIVE, "Security not active"},
    {ICL_ADAPTER_NOT_SUPPORTED, "Adapter not supported"},
};

// The guard of the check entries: a complete context that caches the module.
bool _IclIsModuleCheckable(const ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module) {
  return Context != nullptr && Context->AdapterHandle != nullptr &&
         Context->Signature == ICL_ADAPTER_CONTEXT_SIGNATURE &&
         _IclGetFlashModuleIndex(Context, Module) >= 0;
}

}  // namespace

void _IclFreeContextMemory(ICL_ADAPTER_CONTEXT* Context) {
  if (Context->ModuleData != nullptr) {
    for (u32 i = 0; i < Context->ModuleCount; i++) {
      NalFreeMemory(Context->ModuleData[i], __FILE__, __LINE__);
    }
  }
  NalFreeMemory(Context->ModuleData, __FILE__, __LINE__);
  NalFreeMemory(Context->ModuleSizes, __FILE__, __LINE__);
  NalFreeMemory(Context->ModuleIds, __FILE__, __LINE__);
  NalFreeMemory(Context, __FILE__, __LINE__);
}

NAL_STATUS IclReleaseAdapterCtx(ICL_ADAPTER_CONTEXT* Context) {
  NalDebugPrint(ICL_DEBUG_ENTRY, "Entering function IclReleaseAdapterCtx");
  if (Context == nullptr) return ICL_INVALID_PARAMETER;
  _IclFreeContextMemory(Context);
  return ICL_SUCCESS;
}

NAL_STATUS IclVerifyModuleManifest(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module) {
  if (!_IclIsModuleCheckable(Context, Module)) return ICL_INVALID_PARAMETER;
  return _IclVerifyModuleManifestGeneric(Context, Module);
}

NAL_STATUS IclVerifyPublicKey(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module) {
  if (!_IclIsModuleCheckable(Context, Module)) return ICL_INVALID_PARAMETER;
  return _IclVerifyPublicKeyGeneric(Context, Module);
}

NAL_STATUS IclVerifySignature(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module) {
  if (!_IclIsModuleCheckable(Context, Module)) return ICL_INVALID_PARAMETER;
  return _IclVerifySignatureGeneric(Context, Module);
}

NAL_STATUS IclGetModuleManifest(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module,
                                u8* Buffer) {
  if (Buffer == nullptr || !_IclIsModuleCheckable(Context, Module)) return ICL_INVALID_PARAMETER;
  return _IclGetModuleManifestGeneric(Context, Module, Buffer);
}

const char* IclGetStatusText(NAL_STATUS Status) {
  for (const IclStatusText& row : kIclStatusTexts) {
    if (row.Code == Status) return row.Text;
  }
  return nullptr;
}

s32 _IclGetFlashModuleIndex(const ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module) {
  NalDebugPrint(ICL_DEBUG_ENTRY, "Entering function _IclGetFlashModuleIndex");
  if (Context == nullptr || Context->ModuleIds == nullptr) return -1;
  for (u32 i = 0; i < Context->ModuleCount; i++) {
    if (Context->ModuleIds[i] == Module) return static_cast<s32>(i);
  }
  return -1;
}
