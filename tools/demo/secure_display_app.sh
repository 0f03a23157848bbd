#!/usr/bin/env bash
# secure_display_app on the simulated device, as its peers see it: the normal-world display
# driver connects, a permitted client obtains a protected framebuffer, draws the test picture into
# it and has it shown; the panel's frame is saved as a PNG. First one display (a kl4ha2 1080 x
# 2340 panel on link 0), then two, with a kl4fa5 1080 x 2400 panel on link 1 whose client buffer
# is 2400 x 1080 and whose frames the application turns.
set -euo pipefail
bin="${1:?usage: secure_display_app.sh <host build dir>}"
app="$bin/tools/secure_display_app/secure_display_app"
if [ ! -x "$app" ]; then
  echo "secure_display_app: $app is not built"
  exit 1
fi
out="$bin/secure_display_app"
mkdir -p "$out"

echo "--- one display"
"$app" <<COMMANDS
nwd
open 0
get_fbs 0
fill 0 pattern
show 0
save 0 $out/display0.png
release 0
COMMANDS

echo "--- two displays: display 1 on link 1, driven by DECON 0"
"$app" <<COMMANDS
panel 1 0x00111E
flag 4 2
flag 5 $(( 1080 | 2340 << 16 | 2400 << 32 | 1080 << 48 ))
flag 6 0x0104010001030000
nwd
open 0
open 1
get_fbs 1
fill 1 pattern
show 1
save 1 $out/display1.png
release 1
release 0
COMMANDS
echo "The panels' frames: $out/display0.png (display 0) and $out/display1.png (display 1)"
