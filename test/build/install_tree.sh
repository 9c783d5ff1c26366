#!/usr/bin/env bash
# The installed package is usable on its own: the build tree installed into a temporary prefix
# holds the programs, the kinematics plugin its description names, the launch files, the
# configuration and the robot files, and roslaunch, finding the package in that prefix alone,
# resolves every $(find velantor_ros) file of the demo launch file there. The message subsets
# this build made from platform/ are not in it: installed, they would shadow or collide with the
# real packages installed later into the same prefix. Nothing to build against is in it either
# (no header, no library, no exported dependency), and a package that names velantor_ros in
# find_package(catkin COMPONENTS ...) configures against the prefix.
# Usage: install_tree.sh <build dir>
set -euo pipefail
build=$(cd "$1" && pwd)
source "$(dirname "$0")/../support/checks.bash"
prefix=$work/install

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  tail -20 "$work/install.log"
  echo "FAIL: cmake --install failed"
  exit 1
fi
share=$prefix/share/velantor_ros

for p in velantor_chatter velantor_relay velantor_msg velantor_recorder velantor_follower velantor_feedback velantor_test \
         velantor_arm_pose velantor_path_trace velantor_sim_arm; do
  [[ -x $prefix/lib/velantor_ros/$p ]] || fail "program $p is not installed in lib/velantor_ros/"
done
for f in package.xml velantor_kinematics_plugins.xml launch/sim_demo.launch launch/sim_cell.launch \
         launch/velantor_nodes.launch launch/real_cell.launch config/velantor.yaml config/moveit/kinematics.yaml \
         robot/ur10.urdf robot/ur10.srdf robot/ur10.rviz paths/README.md README.md docs/configuration.md; do
  [[ -f $share/$f ]] || fail "$f is not installed in share/velantor_ros/"
done
# The headers declare libraries that are linked into the programs and not installed.
if [[ -e $prefix/include/velantor_ros ]]; then
  fail "headers are installed in include/velantor_ros/: $(find "$prefix/include/velantor_ros" -type f | head -3 | xargs)"
fi
found=$(find "$prefix/lib" -maxdepth 2 -name 'libvelantor_*' ! -name 'libvelantor_ur_kinematics_plugin*' | head -3)
[[ -z $found ]] || fail "a library other than the kinematics plugin is installed: $(echo $found)"
for pkg in moveit_msgs control_msgs object_recognition_msgs; do
  found=$(find "$prefix" -name "$pkg" -o -name "$pkg.pc" -o -name "${pkg}Config.cmake" | head -3)
  [[ -z $found ]] || fail "the message package $pkg is installed: $(echo $found)"
done
# The plugin description names its library relative to the prefix ("lib/lib<name>").
lib=$(sed -n 's/.*<library path="\([^"]*\)".*/\1/p' "$share/velantor_kinematics_plugins.xml")
if [[ -f $build/devel/lib/libvelantor_ur_kinematics_plugin.so && ! -f $prefix/$lib.so ]]; then
  fail "the kinematics plugin $lib.so named by the description is not installed"
fi

# roslaunch sees only the installed package: every file it loads comes from the prefix, and
# the parameters it would set parse (textfile and rosparam files present).
export ROS_PACKAGE_PATH=$share ROS_HOME=$work/ros_home
files=$(roslaunch --files "$share/launch/sim_demo.launch" 2>&1) || fail "roslaunch --files: $files"
while read -r f; do
  [[ -z $f || $f == "$prefix"/* ]] || fail "roslaunch loads $f from outside the installed prefix"
done <<<"$files"
if params=$(roslaunch --dump-params "$share/launch/sim_demo.launch" 2>&1); then
  grep -q "$share/paths/meta/" <<<"$params" || fail "the path store does not resolve into the installed prefix"
  grep -q "<robot name=" <<<"$params" || fail "robot_description did not load from the installed robot file"
else
  fail "roslaunch --dump-params: $params"
fi

# A package depending on velantor_ros (for its programs and launch files) finds it in the prefix
# with no include folder, library or dependency to find besides catkin.
mkdir -p "$work/consumer"
cat >"$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(velantor_consumer CXX)
find_package(catkin REQUIRED COMPONENTS velantor_ros)
file(WRITE "${CMAKE_BINARY_DIR}/exports.txt"
  "dir=${velantor_ros_DIR}\ninclude=${velantor_ros_INCLUDE_DIRS}\nlibraries=${velantor_ros_LIBRARIES}\n")
CMAKE
# catkin runs its python tools with the first python3 on PATH (named as docs/platform.md says
# where that one lacks them).
consumer_args=(-DCMAKE_PREFIX_PATH="$prefix")
if ! python3 -c 'import catkin_pkg' >/dev/null 2>&1; then consumer_args+=(-DPYTHON_EXECUTABLE=/usr/bin/python3); fi
if (unset CMAKE_PREFIX_PATH ROS_PACKAGE_PATH
    cmake -S "$work/consumer" -B "$work/consumer-build" "${consumer_args[@]}" >"$work/consumer.log" 2>&1); then
  exports=$(cat "$work/consumer-build/exports.txt")
  grep -qx "dir=$share/cmake" <<<"$exports" || fail "the consumer found velantor_ros elsewhere: $exports"
  grep -qx "include=" <<<"$exports" || fail "velantor_ros exports include folders: $exports"
  grep -qx "libraries=" <<<"$exports" || fail "velantor_ros exports libraries: $exports"
else
  tail -15 "$work/consumer.log"
  fail "a package depending on velantor_ros does not configure against the install prefix"
fi

checks_done "install tree: programs, plugin, launch, configuration and robot files installed and resolved; nothing to build against installed, and the package found by a dependent one"
