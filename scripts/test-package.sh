#!/usr/bin/env bash
# Builds the Debian package from this checkout (reusing the release build in
# build/), checks what it holds and what it depends on, installs it with apt,
# runs the installed programs (vmuxctl reads and verifies a board served by a
# vmux-sim started from /usr/bin), checks the man pages, the completion and
# the menu entry, runs lintian, then removes the package and checks that
# nothing of it is left. It installs and removes a package on this machine,
# so it needs root; scripts/run-tests.sh runs it when it runs as root (as CI
# does). Whatever fails, the simulator is stopped and the package removed.
# Usage: scripts/test-package.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
package=vellumar-panel

if [ "$(id -u)" -ne 0 ]; then
  echo "test-package.sh: needs root: it installs and removes the package $package" >&2
  exit 2
fi
# Never taken for ours and removed at the end: a copy the user installed.
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
  echo "test-package.sh: $package is installed on this machine; remove it first (apt-get remove $package)" >&2
  exit 2
fi

started=$SECONDS
lap=$SECONDS
step() {
  echo "== $* (at $((SECONDS - started)) s)"
}
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Ends the run at once where the steps after it would only fail too.
stop() {
  echo "FAIL: $*"
  exit 1
}

work="$(mktemp -d)"
sim_pid=""
installed_here=false
cleanup() {
  local status=$?
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  if $installed_here; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$package" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

step "the tools the checks use"
source "$root/scripts/packages.sh"
ensure_packages lintian man-db desktop-file-utils bash-completion
tools_seconds=$((SECONDS - lap))

step "build the package"
lap=$SECONDS
deb="$("$root/scripts/package.sh" 2>"$work/package.log")" || {
  cat "$work/package.log"
  stop "scripts/package.sh failed"
}
build_seconds=$((SECONDS - lap))
version="$(dpkg-deb -f "$deb" Version)"
arch="$(dpkg --print-architecture)"
[ "$(basename "$deb")" = "${package}_${version}_$arch.deb" ] || fail "the package is named $(basename "$deb")"
project_version="$(sed -n 's/^project(VellumarPanel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ "$version" = "$project_version" ] || fail "the package's version is $version, the project's $project_version"
echo "$deb"

step "what it holds"
# Its files, exactly: no library, no test program, no rule or script besides.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' | sort >"$work/files"
printf '%s\n' /usr/bin/vellumar-panel /usr/bin/vmuxctl /usr/bin/vmux-sim \
  /usr/share/applications/vellumar-panel.desktop \
  /usr/share/man/man1/vellumar-panel.1.gz /usr/share/man/man1/vmuxctl.1.gz /usr/share/man/man1/vmux-sim.1.gz \
  /usr/share/bash-completion/completions/vmuxctl \
  /usr/share/doc/$package/copyright /usr/share/doc/$package/changelog.gz \
  /usr/share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64}/apps/vellumar-panel.png | sort >"$work/expected"
diff "$work/expected" "$work/files" >"$work/files.diff" || fail "the package's files differ ('<' missing, '>' besides):
$(cat "$work/files.diff")"
dpkg-deb -x "$deb" "$work/unpacked"
for program in vellumar-panel vmuxctl vmux-sim; do
  file -b "$work/unpacked/usr/bin/$program" | grep -q ', stripped' || fail "/usr/bin/$program is not stripped"
done
maintainer_scripts="$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'preinst|postinst|prerm|postrm' || true)"
[ -z "$maintainer_scripts" ] || fail "the package has maintainer scripts: $maintainer_scripts"
gzip -dc "$work/unpacked/usr/share/doc/$package/changelog.gz" | head -1 | grep -q "^$package ($version) " \
  || fail "the changelog's newest entry is not $version"

step "what it depends on"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for library in libqt6widgets6 libqt6serialport6 libqt6core6; do
  grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library"
done
if grep -qE -- '-dev( |,|$)' <<<"$depends"; then fail "Depends names a build-only package"; fi
# Each one comes from a package archive apt reads (not only from this
# machine's dpkg status), so a fresh Debian 12 can pull it in.
names="$(tr ',' '\n' <<<"$depends" | sed 's/(.*//; s/|.*//' | tr -d ' ')"
fetchable="$(apt-cache policy $names | awk '
  /^[^ ].*:$/ { name = substr($0, 1, length($0) - 1) }
  / Packages$/ { print name }' | sort -u)"
for name in $names; do
  grep -qxF "$name" <<<"$fetchable" || fail "no package archive apt reads has $name (from Depends)"
done

step "install it with apt"
lap=$SECONDS
installed_here=true
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >"$work/apt-install.log" 2>&1 || {
  cat "$work/apt-install.log"
  stop "apt-get install $deb failed"
}
install_seconds=$((SECONDS - lap))
dpkg -L "$package" | sort >"$work/installed"
for program in vellumar-panel vmuxctl vmux-sim; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program on the PATH"
  missing="$(ldd "/usr/bin/$program" | grep 'not found' || true)"
  [ -z "$missing" ] || fail "/usr/bin/$program: libraries not found: $missing"
done

