#!/usr/bin/env bash
# The test command: builds with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test; builds the tests that use threads with ThreadSanitizer
# and runs them; builds each libFuzzer target with clang and runs it briefly;
# last, runs the main command (scripts/run.sh) of this checkout as a user
# would, as text and with --json. Ends with one line "total: N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh || exit 1

jobs=$(nproc)
fuzz_seconds=${DIAG_FUZZ_SECONDS:-10}
# The fuzz targets are single-threaded: one a core.
fuzz_parallel=${DIAG_FUZZ_PARALLEL:-$jobs}
passed=0
failed=0
status=0

# Adds the counts of a ctest log to the totals.
count() {
  local line
  line=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$1" | tail -n 1)
  if [ -z "$line" ]; then
    status=1
    return
  fi
  local total bad
  bad=$(sed -E 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

configure() {  # dir, extra cmake args...
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIAG_WERROR=ON "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
}

mkdir -p build
# The wall time of each phase, for scripts/ci_cost.py.
: >build/phases.txt
mark=$SECONDS
phase() { echo "$1 $((SECONDS - mark))" >>build/phases.txt; mark=$SECONDS; }
trap 'phase main_command; echo "total $SECONDS" >>build/phases.txt' EXIT

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: all tests"
if configure build/asan -DDIAG_SANITIZE=address,undefined &&
   cmake --build build/asan -j "$jobs"; then
  phase asan_build
  (cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest -j "$jobs" --output-on-failure --timeout 300) | tee build/asan.ctest.log | grep -vE "^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  count build/asan.ctest.log
  phase asan_tests
else
  status=1
fi

# The benchmarks are built here too, so that they keep building; they run
# as programs (README).
echo "== ThreadSanitizer: tests labelled 'threads'"
if configure build/tsan -DDIAG_SANITIZE=thread -DDIAG_BENCH=ON &&
   cmake --build build/tsan -j "$jobs" --target diag_thread_tests diag_benchmarks; then
  phase tsan_build
  (cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
     ctest -j "$jobs" -L threads --output-on-failure --timeout 300) | tee build/tsan.ctest.log | grep -vE "^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  count build/tsan.ctest.log
  phase tsan_tests
else
  status=1
fi

echo "== libFuzzer targets, ${fuzz_seconds} s each, ${fuzz_parallel} at a time"
if CC=clang CXX=clang++ configure build/fuzz -DDIAG_TESTS=OFF -DDIAG_FUZZ=ON -DDIAG_SANITIZE=address,undefined &&
   cmake --build build/fuzz -j "$jobs" --target diag_fuzz_targets; then
  phase fuzz_build
  DIAG_FUZZ_NO_BUILD=1 DIAG_FUZZ_PARALLEL=$fuzz_parallel DIAG_FUZZ_TIMEOUT=60 \
    bash scripts/fuzz.sh all "$fuzz_seconds" >build/fuzz.log 2>&1
  while read -r line; do
    case "$line" in
      "fuzz "*": ok "*) echo "$line"; passed=$((passed + 1)) ;;
      "fuzz "*": FAILED"*)
        echo "$line"
        failed=$((failed + 1))
        target=${line#fuzz }
        tail -n 40 "build/fuzz/${target%%:*}.log" ;;
    esac
  done <build/fuzz.log
  grep -q "^fuzz " build/fuzz.log || { cat build/fuzz.log; status=1; }
  phase fuzz_run
else
  status=1
fi

echo "== The main command: scripts/run.sh, as text and with --json"
# Run from another directory. It passes when it ends with 0 or 1 (every test
# passed, or one did not) and shows its verdicts; a build or start failure
# fails it. CMAKE_BUILD_PARALLEL_LEVEL limits the jobs of this step's builds
# and test run.
smoke_jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}
away=$(mktemp -d)
smoke() {  # name, output file, check command, run.sh arguments...
  local name=$1 out=$2 check=$3
  shift 3
  (cd "$away" && CMAKE_BUILD_PARALLEL_LEVEL=$smoke_jobs "$root/scripts/run.sh" "$@") >"$out" 2>"$out.err"
  local rc=$?
  if { [ "$rc" -eq 0 ] || [ "$rc" -eq 1 ]; } && $check "$out"; then
    echo "$name: ok (exit $rc)"
    passed=$((passed + 1))
  else
    echo "$name: FAILED (exit $rc)"
    tail -n 20 "$out" "$out.err"
    failed=$((failed + 1))
  fi
}
verdict_table() {  # the verdicts, then the summary line
  grep -qE '^Adapter +Test +Name +Verdict +Sim time +Message$' "$1" &&
    grep -qE '^[0-9]+ tests: [0-9]+ passed, [0-9]+ failed, [0-9]+ refused.*; [0-9.]+ s of wall time$' "$1"
}
verdict_json() {  # JSON lines: the adapters, then the runs, each with its verdict
  local line
  while IFS= read -r line; do jq -e . <<<"$line" >/dev/null || return 1; done <"$1"
  [ "$(wc -l <"$1")" -eq 2 ] &&
    jq -es 'length == 2 and (.[0].adapters | length > 0) and (.[1].runs | length > 0) and
            all(.[1].runs[]; .verdict | type == "string") and
            .[1].summary.tests == (.[1].runs | length)' "$1" >/dev/null
}
smoke "run.sh" build/run.txt verdict_table
smoke "run.sh --json" build/run.json verdict_json --json
rm -rf "$away"

# The diaghost program tests against the Release build run.sh made, the one
# users run (a build without sanitizers shows faults they hide): the
# sanitizer build's test programs run them with DIAGHOST_PROGRAM naming it.
echo "== The diaghost program tests against the Release build"
if [ -f build/asan/build.ninja ] &&
   cmake --build build/asan -j "$smoke_jobs" --target diaghost_test diaghost_ambri_test \
     diaghost_dovra_test >build/release-program.build.log 2>&1; then
  (cd build/asan && DIAGHOST_PROGRAM=$root/build/release/host/diaghost \
     ctest -j "$smoke_jobs" -R 'DiagHost(Ambri|Dovra)?(Program|Board)Test' --output-on-failure \
     --timeout 300) >build/release-program.ctest.log 2>&1
  [ $? -eq 0 ] || { grep -vE "^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed" build/release-program.ctest.log; status=1; }
  count build/release-program.ctest.log
  grep -E "tests passed, [0-9]+ tests failed" build/release-program.ctest.log
else
  echo "the sanitizer build's diaghost tests cannot be built (build/release-program.build.log)"
  tail -n 20 build/release-program.build.log 2>/dev/null
  status=1
fi

echo "total: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$status" -eq 0 ]
