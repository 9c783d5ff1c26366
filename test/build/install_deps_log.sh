#!/usr/bin/env bash
# scripts/install-deps --log FILE (what the demo runs): one progress line on the terminal while
# the package manager's output goes to FILE, its error lines and FILE's path shown when it fails,
# and nothing at all when every package is present. The package tools are stand-ins on PATH
# (dpkg-query, apt-get, sudo), so nothing is installed: apt-get prints as many lines as a real
# first install does.
# Usage: install_deps_log.sh <source dir>
set -uo pipefail
script=$1/scripts/install-deps
source "$(dirname "$0")/../support/checks.bash"

mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'S'
#!/bin/bash
[[ $FAKE_APT == present ]] && printf 'install ok installed'
exit 0
S
cat >"$work/bin/apt-get" <<'S'
#!/bin/bash
for i in $(seq 970); do echo "Unpacking ros-package-$i (1.0-1) ..."; done
if [[ $FAKE_APT == broken && $1 == install ]]; then
  echo "E: Unable to locate package ros-noetic-missing" >&2
  exit 100
fi
echo "Setting up the last package ..."
S
printf '#!/bin/bash\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

run() {  # run <mode>: the script's terminal output in out, its status in status
  rm -f "$work/install.log"
  FAKE_APT=$1 PATH="$work/bin:$PATH" "$script" --log "$work/install.log" >"$work/out" 2>&1
  echo $? >"$work/status"
}

run fine
[[ $(cat "$work/status") == 0 ]] || fail "a good install ended with status $(cat "$work/status")"
[[ $(wc -l <"$work/out") -eq 1 ]] || fail "a good install printed $(wc -l <"$work/out") lines, not one: $(head -3 "$work/out")"
grep -q "output in $work/install.log" "$work/out" || fail "the progress line does not name the log: $(cat "$work/out")"
(($(grep -c Unpacking "$work/install.log") >= 970)) || fail "the package manager's output is not in the log"

run broken
[[ $(cat "$work/status") != 0 ]] || fail "a failed install ended with status 0"
grep -q "E: Unable to locate package ros-noetic-missing" "$work/out" || fail "the package manager's error is not shown: $(tail -3 "$work/out")"
grep -q "whole output is in $work/install.log" "$work/out" || fail "a failed install does not name the log"
(($(wc -l <"$work/out") < 10)) || fail "a failed install printed the whole output ($(wc -l <"$work/out") lines)"

run present
[[ $(cat "$work/status") == 0 && ! -s $work/out ]] || fail "with every package present it printed: $(cat "$work/out")"

checks_done "install-deps --log: one line, the output in the log, errors shown"
