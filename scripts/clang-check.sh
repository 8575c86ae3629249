#!/usr/bin/env bash
# Compiles every source file with Clang (tests/clang/CMakeLists.txt), warnings as errors, without
# linking. Takes TARNWICK_BUILD_DIR and JOBS as test.sh does; builds in $TARNWICK_BUILD_DIR/clang.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages "${CLANG_PACKAGES[@]}"
CLANG_BUILD_DIR="$BUILD_DIR/clang"
cmake -S "$REPO_ROOT/tests/clang" -B "$CLANG_BUILD_DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
# -k 0: every file Clang rejects is reported in one run, not only the first.
cmake --build "$CLANG_BUILD_DIR" --parallel "$JOBS" -- -k 0
echo "Clang: every source file compiles without a warning"
