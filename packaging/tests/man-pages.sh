#!/usr/bin/env bash
# Keeps the man pages true to the programs: every long option a program's
# --help prints is in its page; every option a page names (in its own text
# and examples, written by hand) is one of the three programs' options; each
# page has the sections a reader looks for, renders without a warning, and
# carries the version --version prints.
# Usage: man-pages.sh MAN-DIR PROGRAM...   (MAN-DIR holds PROGRAM.1.gz)
set -uo pipefail
man_dir="$1"
shift
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

long_options() { grep -o -- '--[a-z][a-z-]*[a-z]' | sort -u; }

# Every option of every program: a page may name another program's in an
# example (vmux-sim's --link in vmuxctl's page).
known=""
for program in "$@"; do
  help="$(QT_QPA_PLATFORM=offscreen "$program" --help)" || fail "$program --help failed"
  known+="$(long_options <<<"$help")"$'\n'
done

for program in "$@"; do
  name="$(basename "$program")"
  page="$man_dir/$name.1.gz"
  if [ ! -s "$page" ]; then
    fail "no man page $page"
    continue
  fi
  # The page's source with roff's escaped hyphens as typed.
  source="$(gzip -dc "$page" | sed 's/\\-/-/g')"

  for option in $(QT_QPA_PLATFORM=offscreen "$program" --help | long_options); do
    grep -qe "$option\b" <<<"$source" || fail "$name: $option is in --help but not in the man page"
  done
  for option in $(long_options <<<"$source"); do
    grep -qxF -- "$option" <<<"$known" || fail "$name: the man page names $option, which no program takes"
  done
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS '"EXIT STATUS"' FILES EXAMPLES '"SEE ALSO"'; do
    grep -qxF ".SH $section" <<<"$source" || fail "$name: no section $section"
  done

  # The page's footer names the release --version prints first.
  version="$(QT_QPA_PLATFORM=offscreen "$program" --version)"
  release="$(sed -n 's/^\.TH [^ ]* "1" "[^"]*" "'"$name"' \([^"]*\)".*/\1/p' <<<"$source")"
  [ -n "$release" ] && [[ $version == "$name $release"* ]] \
    || fail "$name: --version says '$version', the man page's release is '$release'"

  # man's own check, where man-db is installed (lintian runs the same).
  if command -v man >/dev/null; then
    warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "$name: man warns: $warnings"
  fi
done

if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "man pages of $*: all checks passed"
