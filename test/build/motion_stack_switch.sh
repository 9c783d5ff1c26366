#!/usr/bin/env bash
# The motion-stack switch of CMakeLists.txt, configured against a prefix of stand-in-free fake
# packages that "find" like the installed stack (config files only; nothing is built):
#   - every package found, auto: the installed stack, no stand-in target, no stand-in-only test,
#     no stand-in header folder on any include path (the configure checks it itself);
#   - VELANTOR_MOTION_STACK=real with a package missing: the configure fails naming it;
#   - only part of the stack found, auto: the stand-ins, with a warning naming what is missing,
#     and their headers come first even where an installed header of the same name shares an
#     include folder with packages the build needs (as /opt/ros/<distro>/include does);
#   - the same build folder configured for the other stack: refused with a hint;
#   - every package found, but MoveIt older than package.xml's version_gte (told by the CMake
#     config, or only by the installed package.xml): refused, naming each version and the remedy;
#   - each devel space's setup names its stack (VELANTOR_MOTION_STACK, read by motion_test.launch).
# Usage: motion_stack_switch.sh <source dir>
set -euo pipefail
src=$(cd "$1" && pwd)
source "$(dirname "$0")/../support/checks.bash"
# says <log> <text>: the log holds the text, whatever line breaks CMake put into its messages.
says() { tr -s ' \n' '  ' <"$1" | grep -q -- "$2"; }

# A catkin package that find_package() accepts: its config file, its package.xml beside it and
# an include folder. Its version (default 1.1.16) is in both, or with "xml-only" in the
# package.xml alone.
fake_package() {
  local prefix=$1 name=$2 version=${3:-1.1.16} where=${4:-}
  mkdir -p "$prefix/share/$name/cmake" "$prefix/include"
  local config_version="set(${name}_VERSION $version)"
  [[ $where == xml-only ]] && config_version=""
  cat > "$prefix/share/$name/cmake/${name}Config.cmake" <<CFG
set(${name}_FOUND_CATKIN_PROJECT TRUE)
$config_version
set(${name}_INCLUDE_DIRS "$prefix/include")
set(${name}_LIBRARIES "")
set(${name}_LIBRARY_DIRS "")
set(${name}_EXPORTED_TARGETS "")
CFG
  printf '<?xml version="1.0"?>\n<package format="2">\n  <name>%s</name>\n  <version>%s</version>\n</package>\n' \
    "$name" "$version" >"$prefix/share/$name/package.xml"
}
# The stack of a cell: MoveIt and the visual tools each at a release of their own.
fake_stack() {  # fake_stack <prefix> <MoveIt version> [xml-only for moveit_core]
  fake_package "$1" moveit_core "$2" "${3:-}"
  fake_package "$1" moveit_ros_planning "$2"
  fake_package "$1" moveit_ros_planning_interface "$2"
  fake_package "$1" moveit_visual_tools 3.6.0
  fake_package "$1" rviz_visual_tools 3.9.3
  fake_package "$1" moveit_msgs 0.11.4
}
full=$work/full
fake_stack "$full" 1.1.15
# Part of the stack, installed beside a package the build uses (control_msgs), with a header
# that must never be compiled in a stand-in build.
partial=$work/partial
for p in moveit_core control_msgs; do fake_package "$partial" "$p"; done
mkdir -p "$partial/include/moveit/move_group_interface"
echo '#error "installed move_group_interface.h used in a stand-in build"' \
  >"$partial/include/moveit/move_group_interface/move_group_interface.h"

configure() {  # configure <build dir> <log> [cmake args...]
  local dir=$1 log=$2
  shift 2
  cmake -S "$src" -B "$dir" -DVELANTOR_BUILD_BENCH=OFF "$@" >"$log" 2>&1
}

