#!/bin/sh
# Installs what is missing, builds everything and runs every test (the plain tests, the
# sanitizer tests and the tests of the products). Ends with ctest's summary.
set -e
cd "$(dirname "$0")/.."
. tools/deps.sh
zorna_install_deps test
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD_DIR" -j "$JOBS"
cd "$BUILD_DIR"
zorna_with_display ctest --output-on-failure -j "$JOBS" --timeout 900
