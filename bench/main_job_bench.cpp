// The main job as scripts/run.sh runs it: diaghost on the default simulated
// machine lists the adapters and runs every test each adapter offers. One
// run per iteration, as a child process with its output discarded; the
// figures are the run's wall time and its CPU time (user and system, every
// thread of the child). The job has to stay under 15 s of wall time with
// every family's adapter on the default machine; "under_limit" is 1 when
// this run did.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double kWallLimitSeconds = 15.0;

struct JobRun {
  bool ran = false;
  int exit_code = -1;
  double wall_s = 0;
  double cpu_s = 0;
  std::string error;
};

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

JobRun RunMainJob() {
  JobRun run;
  char program[] = DIAGHOST_PATH;
  char a1[] = "adapters", a2[] = "then", a3[] = "run", a4[] = "all", a5[] = "all";
  char* argv[] = {program, a1, a2, a3, a4, a5, nullptr};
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
  rusage usage = {};
  if (wait4(pid, &status, 0, &usage) != pid) {
    run.error = "diaghost could not be waited for";
    return run;
  }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  run.wall_s = wall.count();
  run.cpu_s = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  if (!WIFEXITED(status)) {
    run.error = "diaghost ended by signal " + std::to_string(WTERMSIG(status));
    return run;
  }
  run.exit_code = WEXITSTATUS(status);
  // 0: every test passed; 1: one did not (the default machine has tests
  // that refuse by design). Anything else is a failed job.
  if (run.exit_code > 1) {
    run.error = "diaghost ended with " + std::to_string(run.exit_code);
    return run;
  }
  run.ran = true;
  return run;
}

void BM_MainJob(benchmark::State& state) {
  double wall = 0, cpu = 0;
  int exit_code = 0;
  for (auto _ : state) {
    const JobRun run = RunMainJob();
    if (!run.ran) {
      state.SkipWithError(run.error.c_str());
      return;
    }
    state.SetIterationTime(run.wall_s);
    wall += run.wall_s;
    cpu += run.cpu_s;
    exit_code = run.exit_code;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["wall_s"] = wall / n;
  state.counters["cpu_s"] = cpu / n;
  state.counters["exit_code"] = exit_code;
  state.counters["under_limit"] = wall / n < kWallLimitSeconds ? 1 : 0;
}
BENCHMARK(BM_MainJob)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", [](const std::vector<double>& v) {
      return *std::min_element(v.begin(), v.end());
    });

}  // namespace

BENCHMARK_MAIN();
