#!/usr/bin/env bash
# Set-up, build and pack the sample content, then the whole start-up road on this machine: the development
# server on 127.0.0.1 (check endpoint and the two resource versions), the launcher in host play against it
# with a fresh data folder (check, version, manifest, download with progress, game entered), then both stop.
# Extra arguments go to the launcher (for example --network carrier to be asked before the download).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build="${BUILD_DIR:-build}"
launcher="$build/app/launcher"
server="$build/tools/devserver/dev-server"
for exe in "$launcher" "$server"; do
  if [ ! -x "$exe" ]; then
    echo "launch.sh: $exe was not built" >&2
    exit 1
  fi
done

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$server" --resources "$build/content/server" --web "$build/content/web" --port-file "$work/port" \
  --forms "$work/forms.jsonl" &
server_pid=$!
for _ in $(seq 100); do
  [ -s "$work/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "launch.sh: the development server did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/port" ] || { echo "launch.sh: the development server did not start" >&2; exit 1; }
port="$(cat "$work/port")"

# Web play loads the web build from the same server. The launcher takes "--play-mode web" and
# "--play-mode=web", and the last play mode given wins.
mode=host
previous=""
for arg in "$@"; do
  case "$arg" in
    --play-mode=*) mode="${arg#--play-mode=}" ;;
    *) [ "$previous" = --play-mode ] && mode="$arg" ;;
  esac
  previous="$arg"
done
web=()
[ "$mode" = web ] && web=(--web-root "http://127.0.0.1:$port/web")

# The default resource root is the built-in version's folder on the same server: a debug build skips the
# check and never downloads, so it needs the version it already has; a check reply replaces the root.
status=0
"$launcher" --play-mode host --check-server "http://127.0.0.1:$port" --resource-root "http://127.0.0.1:$port/res/1" \
  --persistent "$work/data" --exit-after-enter 2 --timeout 120 "${web[@]}" "$@" || status=$?
case "$status" in
  0) echo "launch.sh: the game was entered" >&2 ;;
  2) echo "launch.sh: quit from a message (exit status 2)" >&2 ;;
  3) echo "launch.sh: the start-up road ended by an exception (exit status 3)" >&2 ;;
  4) echo "launch.sh: timed out (exit status 4)" >&2 ;;
  *) echo "launch.sh: the launcher exited with status $status" >&2 ;;
esac
exit "$status"
