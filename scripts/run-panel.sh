#!/usr/bin/env bash
# Sets up, builds and starts the panel.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" release
exec "$root/build/app/vellumar-panel" "$@"
