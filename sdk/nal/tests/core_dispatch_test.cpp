// Every operation of the common shape, driven from its row of nalops.def:
// invalid and stale handles, the empty slot, argument pass-through, and the
// row's argument checks.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core_fixture.h"
#include "device_ops_i.h"

namespace {

using coretest::TestAdapter;

// A result widened for comparison.
template <typename T>
u64 Widen(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<uintptr_t>(value);
  } else {
    return static_cast<u64>(value);
  }
}

template <typename Ret>
Ret Magic() {
  if constexpr (std::is_pointer_v<Ret>) {
    return reinterpret_cast<Ret>(uintptr_t{0x5A50});
  } else if constexpr (std::is_same_v<Ret, BOOLEAN>) {
    return TRUE;
  } else {
    return static_cast<Ret>(0x5A5A0000u);
  }
}

// What the fake slot saw.
struct Seen {
  int calls = 0;
  NAL_ADAPTER_HANDLE handle = nullptr;
  std::vector<u64> args;
};
Seen g_seen;

template <typename Ret, typename... A>
Ret FakeSlot(NAL_ADAPTER_HANDLE handle, A... args) {
  g_seen.calls++;
  g_seen.handle = handle;
  g_seen.args = {Widen(args)...};
  return Magic<Ret>();
}

alignas(16) u8 g_scratch[8][4096];

// The arguments of one call: pointers to scratch memory (or NULL at the
// indices asked), integers 1 unless overridden.
struct ArgPlan {
  std::vector<int> null_at;
  int override_at = -1;
  u64 override_value = 0;
};

template <typename T>
T MakeArg(size_t index, const ArgPlan& plan) {
  const bool is_null = std::find(plan.null_at.begin(), plan.null_at.end(),
                                 static_cast<int>(index)) != plan.null_at.end();
  if constexpr (std::is_pointer_v<T>) {
    return is_null ? nullptr : reinterpret_cast<T>(g_scratch[index % 8]);
  } else {
    return static_cast<T>(static_cast<int>(index) == plan.override_at ? plan.override_value : 1);
  }
}

struct CallResult {
  u64 result;
  std::vector<u64> args;
};

template <typename Ret, typename... A, size_t... I>
CallResult CallWith(Ret (*op)(NAL_ADAPTER_HANDLE, A...), NAL_ADAPTER_HANDLE handle,
                    const ArgPlan& plan, std::index_sequence<I...>) {
  std::tuple<A...> args{MakeArg<A>(I, plan)...};
  return {Widen(op(handle, std::get<I>(args)...)), {Widen(std::get<I>(args))...}};
}

// One row of the table, typed.
struct Row {
  const char* name;
  u32 slot;
  std::string params;
  std::string checks;
  u64 bad;
  u64 empty;
  u64 refused;
  u64 magic;
  std::vector<bool> pointer_args;
  CallResult (*call)(NAL_ADAPTER_HANDLE, const ArgPlan&);
  void (*fill)(NAL_ADAPTER_INTERFACE&);
};

template <typename Ret, typename... A>
std::vector<bool> PointerArgs(Ret (*)(NAL_ADAPTER_HANDLE, A...)) {
  return {std::is_pointer_v<A>...};
}

template <typename Ret, typename... A>
CallResult Call(Ret (*op)(NAL_ADAPTER_HANDLE, A...), NAL_ADAPTER_HANDLE handle,
                const ArgPlan& plan) {
  return CallWith(op, handle, plan, std::index_sequence_for<A...>{});
}

template <typename Ret, typename... A>
void Fill(Ret (*&slot)(NAL_ADAPTER_HANDLE, A...)) {
  slot = &FakeSlot<Ret, A...>;
}

template <typename Ret, typename... A>
u64 Refused(Ret (*)(NAL_ADAPTER_HANDLE, A...)) {
  return Widen(NalRefusedResult<Ret>());
}

