#!/usr/bin/env bash
# Cross-builds the engine and the tests that guard its numbers for 64-bit ARM Linux, compiles every
# file of the source folders tests/cross/CMakeLists.txt names for it, and runs the tests under
# qemu-user. There the regression guard requires x86-64's output bits (its recorded hashes), and
# compares every output sample, within 1e-9, with what the x86-64 engine of this same checkout
# produces (recorded first by the native test program, when the native build has one), which says
# how far the two part when the bits differ. Takes TARNWICK_BUILD_DIR and JOBS as test.sh does;
# builds in $TARNWICK_BUILD_DIR/aarch64.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages "${CROSS_PACKAGES[@]}"
CROSS_BUILD_DIR="$BUILD_DIR/aarch64"
cmake -S "$REPO_ROOT/tests/cross" -B "$CROSS_BUILD_DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$REPO_ROOT/tests/cross/aarch64-linux-gnu.cmake" \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache
cmake --build "$CROSS_BUILD_DIR" --parallel "$JOBS"

recording="$CROSS_BUILD_DIR/x86-64-output"
rm -rf "$recording"
mkdir -p "$recording"
native_tests="$BUILD_DIR/tests/tarnwick_dsp_tests"
if [ -x "$native_tests" ]; then
    for ((shard = 0; shard < JOBS; ++shard)); do
        TARNWICK_ENGINE_FULL_OUTPUT_DIR="$recording" GTEST_TOTAL_SHARDS="$JOBS" GTEST_SHARD_INDEX="$shard" \
            "$native_tests" --gtest_filter='Scenarios/EngineRegression.*' >/dev/null &
    done
    wait
fi
TARNWICK_ENGINE_FULL_OUTPUT_DIR="$recording" ctest --test-dir "$CROSS_BUILD_DIR" --output-on-failure --parallel "$JOBS" "$@"
