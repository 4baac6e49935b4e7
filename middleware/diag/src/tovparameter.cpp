/*
 * Maintains a refusal list in which AddRefusal either creates the entry of a code or merges new
 * parameters and texts into the one it finds; the two shorter adders go through it. After each
 * addition a summary entry already present goes back to the end, and kRefusalSummaryFinal
 * displaces kRefusalSummary.
 */
#include "tovparameter.h"

#include <algorithm>

namespace {

bool HoldsText(const std::vector<CTovString>& texts, const CTovString& text) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const CTovString& t) { return t.CompareI(text.c_str()); });
}

// Moves the summary code to the end of the list: its entries are replaced
// by one plain entry there.
void MoveToEnd(RefusalList& list, uint32_t summary) {
  // Removing first matters: AddRefusal then creates a new entry, leaves merged false and so does
  // not come back here for the same code without end.
  RemoveCodeEntries(list, summary);
  AddRefusalText(list, summary, kRefusalKindSummary, 2, CTovString());
}

}  // namespace

bool FindRefusal(const RefusalList& list, uint32_t code, int32_t* index) {
  for (size_t i = 0; i < list.size(); i++) {
    if (list[i].code == code) {
      if (index) *index = static_cast<int32_t>(i);
      return true;
    }
  }
  if (index) *index = -1;
  return false;
}

void AddRefusal(RefusalList& list, uint32_t code, uint32_t kind, uint32_t level,
                std::vector<CTovString> parameters, CTovString text) {
  int32_t index = -1;
  bool merged = false;
  if (!FindRefusal(list, code, &index)) {
    RefusalEntry entry;
    entry.parameters = std::move(parameters);
    entry.texts.push_back(text);
    entry.code = code;
    entry.kind = kind;
    entry.level = level;
    // Level 1 goes in front, so of two such entries the later one comes first.
    if (level == 1)
      list.insert(list.begin(), std::move(entry));
    else
      list.push_back(std::move(entry));
  } else if (!parameters.empty() || !text.empty()) {
    // The entry keeps its first kind and level; only parameters and texts it lacks are added.
    RefusalEntry& entry = list[static_cast<size_t>(index)];
    for (const CTovString& p : parameters)
      if (!HoldsText(entry.parameters, p)) entry.parameters.push_back(p);
    if (!text.empty() && !HoldsText(entry.texts, text)) entry.texts.push_back(text);
    merged = true;
  }

  if (code == kRefusalSummaryFinal) RemoveCodeEntries(list, kRefusalSummary);
  if ((code != kRefusalSummary && FindRefusal(list, kRefusalSummary, nullptr)) ||
      (code == kRefusalSummary && merged))
    MoveToEnd(list, kRefusalSummary);
  // With the final summary present, a newly added kRefusalSummary does not last: re-adding the
  // final one removes it.
  if ((code != kRefusalSummaryFinal && FindRefusal(list, kRefusalSummaryFinal, nullptr)) ||
      (code == kRefusalSummaryFinal && merged))
    MoveToEnd(list, kRefusalSummaryFinal);
}

void AddRefusalText(RefusalList& list, uint32_t code, uint32_t kind, uint32_t level,
                    CTovString text) {
  AddRefusal(list, code, kind, level, {}, std::move(text));
}

void AddRefusalCode(RefusalList& list, uint32_t code) {
  AddRefusalText(list, code, kRefusalKindCode, 3, CTovString());
}

bool RemoveCodeEntries(RefusalList& list, uint32_t code) {
  bool removed = false;
  // Backwards, so that an erase shifts only entries already checked.
  for (size_t i = list.size(); i-- > 0;) {
    if (list[i].code == code) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      removed = true;
    }
  }
  return removed;
}
