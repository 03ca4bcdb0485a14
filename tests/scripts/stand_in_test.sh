#!/usr/bin/env bash
# stand_in_test.sh RUNS_FILE SUMMARY CRASHES [ARGS...]: a test program as the sanitizer build
# runs it. It counts its runs in RUNS_FILE and prints gtest's summary for SUMMARY (passed;
# failed; mixed: one test of each; colour: passed, in colours; list: the tests' names; none: it
# died before any summary); its first CRASHES runs end as the leak checker ends one whose tracer
# crashed.
set -u
runs_file=$1 summary=$2 crashes=$3
runs=$(($(cat "$runs_file" 2>/dev/null || echo 0) + 1))
echo "$runs" >"$runs_file"
rc=0
case "$summary" in
  passed) echo "[  PASSED  ] 1 test." ;;
  colour) printf '\033[0;32m[  PASSED  ] \033[m1 test.\n' ;;
  failed) echo "[  PASSED  ] 0 tests."; echo "[  FAILED  ] 1 test, listed below:"; echo "[  FAILED  ] Stand.In"; rc=1 ;;
  mixed) echo "[  PASSED  ] 1 test."; echo "[  FAILED  ] 1 test, listed below:"; echo "[  FAILED  ] Stand.In"; rc=1 ;;
  list) printf 'Stand.\n  In\n' ;;
  none) rc=1 ;;
esac
if [ "$runs" -le "$crashes" ]; then
  echo "Tracer caught signal 11: addr=0x0 pc=0x0 sp=0x0" >&2
  echo "==1==LeakSanitizer has encountered a fatal error." >&2
  exit 134
fi
exit $rc
