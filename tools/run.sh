#!/bin/sh
# Installs what is missing, builds the program and starts it.
set -e
cd "$(dirname "$0")/.."
. tools/deps.sh
zorna_install_deps run
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DZORNA_SANITIZERS=OFF
cmake --build "$BUILD_DIR" -j "$(nproc)" --target zorna-schema
exec "$BUILD_DIR/tools/zorna-schema" "$@"
