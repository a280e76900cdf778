# Shared set-up of ./run and ./test: Debian packages, configuration and build.
# Sourced, not run; the caller sets ROOT to the repository and may set JOBS.

ABONENTARY_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-translations-l10n
    libzip-dev libisal-dev libsqlite3-dev sqlite3 libbenchmark-dev libx11-dev
    xvfb xauth x11-utils fonts-dejavu-core
    dpkg-dev fakeroot file lintian desktop-file-utils appstream man-db
    clang libclang-rt-14-dev strace pxlib-dev poppler-utils
)
# Speeds up rebuilds; the build goes on without it.
ABONENTARY_OPTIONAL_PACKAGES=(ccache)

BUILD_DIR="$ROOT/build"
SANITIZE_BUILD_DIR="$ROOT/build-sanitize"
JOBS="${JOBS:-$(nproc)}"

package_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q '^install ok installed$'
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

install_packages() {
    if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
        echo "setup: no apt-get here; install the Debian 12 packages by hand: ${ABONENTARY_PACKAGES[*]}" >&2
        return 0
    fi
    local missing=() optional=() package
    for package in "${ABONENTARY_PACKAGES[@]}"; do
        package_installed "$package" || missing+=("$package")
    done
    for package in "${ABONENTARY_OPTIONAL_PACKAGES[@]}"; do
        package_installed "$package" || optional+=("$package")
    done
    if [ ${#missing[@]} -eq 0 ] && [ ${#optional[@]} -eq 0 ]; then
        return 0
    fi
    echo "setup: installing ${missing[*]} ${optional[*]}" >&2
    as_root apt-get update
    if [ ${#missing[@]} -gt 0 ]; then
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
    fi
    if [ ${#optional[@]} -gt 0 ]; then
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${optional[@]}" ||
            echo "setup: optional packages not installed: ${optional[*]}" >&2
    fi
}

configure_build() {
    local launcher=()
    if command -v ccache >/dev/null 2>&1; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja "${launcher[@]}"
}

# The sanitizer build: clang, so that the fuzz targets share it; benchmarks left out.
configure_sanitize_build() {
    local launcher=()
    if command -v ccache >/dev/null 2>&1; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    local flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    cmake -S "$ROOT" -B "$SANITIZE_BUILD_DIR" -G Ninja "${launcher[@]}" \
        -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
        -DABONENTARY_BUILD_BENCH=OFF -DABONENTARY_BUILD_FUZZERS=ON
}

build_targets_in() {
    local dir="$1"
    shift
    cmake --build "$dir" -j "$JOBS" ${1:+--target "$@"}
}

# Builds the given targets, or everything.
build_targets() {
    if [ $# -eq 0 ]; then
        cmake --build "$BUILD_DIR" -j "$JOBS"
    else
        cmake --build "$BUILD_DIR" -j "$JOBS" --target "$@"
    fi
}

# Builds the Debian package from an up-to-date build and prints its path.
cpack_package() {
    (cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
    local package
    package="$(ls -t "$BUILD_DIR"/abonentary_*.deb | head -n 1)"
    echo "$package"
}
