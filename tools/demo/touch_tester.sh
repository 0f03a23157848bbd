#!/usr/bin/env bash
# touch_tester on the simulated touch controller: a healthy sensor passes, a sensor with a broken
# region fails at its cells. Usage: touch_tester.sh <host build dir>
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="$(cd "${1:?usage: $0 <host build dir>}" && pwd)/touch_tester/touch_tester"
examples="$root/examples/touch"
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT

[ -x "$bin" ] || { echo "touch_tester is not built: $bin" >&2; exit 1; }

for sensor in healthy broken_region; do
  echo "--- $sensor sensor: touch_tester all -cfg examples/touch/sensor_16x36.limits -log <dir>/"
  mkdir -p "$logs/$sensor"
  ZVK_SIM_PROFILE="$examples/$sensor.profile" \
    "$bin" all -cfg "$examples/sensor_16x36.limits" -log "$logs/$sensor/"
done

echo "--- result log of the broken sensor"
cat "$logs"/broken_region/orva_tester_log_*.csv
