// The module cache of a context and its replacement by the signed modules of
// an NVM image file.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "iclint.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

void _IclFreeCacheArrays(ICL_ADAPTER_CONTEXT* Context) {
  NalFreeMemory(Context->ModuleIds, __FILE__, __LINE__);
  NalFreeMemory(Context->ModuleData, __FILE__, __LINE__);
  NalFreeMemory(Context->ModuleSizes, __FILE__, __LINE__);
  Context->ModuleIds = nullptr;
  Context->ModuleData = nullptr;
  Context->ModuleSizes = nullptr;
  Context->ModuleCount = 0;
}

// Count entries of Size bytes each, or NULL (also when the total does not
// fit the allocator's 32-bit size).
void* _IclAllocateArray(u32 Count, u32 Size) {
  const u64 total = u64{Count} * Size;
  if (total > UINT32_MAX) return nullptr;
  return NalAllocateMemory(static_cast<u32>(total), __FILE__, __LINE__);
}

// TRUE when [Start, Start + Size) is a non-empty range inside the image.
bool _IclIsInsideImage(const u8* Image, u32 ImageSize, const u8* Start, u32 Size) {
  const uintptr_t image = reinterpret_cast<uintptr_t>(Image);
  const uintptr_t start = reinterpret_cast<uintptr_t>(Start);
  return Start != nullptr && Size != 0 && start >= image && start - image <= ImageSize &&
         Size <= ImageSize - (start - image);
}

// The file's size, or -1 when it cannot be told.
long _IclGetFileSize(NAL_FILE File) {
  if (std::fseek(File, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(File);
  if (std::fseek(File, 0, SEEK_SET) != 0) return -1;
  return size;
}

NAL_STATUS _IclReadWholeFile(NAL_FILE File, u8** Buffer, u32* Size) {
  const long size = _IclGetFileSize(File);
  if (size < 0) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Error - Failed to load file.\n");
    return ICL_RESOURCE_NOT_AVAILABLE;
  }
  if (size == 0) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Error - Loaded file contains no data.\n");
    return ICL_RESOURCE_NOT_AVAILABLE;
  }
  // The allocator takes a 32-bit size: a larger file cannot be held.
  u8* data = static_cast<unsigned long>(size) > UINT32_MAX
                 ? nullptr
                 : static_cast<u8*>(NalAllocateMemory(static_cast<u32>(size), __FILE__, __LINE__));
  if (data == nullptr) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Error - Failed to allocate memory for file buffer.\n");
    return ICL_MEMORY_ALLOCATION_FAILED;
  }
  // The image is checked whole: a read that stops short (the file shrank, or
  // an I/O error) fails rather than leaving the rest of the buffer zero.
  const size_t read = std::fread(data, 1, static_cast<size_t>(size), File);
  if (read != static_cast<size_t>(size)) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Error - Failed to load file into buffer.\n");
    NalFreeMemory(data, __FILE__, __LINE__);
    return ICL_RESOURCE_NOT_AVAILABLE;
  }
  *Buffer = data;
  *Size = static_cast<u32>(size);
  return ICL_SUCCESS;
}

}  // namespace

NAL_STATUS _IclLoadImageFileToBuffer(const char* Path, u8** Buffer, u32* Size) {
  NalDebugPrint(ICL_DEBUG_ENTRY, "Entered _IclLoadImageFileToBuffer.\n");
  if (Path == nullptr || Buffer == nullptr || Size == nullptr || *Buffer != nullptr || *Size != 0) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Error - incorrect parameters.\n");
    return ICL_INVALID_PARAMETER;
  }
  NAL_FILE file = NalOpenFile(Path, "rb");
  if (file == nullptr) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Error - Failed to load file.\n");
    return ICL_RESOURCE_NOT_AVAILABLE;
  }
  const NAL_STATUS status = _IclReadWholeFile(file, Buffer, Size);
  NalCloseFile(file);
  return status;
}

