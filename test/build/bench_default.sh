#!/usr/bin/env bash
# The benchmarks (every target that compiles a file of bench/) are built with the tests and
# only then, unless asked for: a build with CATKIN_ENABLE_TESTING=OFF, as a cell's workspace
# without tests, defines none of them; the default (testing on) and VELANTOR_BUILD_BENCH=ON do.
# Configures only; nothing is built.
# Usage: bench_default.sh <source dir>
set -euo pipefail
src=$(cd "$1" && pwd)
source "$(dirname "$0")/../support/checks.bash"

# The targets of a configured folder that compile a file of bench/ (Makefile generator).
bench_targets() {
  grep -l "$src/bench/" "$1"/CMakeFiles/*.dir/build.make 2>/dev/null | sed 's|.*/CMakeFiles/\(.*\)\.dir/build.make|\1|' || true
}
configure() {  # configure <name> [cmake args...]
  local dir=$work/$1
  shift
  cmake -S "$src" -B "$dir" -G "Unix Makefiles" "$@" >"$dir.log" 2>&1 || { tail -20 "$dir.log"; fail "configure $* failed"; }
}

configure no-tests -DCATKIN_ENABLE_TESTING=OFF
found=$(bench_targets "$work/no-tests")
[[ -z $found ]] || fail "without tests, benchmarks are still built: $(echo $found)"

configure default
[[ -n $(bench_targets "$work/default") ]] || fail "with tests on (the default), no benchmark is built"

configure asked -DCATKIN_ENABLE_TESTING=OFF -DVELANTOR_BUILD_BENCH=ON
[[ -n $(bench_targets "$work/asked") ]] || fail "VELANTOR_BUILD_BENCH=ON without tests builds no benchmark"

checks_done "benchmarks: built with the tests or when asked, never otherwise"
