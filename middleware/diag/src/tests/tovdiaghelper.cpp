/*
 * Answers the diagnostic tests' questions about an adapter, mostly by forwarding the adapter id to
 * the core agent and turning its reply into a plain yes or no. A missing agent gives a negative
 * answer, and trace scopes record what many of the calls returned. Opening an adapter node takes
 * the agent's stored location and matches it against a fresh scan of the hardware. Stopping works
 * through a shared flag map: one call sets a flag for an adapter and test pair, and the running
 * test has to poll for it. Refusals and code entries are added to objects the caller supplies.
 */
#include "tovdiaghelper.h"

#include <cstring>
#include <cwchar>
#include <initializer_list>

#include "helper.h"
#include "osl/thread.h"
#include "tovcolib/tovapi.h"
#include "tovcolib/tovregkey.h"

namespace {

// AddCode reads both its Trace switch and the replacement messages from this one key, under the
// local machine root.
const wchar_t* const kTov2Key = L"SOFTWARE\\VELMAR\\Network_Services\\TOV2";

// Init flags of the adapter node: full open for the tests that need the
// adapter's NVM and traffic, a light open otherwise.
constexpr u32 kNodeFlagsFull = 0x60000010;
constexpr u32 kNodeFlagsLight = 0xFF000000;
constexpr ZARO_SCAN_FILTER kNodeScanFilter = 3;

// Puts value or text into the first directive of a resource text. The
// texts come from outside the program, so they are never handed to printf:
// only one directive is recognised and replaced, "%%" gives "%", and any
// other character stands as it is.
CTovString FormatResMessage(const CTovString& format, const int32_t* number, const wchar_t* text) {
  // For example, "Speed %d of %d" with number 100 gives "Speed 100 of %d": the second directive is
  // copied unchanged because used is already set.
  CTovString out;
  bool used = false;
  const wchar_t* p = format.c_str();
  while (*p) {
    if (*p != L'%') {
      out.push_back(*p++);
      continue;
    }
    if (p[1] == L'%') {
      out.push_back(L'%');
      p += 2;
      continue;
    }
    // %[flags][width][.precision][length]conversion
    const wchar_t* q = p + 1;
    while (*q && std::wcschr(L"-+ #0", *q)) ++q;
    while (*q >= L'0' && *q <= L'9') ++q;
    // Flags, width, precision and length are parsed only to find where the directive ends; none of
    // them shapes the output. "%05d" with 42 therefore gives "42", and "%.2s" doesn't shorten the
    // text. A "*" width isn't recognised, so "%*d" stays as written.
    if (*q == L'.') {
      ++q;
      while (*q >= L'0' && *q <= L'9') ++q;
    }
    while (*q && std::wcschr(L"hlLqjzt", *q)) ++q;
    wchar_t conversion = *q;
    // The test for a null conversion is needed because wcschr also finds the terminator: a text
    // ending in a bare "%" would otherwise count as numeric and p would move past the end of the
    // string.
    bool numeric = conversion && std::wcschr(L"diuxX", conversion);
    bool textual = conversion == L's' || conversion == L'S';
    // The kind of directive must fit the argument supplied. A "%s" met while only a number was
    // given is copied as it is and doesn't use up the one replacement.
    if (!used && ((numeric && number) || (textual && text))) {
      // Sixteen characters are enough for any 32-bit value: the longest, -2147483648, takes 11
      // plus the terminator.
      wchar_t value[16];
      if (textual) {
        out.append(text);
      } else {
        // The format passed to swprintf is always one of these four literals, picked by the
        // conversion letter. "%i" falls through to "%d", and "%lu" prints as "%u" since the
        // argument is 32 bits wide whatever length the text names.
        const wchar_t* shape = conversion == L'x'   ? L"%x"
                               : conversion == L'X' ? L"%X"
                               : conversion == L'u' ? L"%u"
                                                    : L"%d";
        std::swprintf(value, 16, shape, *number);
        out.append(value);
      }
      used = true;
      p = q + 1;
      continue;
    }
    // Only the "%" is copied here; the rest of an unmatched directive follows as ordinary
    // characters on later passes.
    out.push_back(*p++);
  }
  return out;
}

}  // namespace

// The node from GetStnbayNodes is taken out of this list, so the holder has to outlive every use
// of that node.
AdapterListHolder::~AdapterListHolder() {
  if (list) TOV_ZaroFreeAdapterList(&list);
}

CTovString TovLoadResString(uint32_t id) {
  CTovString text;
  text.LoadCommonResString(id);
  return text;
}

