#!/usr/bin/env bash
# system_state_app on the simulated device: trusted-application and normal-world peers reading
# the lifecycle flags, reading and programming fuses through IOtpMgr, reporting boot done and
# being refused afterwards. Runs the app's peer scenarios from the host build and lists each.
set -uo pipefail
bin="${1:?usage: system_state_app.sh <host build dir>}"
tests="$bin/tz/app/system_state_server/system_state_server_tests"
if [ ! -x "$tests" ]; then
  echo "system_state_app: $tests is not built"
  exit 1
fi
status=0
# One process per scenario: the application's state lives for one run, as on the device.
for scenario in $("$tests" --gtest_list_tests | awk '/^[^ ]/ {s=$1} /^  / {print s $1}'); do
  if "$tests" --gtest_filter="$scenario" >/dev/null 2>&1; then
    echo "ok    $scenario"
  else
    echo "FAIL  $scenario"
    status=1
  fi
done
exit $status