NAL_STATUS _IclExtractSignedModulesBufferToList(u8* Buffer, u32 Size, NAL_ADAPTER_HANDLE Handle,
                                                ICL_MODULE_NODE** List, u32* Count) {
  NalDebugPrint(ICL_DEBUG_ENTRY, "Entered _IclExtractSignedModulesBufferToList.\n");
  if (Buffer == nullptr || Size == 0 || Handle == nullptr || List == nullptr || *List != nullptr ||
      Count == nullptr || *Count != 0) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Error - incorrect parameters.\n");
    return ICL_INVALID_PARAMETER;
  }
  ICL_MODULE_NODE* tail = nullptr;
  for (NAL_FLASH_MODULES module = 0; module < NAL_FLASH_MODULE_COUNT; module++) {
    if (!NalIsFlashModuleSupported(Handle, module) || !NalIsFlashModuleSigned(Handle, module)) {
      continue;
    }
    u8* start = nullptr;
    u32 module_size = 0;
    if (NalGetModuleFromComboImage(Handle, module, Buffer, Size, &start, &module_size) != 0) {
      continue;
    }
    // The module's place comes from the image itself: take it only when it
    // lies inside the image, as an out-of-range module is not found.
    if (!_IclIsInsideImage(Buffer, Size, start, module_size)) {
      NalDebugPrint(ICL_DEBUG_ERROR, "Module %d lies outside the image, skipped.\n", module);
      continue;
    }
    ICL_MODULE_NODE* node = static_cast<ICL_MODULE_NODE*>(
        NalAllocateMemory(sizeof(ICL_MODULE_NODE), __FILE__, __LINE__));
    if (node == nullptr) {
      NalDebugPrint(ICL_DEBUG_ERROR, "Cannot allocate memory for module node.\n");
      return ICL_MEMORY_ALLOCATION_FAILED;
    }
    node->Data = static_cast<u8*>(NalAllocateMemory(module_size, __FILE__, __LINE__));
    if (node->Data == nullptr) {
      NalDebugPrint(ICL_DEBUG_ERROR, "Cannot allocate memory for module buffer in node.\n");
      NalFreeMemory(node, __FILE__, __LINE__);
      return ICL_MEMORY_ALLOCATION_FAILED;
    }
    std::memcpy(node->Data, start, module_size);
    node->Size = module_size;
    node->ModuleId = module;
    node->Next = nullptr;
    if (tail == nullptr) {
      *List = node;
    } else {
      tail->Next = node;
    }
    tail = node;
    (*Count)++;
  }
  return ICL_SUCCESS;
}

NAL_STATUS _IclFreeModuleNodeList(ICL_MODULE_NODE** List) {
  NalDebugPrint(ICL_DEBUG_ENTRY, "Entered _IclFreeModuleNodeList.\n");
  if (List == nullptr || *List == nullptr) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Warning - Module list is already empty.\n");
    return ICL_SUCCESS;
  }
  ICL_MODULE_NODE* node = *List;
  while (node != nullptr) {
    ICL_MODULE_NODE* next = node->Next;
    NalFreeMemory(node->Data, __FILE__, __LINE__);
    NalFreeMemory(node, __FILE__, __LINE__);
    node = next;
  }
  *List = nullptr;
  return ICL_SUCCESS;
}

NAL_STATUS _IclAllocateMemoryForDataCache(ICL_ADAPTER_CONTEXT* Context, u32 Count) {
  NalDebugPrint(ICL_DEBUG_ENTRY, "Entered _IclAllocateMemoryForDataCache.\n");
  if (Context == nullptr || Count == 0 || Context->ModuleIds != nullptr ||
      Context->ModuleData != nullptr || Context->ModuleSizes != nullptr) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Error - incorrect parameters.\n");
    return ICL_INVALID_PARAMETER;
  }
  if (!Context->DataCacheEnabled) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Error - data cache is not enabled.\n");
    return ICL_INVALID_PARAMETER;
  }
  Context->ModuleIds = static_cast<u32*>(_IclAllocateArray(Count, sizeof(u32)));
  if (Context->ModuleIds == nullptr) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Cannot allocate memory for flash modules list.\n");
    _IclFreeCacheArrays(Context);
    return ICL_MEMORY_ALLOCATION_FAILED;
  }
  Context->ModuleData = static_cast<u8**>(_IclAllocateArray(Count, sizeof(u8*)));
  if (Context->ModuleData == nullptr) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Cannot allocate memory for flash modules data list.\n");
    _IclFreeCacheArrays(Context);
    return ICL_MEMORY_ALLOCATION_FAILED;
  }
  Context->ModuleSizes = static_cast<u32*>(_IclAllocateArray(Count, sizeof(u32)));
  if (Context->ModuleSizes == nullptr) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Cannot allocate memory for flash modules size list.\n");
    _IclFreeCacheArrays(Context);
    return ICL_MEMORY_ALLOCATION_FAILED;
  }
  Context->ModuleCount = Count;
  return ICL_SUCCESS;
}

