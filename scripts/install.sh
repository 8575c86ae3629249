#!/usr/bin/env bash
# Installs the missing Debian packages, builds Tarnwick in Release, installs the VST3 into ~/.vst3
# and starts the Standalone when a display is available.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages
configure -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_BENCH=OFF
build --target Tarnwick_VST3 Tarnwick_Standalone

artefacts="$BUILD_DIR/Tarnwick_artefacts/Release"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Tarnwick.vst3"
cp -R "$artefacts/VST3/Tarnwick.vst3" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Tarnwick.vst3"

if [ -n "${DISPLAY:-}" ]; then
    nohup "$artefacts/Standalone/Tarnwick" >/dev/null 2>&1 &
    echo "Started the Standalone (pid $!)"
else
    echo "No display: the Standalone is at $artefacts/Standalone/Tarnwick"
fi
