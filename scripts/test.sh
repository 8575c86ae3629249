#!/usr/bin/env bash
# Installs the missing Debian packages, builds the plug-in, tests and benchmark, and runs the whole
# test suite with CTest inside a private X display (editor tests open real windows); then every source
# file compiled with Clang (clang-check.sh) and the engine's tests cross-built for 64-bit ARM under an
# emulator (cross-test.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages "${CROSS_PACKAGES[@]}" "${CLANG_PACKAGES[@]}"
configure -DTARNWICK_BUILD_TESTS=ON -DTARNWICK_BUILD_BENCH=ON
build
"$REPO_ROOT/scripts/headless.sh" ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$JOBS" "$@"
"$REPO_ROOT/scripts/clang-check.sh"
"$REPO_ROOT/scripts/cross-test.sh"
