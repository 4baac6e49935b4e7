/*
 * Checks the locked containers for replacement, lookup, ownership and use from several threads.
 * Ownership is measured with Tracked, whose live count rises on construction and falls on
 * destruction, so a leak leaves it too high and an early delete too low. Tests that use the count
 * set it to zero first because it is shared by the whole program. The last test combines an owning
 * and a plain map under contention.
 */
#include "lockedmap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sim/clock.h"

namespace {

// Counts its live instances, so that ownership faults show.
struct Tracked {
  // Atomic because the thread test creates and deletes objects on several threads at once.
  static inline std::atomic<int> live{0};
  explicit Tracked(int v) : value(v) { ++live; }
  ~Tracked() { --live; }
  int value;
};

TEST(LockedMap, SetReplacesGetAndEraseReportPresence) {
  LockedMap<std::string, int> map;
  // A value other than 0 shows that a failed Get() leaves the output alone.
  int value = 7;
  EXPECT_FALSE(map.Get("a", &value));
  EXPECT_EQ(value, 7);  // untouched
  EXPECT_FALSE(map.Erase("a"));
  map.Set({"a", 1});
  map.Set({"a", 2});
  EXPECT_TRUE(map.Get("a", &value));
  EXPECT_EQ(value, 2);
  EXPECT_TRUE(map.Erase("a"));
  EXPECT_FALSE(map.Get("a", &value));
}

TEST(LockedMap, UsesTheGivenOrder) {
  struct FirstCharOnly {
    bool operator()(const std::string& a, const std::string& b) const { return a[0] < b[0]; }
  };
  // Keys are equal when neither sorts before the other. "36", "3x" and "3" share their first
  // character, so they name one entry.
  LockedMap<std::string, int, FirstCharOnly> map;
  map.Set({"36", 1});
  map.Set({"3x", 2});  // the same key under this order
  int value = 0;
  EXPECT_TRUE(map.Get("3", &value));
  EXPECT_EQ(value, 2);
}

TEST(PointerLockMap, OwnsItsObjects) {
  Tracked::live = 0;
  {
    PointerLockMap<int, Tracked> map;
    map.Set({1, new Tracked(10)});
    map.Set({1, new Tracked(11)});  // first object deleted
    EXPECT_EQ(Tracked::live, 1);
    // Get() lends the pointer; the map still owns the object, so the test must not delete it.
    Tracked* got = nullptr;
    ASSERT_TRUE(map.Get(1, &got));
    EXPECT_EQ(got->value, 11);
    // Setting the object it already holds keeps it alive.
    map.Set({1, got});
    EXPECT_EQ(Tracked::live, 1);
    EXPECT_EQ(got->value, 11);
    map.Set({2, new Tracked(20)});
    EXPECT_TRUE(map.Erase(2));
    EXPECT_FALSE(map.Erase(2));
    EXPECT_EQ(Tracked::live, 1);
    map.Set({3, new Tracked(30)});
    map.DeleteAll();
    EXPECT_EQ(Tracked::live, 0);
    // got now points to a deleted object and is only passed as an output here, not read through.
    EXPECT_FALSE(map.Get(1, &got));
    // The map can be used again after DeleteAll(); this object is left for the destructor.
    map.Set({4, new Tracked(40)});
  }
  EXPECT_EQ(Tracked::live, 0);  // the destructor deletes the rest
}

TEST(CTovPointerArray, ClearAndDestructorDeleteElements) {
  Tracked::live = 0;
  {
    CTovPointerArray<Tracked*> list;
    list.push_back(new Tracked(1));
    // A null element is accepted and does not disturb the clearing of the others.
    list.push_back(nullptr);
    list.push_back(new Tracked(2));
    list.Clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(Tracked::live, 0);
    list.push_back(new Tracked(3));
    list.push_back(new Tracked(4));
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(LockedMap, ManyThreadsKeepEveryEntry) {
  constexpr int kThreads = 8, kKeys = 200;
  PointerLockMap<int, Tracked> results;
  LockedMap<int, bool> flags;
  Tracked::live = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while earlier threads run.
    threads.push_back(sim::Clock::Get().Spawn([&, t] {
      for (int k = 0; k < kKeys; ++k) {
        // Keys do not overlap between threads: t = 1 covers 200 to 399. That is why the checks on
        // flags can expect exact answers, while key % 50 makes the threads compete in results.
        int key = t * kKeys + k;
        results.Set({key % 50, new Tracked(key)});  // contended keys, replaced
        flags.Set({key, true});
        bool flag = false;
        EXPECT_TRUE(flags.Get(key, &flag));
        if (k % 2) {
          EXPECT_TRUE(flags.Erase(key));
        }
        // The pointer is not read through, since another thread may replace and delete the object
        // right after Get() returns.
        Tracked* p = nullptr;
        results.Get(key % 50, &p);
      }
    }));
  }
  {
    sim::IdleScope idle;
    for (auto& th : threads) th.join();
  }
  // Each thread passes through the 50 slots four times, leaving one object per slot.
  EXPECT_EQ(Tracked::live, 50);
  for (int key = 0; key < kThreads * kKeys; ++key) {
    bool flag = false;
    // Odd positions were erased by their own thread, so key 201 is gone and key 200 remains.
    EXPECT_EQ(flags.Get(key, &flag), key % kKeys % 2 == 0) << key;
  }
}

}  // namespace
