#!/usr/bin/env bash
# Checks the layering where include paths cannot: a product target that
# linked the whole platform, or a relative include, would reach the machine's
# headers unseen. Product code (above os/; tests, benchmarks and fuzz targets
# aside) includes no sim/ header, and the machine and the OS stand-ins include
# no header of the adapter library's own folder (sdk/nal/inc).
#
# The families (adapters/moduleN) keep their headers to themselves: a header
# of a family's folder is included only from that folder (its code, test
# set, tests and fuzz targets), from host/tests and bench/ (which reach it
# only by linking the family's <name>_test_support or <name>_family target),
# never from another module's folder; no build file outside adapters/ names
# a family's folder; and the adapter library's core
# (sdk/nal/src, sdk/nal/inc) names no family beyond the names allowed below.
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

# Outside its folder a family's headers are for host/tests and bench/.
family_header_user_allowed() {  # including file
  case "$1" in
    host/tests/* | bench/*) return 0 ;;
  esac
  return 1
}
for family in adapters/module*; do
  [ -d "$family" ] || continue
  names=$(find "$family" -name '*.h' -printf '%f\n' | sort -u | sed 's/\./\\./g' | paste -sd '|')
  [ -n "$names" ] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    case "$file" in "$family"/*) continue ;; esac
    # The machine's models have headers of the same names under sim/models/.
    path=$(sed -E 's/^[^:]*:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^">]*)[">].*/\1/' <<<"$line")
    case "$path" in sim/* | */sim/*) continue ;; esac
    case "$file" in
      adapters/module*/*)
        echo "a module includes another module's header ($family): $line"
        status=1 ;;
      *)
        family_header_user_allowed "$file" && continue
        echo "a header of $family is included outside its family: $line"
        status=1 ;;
    esac
  done < <(grep -rnE --include='*.cpp' --include='*.h' --include='*.def' --include='*.inc' \
             --exclude-dir=build --exclude-dir=.git "${include}([^\">]*/)?(${names})[\">]" .  |
           sed 's|^\./||')
done

# Outside adapters/ no build file names a family's folder: a target that
# needs the family's headers links its <name>_family or <name>_test_support.
while IFS= read -r line; do
  echo "a build file names a family's folder (link its target instead): $line"
  status=1
done < <(grep -rnE --include=CMakeLists.txt --include='*.cmake' --exclude-dir=build \
           --exclude-dir=adapters 'adapters/module[0-9]' . | sed 's|^\./||')

# The family names the core may still hold: per file, the words allowed in
# it (an extended regular expression, removed from the line before it is
# looked at). The module numbers, the operations table's bypass slots, the
# base drivers' version lines, the override brand text and the vendor ID of
# the contracts stay.
families='ambr|bexo|cirra|dovra|elvo|fenra|gallo|harro|jorva'
core_allowed() {  # file: prints its allowed words
  case "$1" in
    sdk/nal/inc/nalmodule.h) echo 'NAL_MODULE_[A-Z]+' ;;
    sdk/nal/inc/nalops.def | sdk/nal/src/device_feat_board.cpp) echo 'DovraBypass34[1-6]' ;;
    sdk/nal/src/naldebug.cpp) echo '"     (FENRA|DOVRA|HARRO) ' ;;
    sdk/nal/src/strings.cpp) echo '"Jorva JV-1 Server Adapter \(OEM\)"' ;;
    sdk/nal/src/winnt_wdm/library/windevice_i.cpp) echo 'kElvoVendorId' ;;
    sdk/nal/src/devicelist_i.cpp) echo 'kElvoVendorId' ;;
  esac
}
while IFS= read -r line; do
  file=${line%%:*}
  rest=${line#*:}
  rest=${rest#*:}
  allowed=$(core_allowed "$file")
  [ -n "$allowed" ] && rest=$(sed -E "s/${allowed}//g" <<<"$rest")
  grep -qiE "$families" <<<"$rest" || continue
  echo "the adapter library's core names a family: $line"
  status=1
done < <(grep -rniE "$families" sdk/nal/src sdk/nal/inc)

exit $status
