// The admin and control queue operations written by hand: their argument
// checks (descriptor required, buffer and size together), the queue type
// passed through, and the support query with its bad-handle line.
#include <functional>

#include "feat_support.h"

namespace {

using feattest::Answer;
using feattest::g;
using feattest::Ptr;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class QueueTest : public feattest::FeatTest {
 protected:
  void SetUp() override {
    FeatTest::SetUp();
    slots().ReceiveAdminQCmd = [](NAL_ADAPTER_HANDLE, void* d, u32 ds, void* b, u32 bs, u32* p) {
      return Answer({Ptr(d), ds, Ptr(b), bs, Ptr(p)});
    };
    slots().SendControlQCmd = [](NAL_ADAPTER_HANDLE, u32 q, void* d, u32 ds, void* b, u32 bs,
                                 u8 i) {
      return Answer({q, Ptr(d), ds, Ptr(b), bs, i});
    };
    slots().ReceiveControlQCmd = [](NAL_ADAPTER_HANDLE, u32 q, void* d, u32 ds, void* b, u32 bs,
                                    u32* p) {
      return Answer({q, Ptr(d), ds, Ptr(b), bs, Ptr(p)});
    };
  }
  u8 descriptor_[32] = {};
  u8 buffer_[64] = {};
};

// One call of the three commands with a descriptor, its size, a buffer and
// its size.
using Command = std::function<NAL_STATUS(NAL_ADAPTER_HANDLE, void*, u32, void*, u32)>;

std::vector<std::pair<const char*, Command>> Commands() {
  u32* pending = nullptr;
  return {
      {"ReceiveAdminQCmd", [=](NAL_ADAPTER_HANDLE h, void* d, u32 ds, void* b,
                               u32 bs) { return NalReceiveAdminQCmd(h, d, ds, b, bs, pending); }},
      {"SendControlQCmd", [](NAL_ADAPTER_HANDLE h, void* d, u32 ds, void* b,
                             u32 bs) { return NalSendControlQCmd(h, 5, d, ds, b, bs, 1); }},
      {"ReceiveControlQCmd",
       [=](NAL_ADAPTER_HANDLE h, void* d, u32 ds, void* b, u32 bs) {
         return NalReceiveControlQCmd(h, 5, d, ds, b, bs, pending);
       }},
  };
}

TEST_F(QueueTest, CommandArgumentsAreCheckedBeforeTheFamily) {
  struct Case {
    bool descriptor;
    u32 descriptor_size;
    bool buffer;
    u32 buffer_size;
    bool accepted;
  };
  const Case cases[] = {
      {true, 32, false, 0, true}, {true, 32, true, 64, true}, {false, 32, false, 0, false},
      {true, 0, false, 0, false}, {true, 32, true, 0, false}, {true, 32, false, 64, false},
      {true, 16, false, 0, true},  // any other size is the family's to refuse
  };
  for (const auto& [name, call] : Commands()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + " descriptor " + std::to_string(c.descriptor) + "/" +
                   std::to_string(c.descriptor_size) + " buffer " + std::to_string(c.buffer) + "/" +
                   std::to_string(c.buffer_size));
      g = {};
      g.answer = 0x1234;
      const NAL_STATUS status = call(h(), c.descriptor ? descriptor_ : nullptr, c.descriptor_size,
                                     c.buffer ? buffer_ : nullptr, c.buffer_size);
      EXPECT_EQ(status, c.accepted ? 0x1234u : NAL_INVALID_PARAMETER);
      EXPECT_EQ(g.calls, c.accepted ? 1 : 0);
    }
  }
}

TEST_F(QueueTest, CommandsPassEveryArgumentInOrder) {
  u32 pending = 0;
  NalReceiveAdminQCmd(h(), descriptor_, 32, buffer_, 64, &pending);
  EXPECT_THAT(g.args, ElementsAre(Ptr(descriptor_), 32, Ptr(buffer_), 64, Ptr(&pending)));
  NalSendControlQCmd(h(), 5, descriptor_, 32, buffer_, 64, 1);
  EXPECT_THAT(g.args, ElementsAre(5, Ptr(descriptor_), 32, Ptr(buffer_), 64, 1));
  NalReceiveControlQCmd(h(), 1, descriptor_, 32, nullptr, 0, nullptr);
  EXPECT_THAT(g.args, ElementsAre(1, Ptr(descriptor_), 32, 0, 0, 0));
}

TEST_F(QueueTest, BadHandleAndEmptySlot) {
  const NAL_ADAPTER_HANDLE stale = Stale();
  for (const auto& [name, call] : Commands()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(stale, descriptor_, 32, nullptr, 0), NAL_INVALID_ADAPTER_HANDLE);
    EXPECT_EQ(call(nullptr, nullptr, 0, nullptr, 0), NAL_INVALID_ADAPTER_HANDLE);
  }
  EXPECT_EQ(g.calls, 0);
  coretest::TestAdapter empty;
  for (const auto& [name, call] : Commands()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(empty.handle(), descriptor_, 32, nullptr, 0), NAL_NOT_IMPLEMENTED);
  }
}

TEST_F(QueueTest, ControlQueueSupportAsksTheFamilyAndNamesABadHandle) {
  EXPECT_FALSE(NalIsControlQSupported(h(), 1));  // no control queues
  slots().IsControlQSupported = [](NAL_ADAPTER_HANDLE, u32 type) -> BOOLEAN {
    Answer({type});
    return type == 1 || type == 5;
  };
  EXPECT_TRUE(NalIsControlQSupported(h(), 5));
  EXPECT_FALSE(NalIsControlQSupported(h(), 2));
  EXPECT_EQ(g.calls, 2);

  NalSetDebugPrintMask(0x800000);
  Debugger();
  const NAL_ADAPTER_HANDLE stale = Stale();
  EXPECT_FALSE(NalIsControlQSupported(stale, 1));
  EXPECT_EQ(g.calls, 2);
  char expected[64];
  std::snprintf(expected, sizeof(expected), "Adapter handle is invalid: %p\n", stale);
  EXPECT_THAT(Debugger(), HasSubstr(expected));
}

}  // namespace
