#!/usr/bin/env bash
# The browser stage: installs emscripten, chromium and the npm packages, builds the page and
# the command-line tool it is compared with, then runs the page's tests in headless
# Chromium. QM_BUILD_DIR picks the tool's build folder (default build/).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QM_BUILD_DIR:-build}

if [ "$(id -u)" = 0 ]; then
    scripts/install-web-deps.sh
else
    sudo scripts/install-web-deps.sh
fi

# puppeteer-core drives the system's chromium and downloads no browser of its own; fflate
# goes into the page.
(cd web && npm ci --no-audit --no-fund)
bash scripts/web.sh
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)" --target quillmark-cli

cd web
# A test that hangs fails after ten minutes rather than holding the run.
QM_CLI="$(cd .. && pwd)/$build/quillmark-cli" node --test --test-timeout=600000 tests/*.test.mjs
