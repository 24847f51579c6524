#!/usr/bin/env bash
# Builds the protocol fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each for a bounded
# time from a copy of its seed corpus. Fails when any target finds anything.
# Usage: scripts/fuzz.sh [seconds per target]   (default 20)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-20}"
build="$root/build-fuzz"

source "$root/scripts/packages.sh"
ensure_packages clang libclang-rt-14-dev cmake ninja-build qt6-base-dev

cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc)"

# A smaller quarantine and shorter allocation stacks keep the targets about
# twice as fast on small machines; rerun a finding without them for the
# full report. Options set by the caller come later and win.
export ASAN_OPTIONS="quarantine_size_mb=16:malloc_context_size=5${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

failed=()
for target in inttext reply201 reply1501 reply1502 commands telnet; do
  # Fuzz a copy: the committed seeds never change under a run.
  work="$build/run/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/findings"
  cp "$root/fuzz/corpus/$target/"* "$work/corpus/"
  args=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$work/findings/")
  # Replies: well past the 255 bytes the receive path keeps.
  [[ $target == reply* ]] && args+=(-max_len=512)
  # Telnet: long enough for a flood of two-byte commands past the reader's bound.
  [[ $target == telnet ]] && args+=(-max_len=24576)

  status=0
  "$build/fuzz_$target" "${args[@]}" "$work/corpus" >"$work/log" 2>&1 || status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log")"
  cover="$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$work/log" | tail -1 || true)"
  if ((status != 0)) || [ -n "$(ls -A "$work/findings")" ]; then
    echo "fuzz_$target: FINDING (exit $status), see $work/log and $work/findings/"
    tail -n 30 "$work/log"
    failed+=("$target")
  else
    echo "fuzz_$target: no findings; ${runs:-?} runs, ${rate:-?} exec/s, ${cover:-no coverage line}"
  fi
done

if ((${#failed[@]})); then
  echo "Fuzzing found problems in: ${failed[*]}" >&2
  exit 1
fi
