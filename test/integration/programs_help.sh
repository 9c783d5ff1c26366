#!/usr/bin/env bash
# Every program answers -h and --help at once, on stdout and with status 0, without a ROS master:
# the master address names a port where nothing listens, so a program that went on to start ROS
# would retry the master until the deadline ends it. The answer names the program, how it is
# started (launch files of the package that exist, or rosrun), the README and the settings' guide.
# Usage: programs_help.sh <launch folder> <program>...
set -uo pipefail
launch=$1
shift
export ROS_MASTER_URI=http://127.0.0.1:9 ROS_HOSTNAME=localhost
source "$(dirname "$0")/../support/checks.bash"
export ROS_HOME=$work/ros_home

for prog in "$@"; do
  name=$(basename "$prog")
  for flag in --help -h; do
    timeout 5 "$prog" "$flag" >"$work/out" 2>"$work/err"
    status=$?
    if ((status == 124)); then
      fail "$name $flag did not answer within 5 s"
      continue
    fi
    ((status == 0)) || fail "$name $flag ended with status $status: $(cat "$work/err")"
    [[ $(head -1 "$work/out") == "usage: $name"* ]] || fail "$name $flag: no usage line first: $(head -3 "$work/out")"
    grep -q 'README.md' "$work/out" || fail "$name $flag does not name the README"
    grep -q 'docs/configuration.md' "$work/out" || fail "$name $flag does not name the settings' guide"
    mapfile -t files < <(sed -n 's/^ *roslaunch velantor_ros \([^ ]*\).*/\1/p' "$work/out")
    for f in "${files[@]}"; do
      [[ -f $launch/$f ]] || fail "$name $flag names $f, which is not a launch file of the package"
    done
    if ((${#files[@]} == 0)) && ! grep -q "rosrun velantor_ros $name" "$work/out"; then
      fail "$name $flag says neither a launch file nor rosrun"
    fi
  done
done

checks_done "help: $# programs answer -h and --help without a master"
