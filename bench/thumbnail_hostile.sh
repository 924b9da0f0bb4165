#!/bin/sh
# Whole-process cost of the thumbnailer on small files that claim costly pictures (made by
# bench/hostile_files.py): its promise is a picture or a refusal within 0.3 s and 64 MB on
# any file. Prints, for each file, its size, the exit status, the wall time in seconds and
# the peak resident set in MB (GNU time). Needs python3, cjpeg, cwebp, heif-enc and
# /usr/bin/time.
#   sh bench/thumbnail_hostile.sh [QUILLMARK_CLI] [FOLDER]
# FOLDER keeps the files between runs (made when missing); by default they go to a
# temporary folder.
set -eu
cli=${1:-build/quillmark-cli}
folder=${2:-}
if [ -z "$folder" ]; then
    folder=$(mktemp -d)
    trap 'rm -rf "$folder"' EXIT
fi
if [ ! -e "$folder/claims-8192-square.avif" ]; then
    python3 "$(dirname "$0")/hostile_files.py" "$folder"
fi
out=$(mktemp -d)
trap 'rm -rf "$out"; case "${2:-}" in "") rm -rf "$folder";; esac' EXIT
printf '%-36s %10s %5s %8s %8s\n' file bytes exit seconds MB
for file in "$folder"/*; do
    status=0
    /usr/bin/time -f '%e %M' -o "$out/time" "$cli" thumbnail -s 256 "$file" "$out/thumb.png" \
        >/dev/null 2>"$out/err" || status=$?
    read -r seconds kb <"$out/time" || true
    case "$seconds" in Command*) read -r seconds kb <<-END
$(tail -n 1 "$out/time")
END
    ;; esac
    printf '%-36s %10s %5s %8s %8s\n' "$(basename "$file")" "$(wc -c <"$file")" "$status" "$seconds" \
        "$((kb / 1024))"
done
