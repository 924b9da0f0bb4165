#!/usr/bin/env bash
# Builds the browser page: the engine compiled to WebAssembly with Debian's emscripten,
# then one self-contained out/web/quillmark.html holding the page's CSS, its script, the
# module and the zip writer (QM_WEB_OUT picks another folder). Installs emscripten first when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v em++ >/dev/null 2>&1; then
    if [ "$(id -u)" = 0 ]; then scripts/install-web-deps.sh; else sudo scripts/install-web-deps.sh; fi
fi
# Debian's emscripten runs its JS optimiser with the machine's node, which finds Debian's
# node modules only through this path when it is not Debian's own node.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

out=${QM_WEB_OUT:-out/web}
work=build-web
mkdir -p "$out" "$work"

# Only what a conversion needs: the browser decodes the picture, so there are no file
# readers and no libjpeg, libpng, libwebp or zlib. The engine's core comes from the list
# CMake keeps (cmake/engine_sources.cmake); web/no_file_readers.cpp stands in for the
# header readers and decoders of the picture formats, which the format table names.
cmake -DQM_CORE_SOURCES_OUT="$work/core-sources.txt" -P cmake/engine_sources.cmake
mapfile -t core_sources <"$work/core-sources.txt"
sources=(web/binding.cpp web/picture_header.cpp web/no_file_readers.cpp "${core_sources[@]}")
em++ -std=c++20 -O2 -Wall -Wextra -Werror -I. "${sources[@]}" \
    -sSINGLE_FILE=1 -sMODULARIZE=1 -sEXPORT_NAME=QuillmarkEngine -sENVIRONMENT=web,worker \
    -sALLOW_MEMORY_GROWTH=1 -sEXPORTED_RUNTIME_METHODS=ccall,UTF8ToString \
    -o "$work/quillmark-engine.js"

# The .zip of a batch is written with fflate, from npm, inlined like the rest.
zip_library=web/node_modules/fflate/umd/index.js
[ -f "$zip_library" ] || (cd web && npm ci --no-audit --no-fund)
python3 scripts/web-assemble.py web/index.html web/quillmark.css web/quillmark.js \
    "$work/quillmark-engine.js" "$zip_library" "$out/quillmark.html"
echo "wrote $out/quillmark.html ($(wc -c <"$out/quillmark.html") bytes, $(gzip -9c "$out/quillmark.html" | wc -c) gzipped)"
