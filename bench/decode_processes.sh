#!/bin/sh
# Whole-process time and peak memory of `quillmark-cli decode` on the largest record a
# database may claim: 65520 x 2048 pixels at 1 bit (16 MiB of packed pixels, 134 Mi
# pixels) from 262 KB of RLE runs. decode renders its PNG a row at a time, so its peak
# memory (GNU time's maximum resident set size) follows the record's packed pixels, not
# a byte a pixel (goal: under 40 MB; it was 148 MB); its time follows the pixels. Needs a
# build with quillmark-cli (BUILD, default build/), python3 and /usr/bin/time.
#   sh bench/decode_processes.sh [BUILD]
set -eu
build=${1:-build}
cli="$build/quillmark-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The container (78-byte header, one record entry, the 2-byte gap), then the record: a
# 58-byte header claiming 65520 x 2048 at 1 bit with RLE, and runs of 128 zero bytes.
python3 - "$work/huge.pdb" <<'PY'
import struct, sys
width, height = 65520, 2048
runs = width // 8 * height // 128
record = bytearray(58)
record[0:4] = b"huge"
record[32], record[33] = 1, 0xFF
record[50:54] = b"\xff\xff\xff\xff"
record[54:58] = struct.pack(">HH", width, height)
record += b"\xff\x00" * runs
header = bytearray(78)
header[0:4] = b"huge"
header[34:36] = struct.pack(">H", 1)
header[60:68] = b"vIMGImgX"
header[76:78] = struct.pack(">H", 1)
entry = struct.pack(">I", 88) + b"\x40\x6f\x80\x00"
open(sys.argv[1], "wb").write(bytes(header) + entry + b"\0\0" + bytes(record))
PY
ls -l "$work/huge.pdb"
for run in 1 2 3; do
    /usr/bin/time -f "decode 65520 x 2048 at 1 bit: %e s (%U s of processor time), %M KB peak" "$cli" decode "$work/huge.pdb" -o "$work/huge.png" >/dev/null
done
ls -l "$work/huge.png"
