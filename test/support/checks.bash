# Shared by the shell checks under test/: a temporary folder, a count of failed checks, and the
# final report. Sourced at the top of a check:
#   source "$(dirname "$0")/../support/checks.bash"
# $work      a temporary folder, removed at exit (a check that sets its own EXIT trap removes it there)
# fail MSG   prints "FAIL: MSG" and counts it; the check goes on
# checks_done SUMMARY   ends the check: status 1 with the count of failures, else 0 with SUMMARY
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
checks_done() {
  if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "$1"
}
