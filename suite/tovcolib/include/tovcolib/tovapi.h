// The framework's TOV_ functions: each takes and returns what the operation
// it is named after does (adapter library, diagnostics library, image-check
// library) and forwards to it. An operation the build does not carry yet
// answers as an empty operations-table slot would: the not-implemented
// status, FALSE, or a null pointer.
#pragma once

#include "icl.h"
#include "nalapi.h"
#include "naldevice.h"
#include "nallibrary.h"
#include "zaroapi.h"

// ---- Adapter library ----

NAL_STATUS TOV_NalInitializeOs();
NAL_STATUS TOV_NalExitOs();
NAL_STATUS TOV_NalGetDeviceInformation(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device);
// TRUE when manageability blocks PHY resets.
BOOLEAN TOV_NalCheckIfPhyResetIsBlocked(NAL_ADAPTER_HANDLE Handle);
NAL_FLASH_MODE TOV_NalGetFlashProgrammingMode(NAL_ADAPTER_HANDLE Handle);
NAL_MAC_TYPE TOV_NalGetMacType(NAL_ADAPTER_HANDLE Handle);
BOOLEAN TOV_NalIsFlashModuleSupported(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module);
BOOLEAN TOV_NalIsFlashModuleSigned(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module);
NAL_STATUS TOV_NalResetAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS TOV_NalSetResetDelay(NAL_ADAPTER_HANDLE Handle, u32 Milliseconds);
NAL_STATUS TOV_NalResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings,
                            NAL_LINK_STATE* State);
NAL_STATUS TOV_NalGetLinkState(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State);
NAL_STATUS TOV_NalGetLinkSettings(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings);

// ---- Diagnostics library ----

ZARO_STATUS TOV_ZaroGenerateAdapterList(ZARO_SCAN_FILTER Filter, u8 OpenAdapters,
                                        ADAPTER_LIST** List);
u32 TOV_ZaroGetNumberOfAdaptersInList(ADAPTER_LIST* List);
ADAPTER_NODE* TOV_ZaroGetNthAdapter(ADAPTER_LIST* List, u32 Index);
NAL_DEVICE_LOCATION* TOV_ZaroGetDeviceLocationStruct(ADAPTER_NODE* Node);
ZARO_STATUS TOV_ZaroInitializeAdapterNode(NAL_DEVICE_LOCATION Location, void* Device,
                                          u8 OpenAdapter, u32 InitFlags, ADAPTER_NODE* Node);
ZARO_STATUS TOV_ZaroReleaseAdapter(ADAPTER_NODE* Node);
void TOV_ZaroFreeAdapterList(ADAPTER_LIST** List);
NAL_ADAPTER_HANDLE TOV_ZaroGetAdapterHandle(ADAPTER_NODE* Node);
// *Count: the capacity of TestIds in, the number of ids written out.
ZARO_STATUS TOV_ZaroGetSupportedTests(ADAPTER_NODE* Node, u32* Count, u32* TestIds);
BOOLEAN TOV_ZaroIsTestSupported(ADAPTER_NODE* Node, u32 TestId);
ZARO_STATUS TOV_ZaroPerformDiagnosticTest(ADAPTER_NODE* Node, void (*Callback)(void* Context),
                                          u32 CallbackPeriodMs, u32 TestId, ZARO_EVENT* Stop,
                                          void* TestArgument, char* Message);
ZARO_STATUS TOV_ZaroGetCableQuality(ADAPTER_NODE* Node, u32* Quality, ZARO_CABLE_DETAILS* Details);

// ---- Image-check library ----

NAL_STATUS TOV_IclInitializeAdapterCtx(NAL_ADAPTER_HANDLE Handle, BOOLEAN CacheModuleData,
                                       ICL_ADAPTER_CONTEXT** Context);
NAL_STATUS TOV_IclReleaseAdapterCtx(ICL_ADAPTER_CONTEXT* Context);
NAL_STATUS TOV_IclVerifyModuleManifest(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module);
NAL_STATUS TOV_IclVerifyPublicKey(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module);
NAL_STATUS TOV_IclVerifySignature(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module);