// The rule of the result map's key, so a test id names the same test for a
// run as for its stored result (an id too large for 32 bits names none).
int TOVDiagHelper::GetTestNumber(const CTovString& test_id) {
  return static_cast<int>(TestIdNumber(test_id.c_str()));
}

// Callers should go by the return value, not by *node. The early returns leave *list and *node
// untouched, which is why both should start out null, and a failed open leaves *node at the
// matched but unopened entry.
bool TOVDiagHelper::GetStnbayNodes(const CTovString& adapter_id, bool flag_choice,
                                   ADAPTER_LIST** list, ADAPTER_NODE** node) {
  bool result = false;
  CTovTraceScope scope(L"TOVDiagHelper::GetStnbayNodes", &result);
  if (!pCoreAgent) return result;
  // The agent's own hold on the adapter is given up before the node is opened here. A failure is
  // only logged and the open is still tried.
  TOV_RESULT res = pCoreAgent->ReleaseAdapterHold(adapter_id, true);
  if (res.ulErrCode != 0)
    g_TovDebug.Print(
        L"GetStnbayNodes - unable to release the CoreAgent's adapter Node - res.ulErrCode=0x%x",
        res.ulErrCode);

  CoreAgentLocation location;
  if (pCoreAgent->GetAdapterLocation(adapter_id, &location).ulErrCode != 0) {
    g_TovDebug.Print(L"Core Agent::Invalid Adapter ID");
    return result;
  }
  ZARO_STATUS status = TOV_ZaroGenerateAdapterList(kNodeScanFilter, 0, list);
  if (status != 0) {
    g_TovDebug.Error(TOV_FILE, __LINE__, L"TOV_ZaroGenerateAdapterList returned error=%d", status);
    return result;
  }
  // Unpacks bus, device and function from bits 16-23, 11-15 and 8-10. For example, 0x00031900
  // gives bus 3, device 3, function 1.
  uint32_t bus = location.ulPciAddress >> 16 & 0xFF;
  uint32_t device = location.ulPciAddress >> 11 & 0x1F;
  uint32_t function = location.ulPciAddress >> 8 & 0x7;
  NAL_DEVICE_LOCATION* found = nullptr;
  u32 count = TOV_ZaroGetNumberOfAdaptersInList(*list);
  for (u32 i = 0; i < count; ++i) {
    *node = TOV_ZaroGetNthAdapter(*list, i);
    NAL_DEVICE_LOCATION* candidate = TOV_ZaroGetDeviceLocationStruct(*node);
    if (!candidate) continue;
    // The location is copied into an integer so its bit fields can be compared without reading the
    // structure through a pointer of another type.
    u32 word;
    std::memcpy(&word, candidate, sizeof(word));
    // This word is laid out differently from the agent's address: bus in the low byte, device in
    // bits 8-12, function in bits 13-15 and segment in the top byte. Bus 3, device 3, function 1
    // on segment 0 matches 0x2303. Bits 16-23 are not compared.
    if ((word >> 24) == location.usSegment && (word & 0xFF) == bus &&
        (word >> 8 & 0x1F) == device && (word >> 13 & 0x7) == function) {
      found = candidate;
      break;
    }
  }
  // The loop stores each candidate in *node before checking it, so without a match the last one
  // tried has to be cleared.
  if (!found) {
    *node = nullptr;
    g_TovDebug.Print(L"BQ DeviceLocation and NAL Device Location Mismatch");
    return result;
  }
  u32 flags = flag_choice ? kNodeFlagsFull : kNodeFlagsLight;
  NAL_DEVICE_LOCATION node_location = *found;
  NAL_DEVICE device_record = {};
  // The device record must be filled first, because the node is initialised from it.
  status = TOV_NalGetDeviceInformation(node_location, &device_record);
  if (status != 0) {
    g_TovDebug.Error(TOV_FILE, __LINE__, L"TOV_NalGetDeviceInformation returned error=%d", status);
    return result;
  }
  status = TOV_ZaroInitializeAdapterNode(node_location, &device_record, 1, flags, *node);
  if (status != 0) {
    g_TovDebug.Error(TOV_FILE, __LINE__, L"TOV_ZaroInitializeAdapterNode returned error=%d",
                     status);
    return result;
  }
  result = true;
  return result;
}

