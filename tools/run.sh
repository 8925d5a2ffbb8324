#!/bin/sh
# Installs what is missing, builds the standalone program and the VST3 plug-in, installs the
# plug-in where Linux hosts look for it (~/.vst3) and starts the standalone program.
set -e
cd "$(dirname "$0")/.."
. tools/deps.sh
zorna_install_deps run
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DZORNA_SANITIZERS=OFF
cmake --build "$BUILD_DIR" -j "$(nproc)" --target ZornaQ_VST3 ZornaQ_Standalone
artefacts="$BUILD_DIR/processor/ZornaQ_artefacts/Release"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Zorna Q.vst3"
cp -R "$artefacts/VST3/Zorna Q.vst3" "$HOME/.vst3/"
echo "Installed the plug-in in $HOME/.vst3/Zorna Q.vst3"
exec "$artefacts/Standalone/Zorna Q" "$@"
