#!/usr/bin/env bash
# Builds the Debian package, build/vellumar-panel_<version>_<arch>.deb, from
# the release build in build/ (configured and built first where needed: the
# three programs and what the package holds besides them, no tests), and
# prints its path on standard output; the build's own chatter goes to
# standard error.
# Usage: scripts/package.sh
#   sudo apt install ./build/vellumar-panel_0.1_amd64.deb
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"

source "$root/scripts/packages.sh"
# dpkg-shlibdeps (dpkg-dev) works out the Depends from the programs; CPack
# finds them with file. help2man and ImageMagick make the man pages and the
# icons the package holds.
ensure_packages dpkg-dev file help2man imagemagick >&2
"$root/scripts/setup.sh" release vellumar-panel vmux-sim vmuxctl package_files >&2

version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
# The changelog's newest entry names the release it describes: one left
# behind by a new project version would be shipped as that version's.
logged="$(dpkg-parsechangelog -l "$root/packaging/changelog" -S Version)"
if [ "$logged" != "$version" ]; then
  echo "package.sh: packaging/changelog's newest entry is $logged, the project is $version: add an entry" >&2
  exit 1
fi
# Without help2man the build makes no man pages; a package without them is
# not made.
for page in vellumar-panel vmuxctl vmux-sim; do
  if [ ! -s "$build/packaging/man/$page.1.gz" ]; then
    echo "package.sh: no man page $page.1.gz in $build/packaging/man (is help2man installed?)" >&2
    exit 1
  fi
done

deb="$build/vellumar-panel_${version}_$(dpkg --print-architecture).deb"
rm -f "$deb"
(cd "$build" && cpack -G DEB --config CPackConfig.cmake) >&2
[ -s "$deb" ] || { echo "package.sh: cpack made no $deb" >&2; exit 1; }
echo "$deb"
