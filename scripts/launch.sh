#!/usr/bin/env bash
# Set-up, build, then the launcher on its sample content.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exe="${BUILD_DIR:-build}/app/launcher"
if [ -x "$exe" ]; then
  exec "$exe" "$@"
fi
echo "launch: no launcher at $exe: it is not built yet; the tests run with scripts/test.sh" >&2
exit 1
