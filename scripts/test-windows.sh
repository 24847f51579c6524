#!/usr/bin/env bash
# Runs the Windows build (scripts/build-windows.sh) under Wine, headless:
#  1. every test program built for Windows, through ctest (offscreen);
#  2. vmuxctl.exe info, read, write and verify against the Linux simulator,
#     through Wine's COM5 linked to its pseudo-terminal and through
#     socket://127.0.0.1:PORT (vmux-sim --listen), read compared with the
#     Linux vmuxctl's read of the same board; the window's Write board and
#     Read board through COM5 (tst_boardsocket);
#  3. the installer run silently, the installed vmuxctl.exe --version, then
#     the uninstaller, which must leave nothing behind.
# Needs the Linux simulator and vmuxctl (built here when missing).
# Usage: scripts/test-windows.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/windows-env.sh"
jobs="$(nproc)"
work="$(mktemp -d)"
sims=()
cleanup() {
  local pid
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -f "$WINEPREFIX/dosdevices/com5" "$WINEPREFIX/dosdevices/com6"
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The Linux programs the Windows ones are held against.
"$root/scripts/setup.sh" release vmux-sim vmuxctl >/dev/null
sim="$root/build/sim/vmux-sim"
linux_ctl="$root/build/vmuxctl/vmuxctl"
ctl="$build_windows/vmuxctl/vmuxctl.exe"

# The Qt and MinGW libraries from where they are, for the programs in the
# build tree; Qt finds its plugins beside its own libraries.
to_windows() { echo "Z:${1//\//\\}"; }
export WINEPATH="$(to_windows "$qt_mingw/bin");$(to_windows /usr/lib/gcc/x86_64-w64-mingw32/12-posix);$(to_windows /usr/x86_64-w64-mingw32/lib)"
# One Wine server for the whole run, instead of one per program.
wineserver -p 2>/dev/null || true # one may run already for this prefix
# Wine hands no QT_* variable to a Windows program: the platform the tests
# use goes into the prefix's registry. The desk-sized screen's file is named
# without its drive letter (Qt would cut the value at the colon); Wine's
# current drive for the Linux folders is Z:.
wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM \
  /d "offscreen:configfile=$root/tests/offscreen-screen.json" /f >/dev/null 2>&1

# A program under Wine gets two minutes: a hang fails its check instead of
# holding CI (one verify through COM5 once hung in Wine's serial code).
win() { timeout 120 wine "$@"; }

failed=0
check() { # check WHAT COMMAND...: runs it, says ok or FAILED
  local what="$1"; shift
  if "$@"; then echo "ok      $what"; else echo "FAILED  $what"; failed=$((failed + 1)); fi
}

echo "== The two programs as packed"
packed="$(ls -d "$build_windows"/package/vellumar-panel-*-windows-x86_64)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_windows/CMakeCache.txt")"
resources() { x86_64-w64-mingw32-windres -i "$1" -O rc; }
subsystem() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^Subsystem.*(\(.*\))$/\1/p'; }
check "the panel is a window program" test "$(subsystem "$packed/vellumar-panel.exe")" = "Windows GUI"
check "vmuxctl is a console program" test "$(subsystem "$packed/vmuxctl.exe")" = "Windows CUI"
for program in vellumar-panel vmuxctl; do
  resources "$packed/$program.exe" >"$work/$program.rc"
  check "$program.exe carries the icon" grep -q 'RT_GROUP_ICON' "$work/$program.rc"
  check "$program.exe carries its version" grep -q "VALUE \"FileVersion\", \"$version\"" "$work/$program.rc"
  check "$program.exe names the product" grep -q 'VALUE "ProductName", "Vellumar Panel"' "$work/$program.rc"
done

echo "== Windows test programs under Wine"
# A program that hangs is stopped after 3 minutes (the longest takes 10 s;
# tests/CMakeLists.txt gives the Windows programs that limit). One that hung
# is run once more: tst_boardsocket once hung under Wine after
# printing that every test had passed, as the process ended; a second hang
# fails the check.
# tst_boardsocket is left out here: on its own loopback socket:// port it
# passes, then its process does not end under Wine, for a reason not yet
# found. It runs below on COM5, where it ends.
(cd "$build_windows" && ctest -j"$jobs" --output-on-failure --repeat after-timeout:2 -E '^tst_boardsocket$') || failed=$((failed + 1))

echo "== vmuxctl.exe and the window against vmux-sim"
# start_sim NAME ARGS...: a simulator (a child of this shell, which it ends
# with), its traffic in $work/NAME.log; $started is the path it serves.
start_sim() {
  local name="$1"; shift
  "$sim" --no-link "$@" >"$work/$name.path" 2>"$work/$name.log" &
  sims+=("$!")
  for _ in $(seq 100); do [ -s "$work/$name.path" ] && break; sleep 0.1; done
  started="$(head -n1 "$work/$name.path")"
  [ -n "$started" ] || { echo "test-windows.sh: vmux-sim $* did not start" >&2; exit 1; }
}
start_sim serial
pty="$started"
ln -sfn "$pty" "$WINEPREFIX/dosdevices/com5"
start_sim net --listen 127.0.0.1:0
net="$started"

