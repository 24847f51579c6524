#!/usr/bin/env bash
# Cross-builds the panel and vmuxctl for 64-bit Windows, with the test
# programs that run there, into build-windows/ (warnings as errors), and makes
#   build-windows/vellumar-panel-<version>-windows-x86_64.zip
#     a folder to unpack anywhere: the two programs, the Qt and MinGW
#     libraries they load and the plugins the panel needs;
#   build-windows/vellumar-panel-<version>-setup.exe
#     the same as an installer (NSIS): a Start-menu entry, an uninstaller
#     listed under installed programs, silent with /S.
# Prints the two files' paths. scripts/setup-windows.sh readies the machine
# first (the MinGW Qt from ../shared/qt-mingw/, Wine, NSIS).
# Usage: scripts/build-windows.sh [target...]   only the targets named, no packages
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/windows-env.sh"
"$root/scripts/setup-windows.sh" >/dev/null

QT_MINGW_PREFIX="$qt_mingw" cmake -S "$root" -B "$build_windows" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$qt_mingw_shared/mingw-toolchain.cmake" -DCMAKE_PREFIX_PATH="$qt_mingw" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/wine \
  -DCMAKE_BUILD_TYPE=Release -DVMUX_WERROR=ON >/dev/null
if (($#)); then
  cmake --build "$build_windows" -j"$(nproc)" --target "$@" >&2
  exit 0
fi
cmake --build "$build_windows" -j"$(nproc)" >&2

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_windows/CMakeCache.txt")"
name="vellumar-panel-$version-windows-x86_64"
portable="$build_windows/package/$name"
rm -rf "$build_windows/package"
mkdir -p "$portable"

# The libraries a program or library loads that are not Windows' own, from
# the MinGW Qt and the MinGW runtime, each once, with theirs in turn.
dll_dirs=("$qt_mingw/bin" /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
declare -A copied=()
copy_dlls() {
  local dll dir lower
  for dll in $(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'); do
    lower="${dll,,}"
    [ -z "${copied[$lower]:-}" ] || continue
    for dir in "${dll_dirs[@]}"; do
      if [ -f "$dir/$dll" ]; then
        copied[$lower]=1
        cp "$dir/$dll" "$portable/"
        copy_dlls "$dir/$dll"
        break
      fi
    done
  done
}
for program in app/vellumar-panel.exe vmuxctl/vmuxctl.exe; do
  x86_64-w64-mingw32-strip -o "$portable/$(basename "$program")" "$build_windows/$program"
  copy_dlls "$portable/$(basename "$program")"
done
# The panel's plugins: the Windows platform, the native style, and JPEG for
# the logo. Qt looks for them in folders beside the program.
for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qjpeg.dll; do
  mkdir -p "$portable/$(dirname "$plugin")"
  cp "$qt_mingw/plugins/$plugin" "$portable/$plugin"
  copy_dlls "$portable/$plugin"
done
cp "$root/packaging/copyright" "$portable/copyright.txt"

# The zip: the folder as it is, no extra attributes, files in a fixed order.
zip_file="$build_windows/$name.zip"
rm -f "$zip_file"
(cd "$build_windows/package" && find "$name" -print | LC_ALL=C sort | zip -q -X -9 "$zip_file" -@)

# The installer, and its uninstaller's list of what it installed.
files="$build_windows/package/files.nsh"
(cd "$portable" && find . -type f | LC_ALL=C sort | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|'
 cd "$portable" && find . -mindepth 1 -type d | LC_ALL=C sort -r | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|') >"$files"
setup="$build_windows/vellumar-panel-$version-setup.exe"
version4="$(echo "$version.0.0.0" | cut -d. -f1-4)" # the four numbers Windows' version fields take
makensis -V2 -DVERSION="$version" -DVERSION4="$version4" -DSOURCE="$portable" -DFILES="$files" \
  -DICON="$build_windows/generated/vellumar-panel.ico" -DOUTFILE="$setup" \
  "$root/packaging/windows/vellumar-panel.nsi" >&2
echo "$zip_file"
echo "$setup"