bool TOVDiagHelper::IsAutoDetect(const CTovString& adapter_id) {
  bool result = false;
  CTovTraceScope scope(L"TOVDiagHelper::IsAutoDetect", &result);
  if (!pCoreAgent) return result;
  // Only these exact strings count; an empty or padded value does not.
  auto auto_value = [](const CTovString& value) {
    return value == L"0" || value == L"5" || value == L"6";
  };
  TOV_PARAMETER_STR parameter;
  parameter.strName = L"SpeedDuplex";
  pCoreAgent->GetAdapterParameter(adapter_id, &parameter);
  result = auto_value(parameter.strValue);
  // The setting may be stored under either keyword, and a match in one is enough. If the second
  // lookup writes nothing, strValue still holds the first value and the answer doesn't change.
  parameter.strName = L"*SpeedDuplex";
  pCoreAgent->GetAdapterParameter(adapter_id, &parameter);
  result = result || auto_value(parameter.strValue);
  return result;
}

bool TOVDiagHelper::IsCapabilityPresent(const CTovString& adapter_id, uint32_t capability) {
  bool result = false;
  CTovTraceScope scope(L"TOVDiagHelper::IsCapabilityPresent", &result);
  result = pCoreAgent && pCoreAgent->IsCapabilityPresent(adapter_id, capability);
  return result;
}

bool TOVDiagHelper::IsCapabilityPresent(const CTovString& adapter_id, uint32_t capability,
                                        TovRunContext context) {
  bool result = false;
  CTovTraceScope scope(L"TOVDiagHelper::IsCapabilityPresent", &result);
  result = pCoreAgent && pCoreAgent->IsCapabilityPresentEx(adapter_id, capability, context);
  return result;
}

namespace {

uint32_t MediaType(CTovCoreAgentIntf* core_agent, const CTovString& adapter_id,
                   TovRunContext context) {
  if (!core_agent) return 0;
  CoreAgentAdapterRecord record;
  core_agent->GetAdapterRecord(adapter_id, &record, context);
  return record.ulMediaType;
}

}  // namespace

bool TOVDiagHelper::IsCopperAdapter(const CTovString& adapter_id, TovRunContext context) {
  return MediaType(pCoreAgent, adapter_id, context) == kCoreAgentMediaCopper;
}

bool TOVDiagHelper::IsFiberAdapter(const CTovString& adapter_id, TovRunContext context) {
  bool result = false;
  CTovTraceScope scope(L"TOVDiagHelper::IsFiberAdapter", &result);
  result = MediaType(pCoreAgent, adapter_id, context) == kCoreAgentMediaFiber;
  return result;
}

bool TOVDiagHelper::IsLinkOnlineSupported(const CTovString& adapter_id, TovRunContext context) {
  bool result = false;
  CTovTraceScope scope(L"TOVDiagHelper::IsLinkOnlineSupported", &result);
  bool copper = IsCopperAdapter(adapter_id, context);
  bool gigabit = IsCapabilityPresent(adapter_id, kCapabilityOnlineSpeed);
  bool multi_rate = IsCapabilityPresent(adapter_id, kCapabilityOnlineSpeedMultiRate);
  result = copper && (gigabit || multi_rate);
  return result;
}

bool TOVDiagHelper::IsBrenlowCableTestBitSet() {
  bool result = false;
  CTovTraceScope scope(L"TOVDiagHelper::IsBrenlowCableTestBitSet", &result);
  CHelper helper;
  result = helper.CheckOEMCustomizeableRegKey(8);
  return result;
}

bool TOVDiagHelper::IsDeviceIscsiOrFcoeEnabled(const CTovString& adapter_id) {
  bool result = false;
  CTovTraceScope scope(L"TOVDiagHelper::IsDeviceIscsiOrFcoeEnabled", &result);
  if (!pCoreAgent) return result;
  bool enabled = false;
  // The boot checks run when the first query fails as well as when it reports false, so an error
  // there doesn't settle the answer.
  if (pCoreAgent->IsIscsiOrFcoeEnabled(adapter_id, &enabled).ulErrCode == 0 && enabled)
    result = true;
  else if (pCoreAgent->IsIscsiBootEnabled(adapter_id))
    result = true;
  else
    result = pCoreAgent->IsFcoeBootEnabled(adapter_id);
  return result;
}

bool TOVDiagHelper::HasLink(const CTovString& adapter_id) {
  bool result = false;
  CTovTraceScope scope(L"TOVDiagHelper::HasLink", &result);
  if (pCoreAgent) pCoreAgent->HasLink(adapter_id, &result);
  return result;
}

bool TOVDiagHelper::IsBoundToKTS(const CTovString& adapter_id) {
  bool result = false;
  CTovTraceScope scope(L"TOVDiagHelper::IsBoundToKTS", &result);
  if (pCoreAgent) pCoreAgent->IsBoundToKTS(adapter_id, &result);
  return result;
}

