#!/usr/bin/env bash
# Every option of a program's --help is a term of its own in its man page's OPTIONS, with its
# value and without any of its description, which help2man runs into the term when only one
# space parts them.
#   man_options_test.sh PROGRAM PAGE [PROGRAM PAGE]...
set -uo pipefail
failures=0
while [ $# -ge 2 ]; do
  program=$1 page=$2
  shift 2
  terms=$(sed -n '/^\.SH OPTIONS/,/^\.SH /{/^\.TP$/{n;p}}' "$page" |
    sed -e 's/\\f[BRI]//g' -e 's/\\-/-/g' -e 's/\\&//g')
  count=0
  while IFS= read -r option; do
    count=$((count + 1))
    grep -qxF -- "$option" <<<"$terms" ||
      { echo "FAIL: $page: '$option' is not a term of its own in OPTIONS" >&2; failures=$((failures + 1)); }
  done < <("$program" --help | awk '/^  -/ { sub(/^  /, ""); sub(/  .*/, ""); print }')
  [ "$count" -ge 2 ] || { echo "FAIL: $program --help shows fewer than two options" >&2; failures=$((failures + 1)); }
  echo "ok: $page, $count options"
done
[ "$failures" -eq 0 ]
