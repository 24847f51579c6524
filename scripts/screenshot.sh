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

# The xwininfo of the window named $1 once it is on screen, waiting up to $2
# tenths of a second; fails when it did not come.
window_info() {
  local info
  for _ in $(seq "$2"); do
    if info="$(xwininfo -name "$1" 2>/dev/null)" && grep -q 'IsViewable' <<<"$info"; then
      echo "$info"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Writes the part of the screen holding the panel ($x $y $w $h) and the
# window described by $1 (xwininfo's lines) to the picture $2.
shoot_with() {
  local ox oy ow oh left top right bottom both
  ox=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$1")
  oy=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$1")
  ow=$(awk '/Width:/ {print $NF}' <<<"$1")
  oh=$(awk '/Height:/ {print $NF}' <<<"$1")
  left=$(( x < ox ? x : ox )); top=$(( y < oy ? y : oy ))
  right=$(( x + w > ox + ow ? x + w : ox + ow )); bottom=$(( y + h > oy + oh ? y + h : oy + oh ))
  both="$((right - left))x$((bottom - top))+$left+$top"
  import -window root "$work/root-both.png"
  convert "$work/root-both.png" -crop "$both" +repage "$2"
  echo "wrote $2 ($both)"
}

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
if ! info="$(window_info Vellumar 100)"; then
  echo "the panel's window did not appear" >&2
  cat "$work/panel.log" >&2
  exit 1
fi
x=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
w=$(awk '/Width:/ {print $NF}' <<<"$info")
h=$(awk '/Height:/ {print $NF}' <<<"$info")
geometry="${w}x${h}+${x}+${y}"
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
if ! log_info="$(window_info 'Traffic log' 50)"; then
  echo "the traffic log window did not appear" >&2
  exit 1
fi
sleep 1
shoot_with "$log_info" "$root/docs/panel-log.png"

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
if ! window_info Vellumar 100 >/dev/null; then
  echo "the second panel's window did not appear" >&2
  exit 1
fi
window="$(xdotool search --name '^Vellumar$' | head -n1)"
sleep 1
xdotool mousemove --window "$window" 111 84 click 1
xdotool key --window "$window" ctrl+a
xdotool type --window "$window" --delay 20 "$work/ttyVMUX1"
xdotool mousemove --window "$window" 711 60 click 1
if ! found_info="$(window_info 'Boards found' 600)"; then
  echo "the list of boards found did not appear" >&2
  cat "$work/panel2.log" >&2
  exit 1
fi
sleep 1
xdotool mousemove --window "$window" 700 600
shoot_with "$found_info" "$root/docs/panel-find.png"
