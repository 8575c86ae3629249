# Shared by install.sh and test.sh: package check, ccache settings and the CMake build.

REPO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${TARNWICK_BUILD_DIR:-$REPO_ROOT/build}"
JOBS="${JOBS:-$(nproc)}"

REQUIRED_PACKAGES=(cmake ninja-build g++ pkg-config juce-modules-source libgtest-dev libbenchmark-dev
    xvfb xauth ccache matchbox-window-manager)
# The cross build for 64-bit ARM and the emulator its tests run under (scripts/cross-test.sh).
CROSS_PACKAGES=(g++-aarch64-linux-gnu qemu-user)
# The compile check with Clang (scripts/clang-check.sh).
CLANG_PACKAGES=(clang)

# How long, in seconds, each apt-get run waits at most for another package manager to let go of its
# locks: on a fresh machine the first boot's automatic updates often hold them for minutes.
PACKAGE_LOCK_WAIT="${TARNWICK_PACKAGE_LOCK_WAIT:-600}"

# Runs apt-get with the given arguments as root; while another apt or dpkg holds a lock it needs,
# waits and runs it again, up to PACKAGE_LOCK_WAIT seconds. apt's own DPkg::Lock::Timeout covers
# dpkg's locks only, not the package lists' (apt-get update) nor the download cache's (taken alone
# by the daily download of updates), and without a terminal it prints a line a second while it
# waits; one loop for every lock says it once. apt fails on a lock before it changes anything, so
# running it again is safe. Its error output is held back until it is known not to be a lock's.
apt_get_waiting_for_locks()
{
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    local deadline=$((SECONDS + PACKAGE_LOCK_WAIT))
    local errors status lock said=""
    errors="$(mktemp)"
    while true; do
        status=0
        $sudo env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>"$errors" || status=$?
        lock="$(grep -m1 "Could not get lock" "$errors" || true)"
        if ((status == 0)) || [ -z "$lock" ] || ((SECONDS >= deadline)); then
            if ((status != 0)) && [ -n "$lock" ]; then
                echo "Gave up waiting for the package manager after ${PACKAGE_LOCK_WAIT} s." >&2
            fi
            cat "$errors" >&2
            rm -f "$errors"
            return "$status"
        fi
        if [ "$lock" != "$said" ]; then
            echo "Waiting up to ${PACKAGE_LOCK_WAIT} s for another package manager (apt-get $1): ${lock#E: }" >&2
            said="$lock"
        fi
        sleep 3
    done
}

# Installs what REQUIRED_PACKAGES and the packages given as arguments name and is missing.
install_missing_packages()
{
    local missing=()
    local package
    for package in "${REQUIRED_PACKAGES[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    if ((${#missing[@]} == 0)); then
        return
    fi
    echo "Installing: ${missing[*]}"
    apt_get_waiting_for_locks update || return
    apt_get_waiting_for_locks install -y --no-install-recommends "${missing[@]}" || return
}

# JUCE's core uses __TIME__, so without time_macros its largest file never hits the cache. The base
# directory makes paths inside the clone relative, so a fresh clone reuses the same cache.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.ccache}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$REPO_ROOT}"

configure()
{
    cmake -S "$REPO_ROOT" -B "$BUILD_DIR" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache \
        "$@"
}

build()
{
    cmake --build "$BUILD_DIR" --parallel "$JOBS" "$@"
}
