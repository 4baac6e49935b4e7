// The slots of a family's test table (ZARO_FAMILY_TESTS) by member: the
// position of a member, and the member name of a position for messages.
#pragma once

#include <cstddef>

#include "zaroapi.h"

namespace zarotest {

// The member name of slot Position of the family test table.
inline const char* SlotName(u32 Position) {
  static const char* const kNames[ZARO_FAMILY_TEST_SLOTS] = {
#define ZARO_FUNC(Index, Member, Ret, Params) #Member,
#include "zarofuncs.def"
  };
  return Position < ZARO_FAMILY_TEST_SLOTS ? kNames[Position] : "?";
}

}  // namespace zarotest

// A slot of the family test table by its member.
#define ZARO_SLOT(Member) static_cast<u32>(offsetof(ZARO_FAMILY_TESTS, Member) / sizeof(void*))
