#!/bin/sh
# Whole-process timings of fitting photos, each paired with the decoder it is measured
# against, then the peak memory of fitted loads, which must follow the fitted picture and
# not the file's (GNU time's maximum resident set size). Needs a build with quillmark-cli
# and bench_fit (BUILD, default build/), the webp, libjpeg-turbo-progs and
# libheif-examples tools, /usr/bin/time, and farm-bench on the PATH.
#   sh bench/fit_processes.sh [BUILD]
set -eu
build=${1:-build}
cli="$build/quillmark-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/bench_fit" write-ppm "$work/photo.ppm"
cjpeg -quality 90 -outfile "$work/photo.jpg" "$work/photo.ppm"
cjpeg -progressive -quality 90 -outfile "$work/progressive.jpg" "$work/photo.ppm"
cp "$(dirname "$0")/../fuzz/regressions/jpeg/progressive-claims-16384-square-in-145-bytes.jpg" "$work/claims.jpg"
"$build/bench/bench_fit" write-png "$work/photo.png"
"$build/bench/bench_fit" write-huge "$work/huge.jpg"
"$build/bench/bench_fit" write-thin "$work/thin.png"
"$build/bench/bench_fit" write-bmp "$work/photo.bmp"
"$build/bench/bench_fit" write-gif "$work/photo.gif"
mkdir "$work/wallpapers"
"$build/bench/bench_fit" write-wallpapers "$work/wallpapers"
cwebp -quiet -q 90 "$work/photo.ppm" -o "$work/photo.webp"
heif-enc -q 90 "$work/photo.jpg" -o "$work/photo.heic" >/dev/null
ls -l "$work"

run() { echo; echo "== $1"; shift; farm-bench -n 9 --timeout 600 "$@"; }

run "4000 x 3000 JPEG to a 160 x 120 database vs djpeg -colors 128 (goal <= 0.25x)" \
    --vs "djpeg -colors 128 -outfile /dev/null $work/photo.jpg" -- "$cli" convert --fit 160x160 -o "$work/jpeg.pdb" "$work/photo.jpg"
run "the same vs djpeg -scale 1/8 (aim <= 1.5x)" \
    --vs "djpeg -scale 1/8 -outfile /dev/null $work/photo.jpg" -- "$cli" convert --fit 160x160 -o "$work/jpeg.pdb" "$work/photo.jpg"
run "4000 x 3000 PNG fitted vs the PNG decode alone (goal <= 1.3x)" \
    --vs "$build/bench/bench_fit decode $work/photo.png" -- "$cli" convert --fit 160x160 -o "$work/png.pdb" "$work/photo.png"
run "4000 x 3000 WebP fitted to 160 x 160 vs dwebp decoding it whole (goal <= 0.5x)" \
    --vs "dwebp -quiet -ppm $work/photo.webp -o /dev/null" -- "$cli" convert --fit 160x160 -o "$work/webp.pdb" "$work/photo.webp"
run "12-megapixel HEIC fitted vs heif-convert to PNG (goal <= 1.2x)" \
    --vs "heif-convert $work/photo.heic $work/converted.png" -- "$cli" convert --fit 160x160 -o "$work/heic.pdb" "$work/photo.heic"
run "a small JPEG claiming 16000 x 16000 at the original size (refused from its header)" \
    -- sh -c "\"$cli\" convert -o \"$work/huge.pdb\" \"$work/huge.jpg\" 2>/dev/null; test \$? -eq 1"
run "4000 x 3000 progressive JPEG fitted vs djpeg -scale 1/8 (its coefficients are held whole)" \
    --vs "djpeg -scale 1/8 -outfile /dev/null $work/progressive.jpg" -- "$cli" convert --fit 160x160 -o "$work/progressive.pdb" "$work/progressive.jpg"
run "a 145-byte progressive JPEG claiming 16384 x 16384, fitted (refused by its budget; goal < 0.5 s)" \
    -- sh -c "\"$cli\" convert --fit 160x160 -o \"$work/claims.pdb\" \"$work/claims.jpg\" 2>/dev/null; test \$? -eq 1"
run "a 262144 x 3 PNG fitted to 160 x 1 (goal < 0.2 s)" \
    -- "$cli" convert --fit 160x160 -o "$work/thin.pdb" "$work/thin.png"
run "4000 x 3000 BMP fitted vs its decode alone (rows fitted as they are read)" \
    --vs "$build/bench/bench_fit decode $work/photo.bmp" -- "$cli" convert --fit 160x160 -o "$work/bmp.pdb" "$work/photo.bmp"
run "4000 x 3000 GIF fitted vs its decode alone (rows fitted as they are read)" \
    --vs "$build/bench/bench_fit decode $work/photo.gif" -- "$cli" convert --fit 160x160 -o "$work/gif.pdb" "$work/photo.gif"
run "5120 x 2880 PNG thumbnail of 256 (goal: peak memory below 16 MB)" \
    -- "$cli" thumbnail -s 256 "$work/wallpapers/5120x2880.png" "$work/thumbnail.png"
run "27 wallpapers, JPEG and PNG up to 5120 x 2880, fitted with -j 2 (goal: peak memory below 64 MB)" \
    -- "$cli" convert --fit 160x160 -j 2 "$work"/wallpapers/*.jpg "$work"/wallpapers/*.png

# Peak memory in kB of one run of a command.
peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'; }
echo
echo "== peak memory, kB (goals: 16384 for one picture, 65536 for the batch)"
echo "4000 x 3000 PNG --fit 160x160: $(peak "$cli" convert --fit 160x160 -o "$work/png.pdb" "$work/photo.png")"
echo "4000 x 3000 BMP --fit 160x160: $(peak "$cli" convert --fit 160x160 -o "$work/bmp.pdb" "$work/photo.bmp")"
echo "4000 x 3000 GIF --fit 160x160: $(peak "$cli" convert --fit 160x160 -o "$work/gif.pdb" "$work/photo.gif")"
echo "4000 x 3000 WebP --fit 160x160: $(peak "$cli" convert --fit 160x160 -o "$work/webp.pdb" "$work/photo.webp")"
echo "5120 x 2880 PNG thumbnail: $(peak "$cli" thumbnail -s 256 "$work/wallpapers/5120x2880.png" "$work/thumbnail.png")"
echo "27 wallpapers with -j 2: $(peak "$cli" convert --fit 160x160 -j 2 "$work"/wallpapers/*.jpg "$work"/wallpapers/*.png)"
