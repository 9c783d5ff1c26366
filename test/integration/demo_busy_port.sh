#!/usr/bin/env bash
# The demo refuses a DEMO_MQTT_PORT or DEMO_ROS_PORT on which a program already listens (a
# listener on 127.0.0.1, as a broker, and one on every address, as a master), naming the variable
# and the port, before it starts anything.
# Usage: demo_busy_port.sh <source dir>
set -uo pipefail
root=$1
source "$(dirname "$0")/../support/checks.bash"
listener=""
cleanup() {
  [[ -n $listener ]] && kill "$listener" 2>/dev/null && wait "$listener" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# listen HOST: a listener on a free port of HOST; its port in $port.
listen() {
  [[ -n $listener ]] && kill "$listener" 2>/dev/null && wait "$listener" 2>/dev/null
  rm -f "$work/port"
  /usr/bin/python3 -c 'import socket, sys, time
s = socket.socket(); s.bind((sys.argv[1], 0)); s.listen()
open(sys.argv[2] + ".tmp", "w").write(str(s.getsockname()[1]))
import os; os.rename(sys.argv[2] + ".tmp", sys.argv[2])
time.sleep(600)' "$1" "$work/port" &
  listener=$!
  local end=$((SECONDS + 20))
  until [[ -s $work/port ]]; do
    ((SECONDS < end)) || { echo "FAIL: the listener did not start"; exit 1; }
    sleep 0.05
  done
  port=$(cat "$work/port")
}

for case in "DEMO_MQTT_PORT 127.0.0.1" "DEMO_ROS_PORT 0.0.0.0"; do
  read -r var host <<<"$case"
  listen "$host"
  env DEMO_NO_BUILD=1 "$var=$port" timeout 30 "$root/scripts/demo" >"$work/out" 2>&1
  status=$?
  ((status == 2)) || fail "$var=$port (in use on $host): status $status, not 2"
  grep -q "$var=$port: port $port is already in use" "$work/out" || fail "$var=$port: no refusal naming it: $(head -3 "$work/out")"
  grep -q "MQTT broker on\|starting" "$work/out" && fail "$var=$port: the demo started something: $(cat "$work/out")"
done

checks_done "demo: a port in use is refused"
