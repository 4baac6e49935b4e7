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
fuzz_seconds=${DIAG_FUZZ_SECONDS:-20}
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

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: all tests"
if configure build/asan -DDIAG_SANITIZE=address,undefined -DDIAG_BENCH=ON &&
   cmake --build build/asan -j "$jobs"; then
  (cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest -j "$jobs" --output-on-failure --timeout 300) | tee build/asan.ctest.log | grep -vE "^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  count build/asan.ctest.log
else
  status=1
fi

echo "== ThreadSanitizer: tests labelled 'threads'"
if configure build/tsan -DDIAG_SANITIZE=thread &&
   cmake --build build/tsan -j "$jobs" --target diag_thread_tests; then
  (cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
     ctest -j "$jobs" -L threads --output-on-failure --timeout 300) | tee build/tsan.ctest.log | grep -vE "^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  count build/tsan.ctest.log
else
  status=1
fi

echo "== libFuzzer targets, ${fuzz_seconds} s each"
if CC=clang CXX=clang++ configure build/fuzz -DDIAG_TESTS=OFF -DDIAG_FUZZ=ON -DDIAG_SANITIZE=address,undefined &&
   cmake --build build/fuzz -j "$jobs" --target diag_fuzz_targets; then
  for target in $(cat build/fuzz/fuzz_targets.txt 2>/dev/null); do
    exe=$(find build/fuzz -type f -name "$target" -perm -u+x | head -1)
    corpus=build/fuzz/corpus/$target
    mkdir -p "$corpus"
    seeds=$(find . -path ./build -prune -o -type d -path "*/fuzz/corpus/$target" -print | head -1)
    if "$exe" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" ${seeds:+"$seeds"} \
         >"build/fuzz/$target.log" 2>&1; then
      echo "fuzz $target: ok ($(grep -oE '#[0-9]+' "build/fuzz/$target.log" | tail -n 1 | tr -d '#') runs)"
      passed=$((passed + 1))
    else
      echo "fuzz $target: FAILED"
      tail -n 40 "build/fuzz/$target.log"
      failed=$((failed + 1))
    fi
  done
else
  status=1
fi

echo "== The main command: scripts/run.sh, as text and with --json"
# Run from another directory. It passes when it ends with 0 or 1 (every test
# passed, or one did not) and shows its verdicts; a build or start failure
# fails it.
away=$(mktemp -d)
smoke() {  # name, output file, check command, run.sh arguments...
  local name=$1 out=$2 check=$3
  shift 3
  (cd "$away" && "$root/scripts/run.sh" "$@") >"$out" 2>"$out.err"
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
verdict_table() { grep -qE '^Adapter +Test +Name +Verdict' "$1"; }
verdict_json() {  # the adapters, then the runs, each with its verdict
  jq -es 'length == 2 and (.[0].adapters | length > 0) and (.[1].runs | length > 0) and
          all(.[1].runs[]; .verdict | type == "string")' "$1" >/dev/null
}
smoke "run.sh" build/run.txt verdict_table
smoke "run.sh --json" build/run.json verdict_json --json
rm -rf "$away"

echo "total: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$status" -eq 0 ]
