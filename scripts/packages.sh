# Sourced by the set-up scripts: the Debian packages each kind of work needs,
# and ensure_packages, which installs whichever of them are missing.

# Building and running the programs (the panel, vmux-sim, vmuxctl): the
# compiler, CMake and Qt's development packages. Nothing more, so a fresh
# machine gets to its first window soon.
build_packages=(build-essential cmake qt6-base-dev qt6-base-dev-tools qt6-serialport-dev
                libgl-dev libxkbcommon-dev)

# What the tests, the measurements and the package take besides: help2man,
# ImageMagick, bash-completion and desktop-file-utils make and check what the
# package installs besides the programs (the man pages, the icons, vmuxctl's
# completion and the menu entry); ser2net serves the simulator over TCP in
# the tests of network ports; Xvfb and xauth give bench_startup a display.
test_packages=(xvfb xauth imagemagick help2man bash-completion desktop-file-utils ser2net)

# Installs whichever of the given Debian packages are missing, with apt-get,
# as root or through sudo.
ensure_packages() {
  local missing=() p sudo=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "Installing: ${missing[*]}"
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
