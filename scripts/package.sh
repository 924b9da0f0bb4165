#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, makes a Release build of both
# programs in build-package/ (QM_PACKAGE_BUILD_DIR picks another folder) without tests,
# benchmarks or fuzzers, and runs cpack there. Prints the path of the .deb last.
# QM_SKIP_DEPS=1 skips the package installation (for callers that have just done it).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${QM_SKIP_DEPS:-0}" != 1 ]; then
    if [ "$(id -u)" = 0 ]; then
        scripts/install-deps.sh
    else
        sudo scripts/install-deps.sh
    fi
fi

build=${QM_PACKAGE_BUILD_DIR:-build-package}
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
echo "== building the package in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF -DQM_BUILD_FUZZ=OFF "${launcher[@]}"
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/quillmark_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/quillmark_*.deb)
echo "Package: $(realpath "$deb")"
