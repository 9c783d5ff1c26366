#!/usr/bin/env bash
# The verdict line of scripts/test (scripts/lib/steps.bash), from steps that print what real
# steps print: every step with its count when all pass; the failed step with its status, the
# tests that failed, what passed before it and what was not run otherwise, with the step's own
# status as the run's.
# Usage: steps_verdict.sh <source dir>
set -uo pipefail
lib=$1/scripts/lib/steps.bash
source "$(dirname "$0")/../support/checks.bash"

# Fake step programs.
cat >"$work/lint" <<'S'
#!/bin/bash
echo "05-lint: clang-format: 12 files as formatted"
echo "05-lint: 12 files as formatted, no clang-tidy findings in 4 units"
S
cat >"$work/ctest-pass" <<'S'
#!/bin/bash
echo "1/3 Test #1: a ....   Passed"
echo
echo "100% tests passed, 0 tests failed out of 3"
echo
echo "Total Test time (real) =   1.00 sec"
S
cat >"$work/ctest-fail" <<'S'
#!/bin/bash
echo "67% tests passed, 2 tests failed out of 6"
echo
echo "Total Test time (real) =   1.00 sec"
echo
echo "The following tests FAILED:"
printf '\t  2 - test_core_unit.Payload.Reads (Failed)\n'
printf '\t  5 - _ctest_velantor_ros_rostest_test_integration_relay.test (Timeout)\n'
echo "Errors while running CTest"
exit 8
S
cat >"$work/stage-reports" <<'S'
#!/bin/bash
echo "100% tests passed, 0 tests failed out of 3"
echo "15-thread-sanitizer: ThreadSanitizer reported in 2 process(es)" >&2
exit 1
S
cat >"$work/stage-fail" <<'S'
#!/bin/bash
echo "catkin-workspace: catkin_make failed" >&2
exit 1
S
chmod +x "$work"/*

run() {  # run <planned steps> -- <step commands, one per argument, each "NAME PROGRAM">
  local planned=$1
  shift
  bash -c '
    set -euo pipefail
    steps_log_dir=$1; source "$2"; read -ra steps_planned <<<"$3"; shift 3
    for s in "$@"; do read -r name prog <<<"$s"; step "$name" "$prog"; done
    steps_verdict' run "$work" "$lib" "$planned" "$@" >"$work/out" 2>&1
  echo $? >"$work/status"
}
verdict() { tail -1 "$work/out"; }

run "ctest 05-lint" "ctest $work/ctest-pass" "05-lint $work/lint"
[[ $(cat "$work/status") == 0 ]] || fail "a passing run ended with status $(cat "$work/status")"
[[ $(verdict) == "scripts/test: PASSED: ctest: 3 of 3 tests passed; 05-lint: 12 files as formatted, no clang-tidy findings in 4 units" ]] ||
  fail "passing run: $(verdict)"
grep -q "1/3 Test #1" "$work/out" || fail "a step's own output is not shown"

run "ctest 05-lint 20-catkin-workspace" "05-lint $work/lint" "ctest $work/ctest-fail" "20-catkin-workspace $work/lint"
[[ $(cat "$work/status") == 8 ]] || fail "a failed ctest ended the run with status $(cat "$work/status"), not its own 8"
[[ $(verdict) == "scripts/test: FAILED at ctest (status 8): 2 of 6 tests failed (test_core_unit.Payload.Reads, _ctest_velantor_ros_rostest_test_integration_relay.test); passed before it: 05-lint: 12 files as formatted, no clang-tidy findings in 4 units; not run: 20-catkin-workspace" ]] ||
  fail "failed ctest: $(verdict)"

run "20-catkin-workspace 30-fuzz" "20-catkin-workspace $work/stage-fail" "30-fuzz $work/lint"
[[ $(cat "$work/status") == 1 ]] || fail "a failed stage ended the run with status $(cat "$work/status")"
[[ $(verdict) == "scripts/test: FAILED at 20-catkin-workspace (status 1): catkin_make failed; not run: 30-fuzz" ]] ||
  fail "failed stage: $(verdict)"
grep -q "PASSED" "$work/out" && fail "a failed run also says PASSED"

run "15-thread-sanitizer" "15-thread-sanitizer $work/stage-reports"
[[ $(verdict) == "scripts/test: FAILED at 15-thread-sanitizer (status 1): ThreadSanitizer reported in 2 process(es)" ]] ||
  fail "a stage that failed after its tests passed: $(verdict)"

checks_done "steps verdict: passing and failing runs named as they went"
