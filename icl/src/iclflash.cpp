// The image-check code that reads an adapter's flash: opening a context
// (which caches every signed module) and the module data of a context.
#include "iclint.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

bool _IclIsSignedAndSupported(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module) {
  return NalIsFlashModuleSigned(Handle, Module) && NalIsFlashModuleSupported(Handle, Module);
}

// Reads every listed module into the context's cache.
NAL_STATUS _IclReadModulesIntoCache(ICL_ADAPTER_CONTEXT* Context) {
  NAL_ADAPTER_HANDLE handle = Context->AdapterHandle;
  for (u32 i = 0; i < Context->ModuleCount; i++) {
    const NAL_FLASH_MODULES module = Context->ModuleIds[i];
    u32 size = 0;
    NAL_STATUS status = NalGetFlashModuleSize(handle, module, &size);
    if (status != 0) {
      NalDebugPrint(ICL_DEBUG_ERROR, "Read flash module %d size failed, status = %X", module,
                    status);
      return ICL_INITIALIZATION_FAILED;
    }
    u8* data = static_cast<u8*>(NalAllocateMemory(size, __FILE__, __LINE__));
    if (data == nullptr) {
      NalDebugPrint(ICL_DEBUG_ERROR, "Cannot allocate memory for module %d", module);
      return ICL_MEMORY_ALLOCATION_FAILED;
    }
    Context->ModuleData[i] = data;
    Context->ModuleSizes[i] = size;
    status = NalReadFlashModule(handle, module, 0, data, size);
    if (status != 0) {
      NalDebugPrint(ICL_DEBUG_ERROR, "Read flash module %d data failed, status = %d", module,
                    status);
      return ICL_INITIALIZATION_FAILED;
    }
  }
  return ICL_SUCCESS;
}

// Builds the cache of Count modules: the ids, then the data.
NAL_STATUS _IclBuildCache(ICL_ADAPTER_CONTEXT* Context, u32 Count) {
  NAL_ADAPTER_HANDLE handle = Context->AdapterHandle;
  Context->DataCacheEnabled = TRUE;
  Context->ModuleIds =
      static_cast<u32*>(NalAllocateMemory(Count * sizeof(u32), __FILE__, __LINE__));
  if (Context->ModuleIds == nullptr) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Cannot allocate memory for flash modules list");
    return ICL_MEMORY_ALLOCATION_FAILED;
  }
  // The adapter is asked again module by module; should it now report fewer
  // signed modules than it counted, only those listed are cached.
  u32 listed = 0;
  for (NAL_FLASH_MODULES module = 0; module < NAL_FLASH_MODULE_COUNT && listed < Count; module++) {
    if (_IclIsSignedAndSupported(handle, module)) Context->ModuleIds[listed++] = module;
  }
  Context->ModuleCount = listed;
  if (listed == 0) {
    NalDebugPrint(ICL_DEBUG_NOTICE, "No modules with crypto header found on this device.");
    return ICL_ADAPTER_NOT_SUPPORTED;
  }

  Context->ModuleData =
      static_cast<u8**>(NalAllocateMemory(Count * sizeof(u8*), __FILE__, __LINE__));
  if (Context->ModuleData == nullptr) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Cannot allocate memory for flash modules data list");
    return ICL_MEMORY_ALLOCATION_FAILED;
  }
  Context->ModuleSizes =
      static_cast<u32*>(NalAllocateMemory(Count * sizeof(u32), __FILE__, __LINE__));
  if (Context->ModuleSizes == nullptr) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Cannot allocate memory for flash modules size list");
    return ICL_MEMORY_ALLOCATION_FAILED;
  }
  return _IclReadModulesIntoCache(Context);
}

}  // namespace

u32 _IclGetSignedModulesNumber(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(ICL_DEBUG_ENTRY, "Entering function _IclGetSignedModulesNumber");
  u32 count = 0;
  for (NAL_FLASH_MODULES module = 0; module < NAL_FLASH_MODULE_COUNT; module++) {
    if (_IclIsSignedAndSupported(Handle, module)) count++;
  }
  return count;
}

