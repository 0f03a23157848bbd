#!/usr/bin/env bash
# system_state_app on the simulated device, as its peers see it: a trusted application reads the
# lifecycle flags; the normal world reads the chip id and the SoC fuse checklist through IOtpMgr,
# programs the device information and reports boot done, after which everything but the two
# anti-rollback writes is refused. A second run finds the programmed fuses in the fuse array file.
set -euo pipefail
bin="${1:?usage: system_state_app.sh <host build dir>}"
app="$bin/tools/system_state_app/system_state_app"
if [ ! -x "$app" ]; then
  echo "system_state_app: $app is not built"
  exit 1
fi
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
export SYSTEM_STATE_FUSE_FILE="$dir/fuse_array.bin"

echo "--- boot on a fresh part (fuses kept in a fuse array file)"
status=0
"$app" <<'COMMANDS' || status=$?
get_flag 1
get_flag 2
get_flag 3
read_chip_id
read_check_soc_fuse_condition
write_fuse_devinfo 0x1234
read_fuse_devinfo
boot_done
read_chip_id
read_check_soc_fuse_condition
write_fuse_devinfo 0x5678
write_antirbk_non_secure_ap
write_antirbk_secure_ap
COMMANDS
echo "--- exit status $status: the refusals after boot done fail the run"
[ "$status" = 1 ]
echo "--- boot again on the same fuses"
"$app" read_fuse_devinfo
