# Shared by the project's scripts: installing what a fresh Debian 12 machine lacks, and building a preset.

kavri_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Debian packages the build, the tests and the checks need.
kavri_packages=(cmake ninja-build g++-mingw-w64-x86-64-posix wine wine64 libboost1.81-dev googletest
    clang-format clang-tidy-16)

kavri_install_missing() {
    local missing=() package
    for package in "${kavri_packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing the missing Debian packages: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# True when the build folder's cache would build without optimisation: a configure that ran before the cross
# compiler was installed leaves the build type's flags empty, and CMake keeps them at every later configure.
kavri_cache_is_stale() {
    local cache=$1/CMakeCache.txt type variable flags
    [ -f "$cache" ] || return 1
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$cache")
    [ -n "$type" ] || return 1
    for variable in CMAKE_C_FLAGS CMAKE_CXX_FLAGS; do
        flags=$(sed -n "s/^${variable}_${type^^}:[A-Z]*=//p" "$cache")
        [[ " $flags " == *" -O"* ]] || return 0
    done
    return 1
}

# Configures and builds a preset, in build/<preset> or in the folder given. A folder whose cache lacks the
# optimisation flags is configured from fresh.
kavri_build() {
    local preset=$1 build=${2:-$kavri_root/build/$1} fresh=()
    if kavri_cache_is_stale "$build"; then
        echo "$build was configured without the compiler's optimisation flags: configuring it from fresh"
        fresh=(--fresh)
    fi
    cmake --preset "$preset" -S "$kavri_root" -B "$build" "${fresh[@]}" >/dev/null
    cmake --build "$build"
}

kavri_sources() {
    git -C "$kavri_root" ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c' |
        sed "s|^|$kavri_root/|"
}
