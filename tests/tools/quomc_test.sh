#!/usr/bin/env bash
# The quomc tool as a user runs it: each subcommand against the virtual robot (its answer on
# standard output, what reached the robot in the robot's command log), and each refusal of a
# bad command line, which ends with status 2 before any robot is contacted.
#   quomc_test.sh QUOMC QUOMC_SIM
set -uo pipefail
quomc=$1
sim=$2
# A robot that never moves, so that its readings are the same every time.
fixed_world=$(dirname "$0")/../sim/worlds/fixed.json
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# against_robot ARGS...: runs quomc {} ARGS against a fresh robot; sets status, out, err, log.
against_robot() {
  rm -f "$work/log.jsonl"
  # --fast: a beep is answered at once rather than after its tone, as long as 65 s.
  "$sim" --fast --world "$fixed_world" --log "$work/log.jsonl" -- "$quomc" {} "$@" >"$work/out" 2>"$work/err"
  status=$?
  out=$(tail -n +2 "$work/out")  # the robot's first line is its device path
  err=$(cat "$work/err")
  log=$(cat "$work/log.jsonl" 2>/dev/null)
}

# The most samples take the longest, so they are taken beside the rest; the verdict comes last.
"$sim" --fast --world "$fixed_world" -- "$quomc" {} sensors 10000 >"$work/most-samples.out" 2>&1 &
most_samples=$!

# ---- Subcommands: arguments | exact standard output | a meaning in the robot's log ------------
while IFS='|' read -r arguments expected meaning; do
  [ -z "$arguments" ] && continue
  # shellcheck disable=SC2086
  against_robot $arguments
  if [ "$status" -ne 0 ]; then
    fail "quomc {} $arguments: status $status: $err"
    continue
  fi
  [ "$out" = "$(printf '%b' "$expected")" ] || fail "quomc {} $arguments printed [$out], not [$expected]"
  grep -qF "\"meaning\":\"$meaning" <<<"$log" || fail "quomc {} $arguments: the robot never saw '$meaning'"
  grep -q "Hello, I'm Scribbler Sim" <<<"$err" || fail "quomc {} $arguments: no greeting on standard error"
  echo "ok: $arguments"
done <<'CASES'
name|Scribbler Sim|name characters 1-8 of
name Ada|Ada|name characters 1-8 set
name Sixteen-letters!|Sixteen-letters!|name characters 9-16 set
name Zoë|Zoë|name characters 1-8 set
forwardness|scribbler-forward|forwardness is scribbler-forward
forwardness VIMBO-Forward|vimbo-forward|forwardness set to vimbo-forward
beep 0.5 880||beep for 500 ms at 880 Hz
beep 0 0||beep for 0 ms at 0 Hz
beep 65.535 65535||beep for 65535 ms at 65535 Hz
beep 0.2 440 660||two-tone beep for 200 ms at 440 Hz and 660 Hz
drive FORWARD 0.5 0.05||motors: first wheel 150 (speed 0.50), second wheel 150 (speed 0.50)
drive backward 1 0.05||motors: first wheel 0 (speed -1.00), second wheel 0 (speed -1.00)
drive Left 0.5 0.05||motors: first wheel 150 (speed 0.50), second wheel 50 (speed -0.50)
drive right -1 0.05||motors: first wheel 200 (speed 1.00), second wheel 0 (speed -1.00)
stop||motors: first wheel 100 (speed 0.00), second wheel 100 (speed 0.00)
leds 1 0.5||back LED level
leds 0 -1||front LED off
sensors 1|sensor         left  middle   right\nlight           417     427     609\nobstacle        897    2520     897\nbrightness    33027   55305   33027\ninfrared          0               1\nline              1               1\nstalled           0\nbattery      733.99|light sensors: left 417, centre 427, right 609
CASES

# The words of the sensor table, the board's text and the version in info.
against_robot info
for line in "name:        Scribbler Sim" "forwardness: scribbler-forward" "battery:     733.99" \
  "board:       Board:Vimbo (virtual)" "built with QuomC $("$quomc" --version | sed 's/.* //')"; do
  grep -qxF "$line" <<<"$out" || grep -qF "$line" <<<"$out" || fail "info lacks '$line': $out"
done
echo "ok: info"


against_robot picture "$work/Robot.JPEG"
[ "$status" -eq 0 ] && [ "$out" = "saved $work/Robot.JPEG" ] || fail "picture: $status [$out] $err"
[ "$(head -c 3 "$work/Robot.JPEG" | od -An -tx1 | tr -d ' ')" = ffd8ff ] || fail "picture: no JPEG saved"
echo "ok: picture"