echo "== every package found, auto"
if configure "$work/b-full" "$work/full.log" -DCMAKE_PREFIX_PATH="$full"; then
  says "$work/full.log" "installed motion-planning stack" || fail "auto did not pick the installed stack"
  grep -q "VELANTOR_RESOLVED_MOTION_STACK:INTERNAL=real" "$work/b-full/CMakeCache.txt" || fail "resolved stack is not real"
  targets=$(cmake --build "$work/b-full" --target help)
  for t in velantor_moveit_standin_lib velantor_moveit_ros_standin_lib moveit_msgs_generate_messages_cpp; do
    grep -q "\.\.\. $t\$" <<<"$targets" && fail "stand-in target $t exists on the installed stack"
  done
  tests=$(ctest --test-dir "$work/b-full" -N)
  for t in recorder_play follower_follow motion_execute motion_test_stop badinput_recorder demo_short; do
    grep -q "$t" <<<"$tests" && fail "stand-in-only test $t is registered on the installed stack"
  done
  for t in sim_arm_action test_message_checksums test_sim_arm launch_real_cell relay; do
    grep -q "$t" <<<"$tests" || fail "test $t, which works on both stacks, is missing"
  done
  grep -q "catkin_package()" "$work/full.log" && fail "catkin_package() complained about the declared dependencies"
  # The devel space tells the launch files which stack it runs on.
  [[ $("$work/b-full/devel/env.sh" printenv VELANTOR_MOTION_STACK) == real ]] \
    || fail "the devel space's setup does not say VELANTOR_MOTION_STACK=real"

  echo "== the same folder, now for the stand-ins"
  if configure "$work/b-full" "$work/switch.log" -DCMAKE_PREFIX_PATH="$full" -DVELANTOR_MOTION_STACK=standin; then
    fail "switching a configured folder to the other stack was accepted"
  else
    says "$work/switch.log" "configure a new build folder" || { fail "the refusal gives no hint"; cat "$work/switch.log"; }
  fi
else
  fail "configure with every package found failed:"; tail -20 "$work/full.log"
fi

echo "== every package found, MoveIt too old"
old=$work/old
fake_stack "$old" 1.1.14 xml-only
if configure "$work/b-old" "$work/old.log" -DCMAKE_PREFIX_PATH="$old"; then
  fail "a MoveIt older than 1.1.15 was accepted"
else
  for text in "moveit_core 1.1.14 (needs 1.1.15 or newer; found in $old/share/moveit_core/cmake)" \
              "moveit_ros_planning_interface 1.1.14 (needs 1.1.15 or newer" "without a jump threshold" \
              "-DVELANTOR_MOTION_STACK=standin"; do
    says "$work/old.log" "$text" || fail "the refusal does not say: $text ($(grep -m3 -A3 'CMake Error' "$work/old.log" | xargs))"
  done
  says "$work/old.log" "moveit_visual_tools 3" && fail "the refusal names moveit_visual_tools, which is recent enough"
fi

echo "== real requested, packages missing"
if configure "$work/b-real" "$work/real.log" -DCMAKE_PREFIX_PATH="$partial" -DVELANTOR_MOTION_STACK=real; then
  fail "VELANTOR_MOTION_STACK=real configured without the stack"
else
  says "$work/real.log" "are not installed: moveit_ros_planning, moveit_ros_planning_interface, moveit_visual_tools, rviz_visual_tools" \
    || fail "the failure does not name the missing packages: $(tail -5 "$work/real.log")"
fi

echo "== part of the stack found, auto"
if configure "$work/b-partial" "$work/partial.log" -DCMAKE_PREFIX_PATH="$partial"; then
  says "$work/partial.log" "installed only in part" || fail "no warning about the partial stack"
  says "$work/partial.log" "missing: moveit_ros_planning, moveit_ros_planning_interface, moveit_visual_tools, rviz_visual_tools" || fail "the warning does not name what is missing"
  grep -q "VELANTOR_RESOLVED_MOTION_STACK:INTERNAL=standin" "$work/b-partial/CMakeCache.txt" || fail "did not fall back to the stand-ins"
  [[ $("$work/b-partial/devel/env.sh" printenv VELANTOR_MOTION_STACK) == standin ]] \
    || fail "the devel space's setup does not say VELANTOR_MOTION_STACK=standin"
  # Preprocess one program that includes the move group interface (its message headers first).
  if cmake --build "$work/b-partial" --target moveit_msgs_generate_messages_cpp >"$work/gen.log" 2>&1 &&
     cmake --build "$work/b-partial" --target src/tools/velantor_arm_pose.i >"$work/pre.log" 2>&1; then
    pre=$(find "$work/b-partial" -name 'velantor_arm_pose.cpp.i' | head -1)
    grep -q 'standin_include/motion/moveit/move_group_interface/move_group_interface.h' "$pre" \
      || fail "the move group interface did not come from the stand-ins"
  else
    fail "a stand-in program does not compile beside an installed header of the same name:"
    grep -m3 -e error "$work/gen.log" "$work/pre.log"
  fi
else
  fail "configure with part of the stack failed:"; tail -20 "$work/partial.log"
fi

checks_done "motion stack switch: all checks passed"
