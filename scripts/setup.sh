#!/usr/bin/env bash
# scripts/setup.sh [run|test|fuzz]
# Installs what Quadrel needs on Debian 12, for one use:
#   run   building and starting the programs (scripts/run.sh): the compiler, CMake, Ninja, Qt 5,
#         bison, flex, liblzma and PCRE2;
#   test  the test command (scripts/test.sh, the default): those, GoogleTest, a virtual X
#         server for the screenshot tests, clang and its fuzzer runtime for the fuzz targets,
#         and a German locale the tests use;
#   fuzz  fuzz/run: the run packages, clang and its fuzzer runtime.
# Idempotent: when every package is already there it only checks and returns. Run as root (or
# with sudo on PATH).
set -euo pipefail
use=${1:-test}

packages=(cmake ninja-build g++ pkg-config qtbase5-dev qtbase5-dev-tools bison flex liblzma-dev libpcre2-dev)
fuzz_packages=(clang libclang-rt-14-dev)
case $use in
    run) ;;
    test) packages+=(libgtest-dev googletest xvfb xauth locales "${fuzz_packages[@]}") ;;
    fuzz) packages+=("${fuzz_packages[@]}") ;;
    *) echo "usage: scripts/setup.sh [run|test|fuzz]" >&2; exit 2 ;;
esac
# QRL_FUZZ=1 adds the fuzz packages to any use.
if [ "${QRL_FUZZ:-0}" = 1 ]; then
    packages+=("${fuzz_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
# Only installing needs root: an ordinary user goes through sudo, and needs nothing once the
# packages are there.
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
need_root() {
    if [ ${#sudo_cmd[@]} -gt 0 ] && ! command -v sudo >/dev/null; then
        echo "$1 needs root, and sudo is not installed: run scripts/setup.sh as root once." >&2
        exit 1
    fi
}
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    need_root "Installing ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A locale with a decimal comma, so the tests can show that numbers ignore the process locale.
if [ "$use" = test ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    need_root "Making the locale de_DE.UTF-8"
    "${sudo_cmd[@]}" sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
    "${sudo_cmd[@]}" locale-gen >/dev/null
fi