# Text from the robot reaches the terminal with its control bytes escaped: a name set with an
# erase-screen sequence, a backspace and a C1 control (U+009B, a one-byte CSI) comes back harmless.
against_robot name "$(printf 'A\033[2J\\b\b\302\233')"
[ "$status" -eq 0 ] && [ "$out" = 'A\x1b[2J\\b\x08\xc2\x9b' ] || fail "name with control bytes printed [$out]: $err"
echo "ok: control bytes from the robot escaped"

# --vimbo-forward sets vimbo-forward after connecting and before the command.
"$sim" --fast --log "$work/log.jsonl" -- "$quomc" --vimbo-forward {} drive forward 0.5 0.05 >/dev/null 2>"$work/err"
status=$?
meanings=$(grep -o '"meaning":"[^"]*' "$work/log.jsonl" | cut -d'"' -f4 | grep -E '^(forwardness|motors)')
[ "$status" -eq 0 ] && [ "$(sed -n 2p <<<"$meanings")" = "forwardness set to vimbo-forward" ] &&
  [ "$(sed -n 3p <<<"$meanings")" = "motors: first wheel 150 (speed 0.50), second wheel 150 (speed 0.50)" ] ||
  fail "--vimbo-forward drive: $status, the robot saw: $meanings"
grep -qx "setting vimbo forward" "$work/err" || fail "--vimbo-forward: the library's line is not on standard error"
echo "ok: --vimbo-forward"

# Every failed write of the answer, and its final flush, ends with one line and status 1; --watch
# ends at its first failed write, into a full disk or into a closed pipe with SIGPIPE ignored.
for arguments in "name" "info" "sensors 1" "sensors 1 --watch --interval 0.1"; do
  # shellcheck disable=SC2086
  timeout 60 "$sim" --fast -- "$quomc" {} $arguments >/dev/full 2>"$work/err"
  status=$?
  [ "$status" -eq 1 ] && [ "$(grep -c '^quomc:' "$work/err")" -eq 1 ] &&
    grep -qx "quomc: cannot write the answer to standard output: No space left on device" "$work/err" ||
    fail "quomc {} $arguments >/dev/full: status $status: $(cat "$work/err")"
done
for arguments in "--help" "--version" "/nonexistent name --help"; do
  # shellcheck disable=SC2086
  "$quomc" $arguments >/dev/full 2>"$work/err"
  status=$?
  [ "$status" -eq 1 ] && [ "$(cat "$work/err")" = "quomc: cannot write the answer to standard output: No space left on device" ] ||
    fail "quomc $arguments >/dev/full: status $status: $(cat "$work/err")"
done
(
  trap '' PIPE
  timeout 60 "$sim" --fast -- "$quomc" {} sensors 1 --watch --interval 0.1 2>"$work/err" | head -n 1 >/dev/null
  exit "${PIPESTATUS[0]}"
)
status=$?
[ "$status" -eq 1 ] && grep -qx "quomc: cannot write the answer to standard output: Broken pipe" "$work/err" ||
  fail "sensors --watch into a closed pipe: status $status: $(cat "$work/err")"
echo "ok: failed writes"

# Without Bluetooth in the kernel, the library's line is followed by one in words.
"$quomc" 0B81 info >"$work/out" 2>"$work/err"
status=$?
if grep -qx "error opening socket: Address family not supported by protocol" "$work/err"; then
  [ "$status" -eq 1 ] && [ "$(tail -n 1 "$work/err")" = "quomc: this machine has no Bluetooth support, so only the device-path form works here: quomc /dev/rfcomm0 info, or with the virtual robot, quomc-sim -- quomc {} info" ] ||
    fail "0B81 info without Bluetooth: $status: $(cat "$work/err")"
  "$quomc" /nonexistent info 2>&1 | grep -q "Bluetooth support" && fail "a device path got the Bluetooth advice"
  echo "ok: the Bluetooth advice"
fi

# Only the answer on standard output: a shell captures the name alone.
captured=$("$sim" --fast -- sh -c "n=\$('$quomc' {} name 2>/dev/null); printf '[%s]' \"\$n\"" | tail -n 1)
[ "$captured" = "[Scribbler Sim]" ] || fail "n=\$(quomc R name) captured $captured"
echo "ok: the name alone on standard output"

# --watch redraws until Ctrl-C (the robot passes SIGINT on to the tool) and ends with status 0.
"$sim" --fast -- "$quomc" {} sensors 1 --watch --interval 0.1 >"$work/watch" 2>/dev/null &
robot=$!
for _ in $(seq 100); do
  [ "$(grep -c '^stalled' "$work/watch")" -ge 2 ] && break
  sleep 0.1
done
kill -INT "$robot"
wait "$robot"
status=$?
[ "$status" -eq 0 ] || fail "sensors --watch ended with status $status"
[ "$(grep -c '^stalled' "$work/watch")" -ge 2 ] || fail "sensors --watch drew fewer than two tables"
echo "ok: sensors --watch"

