#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets for a bounded
# time each, the Debian package (built, installed, checked and removed again), then the
# browser page in headless Chromium. Set QM_FUZZ_SECONDS to change the fuzzing time per
# target (0 skips it), and QM_WEB_TEST=0 to skip the browser stage. The fuzz stage runs each
# target from the fixed seed of the gate, then from a seed taken from the commit for the
# last third of its time (see scripts/fuzz.sh; both seeds are printed).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

if [ "$(id -u)" = 0 ]; then
    scripts/install-deps.sh
else
    sudo scripts/install-deps.sh
fi

echo "== stage 1: build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j "$jobs"

echo "== stage 2: the tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=ON -DQM_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/fuzz/lsan_suppressions.txt" \
    UBSAN_OPTIONS=print_stacktrace=1 QT_QPA_PLATFORM=offscreen \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

if [ -x scripts/fuzz.sh ] && [ "${QM_FUZZ_SECONDS:-60}" != 0 ]; then
    echo "== stage 3: fuzzing"
    scripts/fuzz.sh "${QM_FUZZ_SECONDS:-60}"
fi
echo "== stage 4: the Debian package, installed, checked and removed again"
if [ "$(id -u)" = 0 ]; then
    QM_SKIP_DEPS=1 scripts/package-test.sh
else
    sudo QM_SKIP_DEPS=1 scripts/package-test.sh
fi
if [ "${QM_WEB_TEST:-1}" != 0 ]; then
    echo "== stage 5: the browser page"
    scripts/web-test.sh
fi
echo "== all stages passed"
