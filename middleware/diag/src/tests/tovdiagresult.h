// The result record of one run (TOVDiagResult) with its code entries, the
// key of the agent's result and stop-flag maps (DiagKey), and the result map
// with the host's get, release and clear operations.
#pragma once

#include <cstdint>

#include "lockedmap.h"
#include "osl/thread.h"
#include "tovcolib/tovstring.h"
#include "tovdebug.h"

// Calendar time as the host reads it from a result record.
struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;
  uint16_t wDayOfWeek;
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};

// The local time now: the wall time at which the process clock started
// plus the clock's own time (so virtual time moves it too).
void TovGetLocalTime(SYSTEMTIME* time);

// Result ids of the common resources a code entry carries.
inline constexpr uint32_t kTovResultPassed = 1010;
inline constexpr uint32_t kTovResultFailed = 1011;

// Run states (ulState).
inline constexpr uint32_t kTovStateDone = 0;
inline constexpr uint32_t kTovStateRunError = 1;
inline constexpr uint32_t kTovStateRan = 2;
inline constexpr uint32_t kTovStateRefused = 3;
inline constexpr uint32_t kTovStateInitial = 4;
inline constexpr uint32_t kTovStateStopped = 5;

// One run's record, or one code entry of it (a child record).
//
// A stored record is written by the running test on the host's calling
// thread while other host threads may read it. Every writer goes through
// the locking members below (or holds Lock()), and a reader that walks the
// texts or the code entries of a record it did not build takes Lock() too:
// the combining constructor and the result map do.
class TOVDiagResult {
 public:
  TOVDiagResult();
  // A record of its own with the run's state, progress and times taken
  // from parent and the identity and outcome taken from child (either may
  // be null). It has no code entries.
  TOVDiagResult(const TOVDiagResult* parent, const TOVDiagResult* child);
  virtual ~TOVDiagResult();
  TOVDiagResult(const TOVDiagResult&) = delete;
  TOVDiagResult& operator=(const TOVDiagResult&) = delete;

  void Initialize();

  // The record's lock (recursive).
  void Lock() const { lock_.Enter(); }
  void Unlock() const { lock_.Leave(); }

  void SetState(uint32_t state);
  void SetProgress(uint8_t progress);
  void SetStartTime();  // local time now
  void SetEndTime();
  void SetStartAndEndTime();
  void SetAdapterAndCategory(const CTovString& adapter_id, const CTovString& category);
  // Appends an entry the record then owns; its lSubNumber is set to the
  // entry's place (from 1).
  void AppendChild(TOVDiagResult* entry);
  // The code entry with that sub-number, or null.
  const TOVDiagResult* FindChild(int32_t sub_number) const;

  CTovString strName;
  CTovString strAdapterId;
  CTovString strCategory;
  uint8_t bDataFlag = 0;
  uint32_t* pData = nullptr;
  uint32_t ulDataCount = 0;
  int32_t lSubNumber = -1;
  CTovString strResult;
  uint32_t ulResultFlag = 0;
  CTovString strMessage;
  uint32_t ulCode = 0xFFFFFFFF;
  CTovString strAux;
  uint8_t ucFlag1 = 0;
  uint8_t ucFlag2 = 0;
  uint8_t ucFlag3 = 0;
  uint8_t ucFlag4 = 0;
  uint8_t ucProgress = 0;
  uint16_t usValue = 0;
  uint32_t ulState = kTovStateInitial;
  SYSTEMTIME stStart = {};
  SYSTEMTIME stEnd = {};
  CTovPointerArray<TOVDiagResult*> children;

 private:
  mutable osl::CriticalSection lock_;
};

// Key of the result map and the stop-flag map.
// The decimal value of a test id's leading digits (0 without any). A number
// too large for 32 bits gives kNoTestNumber, which no test has, rather than
// wrapping onto the number of another test.
inline constexpr uint32_t kNoTestNumber = 0xFFFFFFFF;
uint32_t TestIdNumber(const wchar_t* text);

struct DiagKey {
  DiagKey() = default;
  DiagKey(const CTovString& adapter_id, const CTovString& test_id)
      : strAdapterId(adapter_id), strTestId(test_id) {}

  // The number after the first ".", or -1 without one.
  int32_t GetSubTestNumber() const;

  CTovString strAdapterId;
  CTovString strTestId;
};

// Orders by the test number (leading digits, unsigned), then by adapter id:
// "36", "36.2" and "036" of one adapter are the same key.
bool lessDiagTestAdapterKey(DiagKey a, DiagKey b);

struct DiagKeyLess {
  bool operator()(const DiagKey& a, const DiagKey& b) const { return lessDiagTestAdapterKey(a, b); }
};

using DiagStopFlagMap = LockedMap<DiagKey, bool, DiagKeyLess>;

// The agent's stored results. Lookups that read a stored record do so under
// the map's lock, so a record cannot be deleted by a new run of its pair
// while it is being read.
class DiagResultMap : public PointerLockMap<DiagKey, TOVDiagResult, DiagKeyLess> {
 public:
  // Stores the record under (adapter id, test id); the pair's earlier
  // record is deleted.
  void Store(const CTovString& adapter_id, const CTovString& test_id, TOVDiagResult* result);

  // The host's three operations (the agent's members of the same names
  // forward here inside their trace scopes).
  //
  // Plain test id: *result = the stored record (still owned by the map).
  // Dotted test id N.k: *result = a new combined record of entry k, which
  // the host gives back with ReleaseDiagResult; when the record has no
  // entry k, *result = null and {0xFFFFFFFF, 0xFFFFFFFF} (never the stored
  // record, which the release would free). No stored record:
  // {0xFFFFFFFF, 0xFFFFFFFF}, *result unchanged.
  TOV_RESULT GetDiagResult(const CTovString& adapter_id, const CTovString& test_id,
                           TOVDiagResult** result);
  // Frees *result for a dotted test id; a plain id does nothing.
  static TOV_RESULT ReleaseDiagResult(const CTovString& test_id, TOVDiagResult** result);
  // Erases the pair's stored record: {0, -1}, or {-1, -1} when none.
  TOV_RESULT ClearDiagResult(const CTovString& adapter_id, const CTovString& test_id);
};
