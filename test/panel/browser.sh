#!/usr/bin/env bash
# The panel's browser test: the simulated cell of this build, the page in headless Chromium.
# Usage: browser.sh <source dir> <build dir>
set -euo pipefail
root=$1 build=$2
[[ -f $root/panel/node_modules/puppeteer-core/package.json ]] ||
  { echo "panel test: panel/node_modules is missing: run scripts/install-deps"; exit 1; }
set +u
# shellcheck disable=SC1091
source "$build/devel/setup.bash"
set -u
export VELANTOR_BUILD_DIR=$build ROSCONSOLE_STDOUT_LINE_BUFFERED=1
exec node --test --test-concurrency=1 "$root/test/panel/login.test.mjs" "$root/test/panel/browser.test.mjs"
