#!/usr/bin/env bash
# Installs the Debian packages the build needs (once) and builds the project into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build pkg-config git libssl-dev zlib1g-dev libcurl4-openssl-dev nlohmann-json3-dev libsimdjson-dev
  liblua5.4-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libfmt-dev nginx-light
  libfontconfig1-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
