#!/usr/bin/env bash
# Runs the libFuzzer targets: scripts/fuzz.sh [TARGET|all] [SECONDS]
#
# Builds the targets as CI does (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, in build/fuzz), then runs one target, or every
# target one after the other, for SECONDS each (default 600). Each target
# starts from its seeds in the repository (*/fuzz/corpus/<target>) and keeps
# the corpus it grows in build/fuzz/corpus/<target>, so the next run, and
# CI's short one, go on from there. A crash or sanitizer report leaves its
# input in build/fuzz/artifacts/<target>/, whose path is printed; the input
# is then a regression case for the reader's table test.
#
# Prints one line per target, "fuzz TARGET: ok (N runs, cov C, corpus K)"
# or "fuzz TARGET: FAILED ...", and fails when any target failed.
#
# Environment: DIAG_FUZZ_PARALLEL targets run at a time (default 1),
# DIAG_FUZZ_NO_BUILD=1 uses the targets as built, DIAG_JOBS build jobs
# (default nproc), DIAG_FUZZ_TIMEOUT seconds one input may take (default 60).
#
# libFuzzer first runs the whole corpus and only then counts SECONDS, so a
# corpus grown large by long runs could hold a short run far beyond them:
# each run is interrupted (and counts as clean) after twice SECONDS and a
# minute.
set -uo pipefail
cd "$(dirname "$0")/.."

target=${1:-all}
seconds=${2:-600}
parallel=${DIAG_FUZZ_PARALLEL:-1}
timeout=${DIAG_FUZZ_TIMEOUT:-60}
dir=build/fuzz

if [ "${DIAG_FUZZ_NO_BUILD:-0}" != 1 ]; then
  mkdir -p build
  if ! CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DDIAG_WERROR=ON -DDIAG_TESTS=OFF -DDIAG_FUZZ=ON -DDIAG_SANITIZE=address,undefined \
         >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"
    exit 1
  fi
  cmake --build "$dir" -j "${DIAG_JOBS:-$(nproc)}" --target diag_fuzz_targets || exit 1
fi

targets=$(cat "$dir/fuzz_targets.txt" 2>/dev/null)
if [ "$target" != all ]; then
  if ! grep -qx "$target" <<<"$targets"; then
    echo "fuzz: no target $target; the targets are:" $targets >&2
    exit 2
  fi
  targets=$target
fi

# Runs one target; its log is $dir/$1.log, its exit status $dir/$1.status.
run() {
  local t=$1 exe seeds corpus artifacts
  exe=$(find "$dir" -type f -name "$t" -perm -u+x | head -n 1)
  corpus=$dir/corpus/$t
  artifacts=$dir/artifacts/$t
  mkdir -p "$corpus" "$artifacts"
  seeds=$(find . -path ./build -prune -o -type d -path "*/fuzz/corpus/$t" -print | head -n 1)
  local status
  timeout --preserve-status -s INT -k 30 $((seconds * 2 + 60)) \
    "$exe" -max_total_time="$seconds" -timeout="$timeout" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" ${seeds:+"$seeds"} >"$dir/$t.log" 2>&1
  status=$?
  # 72: libFuzzer's exit on the interrupt, after its final stats.
  if [ "$status" -eq 72 ] && grep -q "libFuzzer: run interrupted" "$dir/$t.log"; then status=0; fi
  echo "$status" >"$dir/$t.status"
}

# One line on how the target did.
report() {
  local t=$1 status=$2 log=$dir/$1.log runs cov
  runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$')
  [ -n "$runs" ] || runs=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | grep -oE '[0-9]+')
  if [ "$status" -eq 0 ]; then
    echo "fuzz $t: ok (${runs:-0} runs, cov ${cov:-0}, corpus $(ls "$dir/corpus/$t" | wc -l))"
  else
    echo "fuzz $t: FAILED (log $log)"
    grep -hE 'ERROR:|runtime error|fuzz check failed|SUMMARY' "$log" | head -n 5
    grep -hoE "Test unit written to .*" "$log" | sed 's/^Test unit written to /  crash input: /'
  fi
}

for t in $targets; do
  rm -f "$dir/$t.status"
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n; done
  run "$t" &
done
wait
failed=0
for t in $targets; do
  status=$(cat "$dir/$t.status" 2>/dev/null || echo 1)
  report "$t" "$status"
  [ "$status" -eq 0 ] || failed=1
done
exit "$failed"
