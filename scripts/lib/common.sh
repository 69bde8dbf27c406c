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

kavri_build() {
    local preset=$1
    cmake --preset "$preset" -S "$kavri_root" >/dev/null
    cmake --build --preset "$preset"
}

kavri_sources() {
    git -C "$kavri_root" ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c' |
        sed "s|^|$kavri_root/|"
}
