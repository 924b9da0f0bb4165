#!/usr/bin/env bash
# Builds the picture decoders the desktop links, at the versions Debian 12 ships, for the
# page: libjpeg-turbo, zlib, libpng, libwebp, libde265 and libheif, compiled with Debian's
# emscripten from Debian's own source packages (with Debian's patches). The sources are
# fetched with apt-get source through a separate deb-src list, so the machine's own apt
# state is left alone, and pinned to the exact versions, since the page must decode exactly
# as the desktop's library does. Where the machine runs a later security upload of the same
# upstream release (libpng, libde265, libheif), the archive's point release of it is taken:
# the security archive drops its older uploads, and their fixes change no decode. Only the
# decoding parts are built, for size and time. Everything lands under build-web/
# (git-ignored): src/ the sources, deps/ the install. A library already installed there is
# not built again.
set -euo pipefail
cd "$(dirname "$0")/.."
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

root=$PWD/build-web
src=$root/src
prefix=$root/deps
stamp=$prefix/.built-v2
[ -f "$stamp" ] && exit 0
mkdir -p "$src" "$prefix"

packages=(
    libjpeg-turbo=1:2.1.5-2
    zlib=1:1.2.13.dfsg-1
    libpng1.6=1.6.39-2+deb12u5
    libwebp=1.2.4-0.2+deb12u1
    libde265=1.0.11-1+deb12u2
    libheif=1.15.1-1+deb12u1
)