# On a terminal it hides the cursor while it redraws, and shows it again at the end.
script -qec "timeout -s INT 1.5 '$sim' --fast -- '$quomc' {} sensors 1 --watch --interval 0.1" /dev/null >"$work/tty" 2>&1
grep -qF $'\033[?25l' "$work/tty" || fail "sensors --watch on a terminal did not hide the cursor"
[ "$(grep -c $'\033\[8A' "$work/tty")" -ge 1 ] || fail "sensors --watch on a terminal did not redraw in place"
tail -c 20 "$work/tty" | grep -qF $'\033[?25h' || fail "sensors --watch did not show the cursor again at the end"
echo "ok: sensors --watch on a terminal"

# When the robot goes away during sensors --watch, the tool says so in one line, shows the
# cursor again and ends with status 1.
"$sim" --fast --link "$work/leaving-robot" >/dev/null 2>&1 &
leaving=$!
for _ in $(seq 100); do
  [ -e "$work/leaving-robot" ] && break
  sleep 0.05
done
(
  sleep 1
  kill -KILL "$leaving"
) &
killer=$!
script -qec "'$quomc' '$work/leaving-robot' sensors 1 --watch --interval 0.1 2>'$work/leaving.err'; echo \"status=\$?\"" \
  /dev/null >"$work/leaving.tty" 2>&1
wait "$killer"
{ wait "$leaving"; } 2>/dev/null
grep -q "status=1" "$work/leaving.tty" || fail "sensors --watch with the robot gone: $(tail -c 200 "$work/leaving.tty")"
after_greeting=$(grep -v -e "^Hello, I'm " -e "^     Connection established to " -e "^setting scribbler forward$" "$work/leaving.err")
[ "$(wc -l <<<"$after_greeting")" -eq 1 ] && grep -q "^Error in " <<<"$after_greeting" ||
  fail "sensors --watch with the robot gone did not say so in one line: $(cat "$work/leaving.err")"
grep -qF $'\033[?25h' "$work/leaving.tty" || fail "sensors --watch with the robot gone left the cursor hidden"
echo "ok: sensors --watch with the robot gone"

# ---- Without a robot: show, scan, --help, --version -------------------------------------------
cp "$work/Robot.JPEG" "$work/robot.jpg"
printf 'not a picture' >"$work/fake.jpg"
env -u DISPLAY "$quomc" show "$work/robot.jpg" 1 >/dev/null 2>"$work/err"
[ $? -eq 1 ] && grep -q "cannot open the display" "$work/err" || fail "show without DISPLAY: $(cat "$work/err")"
DISPLAY=:97531 "$quomc" show "$work/robot.jpg" 1 >/dev/null 2>"$work/err"
[ $? -eq 1 ] && grep -q "cannot open the display :97531" "$work/err" || fail "show with no X server: $(cat "$work/err")"
"$quomc" show "$work/fake.jpg" 1 >/dev/null 2>"$work/err"
[ $? -eq 1 ] && grep -q "cannot read .*fake.jpg as a JPEG picture" "$work/err" || fail "show of no JPEG: $(cat "$work/err")"
echo "ok: show refuses what it cannot show"

# This machine has no Bluetooth adapter (nor do the test machines).
if ! [ -d /sys/class/bluetooth ] || [ -z "$(ls /sys/class/bluetooth 2>/dev/null)" ]; then
  "$quomc" scan >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq 1 ] || fail "scan without an adapter: status $status"
  [ "$(wc -l <"$work/err")" -eq 1 ] && grep -q "no Bluetooth adapter" "$work/err" || fail "scan: $(cat "$work/err")"
  [ -s "$work/out" ] && fail "scan printed on standard output"
  echo "ok: scan without an adapter"
fi

for command in info beep name forwardness drive stop leds sensors picture teleop; do
  "$quomc" /nonexistent "$command" --help >"$work/out" 2>&1 &&
    grep -q "^Usage: quomc ROBOT $command" "$work/out" || fail "quomc R $command --help: $(cat "$work/out")"
done
for command in scan show; do
  "$quomc" "$command" --help >"$work/out" 2>&1 && grep -q "^Usage: quomc $command" "$work/out" || fail "$command --help"
done
"$quomc" --help >"$work/out" && grep -q "or the board's serial number" "$work/out" && grep -q "^Examples:" "$work/out" ||
  fail "quomc --help: $(cat "$work/out")"
grep -q "until the next connection" "$work/out" || fail "quomc --help does not say how long a forwardness lasts"
"$quomc" /nonexistent forwardness --help | grep -q "until the next connection" ||
  fail "quomc R forwardness --help does not say how long it lasts"