#define STR_(...) #__VA_ARGS__
#define STR(x) STR_ x
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
#define NAL_OP(Index, Member, Ret, Bad, Empty, Check, Params, Args)                    \
  Row{#Member,                                                                         \
      Index,                                                                           \
      STR(Params),                                                                     \
      #Check,                                                                          \
      Widen(static_cast<Ret>(Bad)),                                                    \
      Widen(static_cast<Ret>(Empty)),                                                  \
      Refused(&Nal##Member),                                                           \
      Widen(Magic<Ret>()),                                                             \
      PointerArgs(&Nal##Member),                                                       \
      [](NAL_ADAPTER_HANDLE h, const ArgPlan& p) { return Call(&Nal##Member, h, p); }, \
      [](NAL_ADAPTER_INTERFACE& s) { Fill(s.Member); }},
#include "nalops.def"
  };
  return rows;
}

// Parameter names in order, from the row's "(type name, ...)" text.
std::vector<std::string> ParamNames(const std::string& params) {
  std::vector<std::string> names;
  std::regex name_re(R"((\w+)\s*(,|$))");
  for (std::sregex_iterator it(params.begin(), params.end(), name_re), end; it != end; ++it) {
    names.push_back((*it)[1]);
  }
  return names;
}

// The row's checks as (kind, parameter index).
std::vector<std::pair<std::string, int>> Checks(const Row& row) {
  const auto names = ParamNames(row.params);
  std::vector<std::pair<std::string, int>> checks;
  std::regex check_re(R"((NAL_REFUSE_\w+)\((\w+)\))");
  for (std::sregex_iterator it(row.checks.begin(), row.checks.end(), check_re), end; it != end;
       ++it) {
    const auto pos = std::find(names.begin(), names.end(), (*it)[2].str());
    EXPECT_NE(pos, names.end()) << row.name << ": check names no parameter";
    checks.emplace_back((*it)[1], static_cast<int>(pos - names.begin()));
  }
  return checks;
}

class DispatchTest : public ::testing::TestWithParam<size_t> {
 protected:
  const Row& row() const { return Rows()[GetParam()]; }
  void SetUp() override { g_seen = Seen{}; }
};

TEST_P(DispatchTest, InvalidAndStaleHandlesAreRefusedWithoutCallingTheSlot) {
  auto adapter = std::make_unique<TestAdapter>();
  row().fill(adapter->slots());
  const NAL_ADAPTER_HANDLE stale = adapter->handle();
  adapter.reset();
  int not_an_adapter = 0;
  for (NAL_ADAPTER_HANDLE handle : {static_cast<NAL_ADAPTER_HANDLE>(nullptr), stale,
                                    static_cast<NAL_ADAPTER_HANDLE>(&not_an_adapter)}) {
    EXPECT_EQ(row().call(handle, {}).result, row().bad) << row().name;
  }
  EXPECT_EQ(g_seen.calls, 0);
}

TEST_P(DispatchTest, EmptySlotGivesTheEmptyResult) {
  TestAdapter adapter;
  EXPECT_EQ(row().call(adapter.handle(), {}).result, row().empty) << row().name;
}

TEST_P(DispatchTest, FilledSlotGetsTheHandleAndArgumentsInOrder) {
  TestAdapter adapter;
  row().fill(adapter.slots());
  EXPECT_NE(*NalInterfaceSlot(&adapter.slots(), row().slot), nullptr) << "slot number";
  const CallResult out = row().call(adapter.handle(), {});
  EXPECT_EQ(out.result, row().magic) << row().name;
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.handle, adapter.handle());
  EXPECT_EQ(g_seen.args, out.args);
}

TEST_P(DispatchTest, ArgumentChecksRefuseBeforeTheSlotAndOnlyThem) {
  TestAdapter adapter;
  row().fill(adapter.slots());
  const auto checks = Checks(row());
  auto checked = [&](const std::string& kind, int index) {
    for (const auto& [k, i] : checks) {
      if (k.rfind(kind, 0) == 0 && i == index) return k;
    }
    return std::string();
  };
  for (size_t i = 0; i < row().pointer_args.size(); i++) {
    SCOPED_TRACE(std::string(row().name) + " argument " + std::to_string(i));
    g_seen = Seen{};
    ArgPlan plan;
    if (row().pointer_args[i]) {
      plan.null_at = {static_cast<int>(i)};
      const std::string kind = checked("NAL_REFUSE_NULL", static_cast<int>(i));
      const u64 result = row().call(adapter.handle(), plan).result;
      if (kind.empty()) {
        EXPECT_EQ(g_seen.calls, 1);
      } else {
        EXPECT_EQ(g_seen.calls, 0);
        EXPECT_EQ(result, kind == "NAL_REFUSE_NULL_AS_BAD" ? row().bad : row().refused);
      }
      continue;
    }
    plan.override_at = static_cast<int>(i);
    if (!checked("NAL_REFUSE_ZERO", static_cast<int>(i)).empty()) {
      plan.override_value = 0;
      EXPECT_EQ(row().call(adapter.handle(), plan).result, row().refused);
      EXPECT_EQ(g_seen.calls, 0);
    }
    if (!checked("NAL_REFUSE_MODULE", static_cast<int>(i)).empty()) {
      plan.override_value = 36;
      EXPECT_EQ(row().call(adapter.handle(), plan).result, row().refused);
      EXPECT_EQ(g_seen.calls, 0);
      plan.override_value = 37;
      row().call(adapter.handle(), plan);
      EXPECT_EQ(g_seen.calls, 1);
    }
  }
}

std::vector<size_t> AllRows() {
  std::vector<size_t> indices(Rows().size());
  for (size_t i = 0; i < indices.size(); i++) indices[i] = i;
  return indices;
}

INSTANTIATE_TEST_SUITE_P(Rows, DispatchTest, ::testing::ValuesIn(AllRows()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(Rows()[info.param].name);
                         });

TEST(OperationsTable, HasItsSlotsInTheOrderOfTheRows) {
  static_assert(sizeof(NAL_ADAPTER_INTERFACE) == 405 * sizeof(void*));
  EXPECT_EQ(NAL_SLOT_ReadMacRegister32, 21u);
  EXPECT_EQ(NAL_SLOT_ResetLink, 83u);
  EXPECT_EQ(NAL_SLOT_ReadShadowRam16, 98u);
  EXPECT_EQ(NAL_SLOT_InstallFamily, 223u);
  EXPECT_EQ(NAL_SLOT_SendHostInterfaceCmd, 399u);
  EXPECT_EQ(NAL_SLOT_WriteNvmConfigurationEx, 404u);
}

}  // namespace
