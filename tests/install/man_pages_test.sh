#!/usr/bin/env bash
# Renders each man page with groff and man, every warning enabled; any warning fails.
#   man_pages_test.sh PAGE...
set -euo pipefail
status=0
for page in "$@"; do
  warnings=$( { groff -ww -z -man "$page"; LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >/dev/null; } 2>&1)
  if [ -n "$warnings" ]; then
    echo "FAIL: $page:" >&2
    echo "$warnings" >&2
    status=1
  else
    echo "ok: $page"
  fi
done
exit $status
