// diaghost as a program, as the program tests start it: the build's own,
// or the one DIAGHOST_PROGRAM names (the test command runs the program
// tests against the Release build too, which users run).
#pragma once

#include <cstdlib>
#include <string>

namespace diaghosttest {

inline std::string DiagHostProgram() {
  const char* other = std::getenv("DIAGHOST_PROGRAM");
  return other != nullptr && *other != '\0' ? other : DIAGHOST_PATH;
}

}  // namespace diaghosttest
