#!/usr/bin/env bash
# Makes this Debian 12 machine ready to cross-build the panel for 64-bit
# Windows and to try it under Wine: installs the cross compiler, Wine and
# NSIS (when missing), unpacks the MinGW build of Qt into build-windows/ and
# makes the Wine prefix the tests use, also in build-windows/. Prints the
# folder Qt is in.
#
# The MinGW Qt is not fetched: it is the tarball in the shared folder beside
# the checkout (../shared/qt-mingw/), or where VMUX_SHARED_DIR points.
# Usage: scripts/setup-windows.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/windows-env.sh"

source "$root/scripts/packages.sh"
# The host's Qt tools (moc, uic, rcc) generate code for the cross build too;
# ImageMagick makes the programs' icon; wine64 runs the programs and the
# tests, nsis makes the installer, zip the portable folder's archive.
ensure_packages g++-mingw-w64-x86-64-posix cmake ninja-build qt6-base-dev-tools imagemagick \
                wine wine64 nsis zip >&2

tarball="$qt_mingw_shared/qt-mingw-6.4.2-x86_64-w64-mingw32.tar.xz"
if [ ! -f "$tarball" ]; then
  cat >&2 <<EOF
setup-windows.sh: $tarball is missing.
It is Qt 6.4.2 for Windows, cross-built once from Debian's own source. To make
it again (as root, about an hour and a half on two cores):
  WORK=/tmp/qt-mingw-work PACK=1 $qt_mingw_shared/build-qt-mingw.sh
then copy /tmp/qt-mingw-work/qt-mingw-6.4.2-x86_64-w64-mingw32.tar.xz to $qt_mingw_shared/.
EOF
  exit 1
fi

# Unpacked again only when the tarball changed: its checksum is kept beside.
sum="$(sha256sum "$tarball" | cut -d' ' -f1)"
if [ ! -f "$qt_mingw/.tarball-sha256" ] || [ "$(cat "$qt_mingw/.tarball-sha256")" != "$sum" ]; then
  echo "Unpacking $tarball into $build_windows" >&2
  rm -rf "$qt_mingw"
  mkdir -p "$build_windows"
  tar -xJf "$tarball" -C "$build_windows"
  [ -d "$qt_mingw/lib/cmake/Qt6" ] || { echo "setup-windows.sh: the tarball holds no qt-mingw/lib/cmake/Qt6" >&2; exit 1; }
  echo "$sum" >"$qt_mingw/.tarball-sha256"
fi

# The Wine prefix: made once, with the settings Qt reads from the
# environment in its registry (Wine hands no QT_* variable to a Windows
# program). Reading the registry needs the prefix's server: ended after.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Making the Wine prefix $WINEPREFIX" >&2
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  # QtTest writes to the debugger without a console unless told otherwise.
  wine reg add 'HKCU\Environment' /v QT_FORCE_STDERR_LOGGING /d 1 /f >/dev/null 2>&1
  wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f >/dev/null 2>&1
  wineserver -w
fi
echo "$qt_mingw"