# A board file with values no board starts with: the Linux read of the
# simulator, its mode 0 timeout made 42 tenths.
"$linux_ctl" -p "$pty" read -o "$work/factory.json"
sed -E 's/"mode0": *[0-9]+/"mode0": 42/' "$work/factory.json" >"$work/changed.json"
if cmp -s "$work/factory.json" "$work/changed.json"; then
  echo "test-windows.sh: no mode 0 timeout in vmuxctl's file to change" >&2
  exit 1
fi

for port in COM5 "$net"; do
  name="${port%%:*}"
  linux_port="$port"; [ "$port" = COM5 ] && linux_port="$pty"
  check "$port: info answers" sh -c "timeout 120 wine '$ctl' -p '$port' info | grep -q 'VELLUMAR MUX'"
  win "$ctl" -p "$port" read >"$work/$name-read.json"
  "$linux_ctl" -p "$linux_port" read >"$work/$name-linux.json"
  check "$port: read gives the Linux vmuxctl's JSON" cmp "$work/$name-read.json" "$work/$name-linux.json"
  check "$port: write changes the board" win "$ctl" -p "$port" write "$(to_windows "$work/changed.json")"
  check "$port: verify finds no difference" win "$ctl" -p "$port" verify "$(to_windows "$work/changed.json")"
  "$linux_ctl" -p "$linux_port" read -o "$work/$name-after.json"
  check "$port: the Linux read sees the change" cmp "$work/$name-after.json" "$work/changed.json"
  # Back as it was, for the next port's turn and the window's.
  "$linux_ctl" -p "$linux_port" write "$work/factory.json" >/dev/null
done
# A file name in any script, given as typed and shown as typed (Wine reads
# the command line in the locale's encoding: UTF-8 here).
utf8="$work/Zähler-板.json"
check "a UTF-8 file name: read saves under it and names it" sh -c \
  "LC_ALL=C.UTF-8 timeout 120 wine '$ctl' -p COM5 read -o '$(to_windows "$utf8")' >'$work/utf8.out' 2>&1 \
   && cmp -s '$utf8' '$work/factory.json' && grep -q 'Zähler-板.json' '$work/utf8.out'"
check "a UTF-8 file name: verify reads it" sh -c "LC_ALL=C.UTF-8 timeout 120 wine '$ctl' -p COM5 verify '$(to_windows "$utf8")' >/dev/null"

# Wine hands a SIGINT to a Windows program as Ctrl+C: the board in the middle
# of a read (a slow one) finishes the exchange under way and stops.
start_sim slow --delay-ms 300
ln -sfn "$started" "$WINEPREFIX/dosdevices/com6"
wine "$ctl" -p COM6 read -o "$(to_windows "$work/slow.json")" >"$work/slow.out" 2>"$work/slow.err" &
reader=$!
for _ in $(seq 300); do grep -q PPPPPP "$work/slow.log" 2>/dev/null && break; sleep 0.1; done
kill -INT "$reader" # the Windows program itself: Wine runs it in this process
status=0; wait "$reader" || status=$?
check "Ctrl+C: status 130" test "$status" = 130
check "Ctrl+C: told which step it stopped before" grep -q '^COM6: interrupted by SIGINT before ' "$work/slow.err"
check "Ctrl+C: no file saved from a part read" test ! -e "$work/slow.json"
rm -f "$WINEPREFIX/dosdevices/com6"

# Wine cannot set DTR or RTS on a pseudo-terminal (it has no modem lines):
# the window's traffic log must say the port refused them.
check "COM5: the window's Write board and Read board, DTR and RTS refused in the log" \
  env VMUX_BOARD_PORT=COM5 VMUX_BOARD_NO_MODEM_LINES=1 timeout 300 wine "$build_windows/tests/tst_boardsocket.exe"

echo "== The installer"
setup="$(ls "$build_windows"/vellumar-panel-*-setup.exe)"
installed="$WINEPREFIX/drive_c/Program Files/Vellumar Panel"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Vellumar Panel.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VellumarPanel'
check "silent install" win "$setup" /S
check "the programs and the uninstaller installed" \
  test -f "$installed/vellumar-panel.exe" -a -f "$installed/vmuxctl.exe" -a -f "$installed/uninstall.exe"
check "Start-menu entry" test -f "$menu"
check "listed under installed programs" sh -c "wine reg query '$uninstall_key' /v DisplayName 2>/dev/null | grep -q 'Vellumar Panel'"
# The installed copy finds its libraries beside it, not on WINEPATH.
check "installed vmuxctl.exe --version" \
  sh -c "WINEPATH= timeout 120 wine '$installed/vmuxctl.exe' --version | grep -q '^vmuxctl $version'"
# The uninstaller copies itself away and returns at once: wait for it.
win "$installed/uninstall.exe" /S || failed=$((failed + 1))
for _ in $(seq 100); do [ -e "$installed" ] || break; sleep 0.2; done
check "uninstall leaves no folder" test ! -e "$installed"
check "uninstall leaves no Start-menu entry" test ! -e "$menu"
check "uninstall leaves no entry under installed programs" sh -c "! wine reg query '$uninstall_key' >/dev/null 2>&1"

if ((failed)); then
  echo "$failed Windows check(s) failed"
  exit 1
fi
echo "Windows build: every check passed under Wine"
