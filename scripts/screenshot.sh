#!/usr/bin/env bash
# Takes a screenshot of the panel under a virtual X server and writes
# docs/panel.png, cropped to the window.
# Usage: scripts/screenshot.sh [panel-binary]   (default: build/app/vellumar-panel,
#        built by scripts/setup.sh when missing)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
binary="${1:-$root/build/app/vellumar-panel}"
out="$root/docs/panel.png"

if [ ! -x "$binary" ]; then
  "$root/scripts/setup.sh" release
fi
for tool in Xvfb import xwininfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "missing $tool: apt-get install xvfb imagemagick x11-utils" >&2
    exit 1
  fi
done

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
cleanup() {
  [ -n "$panel_pid" ] && kill "$panel_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Big enough for the window at its designed place (491, 237) and size.
Xvfb "$DISPLAY" -screen 0 1280x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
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

import -window root "$work/root.png"
mkdir -p "$root/docs"
convert "$work/root.png" -crop "$geometry" +repage "$out"
echo "wrote $out ($geometry)"
