# Sourced by the Windows scripts (with $root set to the checkout): where the
# shared toolchain, the build and the Wine prefix are.
#   VMUX_SHARED_DIR  the shared folder holding qt-mingw/; by default the one
#                    beside the checkout ($root/../shared), as CI lays it
#   VMUX_BUILD_WINDOWS  the build folder; by default $root/build-windows
shared_dir="${VMUX_SHARED_DIR:-$root/../shared}"
if [ ! -d "$shared_dir/qt-mingw" ]; then
  echo "No MinGW Qt: $shared_dir/qt-mingw is missing. Set VMUX_SHARED_DIR to the shared folder that holds qt-mingw/ (by default the folder shared/ beside the checkout)." >&2
  exit 1
fi
qt_mingw_shared="$(cd "$shared_dir/qt-mingw" && pwd)"
build_windows="${VMUX_BUILD_WINDOWS:-$root/build-windows}"
qt_mingw="$build_windows/qt-mingw"
# Wine keeps its prefix in the build tree, never in $HOME; it says nothing
# unless asked, and offers no Mono or Gecko installer (nothing here needs them).
export WINEPREFIX="$build_windows/wine"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
