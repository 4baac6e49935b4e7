// The fixture of the feature-operation tests: a test adapter with empty
// slots, the debugger output without line prefixes, and a record of what the
// fake slots saw (fakes are captureless lambdas, so they keep it here).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "nal_test_support.h"
#include "nalapi.h"
#include "osl/testing.h"

namespace feattest {

struct Record {
  int calls = 0;
  std::vector<u64> args;
  NAL_STATUS answer = NAL_SUCCESS;
};
inline Record g;

// Counts the call, keeps its arguments and gives the planned answer.
inline NAL_STATUS Answer(std::initializer_list<u64> args) {
  g.calls++;
  g.args = args;
  return g.answer;
}

inline u64 Ptr(const void* p) {
  return reinterpret_cast<uintptr_t>(p);
}

class FeatTest : public naltest::NalTest {
 protected:
  void SetUp() override {
    naltest::NalTest::SetUp();
    g = Record{};
  }
  // The debugger output since the last call, without the mask and time
  // prefix of each line.
  std::string Debugger() {
    static const std::regex prefix("(^|\n)[0-9A-Fa-f]{8}:[0-9]+: ");
    return std::regex_replace(osl::testing::TakeDebuggerOutput(), prefix, "$1");
  }
  // A handle that names no adapter: one that was released.
  NAL_ADAPTER_HANDLE Stale() {
    coretest::TestAdapter gone;
    return gone.handle();
  }
  NAL_ADAPTER_HANDLE h() const { return adapter_.handle(); }
  NAL_ADAPTER_INTERFACE& slots() { return adapter_.slots(); }

  coretest::TestAdapter adapter_;
};

}  // namespace feattest
