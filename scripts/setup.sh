#!/usr/bin/env bash
# Installs the Debian packages the build needs (when missing), then configures
# and builds one variant: everything (with what the tests and the package
# need installed too), or only the targets named (the compiler and Qt only).
# Usage: scripts/setup.sh [release|sanitize] [target...]
#   scripts/setup.sh release vellumar-panel vmux-sim vmuxctl   the programs only, no tests
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
variant="${1:-release}"
shift || true
targets=("$@")

source "$root/scripts/packages.sh"
# Named targets (the programs, as scripts/run-panel.sh builds them) need the
# compiler and Qt only. Everything, the tests included, needs what the tests
# and the package use too: configured without help2man or ImageMagick, the
# build makes no man pages and no icons, and ctest does not check them.
if ((${#targets[@]})); then
  ensure_packages "${build_packages[@]}"
else
  ensure_packages "${build_packages[@]}" "${test_packages[@]}"
fi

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
