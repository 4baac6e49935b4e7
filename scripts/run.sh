#!/usr/bin/env bash
# The main job: diaghost on the default simulated machine (DIAG_MACHINE=host:
# this host's PCI bus, read-only) runs every test each adapter offers.
# Arguments, when given, are diaghost's instead (see diaghost --help).
# Installs what it needs, builds, runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDIAG_TESTS=OFF >build/release.configure.log 2>&1 ||
  { cat build/release.configure.log; exit 1; }
cmake --build build/release -j "$(nproc)" >build/release.build.log 2>&1 ||
  { tail -50 build/release.build.log; exit 1; }
if [ "$#" -eq 0 ]; then
  set -- adapters then run all all
fi
exec build/release/host/diaghost "$@"
