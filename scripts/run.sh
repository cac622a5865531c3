#!/usr/bin/env bash
# Installs what is needed, builds the service, lays out its install tree and starts it with its
# default settings (database and files beside the binaries, loopback ports).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=build
root=${VX_INSTALL_ROOT:-$PWD/install}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_TESTS=OFF \
      -DCMAKE_INSTALL_PREFIX="$root"
cmake --build "$build" -j"$(nproc)"
cmake --install "$build"
if [ -x "$root/vxservice" ]; then
  exec "$root/vxservice"
fi
echo "Install tree laid out in $root; the service host is not built yet, so nothing was started."
