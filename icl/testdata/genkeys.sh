#!/usr/bin/env bash
# Makes the eight test key pairs of the image-check library (RSA-2048,
# exponent 65537) and prints the table of their public halves in the
# library's byte order (modulus least significant byte first, then the
# 4-byte little-endian exponent) for icl/src/iclkeys.cpp.
#
# The private halves stay here, for the tests that sign modules; the product
# carries only the public table. Run from this directory:
#   ./genkeys.sh new    make key1.pem .. key8.pem (replacing them)
#   ./genkeys.sh        print the table for the existing keys
set -euo pipefail
cd "$(dirname "$0")"

if [ "${1:-}" = new ]; then
  for i in 1 2 3 4 5 6 7 8; do
    openssl genrsa -out "key$i.pem" 2048 2>/dev/null
  done
fi

for i in 1 2 3 4 5 6 7 8; do
  modulus=$(openssl rsa -in "key$i.pem" -noout -modulus | sed 's/^Modulus=//')
  exponent=$(openssl rsa -in "key$i.pem" -noout -text | sed -n 's/^publicExponent: \([0-9]*\).*/\1/p')
  [ "$exponent" = 65537 ] || { echo "key$i.pem: exponent $exponent" >&2; exit 1; }
  echo "    // key$i.pem"
  echo "    {"
  # Reverse the big-endian modulus bytes, then append 65537 little-endian.
  { echo "$modulus" | fold -w2 | tac; printf '%s\n' 01 00 01 00; } |
    sed 's/^/0x/' | paste -sd, | sed 's/,/, /g' | fold -s -w 96 | sed 's/ *$//; s/^/        /'
  echo "    },"
done
