#!/usr/bin/env bash
# The main job: diaghost on the default simulated machine (DIAG_MACHINE=host:
# this host's PCI bus, read-only) lists the adapters and runs every test each
# adapter offers. Arguments, when given, are diaghost's (see diaghost --help);
# options alone (--json) keep the main job. Installs what it needs, builds
# (Release, in build/release of this checkout; CMAKE_BUILD_PARALLEL_LEVEL
# limits the build's jobs), runs in the current directory. What it says of
# the build goes to standard error, so standard output is diaghost's alone.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/release
bash "$root/scripts/setup.sh"
mkdir -p "$build"
echo "run.sh: building diaghost in $build (log: $build/build.log)" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDIAG_TESTS=OFF \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" >"$build/build.log" 2>&1 ||
  { tail -n 50 "$build/build.log" >&2; exit 1; }

# A command word among the arguments? (--agent and --stop-after take a value.)
command=false
value=false
for a in "$@"; do
  if $value; then
    value=false
  elif [ "$a" = --agent ] || [ "$a" = --stop-after ]; then
    value=true
  elif [ "${a#-}" = "$a" ]; then
    command=true
    break
  fi
done
$command || set -- "$@" adapters then run all all
exec "$build/host/diaghost" "$@"
