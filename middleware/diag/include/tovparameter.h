// Parameter records (an adapter setting's name to the core agent, its value
// back) and the refusal list in which the agent reports why a test may not
// run on an adapter.
#pragma once

#include <cstdint>
#include <vector>

#include "tovcolib/tovstring.h"

// An adapter parameter by name; GetType tells the record's form.
class TOV_PARAMETER {
 public:
  virtual ~TOV_PARAMETER() = default;
  virtual uint32_t GetType() const = 0;

  CTovString strName;
};

inline constexpr uint32_t kTovParameterString = 1;

// A parameter whose value is text: the caller sets the name, the core
// agent fills the value.
class TOV_PARAMETER_STR : public TOV_PARAMETER {
 public:
  uint32_t GetType() const override { return kTovParameterString; }

  CTovString strValue;
};

// One refusal: at most one entry per code in a list.
struct RefusalEntry {
  std::vector<CTovString> parameters;  // merged without duplicates
  std::vector<CTovString> texts;       // merged without duplicates
  uint32_t code = 0;
  CTovString strReserved1;
  uint32_t kind = 0;
  uint32_t level = 0;  // 1 puts a new entry at the front
  uint32_t reserved = 0;
  CTovString strReserved2;
};

// Read in order; the first entry is the main refusal.
using RefusalList = std::vector<RefusalEntry>;

// The two summary codes, always kept at the end of a list (0x31000005
// before 0x31000047, which replaces it).
inline constexpr uint32_t kRefusalSummary = 0x31000005;
inline constexpr uint32_t kRefusalSummaryFinal = 0x31000047;

// Kinds given by the list's own functions.
inline constexpr uint32_t kRefusalKindCode = 48;
inline constexpr uint32_t kRefusalKindSummary = 36;

// The index of the first entry with the code; -1 and false without one.
bool FindRefusal(const RefusalList& list, uint32_t code, int32_t* index);
// Adds a new entry for the code or merges parameters and text into its
// entry (case-insensitively without duplicates), then keeps the summary
// codes last.
void AddRefusal(RefusalList& list, uint32_t code, uint32_t kind, uint32_t level,
                std::vector<CTovString> parameters, CTovString text);
void AddRefusalText(RefusalList& list, uint32_t code, uint32_t kind, uint32_t level,
                    CTovString text);
// AddRefusalText(list, code, 48, 3, empty text).
void AddRefusalCode(RefusalList& list, uint32_t code);
// Removes every entry with the code; true when any was removed.
bool RemoveCodeEntries(RefusalList& list, uint32_t code);
