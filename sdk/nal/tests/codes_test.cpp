#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "nalcodes.h"

namespace {

TEST(StatusCodes, ComposesCodesOfEveryType) {
  struct Case {
    u32 type, component, number;
    NAL_STATUS expected;
  };
  const Case cases[] = {
      {0, 0x0A, 0, 0},  // type and number 0: success whatever the component
      {0, 0x0A, 5, 0x086A0005}, {1, 0x0B, 0x7001, 0x486B7001}, {2, 0x0A, 0x205C, 0x886A205C},
      {3, 15, 16, 0xC86F0010},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NalMakeStatusCode(c.type, c.component, c.number, "text"), c.expected)
        << c.type << "/" << c.component << "/" << c.number;
  }
  EXPECT_STREQ(NalGetStatusCodeDescription(0), "Success");
}

TEST(StatusCodes, DescribesFixedAndBuiltInCodes) {
  struct Case {
    NAL_STATUS code;
    const char* text;
  };
  const Case cases[] = {
      {0, "Success"},
      {1, "A parameter was invalid"},
      {0xC86A0002, "Not enough space"},  // first row
      {0xC86A2001, "Adapter handle is invalid"},
      {0x086A200E, "Flash ID is unknown"},  // a notice
      {0x886A1030, "Expected FW minor API version is older than expected"},
      {0xC86B6012, "Correlation analysis invalid speed or duplex"},  // first text stands
      {0xC86B6014, "PHY configuration failed: link is still up"},
      {0xC86B6013, "Header Type Invalid"},
      {0x486C2000, "GAL user exit"},  // last built-in row
  };
  for (const Case& c : cases) {
    const char* text = NalGetStatusCodeDescription(c.code);
    ASSERT_NE(text, nullptr) << std::hex << c.code;
    EXPECT_STREQ(text, c.text) << std::hex << c.code;
  }
  EXPECT_EQ(NalGetStatusCodeDescription(0xC86A7777), nullptr);
  EXPECT_EQ(NalGetStatusCodeDescription(0xC86F0010), nullptr);  // not registered yet
}

TEST(StatusCodes, FirstRegisteredTextWins) {
  EXPECT_EQ(NalMakeStatusCode(3, 15, 16, "Function Failure"), 0xC86F0010u);
  EXPECT_EQ(NalMakeStatusCode(3, 15, 16, "Another text"), 0xC86F0010u);
  EXPECT_STREQ(NalGetStatusCodeDescription(0xC86F0010), "Function Failure");

  // A built-in code keeps its text.
  EXPECT_EQ(NalMakeStatusCode(3, 0x0A, 3, "Replaced"), 0xC86A0003u);
  EXPECT_STREQ(NalGetStatusCodeDescription(0xC86A0003), "Not Implemented");
}

TEST(StatusCodes, TableHoldsExactlyThousandRows) {
  // 279 built-in rows leave room for 721 more.
  const u32 free_rows = NAL_STATUS_MESSAGE_TABLE_SIZE - NAL_STATUS_MESSAGE_BUILT_IN_ROWS;
  ASSERT_EQ(free_rows, 721u);
  static std::vector<std::string> texts;
  texts.reserve(free_rows + 1);
  for (u32 i = 0; i <= free_rows; i++) texts.push_back("agent code " + std::to_string(i));
  for (u32 i = 0; i < free_rows; i++) {
    ASSERT_EQ(NalMakeStatusCode(3, 15, 0x100 + i, texts[i].c_str()), 0xC86F0100u + i);
  }
  EXPECT_EQ(NalGetStatusCodeDescription(0xC86F0100), texts[0]);
  EXPECT_EQ(NalGetStatusCodeDescription(0xC86F0100 + free_rows - 1), texts[free_rows - 1]);

  // Full: the code is still returned, it only has no text.
  const NAL_STATUS overflow = NalMakeStatusCode(3, 15, 0x100 + free_rows, texts[free_rows].c_str());
  EXPECT_EQ(overflow, 0xC86F0100u + free_rows);
  EXPECT_EQ(NalGetStatusCodeDescription(overflow), nullptr);
  EXPECT_STREQ(NalGetStatusCodeDescription(0xC86A2001), "Adapter handle is invalid");
}

TEST(StatusCodes, ConcurrentRegistrationsEachGetOneRow) {
  // Threads register overlapping codes while others look them up.
  constexpr int kThreads = 4;
  constexpr u32 kCodes = 100;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      while (!go.load()) {
      }
      for (u32 i = 0; i < kCodes; i++) {
        NalMakeStatusCode(3, 15, 0x200 + i, t == 0 ? "first" : "other");
        const char* text = NalGetStatusCodeDescription(0xC86F0200 + i);
        ASSERT_NE(text, nullptr);  // registered by this thread or another
      }
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  // Every code got exactly one row: the table still has room for the rest.
  u32 added = 0;
  for (u32 i = 0; i < 721 - kCodes; i++) {
    if (NalMakeStatusCode(3, 15, 0x1000 + i, "fill") == 0xC86F1000 + i &&
        NalGetStatusCodeDescription(0xC86F1000 + i) != nullptr) {
      added++;
    }
  }
  EXPECT_EQ(added, 721 - kCodes);
  const NAL_STATUS overflow = NalMakeStatusCode(3, 15, 0x1000 + 721 - kCodes, "no room");
  EXPECT_EQ(NalGetStatusCodeDescription(overflow), nullptr);
}

}  // namespace
