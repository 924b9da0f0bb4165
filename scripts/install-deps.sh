#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests, the benchmarks, the fuzzers and the
# Debian package with its checks need.
# Run as root (or through sudo). Safe to run again: apt-get skips what is there.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=(
    build-essential cmake pkg-config
    libjpeg62-turbo-dev libpng-dev zlib1g-dev
    libwebp-dev libheif-dev libheif1 webp libheif-examples
    libgtest-dev libgmock-dev libbenchmark-dev libjpeg-turbo-progs
    qt6-base-dev qt6-base-dev-tools libgl-dev
    xvfb xauth xdotool
    clang libclang-rt-14-dev
    dpkg-dev desktop-file-utils appstream shared-mime-info xdg-utils libfile-mimeinfo-perl
    man-db groff-base bash-completion
    strace
)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
apt-get update
if [ ${#missing[@]} -gt 0 ]; then
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
