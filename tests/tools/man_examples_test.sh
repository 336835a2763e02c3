#!/usr/bin/env bash
# Each example of a program's --help is a line of its own in its man page, not run together
# with the others into one paragraph.
#   man_examples_test.sh PROGRAM PAGE [PROGRAM PAGE]...
set -uo pipefail
failures=0
while [ $# -ge 2 ]; do
  program=$1 page=$2
  shift 2
  rendered=$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null | sed -n '/^EXAMPLES/,/^[A-Z]/p' |
    sed 's/^ *//')
  count=0
  while IFS= read -r example; do
    example=${example#"${example%%[! ]*}"}
    [ -z "$example" ] && continue
    count=$((count + 1))
    grep -qxF -- "$example" <<<"$rendered" ||
      { echo "FAIL: $page: '$example' is not a line of its own in EXAMPLES" >&2; failures=$((failures + 1)); }
  done < <("$program" --help | sed -n '/^Examples:/,$p' | tail -n +2)
  [ "$count" -ge 2 ] || { echo "FAIL: $program --help shows fewer than two examples" >&2; failures=$((failures + 1)); }
  echo "ok: $page, $count examples"
done
[ "$failures" -eq 0 ]
