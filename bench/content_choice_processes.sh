#!/bin/sh
# Whole-process cost of the files that are read by their content whatever their name:
# databases whose titles spell other formats' magic numbers, a BMP whose pixels spell a
# database's type, and small pictures named .pdb that claim hundreds of megapixels, through
# the thumbnailer (goal < 0.3 s, < 64 MB) and `convert --fit` (goal < 1 s, < 96 MB; a refusal
# < 0.5 s). Also runs the thumbnailer while a symbolic link is switched between a picture
# and a FIFO, which must never wait. Needs python3 and GNU time.
#   sh bench/content_choice_processes.sh [BUILD]
set -eu
build=${1:-build}
cli="$(cd "$build" && pwd)/quillmark-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'EOF'
import random, struct, zlib

def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

# 11000 x 11000 gray PNG, 117 KB.
side = 11000
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, 8, 0, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress((b'\0' * (side + 1)) * side, 9)) + chunk(b'IEND', b'')
open('png-as.pdb', 'wb').write(png)

# 16384 x 16384 RLE8 BMP whose only data ends the bitmap.
side = 16384
palette = b''.join(bytes((i, i, i, 0)) for i in range(256))
offset = 14 + 40 + len(palette)
header = struct.pack('<IiiHHIIiiII', 40, side, side, 1, 8, 1, 2, 2835, 2835, 256, 0)
open('rle8-as.pdb', 'wb').write(b'BM' + struct.pack('<IHHI', offset + 2, 0, 0, offset) + header + palette + b'\x00\x01')

# 16383 x 16383 GIF with 25 KB of LZW data, enough for the reader to take it.
side = 16383
random.seed(1)
data = bytes(random.getrandbits(8) for _ in range(25500))
gif = b'GIF89a' + struct.pack('<HHBBB', side, side, 0x80, 0, 0) + b'\0\0\0\xff\xff\xff'
gif += b',' + struct.pack('<HHHHB', 0, 0, side, side, 0) + b'\x02'
gif += b''.join(bytes((len(data[i:i + 255]),)) + data[i:i + 255] for i in range(0, len(data), 255)) + b'\x00;'
open('gif-as.pdb', 'wb').write(gif)

# 24-bit 8 x 4 BMP whose pixels at bytes 60 to 67 read "vIMGImgX".
rows = bytearray(b''.join(bytes((y * 60, 90, x * 30)) for y in range(4) for x in range(8)))
header = struct.pack('<IiiHHIIiiII', 40, 8, 4, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
bmp = bytearray(b'BM' + struct.pack('<IHHI', 54 + len(rows), 0, 0, 54) + header + rows)
bmp[60:68] = b'vIMGImgX'
open('pixels.bmp', 'wb').write(bmp)

# 8000 x 8000 gray PGM for a JPEG named .pdb.
with open('photo.pgm', 'wb') as out:
    out.write(b'P5\n8000 8000\n255\n')
    row = bytes((x * 7) % 256 for x in range(8000))
    for _ in range(8000):
        out.write(row)
EOF
cjpeg -quality 50 -grayscale photo.pgm > jpeg-as.pdb 2>/dev/null || echo "(cjpeg missing: no JPEG case)"
rm -f photo.pgm

measure() {
    label=$1
    shift
    status=0
    /usr/bin/time -f "%e s %M KB" -o time.txt "$@" >/dev/null 2>err.txt || status=$?
    printf '%-58s exit %d  %s  %s\n' "$label" "$status" "$(cat time.txt | tail -1)" "$(head -1 err.txt)"
}

"$cli" convert -o scene.pdb pixels.bmp >/dev/null
for title in 'GIF89a holiday' 'GIF87a' 'ÿØÿà photo' 'RIFF1234WEBPVP8 ' '1234ftypheic'; do
    "$cli" convert --title "$title" -o titled.pdb pixels.bmp >/dev/null
    measure "thumbnail of a database titled '$title'" "$cli" thumbnail -s 128 titled.pdb out.png
done
measure "thumbnail of a BMP whose pixels spell vIMGImgX" "$cli" thumbnail -s 128 pixels.bmp out.png
for file in png-as.pdb gif-as.pdb rle8-as.pdb jpeg-as.pdb; do
    [ -f "$file" ] || continue
    measure "thumbnail -s 128 $file ($(wc -c <"$file") bytes)" "$cli" thumbnail -s 128 "$file" out.png
    measure "convert --fit 160x160 $file" "$cli" convert --fit 160x160 -o out.pdb "$file"
done

# A link switched between a picture and a FIFO while the thumbnailer reads it: every run
# must end (at worst refused), none may wait for a writer.
mkfifo stream
ln -s scene.pdb link.pdb
( while :; do ln -sfn stream link.pdb; ln -sfn scene.pdb link.pdb; done ) &
flipper=$!
runs=300
stuck=0
i=0
while [ $i -lt $runs ]; do
    timeout 5 "$cli" thumbnail -s 16 link.pdb out.png >/dev/null 2>&1 || [ $? -ne 124 ] || stuck=$((stuck + 1))
    i=$((i + 1))
done
kill "$flipper"
echo "link switched to a FIFO: $stuck of $runs runs waited"
