// The suite's common-resources library ("TovCommonRes"): the texts behind
// the numeric string ids of the suite. Installed under the QORV install
// folder in Kitrane\Resource; the framework's CTovString::LoadCommonResString
// reads it.
#pragma once

#include <cstdint>

// The entry point: the text of a string id, or null when it has none.
using TovCommonResTextFn = const wchar_t* (*)(uint32_t id);
inline constexpr char kTovCommonResEntry[] = "TovCommonResText";
inline constexpr char kTovCommonResName[] = "TovCommonRes";
