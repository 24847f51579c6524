#!/usr/bin/env bash
# Sets up, builds and runs every test headless: once as built, once under
# AddressSanitizer and UndefinedBehaviorSanitizer; as root also the Debian
# package, installed and removed again; and the Windows build, its zip and
# its installer under Wine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export QT_QPA_PLATFORM=offscreen

# Everything, so setup.sh installs what the tests and the package use
# besides the compiler and Qt (scripts/packages.sh: test_packages).
"$root/scripts/setup.sh" release
# The programs mostly wait on lines and timers: run as many side by side as
# there are cores.
jobs="$(nproc)"
(cd "$root/build" && ctest -j"$jobs" --output-on-failure)

# The Debian package made from that build: installed, tried and removed
# again, which takes root (as CI runs this).
if [ "$(id -u)" -eq 0 ]; then
  "$root/scripts/test-package.sh"
else
  echo "Not testing the Debian package (scripts/test-package.sh): it installs a package and needs root."
fi

# The same source for Windows: cross-built with the MinGW Qt from the shared
# folder beside the checkout (VMUX_SHARED_DIR), then tried under Wine.
windows_start=$SECONDS
"$root/scripts/build-windows.sh"
"$root/scripts/test-windows.sh"
echo "Windows build and tests: $((SECONDS - windows_start)) s"

"$root/scripts/setup.sh" sanitize
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd "$root/build-sanitize" && ctest -j"$jobs" --output-on-failure)

# A short fuzzing pass over the protocol library: five targets, 15 s each.
"$root/scripts/fuzz.sh" 15