fetch_sources() {
    command -v dpkg-source >/dev/null 2>&1 || { apt-get update && apt-get install -y --no-install-recommends dpkg-dev; }
    # The same archive as the machine's binary entries. The point releases alone: the
    # security archive keeps only its newest uploads, so a pinned version would vanish.
    local main_uri
    main_uri=$(awk '/^URIs:/ && $2 !~ /security/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
    cat >"$src/src.sources" <<X
Types: deb-src
URIs: ${main_uri:-http://deb.debian.org/debian}
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
X
    mkdir -p "$src/lists/partial"
    chown -R _apt "$src" 2>/dev/null || true
    local opts=(-o Dir::Etc::sourcelist="$src/src.sources" -o Dir::Etc::sourceparts=- -o Dir::State::Lists="$src/lists")
    apt-get "${opts[@]}" update
    (cd "$src" && apt-get "${opts[@]}" source --download-only "${packages[@]}")
}

# Unpacks one source package (with Debian's patches) into src/NAME and prints the folder.
unpack() {
    local name=$1 dsc
    dsc=$(ls "$src"/"${name}"_*.dsc | head -n 1)
    if [ ! -d "$src/$name" ]; then
        dpkg-source --no-check -x "$dsc" "$src/$name" >/dev/null
    fi
    echo "$src/$name"
}

ls "$src"/libheif_*.dsc >/dev/null 2>&1 || fetch_sources

cflags="-Os -DNDEBUG"
# Each configure check builds a static library instead of linking a program: emscripten's link
# step takes seconds, and the checks run by the hundred.
cmake_common=(-G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cflags")

built() { [ -f "$prefix/lib/$1" ]; }

# libjpeg-turbo: the C decoder alone. Under emcmake its size_t check measures 9, which
# stops jchuff.c, so the word size is given.
if ! built libjpeg.a; then
    dir=$(unpack libjpeg-turbo)
    emcmake cmake -S "$dir" -B "$dir/build-em" "${cmake_common[@]}" -DWITH_SIMD=0 -DENABLE_SHARED=0 \
        -DWITH_TURBOJPEG=0 -DSIZE_T=4 -DWITH_JAVA=0 >/dev/null
    cmake --build "$dir/build-em" -j2 --target jpeg-static >/dev/null
    mkdir -p "$prefix/include" "$prefix/lib"
    cp "$dir/build-em/libjpeg.a" "$prefix/lib/"
    cp "$dir"/jpeglib.h "$dir"/jmorecfg.h "$dir"/jerror.h "$dir/build-em/jconfig.h" "$prefix/include/"
fi

# zlib, which libpng inflates with.
if ! built libz.a; then
    dir=$(unpack zlib)
    (cd "$dir" && CFLAGS="$cflags" emconfigure ./configure --static --prefix="$prefix" >/dev/null && emmake make -j2 libz.a >/dev/null)
    cp "$dir/libz.a" "$prefix/lib/"
    cp "$dir/zlib.h" "$dir/zconf.h" "$prefix/include/"
fi

# libpng, without its tools and without SIMD.
if ! built libpng16.a; then
    dir=$(unpack libpng1.6)
    emcmake cmake -S "$dir" -B "$dir/build-em" "${cmake_common[@]}" -DPNG_SHARED=OFF -DPNG_TESTS=OFF \
        -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DZLIB_LIBRARY="$prefix/lib/libz.a" \
        -DZLIB_INCLUDE_DIR="$prefix/include" -DSKIP_INSTALL_EXECUTABLES=ON >/dev/null
    cmake --build "$dir/build-em" -j2 --target png_static >/dev/null
    cmake --install "$dir/build-em" >/dev/null 2>&1 || true
    cp "$dir"/build-em/libpng16.a "$prefix/lib/libpng16.a" 2>/dev/null || cp "$dir"/build-em/libpng*.a "$prefix/lib/"
    cp "$dir/png.h" "$dir/pngconf.h" "$dir/build-em/pnglibconf.h" "$prefix/include/"
fi

# libwebp: the decoder and the demuxer the desktop's reader uses; no tools, no SIMD.
if ! built libwebpdemux.a; then
    dir=$(unpack libwebp)
    emcmake cmake -S "$dir" -B "$dir/build-em" "${cmake_common[@]}" -DWEBP_BUILD_ANIM_UTILS=OFF \
        -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF \
        -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF \
        -DWEBP_ENABLE_SIMD=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF >/dev/null
    cmake --build "$dir/build-em" -j2 --target webpdemux webp >/dev/null
    cmake --install "$dir/build-em" >/dev/null
fi

# libde265: the HEVC decoder libheif reads HEIC with, without its tools.
if ! built libde265.a; then
    dir=$(unpack libde265)
    emcmake cmake -S "$dir" -B "$dir/build-em" "${cmake_common[@]}" -DENABLE_SDL=OFF -DENABLE_DECODER=OFF \
        -DENABLE_ENCODER=OFF -DDISABLE_SSE=ON >/dev/null
    cmake --build "$dir/build-em" -j2 --target de265 >/dev/null
    cmake --install "$dir/build-em" >/dev/null
fi

# libheif: decoding through libde265 only; no encoders, examples, plugins or threads.
if ! built libheif.a; then
    dir=$(unpack libheif)
    # Built for emscripten, libheif turns off libde265's deblocking and SAO filters to
    # decode faster, which changes the pixels; the page must decode as the desktop does.
    sed -i '/DE265_DECODER_PARAM_DISABLE_DEBLOCKING, 1)/d; /DE265_DECODER_PARAM_DISABLE_SAO, 1)/d' \
        "$dir/libheif/plugins/heif_decoder_libde265.cc"
    # Nor does the page want libheif's own JavaScript bindings, which need embind.
    sed -i '/#include "heif_emscripten.h"/d' "$dir/libheif/heif.cc"
    emcmake cmake -S "$dir" -B "$dir/build-em" "${cmake_common[@]}" -DWITH_EXAMPLES=OFF \
        -DWITH_LIBDE265=ON -DWITH_X265=OFF -DWITH_AOM_DECODER=OFF -DWITH_AOM_ENCODER=OFF -DWITH_DAV1D=OFF \
        -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF -DENABLE_PLUGIN_LOADING=OFF -DWITH_GDK_PIXBUF=OFF \
        -DENABLE_MULTITHREADING_SUPPORT=OFF -DENABLE_PARALLEL_TILE_DECODING=OFF \
        -DLIBDE265_INCLUDE_DIR="$prefix/include" -DLIBDE265_LIBRARY="$prefix/lib/libde265.a" >/dev/null
    cmake --build "$dir/build-em" -j2 --target heif >/dev/null
    cmake --install "$dir/build-em" >/dev/null
fi

touch "$stamp"