NAL_STATUS _IclFreeDataCache(ICL_ADAPTER_CONTEXT* Context) {
  NalDebugPrint(ICL_DEBUG_ENTRY, "Entered _IclFreeDataCache.\n");
  if (Context == nullptr) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Error - incorrect parameters.\n");
    return ICL_INVALID_PARAMETER;
  }
  if (!Context->DataCacheEnabled) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Error - data cache is not enabled.\n");
    return ICL_INVALID_PARAMETER;
  }
  if (Context->ModuleData != nullptr) {
    for (u32 i = 0; i < Context->ModuleCount; i++) {
      NalFreeMemory(Context->ModuleData[i], __FILE__, __LINE__);
      Context->ModuleData[i] = nullptr;
    }
  }
  _IclFreeCacheArrays(Context);
  return ICL_SUCCESS;
}

NAL_STATUS _IclRecreateIclCtxDataCacheListToCache(ICL_ADAPTER_CONTEXT* Context,
                                                  ICL_MODULE_NODE* List, u32 Count) {
  NalDebugPrint(ICL_DEBUG_ENTRY, "Entered _IclRecreateIclCtxDataCacheListToCache.\n");
  if (Context == nullptr || List == nullptr || Count == 0) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Error - incorrect parameters.\n");
    return ICL_INVALID_PARAMETER;
  }
  NAL_STATUS status = _IclAllocateMemoryForDataCache(Context, Count);
  if (status != ICL_SUCCESS) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Error - failed to allocate memory for data cache.\n");
    return status;
  }
  ICL_MODULE_NODE* node = List;
  for (u32 i = 0; i < Count; i++, node = node->Next) {
    if (node == nullptr) {
      NalDebugPrint(ICL_DEBUG_ERROR, "Module node empty. Expected data.\n");
      return ICL_RESOURCE_NOT_AVAILABLE;
    }
    Context->ModuleIds[i] = node->ModuleId;
    Context->ModuleSizes[i] = node->Size;
    Context->ModuleData[i] = static_cast<u8*>(NalAllocateMemory(node->Size, __FILE__, __LINE__));
    if (Context->ModuleData[i] == nullptr) {
      NalDebugPrint(ICL_DEBUG_ERROR, "Cannot allocate memory for flash modules data array.\n");
      return ICL_MEMORY_ALLOCATION_FAILED;
    }
    std::memcpy(Context->ModuleData[i], node->Data, node->Size);
  }
  return ICL_SUCCESS;
}

NAL_STATUS IclReplaceIclCtxBufferedModulesWithImageFileModules(ICL_ADAPTER_CONTEXT* Context,
                                                               const char* ImageFilePath) {
  NalDebugPrint(ICL_DEBUG_ENTRY, "Entered IclReplaceIclCtxBufferedModulesWithImageFileModules.\n");
  if (Context == nullptr || ImageFilePath == nullptr) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Error - NULL arguments detected.\n");
    return ICL_INVALID_PARAMETER;
  }
  if (!Context->DataCacheEnabled) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Error - Data caching is not enabled.\n");
    return ICL_RESOURCE_NOT_AVAILABLE;
  }

  u8* image = nullptr;
  u32 image_size = 0;
  ICL_MODULE_NODE* list = nullptr;
  u32 count = 0;
  NAL_STATUS status = ICL_SUCCESS;
  if (_IclLoadImageFileToBuffer(ImageFilePath, &image, &image_size) != ICL_SUCCESS) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Error when loading image into buffer.\n");
    status = ICL_RESOURCE_NOT_AVAILABLE;
  } else if (_IclExtractSignedModulesBufferToList(image, image_size, Context->AdapterHandle, &list,
                                                  &count) != ICL_SUCCESS) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Error when extracting signed modules.\n");
    status = ICL_RESOURCE_NOT_AVAILABLE;
  } else if (count == 0) {
    NalDebugPrint(ICL_DEBUG_ENTRY, "Warning - Found zero signed modules in image file.\n");
    status = ICL_RESOURCE_NOT_AVAILABLE;
  } else if (_IclFreeDataCache(Context) != ICL_SUCCESS) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Error - failed to free Icl Context data cache.\n");
    status = ICL_RESOURCE_NOT_AVAILABLE;
  } else if (_IclRecreateIclCtxDataCacheListToCache(Context, list, count) != ICL_SUCCESS) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Error - failed to recreate Icl Context data cache.\n");
    status = ICL_RESOURCE_NOT_AVAILABLE;
  }

  NalFreeMemory(image, __FILE__, __LINE__);
  _IclFreeModuleNodeList(&list);
  if (status != ICL_SUCCESS) _IclFreeDataCache(Context);
  return status;
}
