#!/usr/bin/env bash
# leftover_processes_test.sh SCRIPT: runs the leftover check SCRIPT over processes planted for it
# in a run of its own (a mark of its own, a fake source tree whose build tree holds a copy of
# bash). A program of the build tree started during the run is named and ended, and so is any
# process carrying the run's mark; a program of the build tree started before the run, and the
# run's own virtual display, are left alone. A second look then finds nothing. Everything the
# test starts ends with it, and the check is never pointed at anything else.
set -u
script=$1
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed"; exit 77; }
work=$(realpath "$(mktemp -d)")
root="$work/source"
program="$root/build/release/tests/planted-program"
mkdir -p "$(dirname "$program")"
cp "$(command -v bash)" "$program"
mark="zg-leftover-test-$$-$(date +%s%N)"
started=()
display_command=
xvfb_run=
# The display's command is let go first, so that xvfb-run ends its Xvfb and removes its folder.
finish() {
  if [ -n "$display_command" ]; then
    echo >&5
    for _ in $(seq 1000); do
      [ -n "$xvfb_run" ] && alive "$xvfb_run" || break
      sleep 0.01
    done
  fi
  ((${#started[@]})) && kill -KILL "${started[@]}" 2>/dev/null
  for pid in "${started[@]}"; do
    for _ in $(seq 1000); do
      alive "$pid" || break
      sleep 0.01
    done
  done
  rm -rf "$work"
}
trap finish EXIT
status=0
fail() {
  echo "FAILED: $*"
  status=1
}

# Each planted process says its pid on this fifo once it runs its own program, then waits
# for a line on its hold fifo: none comes but for the display's command, let go at the end.
# The test holds every fifo open, so no open blocks.
mkfifo "$work/ready" "$work/hold" "$work/display-hold"
exec 3<>"$work/ready" 4<>"$work/hold" 5<>"$work/display-hold"
hold='echo $$ >"$1"; read -r _ <"$2"'
# plant HOLD COMMAND...: starts COMMAND with hold's arguments and sets planted to its pid once
# it runs.
plant() {
  local fifo=$1
  shift
  "$@" "$work/ready" "$work/$fifo" &
  started+=("$!")
  # The shell reaps it unasked, and says nothing when it is killed.
  disown "$!"
  read -r -t 30 planted <&3 || { echo "a planted process did not start: $*"; exit 1; }
  started+=("$planted")
}

# The start time of a process in clock ticks since boot: field 22 of /proc/PID/stat, the 20th
# after the command name.
start_of() { awk '{ sub(/.*\) /, ""); print $20 }' "/proc/$1/stat"; }
alive() {
  local state
  state="$(awk '{ sub(/.*\) /, ""); print $1 }' "/proc/$1/stat" 2>/dev/null)" && [ "$state" != Z ]
}

# This starts just before the run, which begins at a later clock tick.
plant hold "$program" -c "$hold" before
before=$planted
since=$(start_of self)
for _ in $(seq 10000); do
  [ "$since" -gt "$(start_of "$before")" ] && break
  since=$(start_of self)
done
[ "$since" -gt "$(start_of "$before")" ] || { echo "the clock did not tick"; exit 1; }

# The run's display, started as scripts/test does: xvfb-run's Xvfb carries the mark. What it
# runs here does not, and is no program of the build tree.
plant display-hold env ZG_TEST_RUN="$mark" xvfb-run -a -s "-screen 0 320x200x24 -noreset" \
  env -u ZG_TEST_RUN bash -c "$hold" display
display_command=$planted
xvfb_run=$(awk '{ sub(/.*\) /, ""); print $2 }' "/proc/$display_command/stat")
started+=("$xvfb_run")
xvfb=
for pid in $(grep -lzxF "ZG_TEST_RUN=$mark" /proc/[0-9]*/environ 2>/dev/null | sed 's|^/proc/||; s|/environ$||'); do
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ] && xvfb=$pid
done
[ -n "$xvfb" ] || { echo "xvfb-run started no Xvfb"; exit 1; }
started+=("$xvfb")

plant hold "$program" -c "$hold" built
built=$planted
plant hold env ZG_TEST_RUN="$mark" bash -c "$hold" marked
marked=$planted

env -u ZG_TEST_RUN "$script" "$mark" "$root" "$since" >"$work/out" 2>&1
rc=$?
[ "$rc" = 1 ] || fail "the check exited with $rc, not 1, with leftovers running"
grep -q "^== processes the tests left running:" "$work/out" || fail "the check did not say what it found"
named() { grep -qE "^  $1 " "$work/out"; }
for row in "built:$built" "marked:$marked"; do
  what=${row%%:*} pid=${row#*:}
  named "$pid" || { fail "the $what process ($pid) was not named"; continue; }
  # Ended by a signal it takes in its own time: looked at for a minute at most.
  ended=no
  for _ in $(seq 6000); do
    alive "$pid" || { ended=yes; break; }
    sleep 0.01
  done
  [ "$ended" = yes ] || fail "the $what process ($pid) was not ended"
done
for row in "started before the run:$before" "xvfb-run:$xvfb_run" "Xvfb:$xvfb"; do
  what=${row%%:*} pid=${row#*:}
  named "$pid" && fail "the $what process ($pid) was named"
  alive "$pid" || fail "the $what process ($pid) was ended"
done

env -u ZG_TEST_RUN "$script" "$mark" "$root" "$since" >"$work/again" 2>&1
rc=$?
[ "$rc" = 0 ] || fail "the second look exited with $rc, not 0: $(cat "$work/again")"
[ -s "$work/again" ] && fail "the second look said: $(cat "$work/again")"
for row in "started before the run:$before" "xvfb-run:$xvfb_run" "Xvfb:$xvfb"; do
  what=${row%%:*} pid=${row#*:}
  alive "$pid" || fail "the $what process ($pid) was ended by the second look"
done

if [ "$status" != 0 ]; then
  sed 's/^/    check: /' "$work/out"
else
  echo "ok: leftovers named and ended, the earlier program and the display left alone"
fi
exit $status
