#!/usr/bin/env bash
# sanitizer_retry_test.sh SCRIPT: runs the sanitizer retry SCRIPT on stand-in tests. Only a run
# that passed and then lost its exit to the leak checker's tracer crash is run again, and the
# output says so; a failed run stands, whatever happened at its exit. stdout holds the last run's
# own output alone (ctest's discovery reads a listing from it).
set -u
script=$1
stand_in="$(dirname "${BASH_SOURCE[0]}")/stand_in_test.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# case | summary | tracer crashes | argument | exit status | runs | rerun said (yes/no)
cases=(
  "failed test, tracer crashed|failed|1|--gtest_filter=Stand.In|134|1|no"
  "failed test, tracer crashed every time|failed|3|--gtest_filter=Stand.In|134|1|no"
  "one of two tests failed, tracer crashed|mixed|1|--gtest_filter=Stand.*|134|1|no"
  "died before its summary, tracer crashed|none|1|--gtest_filter=Stand.In|134|1|no"
  "failed test|failed|0|--gtest_filter=Stand.In|1|1|no"
  "passed test|passed|0|--gtest_filter=Stand.In|0|1|no"
  "passed test, tracer crashed once|passed|1|--gtest_filter=Stand.In|0|2|yes"
  "passed test in colours, tracer crashed once|colour|1|--gtest_filter=Stand.In|0|2|yes"
  "passed test, tracer crashed three times|passed|3|--gtest_filter=Stand.In|134|3|yes"
  "listing, tracer crashed once|list|1|--gtest_list_tests|0|2|yes"
)

for row in "${cases[@]}"; do
  IFS='|' read -r name summary crashes arg want_rc want_runs want_said <<<"$row"
  runs_file="$work/runs"
  rm -f "$runs_file"
  "$script" "$stand_in" "$runs_file" "$summary" "$crashes" "$arg" >"$work/stdout" 2>"$work/stderr"
  rc=$?
  runs=$(cat "$runs_file")
  said=no
  grep -q "^sanitizer-retry: rerunning" "$work/stdout" "$work/stderr" && said=yes
  own=$("$stand_in" "$work/own-runs" "$summary" 0 "$arg" 2>/dev/null)
  clean=yes
  [ "$(cat "$work/stdout")" = "$own" ] || clean=no
  if [ "$rc" != "$want_rc" ] || [ "$runs" != "$want_runs" ] || [ "$said" != "$want_said" ] || [ "$clean" != yes ]; then
    echo "FAILED: $name: exit status $rc (want $want_rc), $runs runs (want $want_runs)," \
         "rerun said: $said (want $want_said), stdout one run's own: $clean"
    sed 's/^/    stdout: /' "$work/stdout"
    sed 's/^/    stderr: /' "$work/stderr"
    status=1
  else
    echo "ok: $name"
  fi
done
exit $status