step "the installed programs"
export QT_QPA_PLATFORM=offscreen
for program in vellumar-panel vmuxctl vmux-sim; do
  said="$("/usr/bin/$program" --version)" || fail "$program --version: status $?"
  echo "$said"
  [[ $said =~ ^$program\ ${version//./\\.}(\ \(git\ [0-9a-f]{7}(-dirty)?\))?$ ]] \
    || fail "$program --version says '$said'"
  usage="$("/usr/bin/$program" --help)" || fail "$program --help: status $?"
  grep -q "^Usage: $program" <<<"$usage" || fail "$program --help does not begin with its usage"
  grep -q -- "--version" <<<"$usage" || fail "$program --help does not name --version"
done

# A board on the simulator, from /usr/bin both: read it into a file, then
# verify the board against that file.
link="$work/ttyVMUX"
coproc SIM { exec /usr/bin/vmux-sim --link "$link" --quiet; }
sim_pid=$SIM_PID
# Its first line is the pseudo-terminal, printed once the link is in place.
read -r pty <&"${SIM[0]}" || stop "vmux-sim printed no path"
echo "vmux-sim serves $pty as $link"
[ "$(readlink "$link")" = "$pty" ] || fail "the link $link does not lead to $pty"
set +e
/usr/bin/vmuxctl -p "$link" info >"$work/info.out" 2>&1
status=$?
set -e
[ "$status" -eq 0 ] && grep -qx "VELLUMAR MUX V1.0 OK" "$work/info.out" \
  || fail "vmuxctl info: status $status: $(cat "$work/info.out")"
set +e
/usr/bin/vmuxctl -p "$link" read >"$work/board.json" 2>"$work/read.err"
status=$?
set -e
[ "$status" -eq 0 ] || fail "vmuxctl read: status $status: $(cat "$work/read.err")"
for key in '"format": "vellumar-mux"' '"mode": 1' '"master": {' '"slot": 9'; do
  grep -qF "$key" "$work/board.json" || fail "vmuxctl read: no $key in what it printed"
done
set +e
/usr/bin/vmuxctl -p "$link" --quiet verify "$work/board.json" >"$work/verify.out" 2>&1
status=$?
set -e
[ "$status" -eq 0 ] || fail "vmuxctl verify of what it read: status $status: $(cat "$work/verify.out")"
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=""
echo "vmuxctl info, read and verify against it: done"

step "man pages, completion, menu entry"
# Docker's Debian images keep dpkg from installing under /usr/share/man
# (a path-exclude in /etc/dpkg/dpkg.cfg.d/): there man -w cannot find a page
# that is in the package, so the pages are read from the package instead.
excluded="$(grep -ls '^path-exclude[= ]*/usr/share/man' /etc/dpkg/dpkg.cfg.d/* 2>/dev/null || true)"
for program in vellumar-panel vmuxctl vmux-sim; do
  if [ -z "$excluded" ]; then
    found="$(man -w "$program" 2>&1)" || true
    [ "$found" = "/usr/share/man/man1/$program.1.gz" ] || fail "man -w $program: $found"
    page="$found"
  else
    page="$work/unpacked/usr/share/man/man1/$program.1.gz"
  fi
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>&1 | grep -q "^NAME" || fail "man -l $page shows no page"
done
if [ -n "$excluded" ]; then
  echo "man -w not tried: dpkg leaves out /usr/share/man here ($excluded); the pages were read from the package"
else
  echo "man -w finds all three pages"
fi
loaded="$(bash -c 'source /usr/share/bash-completion/bash_completion && __load_completion vmuxctl && complete -p vmuxctl' 2>&1)" || true
[ "$loaded" = "complete -F _vmuxctl vmuxctl" ] || fail "bash-completion does not load vmuxctl's completion: $loaded"
desktop-file-validate /usr/share/applications/vellumar-panel.desktop || fail "desktop-file-validate"
icon="$(sed -n 's/^Icon=//p' /usr/share/applications/vellumar-panel.desktop)"
exec_line="$(sed -n 's/^Exec=//p' /usr/share/applications/vellumar-panel.desktop)"
ls /usr/share/icons/hicolor/*/apps/"$icon".png >/dev/null 2>&1 || fail "no icon $icon in the hicolor theme"
command -v "${exec_line%% *}" >/dev/null || fail "the menu entry starts ${exec_line%% *}, which is not on the PATH"

step "lintian"
lap=$SECONDS
# Root is fine for a check that only reads the package. Lintian leaves a
# file in TMPDIR each run: ours goes with the work folder.
set +e
TMPDIR="$work" lintian --allow-root --display-info "$deb" >"$work/lintian.out" 2>&1
lintian_status=$?
set -e
cat "$work/lintian.out"
lintian_seconds=$((SECONDS - lap))
if grep -q '^E: ' "$work/lintian.out" || [ "$lintian_status" -ne 0 ]; then
  fail "lintian reports errors (status $lintian_status)"
fi

step "remove it"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "$package" >"$work/apt-purge.log" 2>&1 || {
  cat "$work/apt-purge.log"
  stop "apt-get purge $package failed"
}
installed_here=false
dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "installed" && fail "$package is still installed"
# Every file it installed is gone; a folder it listed stays only while
# something else is in it (another package's, or shared as /usr/bin).
while read -r path; do
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    [ -n "$(ls -A "$path")" ] || fail "an empty folder is left: $path"
  elif [ -e "$path" ] || [ -L "$path" ]; then
    fail "left after removal: $path"
  fi
done <"$work/installed"
echo "nothing of $package is left under /usr"

echo
echo "seconds: $((SECONDS - started)) in all; installing the tools $tools_seconds, building the package $build_seconds," \
  "apt install $install_seconds, lintian $lintian_seconds"
if ((failures)); then
  echo "test-package.sh: $failures failed"
  exit 1
fi
echo "test-package.sh: the package $(basename "$deb") passed"
