#!/usr/bin/env bash
# `quomc scan` lists every device with its address and name, marks the robot's board with its
# serial number, and prints nothing else on standard output.
#   scan_test.sh QUOMC FAKE_INQUIRY_LIBRARY
set -uo pipefail
output=$(LD_PRELOAD=$2 "$1" scan 2>/dev/null)
status=$?
expected="00:1E:19:01:0B:81  Vimbo-0B81  <- a robot's board, serial number 0B81
01:1E:19:01:0B:81  Pocket Phone"
if [ "$status" -ne 0 ] || [ "$output" != "$expected" ]; then
  echo "FAIL: quomc scan ended with status $status and printed:" >&2
  echo "$output" >&2
  exit 1
fi
echo "ok: scan"
