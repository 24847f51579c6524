#!/bin/sh
# Makes a program's man page from its --help (help2man) and an include file
# holding what --help leaves out (the name line, more description, exit
# status, files, examples), gzipped as Debian installs man pages.
# Usage: make-man.sh HELP2MAN PROGRAM VERSION INCLUDE OUTPUT.1.gz
set -eu
help2man="$1" program="$2" version="$3" include="$4" out="$5"
page="${out%.gz}"
# The panel prints its help before it needs a display; offscreen in case.
QT_QPA_PLATFORM=offscreen "$help2man" --no-info --section=1 --version-string="$version" \
  --include="$include" --output="$page.tmp" "$program"
# vmuxctl's --help ends with its exit statuses under a heading of their own,
# which help2man leaves in OPTIONS: in a man page they have a section.
sed -e 's/^\.SS "Exit status (\(.*\)):"$/.SH "EXIT STATUS"\n\u\1:/' "$page.tmp" >"$page"
rm -f "$page.tmp"
gzip -9nf "$page"
