#!/usr/bin/env bash
# vmuxctl's bash completion against vmuxctl itself: every command and long
# option --help names is offered, values are offered where the option has a
# fixed set, ports and files where a name is due. Exit 77 (skipped) without
# bash-completion, which the completion's helpers come from.
# Usage: completion.sh VMUXCTL COMPLETION-FILE
set -uo pipefail
vmuxctl="$1" completion="$2"
library=/usr/share/bash-completion/bash_completion
if [ ! -r "$library" ]; then
  echo "SKIP: $library is missing (Debian's bash-completion; scripts/setup.sh installs it)"
  exit 77
fi
source "$library"
source "$completion"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Completes the command line $1 as bash would with the cursor at its end,
# the words split at blanks and at '=' as COMP_WORDBREAKS splits them, and
# prints the candidates one per line, sorted.
candidates() {
  local line="$1"
  COMP_LINE="$line"
  COMP_POINT=${#line}
  COMP_WORDS=()
  local word
  read -r -a COMP_WORDS <<<"${line//=/ = }"
  [[ $line == *" " || $line == *= ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _vmuxctl vmuxctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

# $1 the line, then each candidate expected, exactly.
expect() {
  local line="$1"
  shift
  local got want
  got="$(candidates "$line")"
  want="$(printf '%s\n' "$@" | sort)"
  [ "$got" = "$want" ] || fail "'$line': expected [$(echo $want)], got [$(echo $got)]"
}

# $1 the line, $2 a candidate that must be among those offered.
expect_among() {
  candidates "$1" | grep -qxF -- "$2" || fail "'$1': $2 is not offered (got: $(candidates "$1" | tr '\n' ' '))"
}

expect_not_among() {
  if candidates "$1" | grep -qxF -- "$2"; then fail "'$1': $2 is offered"; fi
}

help="$("$vmuxctl" --help)" || { echo "FAIL: vmuxctl --help"; exit 1; }

# Everything --help names: each command as the first word, each option
# (short and long) after a dash.
commands="$(sed -n '/^Commands:/,/^$/s/^  \([a-z]\+\) .*/\1/p' <<<"$help")"
[ "$(echo $commands)" = "info read write verify send scan" ] || fail "commands read from --help: $(echo $commands)"
for command in $commands; do expect_among "vmuxctl " "$command"; done
expect "vmuxctl ve" verify
options="$(grep -o -- '\(^\|[ ,]\)--\?[a-z][a-z-]*' <<<"$(sed -n '/^Options:/,/^$/p' <<<"$help")" | tr -d ' ,' | sort -u)"
[ "$(wc -l <<<"$options")" -ge 14 ] || fail "options read from --help: $(echo $options)"
for option in $options; do expect_among "vmuxctl -" "$option"; done

# Only the options the command takes.
expect_not_among "vmuxctl -p a info -" "-o"
expect_not_among "vmuxctl -p a read --" "--no-verify"
expect_among "vmuxctl -p a read --" "--output"
expect_among "vmuxctl write f.json --" "--identity"
expect_not_among "vmuxctl verify f.json --" "--identity"
expect_among "vmuxctl -p a write --identity f.json --" "--serial"
expect_not_among "vmuxctl -p a read --" "--serial"
expect_not_among "vmuxctl scan --" "--baud"
expect_among "vmuxctl scan --" "--timeout"
expect "vmuxctl -p a scan "

# Fixed values, also after '='.
expect "vmuxctl --parity " none odd even
expect "vmuxctl --parity=o" odd
expect "vmuxctl --stop " 1 2
expect "vmuxctl --baud 1" 1200 115200 19200
expect "vmuxctl -p a --timeout "
expect "vmuxctl -p a write --identity --serial "
expect "vmuxctl -p a send "

# No second command, and no word after a command that takes none.
expect "vmuxctl -p a info "
expect "vmuxctl -p a --baud 9600 read "

# Files: read's -o, and the file of write and verify.
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
touch "$dir/site.json" "$dir/ttyVMUX0" "$dir/ttyVMUX1"
expect "vmuxctl -p a read -o $dir/si" "$dir/site.json"
expect "vmuxctl -p a write $dir/si" "$dir/site.json"
expect "vmuxctl verify $dir/si" "$dir/site.json"
expect "vmuxctl -p a write $dir/site.json $dir/"
expect "vmuxctl -p a write --identity --serial 00001234 $dir/si" "$dir/site.json"

# Ports: a path such as a simulator's link, also as the last of a comma list
# and after '='; the ports present under /dev/.
expect "vmuxctl -p $dir/tty" "$dir/ttyVMUX0" "$dir/ttyVMUX1"
expect "vmuxctl --port=$dir/ttyVMUX1,$dir/ttyVMUX0,$dir/ttyVMUX" \
  "$dir/ttyVMUX1,$dir/ttyVMUX0,$dir/ttyVMUX0" "$dir/ttyVMUX1,$dir/ttyVMUX0,$dir/ttyVMUX1"
present=()
for port in /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*; do
  [ -e "$port" ] && present+=("$port")
done
if ((${#present[@]})); then
  for port in "${present[@]}"; do expect_among "vmuxctl -p " "$port"; done
  expect_among "vmuxctl -p a,/dev/" "a,${present[-1]}"
  short="${present[-1]#/dev/}"
  [[ $short == */* ]] || expect_among "vmuxctl -p ${short:0:4}" "$short"
else
  echo "note: no serial port present here; the present-ports cases were not tried"
fi
expect_not_among "vmuxctl -p /dev/" "/dev/null"

if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "vmuxctl completion: all cases passed"