bool TOVDiagHelper::IsAdapterExist(const CTovString& adapter_id, TovRunContext context) {
  bool result = false;
  CTovTraceScope scope(L"TOVDiagHelper::IsAdapterExist", &result);
  uint32_t status = 0;
  if (pCoreAgent) pCoreAgent->GetAdapterStatus(adapter_id, &status, context);
  // All three conditions must hold: a present but disabled adapter gives false. Without an agent,
  // status stays 0, the present bit is missing and the answer is false.
  result = !(status & kCoreAgentStatusPhantom) && !(status & kCoreAgentStatusDisabled) &&
           (status & kCoreAgentStatusPresent);
  return result;
}

bool TOVDiagHelper::IsDeviceNPAREnabled(const CTovString& adapter_id, TovRunContext context) {
  bool result = false;
  CTovTraceScope scope(L"TOVDiagHelper::IsDeviceNPAREnabled", &result);
  if (!pCoreAgent) return result;
  bool enabled = false;
  result = pCoreAgent->IsNparEnabled(adapter_id, &enabled, context).ulErrCode == 0 && enabled;
  return result;
}

bool TOVDiagHelper::IsEITAdapter(const CTovString& adapter_id) {
  bool result = false;
  CTovTraceScope scope(L"TOVDiagHelper::IsEITAdapter", &result);
  if (pCoreAgent) pCoreAgent->IsEITAdapter(adapter_id, &result);
  return result;
}

namespace {

// One OID query through the core agent into the caller's buffer.
bool QueryOid(CTovCoreAgentIntf* core_agent, const CTovString& adapter_id, uint32_t oid,
              uint32_t length, void* buffer) {
  uint32_t returned = 0;
  g_TovDebug.Print(L"SendOID Called  for %x\n", oid);
  // The null test comes first, so a missing agent is reported like a failed query. The returned
  // length isn't passed on to the caller.
  if (!core_agent ||
      core_agent->SendOid(adapter_id, oid, buffer, length, &returned).ulErrCode != 0) {
    g_TovDebug.Print(L"SendOID Failed for %x\n", oid);
    return false;
  }
  g_TovDebug.Print(L"SendOID Call  for %x\n Succeeded", oid);
  return true;
}

}  // namespace

bool TOVDiagHelper::SendOID(const CTovString& adapter_id, uint32_t oid, uint32_t* value) {
  bool result = false;
  CTovTraceScope scope(L"TOVDiagHelper::SendOID", &result);
  uint32_t buffer = 0;
  // The query fills a zeroed local, which is copied to *value even on failure. The return value is
  // what tells a real 0 from a failed query, and value must not be null.
  result = QueryOid(pCoreAgent, adapter_id, oid, sizeof(buffer), &buffer);
  *value = buffer;
  return result;
}

bool TOVDiagHelper::SendOID(const CTovString& adapter_id, uint32_t oid, uint32_t length,
                            void* buffer) {
  bool result = false;
  CTovTraceScope scope(L"TOVDiagHelper::SendOID", &result);
  result = QueryOid(pCoreAgent, adapter_id, oid, length, buffer);
  return result;
}

void TOVDiagHelper::StopTest(const CTovString& adapter_id, const CTovString& test_id) {
  CTovTraceScope scope(L"TOVDiagHelper::StopTest");
  // This only raises the flag and returns at once; the test ends when it next polls IsTestStopped
  // with the same pair of ids.
  if (pStopFlags) pStopFlags->Set(DiagStopFlagMap::Entry(DiagKey(adapter_id, test_id), true));
}

bool TOVDiagHelper::IsTestStopped(const CTovString& adapter_id, const CTovString& test_id,
                                  uint32_t /*number*/, TovRunContext /*context*/,
                                  TOVDiagResult* result) {
  bool stopped = false;
  CTovTraceScope scope(L"TOVDiagHelper::IsTestStopped", &stopped);
  bool flag = false;
  // A pair with no entry in the map counts as not stopped, the same as an entry holding false.
  if (!pStopFlags || !pStopFlags->Get(DiagKey(adapter_id, test_id), &flag)) return stopped;
  if (!flag) {
    g_TovDebug.Print(L"Test is not stopped");
    return stopped;
  }
  if (result) {
    result->SetState(kTovStateStopped);
    result->SetEndTime();
  }
  stopped = true;
  return stopped;
}

