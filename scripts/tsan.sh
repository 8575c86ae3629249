#!/usr/bin/env bash
# Builds the plug-in and its processor and host tests under ThreadSanitizer in build-tsan/ (JUCE
# included, so nothing comes from the normal build's cache) and runs them; reports go to
# build-tsan/tsan/. Too slow for CI: run it by hand after touching anything shared between threads.
# Extra arguments go to both test programs (for example --gtest_filter=...).
set -euo pipefail
TARNWICK_BUILD_DIR="${TARNWICK_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-tsan}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

sanitize="-fsanitize=thread"
configure -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_BUILD_TESTS=ON -DTARNWICK_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_C_FLAGS="$sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DCMAKE_SHARED_LINKER_FLAGS="$sanitize" \
    -DCMAKE_MODULE_LINKER_FLAGS="$sanitize"
build --target tarnwick_plugin_tests tarnwick_host_tests

reports="$BUILD_DIR/tsan"
rm -rf "$reports"
mkdir -p "$reports"
# The audio-thread probe replaces malloc and the mutex functions, which the sanitizer owns: the tests
# that count through it cannot run here.
probe_tests="*AudioThread*"
status=0
for program in "$BUILD_DIR/tests/tarnwick_plugin_tests" \
    "$BUILD_DIR/tests/tarnwick_host_tests_artefacts/RelWithDebInfo/tarnwick_host_tests"; do
    name="$(basename "$program")"
    TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 log_path=$reports/$name" \
        "$REPO_ROOT/scripts/headless.sh" "$program" --gtest_filter="-$probe_tests" "$@" || status=1
done

count=$(cat "$reports"/* 2>/dev/null | grep -c "^WARNING: ThreadSanitizer" || true)
echo "ThreadSanitizer reports: $count (in $reports)"
exit $status
