#!/usr/bin/env bash
# Runs the built test suite several times beside a CPU load, to find the
# tests whose verdict depends on how busy the machine is:
#
#   scripts/under_load.sh [--cpus LIST] [--rounds N] [--minutes M]
#
# Each round runs every test of build/asan and the tests labelled 'threads'
# of build/tsan under ctest, as scripts/test.sh does, pinned to the cores of
# LIST (a taskset list such as 8-14; default every core this process may
# use), while twice as many busy loops as LIST has cores run on the same
# cores. Nothing is built: build the trees first (scripts/test.sh, or cmake
# --build build/asan and build/tsan). Logs go to build/load/.
#
# A ctest run is ended after M minutes (default 60), and the busy loops end
# by themselves when the script ends, however it ends (they watch its
# process and each has a deadline of its own), and at the latest when the
# time every round may take has passed.
#
# Prints each test that failed in any round with the rounds it failed in,
# then "under load: N rounds, K tests failed". Exits 0 when no test failed,
# 1 when one did, 2 on a bad argument or a tree that is not built.
set -uo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "under_load: $1 (usage: scripts/under_load.sh [--cpus LIST] [--rounds N] [--minutes M])" >&2
  exit 2
}

cpus=
rounds=3
minutes=60
while [ $# -gt 0 ]; do
  case "$1" in
    --cpus) [ $# -ge 2 ] || usage "--cpus needs a list of cores"; cpus=$2; shift 2 ;;
    --rounds) [ $# -ge 2 ] || usage "--rounds needs a number"; rounds=$2; shift 2 ;;
    --minutes) [ $# -ge 2 ] || usage "--minutes needs a number"; minutes=$2; shift 2 ;;
    *) usage "unknown argument $1" ;;
  esac
done

[[ "$rounds" =~ ^[1-9][0-9]{0,2}$ ]] || usage "--rounds must be a number from 1 to 999, not '$rounds'"
[[ "$minutes" =~ ^[1-9][0-9]{0,3}$ ]] || usage "--minutes must be a number from 1 to 9999, not '$minutes'"
if [ -z "$cpus" ]; then
  cpus=$(taskset -cp $$ | sed 's/.*: *//')
fi
[[ "$cpus" =~ ^[0-9]+(-[0-9]+)?(,[0-9]+(-[0-9]+)?)*$ ]] ||
  usage "--cpus must be a list of cores such as 8-14 or 0,2-3, not '$cpus'"

# The cores of a list, one a line, each range ascending.
expand() {
  local p lo hi
  IFS=, read -ra parts <<<"$1"
  for p in "${parts[@]}"; do
    lo=${p%-*} hi=${p#*-}
    [ $((10#$lo)) -le $((10#$hi)) ] || return 1
    seq $((10#$lo)) $((10#$hi))
  done
}
wanted=$(expand "$cpus") || usage "--cpus $cpus has a range that runs backwards"
allowed=$(expand "$(taskset -cp $$ | sed 's/.*: *//')")
for c in $wanted; do
  grep -qx "$c" <<<"$allowed" || usage "--cpus $cpus names core $c, which this process may not use"
done
ncpus=$(sort -u <<<"$wanted" | wc -l)

for tree in build/asan build/tsan; do
  [ -f "$tree/CTestTestfile.cmake" ] || usage "$tree is not built (build it first: scripts/test.sh)"
done

logs=build/load
mkdir -p "$logs"

# The busy loops: each checks every few milliseconds that this script still
# runs, and is killed by its own deadline in any case.
deadline=$((rounds * 2 * minutes * 60 + 60))
hogs=()
runner=
clean_up() {
  local pid
  if [ -n "$runner" ]; then
    kill -TERM -- "-$runner" 2>/dev/null
    wait "$runner" 2>/dev/null
    runner=
  fi
  for pid in "${hogs[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${hogs[@]}"; do wait "$pid" 2>/dev/null; done
  hogs=()
}
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for _ in $(seq $((2 * ncpus))); do
  timeout -s KILL "$deadline" taskset -c "$cpus" bash -c '
    while kill -0 '$$' 2>/dev/null; do
      i=0
      while [ $i -lt 20000 ]; do i=$((i + 1)); done
    done' >/dev/null 2>&1 &
  hogs+=($!)
done
echo "under load: $rounds rounds on cores $cpus beside $((2 * ncpus)) busy loops; logs in $logs/"

# One ctest run of a tree, pinned to the cores, in a process group of its
# own (timeout makes one), so that an early end takes its tests with it;
# the names of the tests that failed go to $3.
run_tree() {  # tree, log, failed-list, ctest options...
  local tree=$1 log=$2 failed=$3
  shift 3
  (cd "$tree" && exec env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
     timeout -k 30 "$((minutes * 60))" taskset -c "$cpus" \
     ctest -j "$ncpus" --output-on-failure --timeout 300 "$@") >"$log" 2>&1 </dev/null &
  runner=$!
  wait "$runner"
  local rc=$?
  runner=
  # The summary's lines: "	 12 - Suite.Case (Failed)", a parameterized
  # case's name followed by "  # GetParam() = ...".
  sed -n '/^The following tests FAILED:/,$p' "$log" |
    sed -nE 's/^[[:space:]]*[0-9]+ - (.*) \(([^()]*)\)$/\1 (\2)/p' |
    sed -E 's/  # GetParam\(\) = .*( \([^()]*\))$/\1/' >"$failed"
  if [ "$rc" -ne 0 ] && [ ! -s "$failed" ]; then
    echo "ctest-ended-with-$rc (see $log)" >"$failed"
  fi
}

: >"$logs/failed.txt"
for r in $(seq "$rounds"); do
  run_tree build/asan "$logs/round$r-asan.log" "$logs/round$r-asan.failed"
  run_tree build/tsan "$logs/round$r-tsan.log" "$logs/round$r-tsan.failed" -L threads
  n=$(cat "$logs/round$r-asan.failed" "$logs/round$r-tsan.failed" | wc -l)
  echo "round $r: $n failed"
  sed "s/^/asan $r /" "$logs/round$r-asan.failed" >>"$logs/failed.txt"
  sed "s/^/tsan $r /" "$logs/round$r-tsan.failed" >>"$logs/failed.txt"
done
clean_up

# Each failed test once, with the rounds it failed in.
awk '{ key = $1 " " $3; rest = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ ?/, "", rest)
       if (!(key in seen)) { order[++n] = key; why[key] = rest }
       seen[key] = seen[key] (seen[key] == "" ? "" : ",") $2 }
     END { for (i = 1; i <= n; i++) print order[i] " " why[order[i]] ": rounds " seen[order[i]] }' \
  "$logs/failed.txt"
count=$(awk '{ print $1 " " $3 }' "$logs/failed.txt" | sort -u | wc -l)
echo "under load: $rounds rounds, $count tests failed"
[ "$count" -eq 0 ]
