#!/usr/bin/env bash
# Shows uwb_uci_bridge relaying a UCI command to the simulated chip and its response back, over a
# pseudo-terminal that stands in for the USB serial line.
#   bash tools/demo/uwb_uci_bridge.sh <host build dir>
set -euo pipefail
bridge="${1:?usage: $0 <host build dir>}/uwb_uci_bridge/uwb_uci_bridge"
[ -x "$bridge" ] || { echo "no $bridge: build the host preset first" >&2; exit 1; }

exec python3 - "$bridge" <<'PY'
import os, pty, select, subprocess, sys, time, tty

bridge = sys.argv[1]
host, line = pty.openpty()
tty.setraw(line)  # raw before the bridge starts, so nothing sent early is echoed
path = os.ttyname(line)
print(f"serial line: {path}")
proc = subprocess.Popen([bridge, path], stderr=subprocess.PIPE, text=True)

def read_packet(limit):
    data, deadline = b"", time.monotonic() + limit
    while len(data) < 4 or len(data) < 4 + data[3]:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([host], [], [], left)[0]:
            return None
        data += os.read(host, 300)
    return data

status = 1
try:
    command = bytes([0x20, 0x02, 0x00, 0x00])  # CORE group, GET_DEVICE_INFO, no payload
    print("host -> bridge:", command.hex(" "))
    os.write(host, command)
    response = read_packet(20)
    if response is None:
        print("no response from the bridge")
    else:
        print("bridge -> host:", response.hex(" "),
              "(response, same group and opcode, status 0x00 OK)")
        status = 0 if response == bytes([0x40, 0x02, 0x00, 0x01, 0x00]) else 1
finally:
    proc.terminate()
    try:
        _, log = proc.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        _, log = proc.communicate()
    print("bridge log:")
    for entry in log.splitlines():
        print("  " + entry)
sys.exit(status)
PY
