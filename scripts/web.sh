#!/usr/bin/env bash
# Builds the browser page: the whole engine with the desktop's own decoders compiled to
# WebAssembly with Debian's emscripten (scripts/web-deps.sh builds the decoders), then one
# self-contained out/web/quillmark.html holding the page's CSS, its script, the module and
# the zip writer (QM_WEB_OUT picks another folder). Installs emscripten first when it is missing.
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

# The desktop's decoders at the versions Debian 12 ships, built from Debian's sources.
scripts/web-deps.sh
deps=$work/deps

# The whole engine, decoders included, from the list CMake keeps (cmake/engine_sources.cmake);
# web/heif_library_linked.cpp gives the HEIF reader the linked libheif in place of the
# desktop's dlopen. The module reads its pictures from its own file system (MEMFS), where a
# worker puts the chosen files.
cmake -DQM_CORE_SOURCES_OUT="$work/core-sources.txt" -P cmake/engine_sources.cmake
mapfile -t core_sources <"$work/core-sources.txt"
sources=(web/binding.cpp web/heif_library_linked.cpp "${core_sources[@]}")
libraries=("$deps/lib/libheif.a" "$deps/lib/libde265.a" "$deps/lib/libwebpdemux.a" "$deps/lib/libwebp.a"
    "$deps/lib/libpng16.a" "$deps/lib/libz.a" "$deps/lib/libjpeg.a")
# Each unit is compiled on its own, two at a time, through ccache when the machine has it,
# so that a second build compiles only what changed.
objects=$work/objects
mkdir -p "$objects"
wrapper=$(command -v ccache || true)
printf '%s\n' "${sources[@]}" | EM_COMPILER_WRAPPER=$wrapper CCACHE_BASEDIR=$PWD xargs -P 2 -I{} sh -c \
    'em++ -std=c++20 -O2 -Wall -Wextra -Werror -I. -isystem "$1/include" -c "$2" -o "$3/$(echo "$2" | tr / _).o"' \
    sh "$deps" {} "$objects"
mapfile -t object_files < <(printf '%s\n' "${sources[@]}" | tr / _ | sed "s|^|$objects/|; s|\$|.o|")
em++ -O2 "${object_files[@]}" "${libraries[@]}" \
    -sSINGLE_FILE=1 -sMODULARIZE=1 -sEXPORT_NAME=QuillmarkEngine -sENVIRONMENT=web,worker \
    -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sFORCE_FILESYSTEM=1 \
    -sEXPORTED_RUNTIME_METHODS=ccall,UTF8ToString,FS \
    -o "$work/quillmark-engine.js"

# The .zip of a batch is written with fflate, from npm, inlined like the rest.
zip_library=web/node_modules/fflate/umd/index.js
[ -f "$zip_library" ] || (cd web && npm ci --no-audit --no-fund)
# The page's script modules, and the workers' (the engine's binding and the pictures serve both).
python3 scripts/web-assemble.py web/index.html web/quillmark.css "$work/quillmark-engine.js" "$zip_library" \
    "$out/quillmark.html" \
    --page web/engine.js web/options.js web/preview.js web/workers.js web/batch.js web/page.js \
    --worker web/engine.js web/pictures.js web/worker.js
echo "wrote $out/quillmark.html ($(wc -c <"$out/quillmark.html") bytes, $(gzip -9c "$out/quillmark.html" | wc -c) gzipped)"
