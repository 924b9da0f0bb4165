#!/usr/bin/env bash
# Installs what is missing, builds the command-line tool, converts the sample picture into
# an image database and renders that database back to a PNG, then prints where both are.
# QM_BUILD_DIR chooses the build folder (default build), QM_DEMO_OUT the output folder
# (default out/demo).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" = 0 ]; then
    scripts/install-deps.sh
else
    sudo scripts/install-deps.sh
fi

build=${QM_BUILD_DIR:-build}
out=${QM_DEMO_OUT:-out/demo}
echo "== building quillmark-cli in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)" --target quillmark-cli

mkdir -p "$out"
echo "== converting samples/sample.bmp (4 grays, error diffusion, gamma 1.2, RLE)"
"$build/quillmark-cli" convert -o "$out/sample.pdb" samples/sample.bmp
"$build/quillmark-cli" info "$out/sample.pdb"
echo "== rendering the database back to a PNG"
"$build/quillmark-cli" decode "$out/sample.pdb" -o "$out/sample.png"

echo
echo "Picture:        $(realpath samples/sample.bmp)"
echo "Image database: $(realpath "$out/sample.pdb")"
echo "Rendered back:  $(realpath "$out/sample.png")"
