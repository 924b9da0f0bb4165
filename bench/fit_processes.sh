#!/bin/sh
# Whole-process timings of fitting photos, each paired with the decoder it is measured
# against. Needs a build with quillmark-cli and bench_fit (BUILD, default build/), the
# webp, libjpeg-turbo-progs and libheif-examples tools, and farm-bench on the PATH.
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
