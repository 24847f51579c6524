#!/usr/bin/env bash
# Installs the Debian packages the panel needs (when missing), then configures
# and builds one variant: everything, or only the targets named.
# Usage: scripts/setup.sh [release|sanitize] [target...]
#   scripts/setup.sh release vellumar-panel vmux-sim vmuxctl   the programs only, no tests
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
variant="${1:-release}"
shift || true
targets=("$@")

source "$root/scripts/packages.sh"
# help2man, ImageMagick, bash-completion and desktop-file-utils make and check
# what the package installs besides the programs: the man pages, the icons,
# vmuxctl's completion and the menu entry. ser2net serves the simulator over
# TCP in the tests of network ports.
ensure_packages build-essential cmake qt6-base-dev qt6-base-dev-tools qt6-serialport-dev \
                libgl-dev libxkbcommon-dev xvfb xauth imagemagick \
                help2man bash-completion desktop-file-utils ser2net

case "$variant" in
  release)  dir="$root/build";          flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  sanitize) dir="$root/build-sanitize"; flags=(-DCMAKE_BUILD_TYPE=Debug -DVMUX_SANITIZE=ON) ;;
  *) echo "unknown variant: $variant" >&2; exit 2 ;;
esac

cmake -S "$root" -B "$dir" -DVMUX_WERROR=ON "${flags[@]}" >/dev/null
if ((${#targets[@]})); then
  cmake --build "$dir" -j"$(nproc)" --target "${targets[@]}"
else
  cmake --build "$dir" -j"$(nproc)"
fi
