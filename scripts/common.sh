# Shared by install.sh and test.sh: package check, ccache settings and the CMake build.

REPO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${TARNWICK_BUILD_DIR:-$REPO_ROOT/build}"
JOBS="${JOBS:-$(nproc)}"

REQUIRED_PACKAGES=(cmake ninja-build g++ pkg-config juce-modules-source libgtest-dev libbenchmark-dev
    xvfb xauth ccache matchbox-window-manager)
# The cross build for 64-bit ARM and the emulator its tests run under (scripts/cross-test.sh).
CROSS_PACKAGES=(g++-aarch64-linux-gnu qemu-user)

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
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    echo "Installing: ${missing[*]}"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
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
