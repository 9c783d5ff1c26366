#!/usr/bin/env bash
# scripts/demo --panel: the cell comes up with the panel's server, whose address is printed; the
# page's configuration names the demo broker's WebSocket listener, and a command sent there (as
# the page sends it, with npm's mqtt client) reaches the cell's nodes.
# Usage: demo_panel.sh <source dir> <build dir>
set -uo pipefail
root=$1 build=$2
source "$(dirname "$0")/../support/checks.bash"
demo=""
cleanup() {
  [[ -n $demo ]] && kill -TERM "$demo" 2>/dev/null && wait "$demo" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

DEMO_NO_BUILD=1 BUILD_DIR=$build "$root/scripts/demo" --panel >"$work/out" 2>&1 &
demo=$!
end=$((SECONDS + 150))
until grep -q 'open http://127.0.0.1:[0-9]*/ in a browser' "$work/out"; do
  kill -0 "$demo" 2>/dev/null || { cat "$work/out"; fail "the demo ended before it printed the panel's address"; checks_done ""; }
  ((SECONDS < end)) || { cat "$work/out"; fail "no panel address within 150 s"; checks_done ""; }
  sleep 0.2
done
sed 's/\x1b\[[0-9;]*m//g' "$work/out"
url=$(grep -o -m1 'http://127.0.0.1:[0-9]*/' "$work/out")
log=$(sed -n 's/^Node log: \([^;]*\);.*/\1/p' "$work/out")
[[ -f $log ]] || fail "no node log named: $log"

# What the page reads from its server, then what it does with it.
cd "$root/panel" && VELANTOR_URL=$url VELANTOR_LOG=$log timeout 60 node --input-type=module -e '
import mqtt from "mqtt";
import fs from "node:fs";
const cfg = await (await fetch(new URL("config.json", process.env.VELANTOR_URL))).json();
if (!/^ws:\/\/127\.0\.0\.1:\d+$/.test(cfg.broker_url)) throw new Error(`broker_url ${cfg.broker_url}`);
const page = await (await fetch(process.env.VELANTOR_URL)).text();
if (!page.includes("panel.js")) throw new Error("the page is not served");
const client = await mqtt.connectAsync(cfg.broker_url, {reconnectPeriod: 0, connectTimeout: 5000});
await client.publishAsync(cfg.topics.mqtt_INcommands, JSON.stringify({command: "REALTIME", params: {action: "stop"}}), {qos: 1});
const end = Date.now() + 20000;
while (!/Real-time following off/.test(fs.readFileSync(process.env.VELANTOR_LOG, "utf8"))) {
  if (Date.now() > end) throw new Error("the follower did not answer the command sent over WebSocket");
  await new Promise((r) => setTimeout(r, 100));
}
console.log(`command over ${cfg.broker_url} reached the follower`);
await client.endAsync();
' || fail "the demo's panel configuration or WebSocket listener does not reach the cell"
checks_done "demo --panel: address printed, the page's broker reaches the cell"
