#!/usr/bin/env bash
# Sets up, builds and starts the panel, with the device simulator beside it
# so it can be tried without hardware. Closing the panel stops the simulator.
#   scripts/run-panel.sh            panel + simulator on /tmp/ttyVMUX0, or the
#                                   next free name when another simulator
#                                   still serves that one (/tmp/ttyVMUX1, ...)
#   scripts/run-panel.sh --no-sim   the panel alone, for a real device
# VMUX_SIM_LINK=/path chooses the link name; it is used as given or not at all.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# What is started here, and vmuxctl for the manual's examples beside it:
# the tests and benchmarks take minutes more. Named targets, so setup.sh
# installs the compiler and Qt only, not what the tests and the package use.
"$root/scripts/setup.sh" release vellumar-panel vmux-sim vmuxctl
panel="$root/build/app/vellumar-panel"
sim="$root/build/sim/vmux-sim"

if [ "${1:-}" = "--no-sim" ]; then
  shift
  exec "$panel" "$@"
fi

if [ -n "${VMUX_SIM_LINK:-}" ]; then
  links=("$VMUX_SIM_LINK")
else
  links=(/tmp/ttyVMUX{0..9})
fi
# The simulator logs its traffic on standard error; the log stays after the
# panel closes, for a look later.
log_dir="${XDG_STATE_HOME:-$HOME/.local/state}/vellumar"
mkdir -p "$log_dir"
log="$log_dir/sim-$(date +%Y%m%d-%H%M%S)-$$.log"
work="$(mktemp -d)"
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Starts the simulator on link $1. 0: it serves; 3: another simulator still
# serves that link; anything else: it did not start.
start_sim() {
  : >"$work/sim.out"
  "$sim" --link "$1" </dev/null >"$work/sim.out" 2>"$log" &
  sim_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/sim.out" ] && return 0
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$work/sim.out" ] && return 0
  local rc=0
  kill "$sim_pid" 2>/dev/null || true # still silent after 10 s: give up on it
  wait "$sim_pid" || rc=$?
  sim_pid=""
  return "$rc"
}

link=""
for candidate in "${links[@]}"; do
  rc=0
  start_sim "$candidate" || rc=$?
  if [ "$rc" -eq 0 ]; then
    link="$candidate"
    break
  fi
  if [ "$rc" -ne 3 ]; then
    echo "The simulator did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  echo "$candidate is served by a simulator still running; trying the next name." >&2
done
if [ -z "$link" ]; then
  echo "Every link name tried is served by a simulator still running: ${links[*]}" >&2
  echo "Stop one of them, or set VMUX_SIM_LINK to another path." >&2
  exit 1
fi
echo "Device simulator running on $(head -n1 "$work/sim.out")."
echo "In the panel, type  $link  into \"COM Port:\" and press Open."
echo "The simulator's traffic log: $log"
echo "Closing the panel stops the simulator."

rc=0
"$panel" "$@" || rc=$?
echo "The simulator's traffic log is kept in $log"
exit "$rc"
