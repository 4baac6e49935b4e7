#!/usr/bin/env bash
# Static analysis of the product sources:
#   scripts/analyze.sh [-j JOBS] [-p BUILD_DIR] [PATH...]
#
# Runs clang-tidy's bugprone checks and the clang analyzer's core, unix and
# C++ checks over every product source of a build tree's compile database
# (BUILD_DIR/compile_commands.json, default build/asan; every tree of this
# project writes one): all sources but those of tests, fuzz targets and
# benchmarks (the agent's test classes in middleware/diag/src/tests are
# product code), with the product headers they include. PATHs (files or
# folders) keep the sources under them. JOBS clang-tidy processes run at a
# time (default nproc).
#
# Prints each warning once, as clang-tidy does (a header's warning is seen
# by every source that includes it), then "analyze: N warnings in S
# sources". Exits 0 without warning, 1 with warnings (a source that does not
# compile counts as one), 2 on bad arguments.
#
# A warning that cannot happen is marked where it is raised, with the
# check's name and the reason: // NOLINTNEXTLINE(check-name): why.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Left out, as they judge the original's own forms: its interfaces
# (easily-swappable-parameters), its names with an underscore and a capital
# (reserved-identifier), its macros taking types and format texts
# (macro-parentheses), the 32-bit offset arithmetic of its formats, bounded
# far below 2^32 (implicit-widening-of-multiplication-result,
# narrowing-conversions), and branches that follow a table's rows one by one
# (branch-clone).
checks='-*,bugprone-*,clang-analyzer-core.*,clang-analyzer-unix.*,clang-analyzer-cplusplus.*'
checks+=',-bugprone-easily-swappable-parameters,-bugprone-reserved-identifier'
checks+=',-bugprone-macro-parentheses,-bugprone-implicit-widening-of-multiplication-result'
checks+=',-bugprone-narrowing-conversions,-bugprone-branch-clone'

fail() {
  echo "analyze: $1" >&2
  exit 2
}

jobs=$(nproc)
build=$root/build/asan
while getopts ":j:p:" opt; do
  case $opt in
    j) [[ $OPTARG =~ ^[1-9][0-9]*$ ]] || fail "-j takes a number of jobs, not '$OPTARG'"
       jobs=$OPTARG ;;
    p) build=$OPTARG ;;
    :) fail "-$OPTARG needs a value (usage: analyze.sh [-j JOBS] [-p BUILD_DIR] [PATH...])" ;;
    *) fail "unknown option -$OPTARG (usage: analyze.sh [-j JOBS] [-p BUILD_DIR] [PATH...])" ;;
  esac
done
shift $((OPTIND - 1))

[ -f "$build/compile_commands.json" ] ||
  fail "no compile_commands.json in $build (configure the tree first, as the README shows)"
paths=()
for p in "$@"; do
  [ -e "$p" ] || fail "no such file or folder: $p"
  paths+=("$(realpath "$p")")
done

# Installs nothing: the test command has no use for clang-tidy.
command -v clang-tidy >/dev/null ||
  fail "clang-tidy is not installed (on Debian: apt-get install clang-tidy)"
command -v jq >/dev/null || fail "jq is not installed (on Debian: apt-get install jq)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The product sources of the database (one entry each), and the folders at
# the top of the checkout that hold them: their headers are the product's.
if ! jq --arg root "$root/" '
    [.[] | (if (.file | startswith("/")) then .file else .directory + "/" + .file end) as $f
         | select($f | startswith($root))
         | ($f | ltrimstr($root)) as $rel
         | select(($rel | test("^build/") | not) and
                  (($rel | test("/src/tests/")) or ($rel | test("(^|/)(tests|bench|fuzz)/") | not)))
         | .file = $f]
    | unique_by(.file)' "$build/compile_commands.json" >"$work/all.json" 2>"$work/jq.err"; then
  fail "cannot read $build/compile_commands.json: $(head -n 1 "$work/jq.err")"
fi
tops=$(jq -r --arg root "$root/" '.[].file | ltrimstr($root) | split("/")[0]' "$work/all.json" |
       sort -u | paste -sd '|')
[ -n "$tops" ] || fail "$build/compile_commands.json names no product source of $root"
jq --args '[.[] | . as $e | select($ARGS.positional | length == 0 or
                                     any(.[]; . as $p | $e.file == $p or ($e.file | startswith($p + "/"))))]' \
   "${paths[@]}" <"$work/all.json" >"$work/compile_commands.json"
sources=$(jq length "$work/compile_commands.json")
[ "$sources" -gt 0 ] || fail "no product source under ${*}"

escaped=$(sed 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$root")
header_filter="^$escaped/($tops|contracts)/"

# One clang-tidy per source; its output in $work/out/<n>.log, and a line in
# <n>.failed when clang-tidy itself failed (a crash; an error is a warning).
mkdir -p "$work/out"
jq -r '.[].file' "$work/compile_commands.json" | cat -n | sed 's/^ *//' >"$work/list.txt"
export work checks header_filter
tidy() {
  local n=$1 file=$2
  clang-tidy -p "$work" --quiet --checks="$checks" --header-filter="$header_filter" \
    --extra-arg=-Wno-unknown-warning-option "$file" >"$work/out/$n.log" 2>&1
  local rc=$?
  if [ $rc -ne 0 ] && ! grep -qE '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' "$work/out/$n.log"; then
    echo "$file:1:1: error: clang-tidy ended with status $rc [analyze]" >"$work/out/$n.failed"
  fi
}
export -f tidy
tr '\t' '\n' <"$work/list.txt" | xargs -d '\n' -n 2 -P "$jobs" bash -c 'tidy "$1" "$2"' _

# Each diagnostic (its first line, the lines up to the next one) once, in
# the order of the sources.
for n in $(seq 1 "$sources"); do
  cat "$work/out/$n.failed" 2>/dev/null
  cat "$work/out/$n.log"
done | awk '
  /^[^ ]+:[0-9]+:[0-9]+: (warning|error): / { keep = !seen[$0]++; if (keep) count++ }
  /^[0-9]+ (warning|error)s? generated\.$/ || /^Error while processing / ||
  /^Found compiler error/ || /^Suppressed [0-9]+ warnings/ { next }
  keep { print }
  END { print count + 0 >ENVIRON["work"] "/count" }'
count=$(cat "$work/count")
echo "analyze: $count warnings in $sources sources"
[ "$count" -eq 0 ]
