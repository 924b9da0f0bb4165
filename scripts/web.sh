#!/usr/bin/env bash
# Builds the browser page: the engine compiled to WebAssembly with Debian's emscripten,
# then one self-contained out/web/quillmark.html holding the page's CSS, its script and the
# module (QM_WEB_OUT picks another folder). Installs emscripten first when it is missing.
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
# readers and no libjpeg, libpng, libwebp or zlib; web/no_file_readers.cpp gives the
# extension table's reader factories (QM_NO_FILE_READERS leaves the desktop's out).
sources=(
    web/binding.cpp web/no_file_readers.cpp
    image/image_object.cpp image/image_impl.cpp image/dib.cpp image/palette.cpp
    image/message_hook.cpp image/extension.cpp image/orientation.cpp image/exif_orientation.cpp
    image/regular_file.cpp
    convert/convert_image.cpp convert/convert_options.cpp convert/halftone.cpp convert/fit.cpp
    convert/image_record.cpp convert/encode_rle.cpp convert/encode_lz77.cpp
    convert/palm_database.cpp convert/atomic_file.cpp convert/text_encoding.cpp
    convert/output_name.cpp convert/input_picture.cpp
)
# fit.cpp resamples with the header-only stb_image_resize from Debian's libstb-dev; only
# that folder is added, so the module's own C library headers stay the ones it uses.
em++ -std=c++20 -O2 -Wall -Wextra -Werror -I. -isystem /usr/include/stb -DQM_NO_FILE_READERS "${sources[@]}" \
    -sSINGLE_FILE=1 -sMODULARIZE=1 -sEXPORT_NAME=QuillmarkEngine -sENVIRONMENT=web \
    -sALLOW_MEMORY_GROWTH=1 -sEXPORTED_RUNTIME_METHODS=ccall,UTF8ToString \
    -o "$work/quillmark-engine.js"

python3 scripts/web-assemble.py web/index.html web/quillmark.css web/quillmark.js \
    "$work/quillmark-engine.js" "$out/quillmark.html"
echo "wrote $out/quillmark.html ($(wc -c <"$out/quillmark.html") bytes, $(gzip -9c "$out/quillmark.html" | wc -c) gzipped)"
