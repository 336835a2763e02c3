#!/usr/bin/env bash
# quomc on a real terminal, in tmux: teleop driven with keys (send-keys) and read off the screen
# (capture-pane), left by q, Ctrl-C, the robot gone and the terminal closed, each time with the
# wheels stopped and the terminal as it was; and sensors --watch ending when its terminal has
# gone while SIGHUP is ignored.
#   teleop_test.sh QUOMC QUOMC_SIM
set -uo pipefail
quomc=$1
sim=$2
fixed_world=$(dirname "$0")/../sim/worlds/fixed.json
work=$(mktemp -d)
terminals=0
tmux=(tmux)
robot=0
finish() {
  for socket in "$work"/tmux.*; do
    [ -S "$socket" ] && tmux -S "$socket" kill-server 2>/dev/null
  done
  [ "$robot" -gt 0 ] && kill "$robot" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# until_true SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds; false on time-out.
until_true() {
  local tries=$(($1 * 10))
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# A virtual robot of its own, outside the terminal, so that the terminal can be closed or the
# robot ended while the tool runs; sets robot (its pid) and device.
start_robot() {
  rm -f "$work/log.jsonl"
  "$sim" --fast --world "$fixed_world" --log "$work/log.jsonl" >"$work/robot.out" 2>"$work/robot.err" &
  robot=$!
  until_true 20 grep -q . "$work/robot.out" || fail "the robot printed no device path"
  device=$(head -n 1 "$work/robot.out")
}

stop_robot() {
  kill "$robot" 2>/dev/null
  wait "$robot" 2>/dev/null
  robot=0
}

# in_terminal COMMAND: runs COMMAND in a tmux pane of 100x30 of a server of its own; the pane
# then records the status, the terminal's settings and whether the cursor shows, and stays open.
in_terminal() {
  [ "$terminals" -gt 0 ] && "${tmux[@]}" kill-server 2>/dev/null
  terminals=$((terminals + 1))
  tmux=(tmux -S "$work/tmux.$terminals" -f /dev/null)
  rm -f "$work/status" "$work/stty.before" "$work/stty.after" "$work/pid"
  cat >"$work/pane.sh" <<PANE
stty -a >"$work/stty.before"
echo \$\$ >"$work/pid"
$1
echo \$? >"$work/status.tmp"
stty -a >"$work/stty.after"
${tmux[*]} display -p '#{cursor_flag}' >"$work/cursor"
mv "$work/status.tmp" "$work/status"
exec sleep 600
PANE
  "${tmux[@]}" new-session -d -x 100 -y 30 "bash $work/pane.sh"
}

screen_shows() { "${tmux[@]}" capture-pane -p | grep -qF -- "$1"; }
keys() { "${tmux[@]}" send-keys "$@"; }
meanings() { grep -o '"meaning":"[^"]*' "$work/log.jsonl" | cut -d'"' -f4; }
last_motors() { meanings | grep '^motors' | tail -n 1; }
robot_saw() { [ "$(last_motors)" = "$1" ]; }
light_reads() { meanings | grep -c '^light sensors'; }
more_light_reads_than() { [ "$(light_reads)" -gt "$1" ]; }

stopped="motors: first wheel 100 (speed 0.00), second wheel 100 (speed 0.00)"

# The terminal after the tool is as before it: line editing and echo back, the cursor shown.
check_terminal_restored() {
  local way=$1
  until_true 30 test -f "$work/status" || { fail "$way: the tool did not end"; return; }
  [ "$(cat "$work/status")" = "$2" ] || fail "$way: status $(cat "$work/status"), not $2"
  grep -qw -- -icanon "$work/stty.after" && fail "$way: the terminal was left without line editing"
  grep -qw -- -echo "$work/stty.after" && fail "$way: the terminal was left without echo"
  [ "$(cat "$work/cursor")" = 1 ] || fail "$way: the cursor was left hidden ($(cat "$work/cursor"))"
}

# ---- q: every key drives as it says, on one link, while the table updates -------------------
start_robot
in_terminal "'$quomc' '$device' teleop --interval 0.2"
until_true 30 screen_shows "battery" || fail "teleop drew no sensor table: $("${tmux[@]}" capture-pane -p)"
screen_shows "teleop: arrow keys or w/a/s/d drive, space stops, q quits" || fail "teleop shows no keys"
reads=$(light_reads)
until_true 30 more_light_reads_than $((reads + 2)) || fail "the sensor table was not read again"
while IFS='|' read -r key shown motors; do
  keys "$key"
  until_true 20 robot_saw "$motors" || fail "key $key: the robot's wheels are [$(last_motors)], not [$motors]"
  until_true 20 screen_shows "wheels: $shown" || fail "key $key: the screen does not show 'wheels: $shown'"
done <<'KEYS'
w|forward  at 0.50|motors: first wheel 150 (speed 0.50), second wheel 150 (speed 0.50)
Space|stopped|motors: first wheel 100 (speed 0.00), second wheel 100 (speed 0.00)
Down|backward at 0.50|motors: first wheel 50 (speed -0.50), second wheel 50 (speed -0.50)
Left|left     at 0.50|motors: first wheel 150 (speed 0.50), second wheel 50 (speed -0.50)
d|right    at 0.50|motors: first wheel 50 (speed -0.50), second wheel 150 (speed 0.50)
a|left     at 0.50|motors: first wheel 150 (speed 0.50), second wheel 50 (speed -0.50)
Right|right    at 0.50|motors: first wheel 50 (speed -0.50), second wheel 150 (speed 0.50)
s|backward at 0.50|motors: first wheel 50 (speed -0.50), second wheel 50 (speed -0.50)
Up|forward  at 0.50|motors: first wheel 150 (speed 0.50), second wheel 150 (speed 0.50)
KEYS
keys q
check_terminal_restored "q" 0
robot_saw "$stopped" || fail "q: the wheels were left running: $(last_motors)"
[ "$(grep -c '"client opened the device"' "$work/log.jsonl")" -eq 1 ] || fail "teleop opened more than one link"
echo "ok: teleop with q"

# ---- Ctrl-C ---------------------------------------------------------------------------------
in_terminal "'$quomc' '$device' teleop --interval 0.2"
until_true 30 screen_shows "battery" || fail "Ctrl-C: no table"
keys w
until_true 20 robot_saw "motors: first wheel 150 (speed 0.50), second wheel 150 (speed 0.50)" || fail "Ctrl-C: w did not drive"
keys C-c
check_terminal_restored "Ctrl-C" 0
robot_saw "$stopped" || fail "Ctrl-C: the wheels were left running: $(last_motors)"
echo "ok: teleop with Ctrl-C"

# ---- The robot gone: the library ends the process, the exit handler restores the terminal ----
in_terminal "'$quomc' '$device' teleop --interval 0.2"
until_true 30 screen_shows "battery" || fail "robot gone: no table"
stop_robot
check_terminal_restored "the robot gone" 1
echo "ok: teleop with the robot gone"

# ---- The terminal closed: the wheels stop and the robot is free again ------------------------
start_robot
in_terminal "'$quomc' '$device' teleop --interval 0.2"
until_true 30 screen_shows "battery" || fail "terminal closed: no table"
keys w
until_true 20 robot_saw "motors: first wheel 150 (speed 0.50), second wheel 150 (speed 0.50)" || fail "terminal closed: w did not drive"
tool=$(pgrep -P "$(cat "$work/pid")" -x quomc)
"${tmux[@]}" kill-server
until_true 30 eval '! kill -0 "$tool" 2>/dev/null' || fail "teleop went on after its terminal closed"
robot_saw "$stopped" || fail "terminal closed: the wheels were left running: $(last_motors)"
"$quomc" "$device" stop >/dev/null 2>"$work/err" || fail "the robot is still held: $(cat "$work/err")"
echo "ok: teleop with the terminal closed"

# ---- sensors --watch with SIGHUP ignored ends on the first write after its terminal is gone ----
in_terminal "trap '' HUP; '$quomc' '$device' sensors 1 --watch --interval 0.1"
until_true 30 screen_shows "battery" || fail "sensors --watch drew no table in the terminal"
tool=$(pgrep -P "$(cat "$work/pid")" -x quomc)
"${tmux[@]}" kill-server
until_true 30 eval '! kill -0 "$tool" 2>/dev/null' || fail "sensors --watch went on after its terminal had gone"
"$quomc" "$device" stop >/dev/null 2>"$work/err" || fail "sensors --watch still holds the robot: $(cat "$work/err")"
echo "ok: sensors --watch with its terminal gone"
stop_robot

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
