#include "tovdiagresult.h"

#include <cstring>
#include <cwctype>

#include "osl/time.h"

void TovGetLocalTime(SYSTEMTIME* time) {
  osl::SystemTime now;
  osl::GetLocalTime(&now);
  time->wYear = now.year;
  time->wMonth = now.month;
  time->wDayOfWeek = now.day_of_week;
  time->wDay = now.day;
  time->wHour = now.hour;
  time->wMinute = now.minute;
  time->wSecond = now.second;
  time->wMilliseconds = now.milliseconds;
}

TOVDiagResult::TOVDiagResult() : strAdapterId(0), strCategory(0) {
  CTovTraceScope scope(L"TOVDiagResult::TOVDiagResult");
  Initialize();
}

TOVDiagResult::TOVDiagResult(const TOVDiagResult* parent, const TOVDiagResult* child)
    : strAdapterId(0), strCategory(0), strResult(-1), strAux(-1) {
  CTovTraceScope scope(L"TOVDiagResult::TOVDiagResult");
  if (parent) {
    parent->Lock();
    strAdapterId = parent->strAdapterId;
    strCategory = parent->strCategory;
    strName = parent->strName;
    strResult = parent->strResult;
    strMessage = parent->strMessage;
    ucFlag1 = parent->ucFlag1;
    ucFlag2 = parent->ucFlag2;
    ucFlag3 = parent->ucFlag3;
    ucFlag4 = parent->ucFlag4;
    ucProgress = parent->ucProgress;
    ulState = parent->ulState;
    usValue = parent->usValue;
    stStart = parent->stStart;
    stEnd = parent->stEnd;
    ulResultFlag = parent->ulResultFlag;
    parent->Unlock();
  } else {
    Initialize();
  }
  if (child) {
    // A code entry is complete before it is appended and never changes
    // after, so it is read under its parent's lock only when it is one.
    strAdapterId = child->strAdapterId;
    strCategory = child->strCategory;
    strName = child->strName;
    strResult = child->strResult;
    strMessage = child->strMessage;
    ulCode = child->ulCode;
    strAux = child->strAux;
    bDataFlag = child->bDataFlag;
    ulDataCount = child->ulDataCount;
    lSubNumber = child->lSubNumber;
    ulResultFlag = child->ulResultFlag;
    if (ulDataCount > 0) {
      pData = new uint32_t[ulDataCount];
      if (child->pData)
        std::memcpy(pData, child->pData, ulDataCount * sizeof(uint32_t));
      else
        std::memset(pData, 0, ulDataCount * sizeof(uint32_t));
    }
  }
}

TOVDiagResult::~TOVDiagResult() {
  children.DeleteAll();
  delete[] pData;
}

void TOVDiagResult::Initialize() {
  CTovTraceScope scope(L"TOVDiagResult::Initialize");
  Lock();
  ucFlag1 = ucFlag2 = ucFlag3 = ucFlag4 = 0;
  ucProgress = 0;
  usValue = 0;
  ulState = kTovStateInitial;
  strAux = -1;
  strResult = -1;
  ulCode = 0xFFFFFFFF;
  stStart = {};
  stEnd = {};
  Unlock();
}

void TOVDiagResult::SetState(uint32_t state) {
  Lock();
  ulState = state;
  Unlock();
}

void TOVDiagResult::SetProgress(uint8_t progress) {
  Lock();
  ucProgress = progress;
  Unlock();
}

void TOVDiagResult::SetStartTime() {
  SYSTEMTIME now;
  TovGetLocalTime(&now);
  Lock();
  stStart = now;
  Unlock();
}

void TOVDiagResult::SetEndTime() {
  SYSTEMTIME now;
  TovGetLocalTime(&now);
  Lock();
  stEnd = now;
  Unlock();
}

void TOVDiagResult::SetStartAndEndTime() {
  SYSTEMTIME now;
  TovGetLocalTime(&now);
  Lock();
  stStart = now;
  stEnd = now;
  Unlock();
}

void TOVDiagResult::SetAdapterAndCategory(const CTovString& adapter_id,
                                          const CTovString& category) {
  Lock();
  strAdapterId = adapter_id;
  strCategory = category;
  Unlock();
}

void TOVDiagResult::AppendChild(TOVDiagResult* entry) {
  Lock();
  entry->lSubNumber = static_cast<int32_t>(children.size()) + 1;
  children.push_back(entry);
  Unlock();
}

const TOVDiagResult* TOVDiagResult::FindChild(int32_t sub_number) const {
  const TOVDiagResult* found = nullptr;
  Lock();
  for (const TOVDiagResult* entry : children) {
    if (entry && entry->lSubNumber == sub_number) {
      found = entry;
      break;
    }
  }
  Unlock();
  return found;
}

namespace {

// The decimal value of the leading digits (0 without any), wrapping as an
// unsigned 32-bit number.
uint32_t LeadingNumber(const wchar_t* text) {
  uint32_t value = 0;
  for (; text && *text >= L'0' && *text <= L'9'; ++text)
    value = value * 10 + static_cast<uint32_t>(*text - L'0');
  return value;
}

bool IsDotted(const CTovString& test_id) {
  return std::wcschr(test_id.c_str(), L'.') != nullptr;
}

}  // namespace

int32_t DiagKey::GetSubTestNumber() const {
  const wchar_t* dot = std::wcschr(strTestId.c_str(), L'.');
  if (!dot) return -1;
  return static_cast<int32_t>(LeadingNumber(dot + 1));
}

bool lessDiagTestAdapterKey(DiagKey a, DiagKey b) {
  uint32_t test_a = LeadingNumber(a.strTestId.c_str());
  uint32_t test_b = LeadingNumber(b.strTestId.c_str());
  if (test_a != test_b) return test_a < test_b;
  return a.strAdapterId < b.strAdapterId;
}

void DiagResultMap::Store(const CTovString& adapter_id, const CTovString& test_id,
                          TOVDiagResult* result) {
  Set(Entry(DiagKey(adapter_id, test_id), result));
}

TOV_RESULT DiagResultMap::GetDiagResult(const CTovString& adapter_id, const CTovString& test_id,
                                        TOVDiagResult** result) {
  DiagKey key(adapter_id, test_id);
  TOV_RESULT answer = {0xFFFFFFFF, 0xFFFFFFFF};
  // Under the map's lock, so a new run of the pair cannot delete the record
  // while its entry is combined.
  cs_.Enter();
  auto it = map_.find(key);
  if (it != map_.end() && it->second) {
    TOVDiagResult* stored = it->second;
    if (!IsDotted(test_id)) {
      *result = stored;
      answer.ulErrCode = 0;
    } else {
      stored->Lock();
      const TOVDiagResult* entry = stored->FindChild(key.GetSubTestNumber());
      // A dotted id hands out only a record of the host's own: the release
      // frees it.
      *result = entry ? new TOVDiagResult(stored, entry) : nullptr;
      stored->Unlock();
      if (entry) answer.ulErrCode = 0;
    }
  }
  cs_.Leave();
  return answer;
}

TOV_RESULT DiagResultMap::ReleaseDiagResult(const CTovString& test_id, TOVDiagResult** result) {
  if (IsDotted(test_id) && result && *result) delete *result;
  return {0, 0xFFFFFFFF};
}

TOV_RESULT DiagResultMap::ClearDiagResult(const CTovString& adapter_id, const CTovString& test_id) {
  if (Erase(DiagKey(adapter_id, test_id))) return {0, 0xFFFFFFFF};
  return {0xFFFFFFFF, 0xFFFFFFFF};
}
