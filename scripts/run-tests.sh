#!/usr/bin/env bash
# Sets up, builds and runs every test headless: once as built, once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export QT_QPA_PLATFORM=offscreen

"$root/scripts/setup.sh" release
# The programs mostly wait on lines and timers: run as many side by side as
# there are cores.
jobs="$(nproc)"
(cd "$root/build" && ctest -j"$jobs" --output-on-failure)

"$root/scripts/setup.sh" sanitize
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd "$root/build-sanitize" && ctest -j"$jobs" --output-on-failure)

# A short fuzzing pass over the protocol library: five targets, 15 s each.
"$root/scripts/fuzz.sh" 15
