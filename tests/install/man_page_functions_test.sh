#!/usr/bin/env bash
# QuomC(3) names every function the header declares, so the page cannot fall behind it.
#   man_page_functions_test.sh HEADER PAGE
set -euo pipefail
header=$1
page=$2
missing=0
# Declarations start in the first column; comments never do.
for function in $(sed -n 's/^[A-Za-z][A-Za-z ]* \**\([A-Za-z_][A-Za-z_0-9]*\)(.*/\1/p' "$header"); do
  if ! grep -q "\"\?$function(" "$page"; then
    echo "FAIL: $page does not describe $function" >&2
    missing=1
  fi
done
exit $missing
