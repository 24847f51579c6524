#!/usr/bin/env bash
# Sets up, builds and starts the panel, with the device simulator beside it
# so it can be tried without hardware. Closing the panel stops the simulator.
#   scripts/run-panel.sh            panel + simulator on /tmp/ttyVMUX0
#   scripts/run-panel.sh --no-sim   the panel alone, for a real device
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" release
panel="$root/build/app/vellumar-panel"

if [ "${1:-}" = "--no-sim" ]; then
  shift
  exec "$panel" "$@"
fi

link="${VMUX_SIM_LINK:-/tmp/ttyVMUX0}"
work="$(mktemp -d)"
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The simulator logs its traffic on standard error: keep it for a look later.
"$root/build/sim/vmux-sim" --link "$link" </dev/null >"$work/sim.out" 2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 50); do
  [ -s "$work/sim.out" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/sim.out" ]; then
  echo "The simulator did not start:" >&2
  cat "$work/sim.log" >&2
  exit 1
fi
echo "Device simulator running on $(head -n1 "$work/sim.out")."
echo "In the panel, type  $link  into \"COM Port:\" and press Open."
echo "Closing the panel stops the simulator."

"$panel" "$@"