"$quomc" --version | grep -qx "quomc (QuomC) [0-9]*\.[0-9]*\.[0-9]*" || fail "quomc --version"
[ "$("$sim" --version | sed 's/^quomc-sim/quomc/')" = "$("$quomc" --version)" ] || fail "quomc-sim --version: $("$sim" --version)"
echo "ok: --help and --version"

# ---- Refusals: arguments | a part of the one line on standard error --------------------------
while IFS='|' read -r arguments message; do
  [ -z "$arguments" ] && continue
  eval "set -- $arguments"
  "$quomc" "$@" >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq 2 ] || fail "quomc $arguments: status $status, not 2: $(cat "$work/err")"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "quomc $arguments: not one line: $(cat "$work/err")"
  grep -qF -- "$message" "$work/err" || fail "quomc $arguments: [$(cat "$work/err")] lacks [$message]"
  [ -s "$work/out" ] && fail "quomc $arguments printed on standard output"
done <<CASES
--frobnicate|quomc: unknown option --frobnicate
''|quomc: ROBOT must not be empty
/nonexistent|quomc: give a command after /nonexistent
/nonexistent fly|quomc: unknown command fly
/nonexistent scan|quomc: unknown command scan
/nonexistent beep -1 440|SECONDS: -1 is outside 0 to 65.535
/nonexistent beep 65.536 440|SECONDS: 65.536 is outside 0 to 65.535
/nonexistent beep 0.2 99999|HZ: 99999 is outside 0 to 65535
/nonexistent beep 0.2 -1|HZ: -1 is outside 0 to 65535
/nonexistent beep 0.2 440 70000|HZ2: 70000 is outside 0 to 65535
/nonexistent beep 0.2 440.5|HZ: not a whole number: 440.5
/nonexistent beep loud 440|SECONDS: not a number: loud
/nonexistent beep 1|beep: HZ is required
/nonexistent beep 1 2 3 4|beep: The following argument was not expected: 4
/nonexistent name ''|NEW-NAME: must not be empty
/nonexistent name Seventeen-letters|NEW-NAME: "Seventeen-letters" is 17 characters; the robot keeps 16 at most
--vimbo-forward /nonexistent name|quomc: --vimbo-forward is for drive, picture, sensors and teleop, not name
-f /nonexistent forwardness|quomc: --vimbo-forward is for drive, picture, sensors and teleop, not forwardness
/nonexistent teleop --speed 0|--speed: 0 is outside 0.1 to 1
/nonexistent teleop --interval 0.01|--interval: 0.01 is outside 0.1 to 3600
/nonexistent teleop now|teleop: The following argument was not expected: now
/nonexistent forwardness sideways|FORWARDNESS: sideways not in
/nonexistent drive up 0.5 1|DIRECTION: up not in
/nonexistent drive forward 1.5 1|SPEED: 1.5 is outside -1 to 1
/nonexistent drive forward -1.01 1|SPEED: -1.01 is outside -1 to 1
/nonexistent drive forward 0.5 nan|SECONDS: nan is outside
/nonexistent drive forward 0.5|drive: SECONDS is required
/nonexistent stop now|stop: The following argument was not expected: now
/nonexistent leds 2 0.5|FRONT: 2 is outside 0 to 1
/nonexistent leds 1 1.5|BACK: 1.5 is neither -1 (off) nor from 0 to 1
/nonexistent leds 1 -0.5|BACK: -0.5 is neither -1 (off) nor from 0 to 1
/nonexistent leds 1 dim|BACK: not a number: dim
/nonexistent leds on 1|FRONT: not a whole number: on
/nonexistent sensors --interval|--interval: 1 required
/nonexistent sensors 0|SAMPLES: 0 is outside 1 to 10000
/nonexistent sensors 10001|SAMPLES: 10001 is outside 1 to 10000
/nonexistent sensors 2.5|SAMPLES: not a whole number: 2.5
/nonexistent sensors --interval 0|--interval: 0 is outside 0.1 to 3600
/nonexistent picture robot.png|must end in .jpg or .jpeg
/nonexistent picture robot|must end in .jpg or .jpeg
/nonexistent picture $work/missing/robot.jpg|no folder $work/missing
/nonexistent picture robot.jpg --show -1|--show: -1 is outside 0 to 2100
/nonexistent picture|picture: FILE is required
show|show: FILE is required
show $work/none.jpg|FILE: File does not exist
show $work/robot.jpg -2|SECONDS: -2 is outside 0 to 2100
scan now|scan: The following argument was not expected: now
CASES
echo "ok: refusals"

wait "$most_samples"
status=$?
grep -q "^light           417" "$work/most-samples.out" && [ "$status" -eq 0 ] ||
  fail "sensors 10000: $status $(cat "$work/most-samples.out")"
echo "ok: sensors 10000"

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
