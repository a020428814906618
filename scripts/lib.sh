# Shared by the project's scripts: package installation and build configuration.
# Sourced, not run.

project_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${WAVECASK_BUILD_DIR:-$project_root/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

# Debian packages the build needs (FFTW is optional at run time: the analyser uses it when
# present).
build_packages=(
    build-essential cmake pkg-config ccache git
    juce-modules-source
    libasound2-dev libcurl4-openssl-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libpng-dev libjpeg-dev zlib1g-dev
    libgtest-dev libbenchmark-dev
    libfftw3-single3
)

# The sanitizer builds of the tests and the fuzz targets (scripts/fuzz.sh): clang with
# libFuzzer and the sanitizer runtimes, and llvm-symbolizer for readable stack traces.
sanitizer_packages=(clang libclang-rt-14-dev llvm-14)
fuzz_packages=("${sanitizer_packages[@]}")

# Editor snapshots and the tests need an X server and fonts.
display_packages=(xvfb xauth x11-utils fonts-dejavu-core)

# The LV2 tests: lilv's tools (lv2ls, lv2info), its library for the test host,
# sordi for the Turtle files, and Python for the checks.
lv2_test_packages=(lilv-utils liblilv-dev sordi python3)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "error: need root or sudo to install packages: $*" >&2
        exit 1
    fi
}

# Installs whichever of the given Debian packages are missing.
install_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        echo "installing: ${missing[*]}"
        as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

configure_release() {
    cmake -S "$project_root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@"
}

# Runs a command with a display: the current one, or a private Xvfb.
with_display() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        "$@"
    else
        xvfb-run -a -s "-screen 0 1280x800x24" "$@"
    fi
}