NAL_STATUS IclInitializeAdapterCtx(NAL_ADAPTER_HANDLE Handle, BOOLEAN CacheModuleData,
                                   ICL_ADAPTER_CONTEXT** Context) {
  NalDebugPrint(ICL_DEBUG_ENTRY, "Entering function IclInitializeAdapterCtx");
  if (Handle == nullptr || Context == nullptr) return ICL_INVALID_PARAMETER;

  u32 init_flags = 0;
  if (NalGetAdapterInitFlags(Handle, &init_flags) != 0) return NAL_INVALID_PARAMETER;
  if ((init_flags & ICL_REQUIRED_INIT_FLAGS) == 0) return ICL_INSUFFICIENT_INIT_LEVEL;

  const u32 count = _IclGetSignedModulesNumber(Handle);
  if (count == 0) {
    NalDebugPrint(ICL_DEBUG_NOTICE, "No modules with crypto header found on this device.");
    return ICL_ADAPTER_NOT_SUPPORTED;
  }
  if (NalGetFlashProgrammingMode(Handle) != 0) return ICL_SECURITY_NOT_ACTIVE;

  ICL_ADAPTER_CONTEXT* context = static_cast<ICL_ADAPTER_CONTEXT*>(
      NalAllocateMemory(sizeof(ICL_ADAPTER_CONTEXT), __FILE__, __LINE__));
  if (context == nullptr) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Cannot allocate memory for ICL Context");
    return ICL_MEMORY_ALLOCATION_FAILED;
  }
  context->AdapterHandle = Handle;
  if (CacheModuleData) {
    NAL_STATUS status = _IclBuildCache(context, count);
    if (status != ICL_SUCCESS) {
      _IclFreeContextMemory(context);
      return status;
    }
  }
  context->Signature = ICL_ADAPTER_CONTEXT_SIGNATURE;
  *Context = context;
  return ICL_SUCCESS;
}

u32 _IclGetSecuredModuleDataSize(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module) {
  NalDebugPrint(ICL_DEBUG_ENTRY, "Entering function _IclGetSecuredModuleDataSize");
  if (Context == nullptr) return 0;
  u32 size = 0;
  if (Context->DataCacheEnabled) {
    const s32 index = _IclGetFlashModuleIndex(Context, Module);
    if (index >= 0) size = Context->ModuleSizes[index];
  } else if (NalGetFlashModuleSize(Context->AdapterHandle, Module, &size) != 0) {
    size = 0;
  }
  // Too small for the CSS header: no signed data.
  return size < ICL_CSS_HEADER_SIZE ? 0 : size;
}

NAL_STATUS _IclGetSecuredModuleData(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module,
                                    u32 Size, u8** Data) {
  NalDebugPrint(ICL_DEBUG_ENTRY, "Entering function _IclGetSecuredModuleData");
  if (Context == nullptr || Data == nullptr) return ICL_INVALID_PARAMETER;
  if (Context->DataCacheEnabled) {
    const s32 index = _IclGetFlashModuleIndex(Context, Module);
    if (index < 0) return ICL_RESOURCE_NOT_AVAILABLE;
    *Data = Context->ModuleData[index];
    return ICL_SUCCESS;
  }
  u8* buffer = static_cast<u8*>(NalAllocateMemory(Size, __FILE__, __LINE__));
  if (buffer == nullptr) return ICL_MEMORY_ALLOCATION_FAILED;
  if (NalReadFlashModule(Context->AdapterHandle, Module, 0, buffer, Size) != 0) {
    NalFreeMemory(buffer, __FILE__, __LINE__);
    return ICL_RESOURCE_NOT_AVAILABLE;
  }
  *Data = buffer;
  return ICL_SUCCESS;
}
