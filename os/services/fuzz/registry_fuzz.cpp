// Registry text: any input loads without harm, and what is saved loads
// again cleanly to the same registry (its saved text is the same).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "osl/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  osl::RegLoadText(text);
  std::string saved = osl::RegSaveText();
  auto problems = osl::RegLoadText(saved);
  if (!problems.empty()) {
    std::fprintf(stderr, "saved text has a bad line %d: %s\n", problems[0].line,
                 problems[0].reason.c_str());
    std::abort();
  }
  if (osl::RegSaveText() != saved) {
    std::fprintf(stderr, "saved text does not reload to the same registry\n");
    std::abort();
  }
  return 0;
}
