#include "tovcolib/adaptermutex.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "osl/settings.h"
#include "sim/clock.h"

namespace {

namespace fs = std::filesystem;

class AdapterLock : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/adapterlock-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    osl::SetSetting("TEMP_DIR", dir_.string());
  }
  void TearDown() override {
    osl::ClearSetting("MACHINE");
    fs::remove_all(dir_);
  }
  // The host machine: its adapters, and their locks, are shared with other
  // processes (lock files in the temp folder).
  void OnTheHostMachine() { osl::SetSetting("MACHINE", "host"); }

  // Runs the body in a child process that holds the lock of kIdA meanwhile.
  template <typename Body>
  void WhileAnotherProcessHolds(Body body);

  fs::path dir_;
};

const wchar_t* kIdA = L"{6F1E2C3A-1B2C-4D5E-8F90-A1B2C3D4E5F6}";
const wchar_t* kIdB = L"{0A0B0C0D-1111-2222-3333-444455556666}";

TEST_F(AdapterLock, OneHolderPerIdOthersUnhindered) {
  DisableAdapterMutex first(kIdA);
  ASSERT_TRUE(first.acquire());
  EXPECT_TRUE(first.acquire());  // already held
  DisableAdapterMutex same(kIdA, 50);
  EXPECT_FALSE(same.acquire());
  // The same adapter in another letter case is the same lock.
  std::wstring lower(kIdA);
  for (auto& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  DisableAdapterMutex same_lower(lower.c_str(), 50);
  EXPECT_FALSE(same_lower.acquire());
  DisableAdapterMutex other(kIdB, 50);
  EXPECT_TRUE(other.acquire());
}

TEST_F(AdapterLock, ReleasedByTheDestructor) {
  {
    DisableAdapterMutex held(kIdA);
    ASSERT_TRUE(held.acquire());
  }
  DisableAdapterMutex next(kIdA, 50);
  EXPECT_TRUE(next.acquire());
}

TEST_F(AdapterLock, InvalidIdsAreRefused) {
  OnTheHostMachine();
  for (const wchar_t* id : {L"", L"../../etc/passwd", L"a/b", L"id with space", L"x\\y"}) {
    DisableAdapterMutex lock(id, 10);
    EXPECT_FALSE(lock.acquire());
  }
  std::wstring too_long(65, L'A');
  DisableAdapterMutex lock(too_long.c_str(), 10);
  EXPECT_FALSE(lock.acquire());
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(AdapterLock, PlantedLinkIsRefused) {
  OnTheHostMachine();
  fs::create_symlink(dir_ / "elsewhere", dir_ / "tovadapter-ABC.lock");
  DisableAdapterMutex lock(L"abc", 10);
  EXPECT_FALSE(lock.acquire());
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
}

TEST_F(AdapterLock, ThreadsTakeTurns) {
  constexpr int kThreads = 6;
  std::atomic<int> inside{0}, most{0}, done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.push_back(sim::Clock::Get().Spawn([&] {
      for (int round = 0; round < 5; ++round) {
        DisableAdapterMutex lock(kIdA);
        ASSERT_TRUE(lock.acquire());
        int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        sim::Clock::Get().SleepForMs(3);
        --inside;
      }
      ++done;
    }));
  }
  {
    sim::IdleScope idle;
    for (auto& th : threads) th.join();
  }
  EXPECT_EQ(done, kThreads);
  EXPECT_EQ(most, 1);
}

template <typename Body>
void AdapterLock::WhileAnotherProcessHolds(Body body) {
  int to_child[2], to_parent[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(to_parent), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DisableAdapterMutex lock(kIdA);
    char c = lock.acquire() ? 'y' : 'n';
    (void)!::write(to_parent[1], &c, 1);
    (void)!::read(to_child[0], &c, 1);  // hold until told
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(to_parent[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  body();
  (void)!::write(to_child[1], "x", 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) ::close(fd);
}

TEST_F(AdapterLock, HoldsAcrossProcessesOnTheHostMachine) {
  OnTheHostMachine();
  WhileAnotherProcessHolds([] {
    DisableAdapterMutex lock(kIdA, 100);
    EXPECT_FALSE(lock.acquire());
    DisableAdapterMutex other(kIdB, 100);
    EXPECT_TRUE(other.acquire());
  });
  DisableAdapterMutex lock(kIdA, 100);
  EXPECT_TRUE(lock.acquire());
}

// Another process's holder runs in real time: the wait for it is real time
// too, although the clock would jump over a wait of this thread alone.
TEST_F(AdapterLock, WaitForAnotherProcessIsRealTime) {
  OnTheHostMachine();
  ASSERT_TRUE(sim::Clock::Get().IsVirtual());
  WhileAnotherProcessHolds([] {
    const auto start = std::chrono::steady_clock::now();
    DisableAdapterMutex lock(kIdA, 200);
    EXPECT_FALSE(lock.acquire());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  });
}

// A simulated machine lives in its process: another process's machine of
// the same description has adapters of its own, and no lock file is left.
TEST_F(AdapterLock, SimulatedMachineLocksAreTheProcessOwn) {
  WhileAnotherProcessHolds([] {
    DisableAdapterMutex lock(kIdA, 100);
    EXPECT_TRUE(lock.acquire());
  });
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
