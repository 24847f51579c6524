#!/usr/bin/env bash
# Takes a screenshot of the panel under a virtual X server and writes
# docs/panel.png, cropped to the window, docs/panel-log.png, the panel
# with its traffic log window open below it, and docs/panel-find.png, the
# list Find shows for a board at 19200 bit/s and 2 stop bits. The panel is driven as an operator
# would: it opens the device simulator's port (holding a board written by
# vmuxctl) and presses Read board, so the picture shows a whole read-back.
# Usage: scripts/screenshot.sh [panel-binary]   (default: build/app/vellumar-panel,
#        built by scripts/setup.sh when missing)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
binary="${1:-$root/build/app/vellumar-panel}"
out="$root/docs/panel.png"

if [ ! -x "$binary" ]; then
  "$root/scripts/setup.sh" release
fi
sim="$(dirname "$binary")/../sim/vmux-sim"
ctl="$(dirname "$binary")/../vmuxctl/vmuxctl"
source "$root/scripts/packages.sh"
ensure_packages xvfb imagemagick x11-utils xdotool

# A free display number.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$((display + 1))
done
export DISPLAY=":$display"
unset QT_QPA_PLATFORM

work="$(mktemp -d)"
xvfb_pid=""
panel_pid=""
sim_pid=""
sim2_pid=""
cleanup() {
  [ -n "$panel_pid" ] && kill "$panel_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  [ -n "$sim2_pid" ] && kill "$sim2_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Big enough for the window at its designed place (491, 237) and size, and
# for the traffic log window below it.
Xvfb "$DISPLAY" -screen 0 1400x1400x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  xwininfo -root >/dev/null 2>&1 && break
  sleep 0.1
done

"$binary" >"$work/panel.log" 2>&1 &
panel_pid=$!

# Wait until the window is mapped, then give it a moment to paint.
geometry=""
for _ in $(seq 100); do
  if info="$(xwininfo -name Vellumar 2>/dev/null)" && grep -q 'IsViewable' <<<"$info"; then
    x=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
    w=$(awk '/Width:/ {print $NF}' <<<"$info")
    h=$(awk '/Height:/ {print $NF}' <<<"$info")
    geometry="${w}x${h}+${x}+${y}"
    break
  fi
  sleep 0.1
done
if [ -z "$geometry" ]; then
  echo "the panel's window did not appear" >&2
  cat "$work/panel.log" >&2
  exit 1
fi
sleep 1

# The simulator on the name the README tells operators to type.
link=/tmp/ttyVMUX0
[ -e "$link" ] && link="$work/ttyVMUX0"
"$sim" --quiet --link "$link" </dev/null >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done

# A board away from the panel's start-up values, so the read shows.
cat >"$work/board.json" <<'JSON'
{"format": "vellumar-mux", "version": 1, "mode": 2,
 "ports": {"master": {"baud": 19200, "parity": "odd", "stopBits": 2},
           "A": {"baud": 115200, "parity": "even", "stopBits": 2},
           "B": {"baud": 4800, "parity": "odd", "stopBits": 1},
           "C": {"baud": 38400, "parity": "none", "stopBits": 2}},
 "timeouts": {"mode0": 15, "pollingInterval": 7, "readTimeout": 30},
 "slots": [{"slot": 1, "enabled": true, "command": "0103000000044409", "header": ["01", "03", "08"]},
           {"slot": 3, "enabled": true, "command": "0203000A0002", "header": ["02", "03", "04"]}]}
JSON
"$ctl" -p "$link" --quiet write "$work/board.json" >/dev/null

# Window-relative points of "COM Port:", "Open" and "Read board" (the
# form's geometry).
window="$(xdotool search --name '^Vellumar$' | head -n1)"
xdotool mousemove --window "$window" 111 84 click 1
xdotool key --window "$window" ctrl+a
xdotool type --window "$window" --delay 20 "$link"
xdotool mousemove --window "$window" 578 84 click 1
sleep 0.5
xdotool mousemove --window "$window" 432 403 click 1
sleep 4
xdotool mousemove --window "$window" 700 600

import -window root "$work/root.png"
mkdir -p "$root/docs"
convert "$work/root.png" -crop "$geometry" +repage "$out"
echo "wrote $out ($geometry)"

# "Log..." opens the traffic log below the panel; the picture holds both.
xdotool mousemove --window "$window" 724 555 click 1
log_info=""
for _ in $(seq 50); do
  if log_info="$(xwininfo -name 'Traffic log' 2>/dev/null)" && grep -q 'IsViewable' <<<"$log_info"; then
    break
  fi
  log_info=""
  sleep 0.1
done
if [ -z "$log_info" ]; then
  echo "the traffic log window did not appear" >&2
  exit 1
fi
sleep 1
ly=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$log_info")
lh=$(awk '/Height:/ {print $NF}' <<<"$log_info")
lx=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$log_info")
lw=$(awk '/Width:/ {print $NF}' <<<"$log_info")
left=$(( x < lx ? x : lx )); top=$(( y < ly ? y : ly ))
right=$(( x + w > lx + lw ? x + w : lx + lw )); bottom=$(( y + h > ly + lh ? y + h : ly + lh ))
both="$((right - left))x$((bottom - top))+$left+$top"
import -window root "$work/root-log.png"
convert "$work/root-log.png" -crop "$both" +repage "$root/docs/panel-log.png"
echo "wrote $root/docs/panel-log.png ($both)"

# Find, in a panel of its own: a board at 19200 bit/s and 2 stop bits typed
# into "COM Port:" at the panel's 9600, then "Find...". The ports present on
# the machine are tried too, and listed below the board.
kill "$panel_pid" 2>/dev/null || true
wait "$panel_pid" 2>/dev/null || true
"$sim" --quiet --link "$work/ttyVMUX1" --baud 19200 --stop 2 </dev/null >"$work/sim2.out" 2>&1 &
sim2_pid=$!
for _ in $(seq 50); do [ -s "$work/sim2.out" ] && break; sleep 0.1; done
"$binary" >"$work/panel2.log" 2>&1 &
panel_pid=$!
window=""
for _ in $(seq 100); do
  window="$(xdotool search --name '^Vellumar$' 2>/dev/null | head -n1)" && [ -n "$window" ] && break
  sleep 0.1
done
sleep 1
xdotool mousemove --window "$window" 111 84 click 1
xdotool key --window "$window" ctrl+a
xdotool type --window "$window" --delay 20 "$work/ttyVMUX1"
xdotool mousemove --window "$window" 711 60 click 1
found_info=""
for _ in $(seq 600); do
  if found_info="$(xwininfo -name 'Boards found' 2>/dev/null)" && grep -q 'IsViewable' <<<"$found_info"; then
    break
  fi
  found_info=""
  sleep 0.1
done
if [ -z "$found_info" ]; then
  echo "the list of boards found did not appear" >&2
  cat "$work/panel2.log" >&2
  exit 1
fi
sleep 1
xdotool mousemove --window "$window" 700 600
fy=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$found_info")
fh=$(awk '/Height:/ {print $NF}' <<<"$found_info")
fx=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$found_info")
fw=$(awk '/Width:/ {print $NF}' <<<"$found_info")
left=$(( x < fx ? x : fx )); top=$(( y < fy ? y : fy ))
right=$(( x + w > fx + fw ? x + w : fx + fw )); bottom=$(( y + h > fy + fh ? y + h : fy + fh ))
both="$((right - left))x$((bottom - top))+$left+$top"
import -window root "$work/root-find.png"
convert "$work/root-find.png" -crop "$both" +repage "$root/docs/panel-find.png"
echo "wrote $root/docs/panel-find.png ($both)"
