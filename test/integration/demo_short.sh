#!/usr/bin/env bash
# The demo end to end, shortened: teach, save, replay and follow through the broker, then check
# the outcome line the panel prints: the replay ended normally, the tool passed every taught
# point (measured from the joint states), and the arm reached the last follow target.
set -euo pipefail
root=$1 build=$2
cd "$root"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
DEMO_NO_BUILD=1 BUILD_DIR="$build" timeout 300 scripts/demo --short 2>&1 | tee "$out" | sed 's/\x1b\[[0-9;]*m//g'
line=$(grep -a '^DEMO OUTCOME' "$out" | tail -1)
[[ -n $line ]] || { echo "demo test: no outcome line"; exit 1; }
points=$(sed -n 's/.*points=\([0-9]*\).*/\1/p' <<<"$line")
groups=$(sed -n 's/.*groups=\([0-9]*\).*/\1/p' <<<"$line")
traced=$(sed -n 's/.*traced=\([0-9]*\/[0-9]*\).*/\1/p' <<<"$line")
replay=$(sed -n 's/.*replay=\([a-z]*\).*/\1/p' <<<"$line")
err=$(sed -n 's/.*error_mm=\([0-9.]*\).*/\1/p' <<<"$line")
echo "demo test: points=$points groups=$groups traced=$traced replay=$replay error_mm=$err"
(( points >= 10 )) || { echo "demo test: too few points recorded"; exit 1; }
(( groups >= 1 )) || { echo "demo test: nothing replayed"; exit 1; }
[[ $replay == ended ]] || { echo "demo test: the replay did not end normally ($replay)"; exit 1; }
[[ -n $traced ]] || { echo "demo test: no trace result"; exit 1; }
(( ${traced%/*} == ${traced#*/} && ${traced#*/} == points )) || { echo "demo test: taught points not traced: $traced"; exit 1; }
awk -v e="${err:-99}" 'BEGIN{exit !(e < 2.0)}' || { echo "demo test: arm not at the last target"; exit 1; }
