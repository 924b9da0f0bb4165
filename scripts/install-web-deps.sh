#!/usr/bin/env bash
# Installs the Debian 12 packages the browser page needs to build (emscripten, and cmake,
# ninja and dpkg-dev for the decoders scripts/web-deps.sh builds from Debian's sources) and
# to be tested (chromium, node and npm, and Debian's encoders the tests make pictures with). Kept apart from install-deps.sh, which the C++ stages
# use. Run as root (or through sudo). Safe to run again: apt-get skips what is there.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=(emscripten chromium cmake ninja-build dpkg-dev libjpeg-turbo-progs webp libheif-examples)
# A machine may bring its own node and npm; Debian's are used only when there are none.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
