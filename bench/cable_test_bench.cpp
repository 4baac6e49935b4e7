// The agent's offline cable test (35) as a user runs it: diaghost on the
// default simulated machine runs it on the copper AmbriAD ("Ethernet 4",
// 0000:00:0A.0, a healthy 30 m cable). One run per iteration, as a child
// process with its output discarded: the program's start, the agent, the
// library's open and the PHY's cable test (its waits are virtual). The
// figure is the run's wall time; "under_limit" is 1 when it stayed under
// 2 s, "passed" when the test passed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double kWallLimitSeconds = 2.0;

struct Run {
  bool ran = false;
  int exit_code = -1;
  double wall_s = 0;
  std::string error;
};

Run RunOfflineCableTest() {
  Run run;
  char program[] = DIAGHOST_PATH;
  char a1[] = "run", a2[] = "Ethernet 4", a3[] = "35";
  char* argv[] = {program, a1, a2, a3, nullptr};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program, &files, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) {
    run.error = std::string("diaghost could not be started: ") + std::strerror(spawned);
    return run;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) {
    run.error = "diaghost could not be waited for";
    return run;
  }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  run.wall_s = wall.count();
  if (!WIFEXITED(status)) {
    run.error = "diaghost ended by signal " + std::to_string(WTERMSIG(status));
    return run;
  }
  run.exit_code = WEXITSTATUS(status);
  run.ran = true;
  return run;
}

void BM_OfflineCableTest35(benchmark::State& state) {
  double wall = 0;
  int exit_code = 0;
  for (auto _ : state) {
    const Run run = RunOfflineCableTest();
    if (!run.ran) {
      state.SkipWithError(run.error.c_str());
      return;
    }
    state.SetIterationTime(run.wall_s);
    wall += run.wall_s;
    exit_code = run.exit_code;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["wall_s"] = wall / n;
  state.counters["passed"] = exit_code == 0 ? 1 : 0;
  state.counters["under_limit"] = wall / n < kWallLimitSeconds ? 1 : 0;
}
BENCHMARK(BM_OfflineCableTest35)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", [](const std::vector<double>& v) {
      return *std::min_element(v.begin(), v.end());
    });

}  // namespace

BENCHMARK_MAIN();
