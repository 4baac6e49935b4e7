#!/usr/bin/env bash
# Checks the layering where include paths cannot: a product target that
# linked the whole platform, or a relative include, would reach the machine's
# headers unseen. Product code (above os/; tests, benchmarks and fuzz targets
# aside) includes no sim/ header, and the machine and the OS stand-ins include
# no header of the adapter library's own folder (sdk/nal/inc).
set -uo pipefail
cd "${1:-$(dirname "$0")/..}" || exit 2
status=0

# The agent's test classes (middleware/diag/src/tests) are product code.
product_file() {
  case "$1" in
    */src/tests/*) return 0 ;;
    */tests/* | */bench/* | */fuzz/*) return 1 ;;
  esac
  return 0
}

include='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]'
while IFS= read -r line; do
  product_file "${line%%:*}" || continue
  echo "product code includes the machine: $line"
  status=1
done < <(grep -rnE "${include}([^\">]*/)?sim/" sdk common middleware suite zaro icl adapters host)

names=$(cd sdk/nal/inc && ls | sed 's/\./\\./g' | paste -sd '|')
while IFS= read -r line; do
  echo "includes a header of sdk/nal/inc: $line"
  status=1
done < <(grep -rnE "${include}([^\">]*/)?(${names})[\">]" machine os)

exit $status