// Checks run from the most basic to the most specific, and a refusal ends the list there. Test 17
// on an iSCSI adapter with link gets only kTovRefuseIscsiFcoe; without link it goes on and can get
// kTovRefuseNpar instead.
void TOVDiagHelper::ValidateTest(const CTovString& adapter_id, uint32_t test_number,
                                 TovRunContext context, RefusalList* list) {
  // Traced as a result that stays {-1, -1}.
  TOV_RESULT traced = {0xFFFFFFFF, 0xFFFFFFFF};
  CTovTraceScope scope(L"TOVDiagHelper::ValidateTest", &traced);
  if (!pCoreAgent || !list) return;

  bool ulp = false;
  pCoreAgent->EvaluateRule(adapter_id, "isULP_Velmar", &ulp);
  bool ready = pCoreAgent->IsAdapterReady(adapter_id);
  // A ULP adapter may take a few seconds to come out of its low-power state.
  for (int i = 0; !ready && ulp && i < 12; ++i) {
    // Twelve waits of 500 ms bound the delay to about 6 seconds, during which the caller is
    // blocked. An adapter without the ULP rule is refused at once if it isn't ready.
    osl::Sleep(500);
    ready = pCoreAgent->IsAdapterReady(adapter_id);
  }
  if (!ready) {
    AddRefusalCode(*list, kTovRefuseNotReady);
    return;
  }
  if (!pCoreAgent->IsDriverBound(adapter_id)) {
    AddRefusalText(*list, kTovRefuseCheck2, 16, 1, CTovString());
    return;
  }
  if (!pCoreAgent->IsAdapterEnabled(adapter_id)) {
    AddRefusalText(*list, kTovRefuseCheck3, 16, 1, CTovString());
    return;
  }
  auto one_of = [test_number](std::initializer_list<uint32_t> numbers) {
    for (uint32_t n : numbers)
      if (n == test_number) return true;
    return false;
  };
  // Both the storage use and a live link are required before the listed tests are refused.
  if (IsDeviceIscsiOrFcoeEnabled(adapter_id) && HasLink(adapter_id) &&
      one_of({1014, 1081, 1, 2, 3, 4, 17, 18})) {
    AddRefusalCode(*list, kTovRefuseIscsiFcoe);
    return;
  }
  bool flag = false;
  pCoreAgent->GetAdapterFlag(adapter_id, &flag);
  if (flag && test_number == 1049) {
    AddRefusalText(*list, kTovRefuseAdapterFlag, 16, 1, CTovString());
    return;
  }
  // The NPAR state is asked for only when the adapter has the capability; npar stays false if the
  // query doesn't set it.
  if (IsCapabilityPresent(adapter_id, kCapabilityNpar)) {
    bool npar = false;
    pCoreAgent->IsNparEnabled(adapter_id, &npar, context);
    if (npar && one_of({1014, 1081, 17}))
      AddRefusalText(*list, kTovRefuseNpar, 16, 1, CTovString());
  }
}

void TOVDiagHelper::AddCode(uint32_t code, uint32_t name_id, uint32_t result_id,
                            uint32_t message_id, TOVDiagResult* result, int32_t number,
                            const wchar_t* text) {
  CTovTraceScope scope(L"TOVDiagHelper::AddCode");
  if (!result) return;
  auto* entry = new TOVDiagResult();
  CTovString message = TovLoadResString(message_id);
  // The number takes precedence over the text, and -1 means none, so -1 itself can't be shown.
  // With neither, the text isn't formatted at all and a "%%" in it stays doubled.
  if (number != -1)
    message = FormatResMessage(message, &number, nullptr);
  else if (text)
    message = FormatResMessage(message, nullptr, text);

  CTovString name = TovLoadResString(name_id);
  CTovRegKey key;
  unsigned long trace = 0;
  // Trace must be exactly 1, and the entry needs a name because that name is the registry value
  // looked up next.
  if (key.Open(osl::RegRoot::kLocalMachine, kTov2Key, osl::kRegRead) &&
      key.GetValue(L"Trace", trace) && trace == 1 && !name.empty()) {
    CTovString replacement;
    // The replacement takes the place of the finished message and isn't formatted, so a directive
    // in it appears literally.
    if (key.GetValue(name.c_str(), replacement)) message = replacement;
  }

  // The lock covers only the reading of the parent's two strings; it is released before
  // AppendChild is called.
  result->Lock();
  entry->strCategory = result->strCategory;
  entry->strAdapterId = result->strAdapterId;
  result->Unlock();
  entry->strName = name;
  entry->strResult = TovLoadResString(result_id);
  entry->strMessage = message;
  entry->ulCode = code;
  // Only kTovResultFailed gives 0; every other result id, warnings included, gives 1.
  entry->ulResultFlag = result_id == kTovResultFailed ? 0 : 1;
  result->AppendChild(entry);
}
