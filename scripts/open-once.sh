#!/usr/bin/env bash
# Checks that the tool opens its input once, whatever it does with it: a conversion at the
# picture's own size and fitted, a thumbnail, info and decode, for a picture of every format
# the desktop reads. Every look at a file (its kind, its header, its pixels) goes through
# that one descriptor, so a name switched between two looks cannot be read by the second.
#
#   scripts/open-once.sh CLI      exit 0 all once, 1 some other count, 77 strace cannot run
set -euo pipefail
cli=$(realpath "${1:?usage: $0 QUILLMARK_CLI}")
if ! command -v strace >/dev/null 2>&1 || ! strace -f -o /dev/null true 2>/dev/null; then
    echo "strace cannot trace here: not checked" >&2
    exit 77
fi
# LeakSanitizer cannot run under a tracer and fails the traced run; a sanitizer build's
# leaks are the other tests' to find.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A 2 x 2 24-bit bitmap and a 1 x 1 GIF, written byte by byte; the other formats are made
# from them by the tool itself and the codecs' own tools, where those are installed.
printf 'BM\x46\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x02\x00\x00\x00\x02\x00\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00\x10\x00\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >pic.bmp
printf '\x00\x00\xff\xff\xff\xff\x00\x00\xff\x00\x00\x00\x00\xff\x00\x00' >>pic.bmp
printf 'GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;' >pic.gif
"$cli" convert pic.bmp -o pic.pdb >/dev/null
"$cli" decode pic.pdb -o pic.png >/dev/null
inputs=(pic.bmp pic.gif pic.pdb pic.png)
if command -v cjpeg >/dev/null 2>&1; then cjpeg -outfile pic.jpg pic.bmp && inputs+=(pic.jpg); fi
if command -v cwebp >/dev/null 2>&1; then cwebp -quiet pic.png -o pic.webp && inputs+=(pic.webp); fi
if command -v heif-enc >/dev/null 2>&1 && heif-enc -q 90 pic.png -o pic.heic >/dev/null 2>&1; then
    inputs+=(pic.heic)
fi

status=0
for input in "${inputs[@]}"; do
    for command in "convert INPUT -o out.pdb" "convert --fit 160x160 INPUT -o out.pdb" \
        "thumbnail -s 64 INPUT out.png" "info INPUT" "decode INPUT -o out.png"; do
        # decode and info are for databases; a picture is refused by them after its one look.
        read -r -a args <<<"${command//INPUT/$input}"
        rm -f out.pdb out.png
        exit=0
        strace -f -qq -e trace=open,openat,openat2 -o trace "$cli" "${args[@]}" >/dev/null 2>&1 || exit=$?
        # Any spelling counts: the name as given, or a path ending in it (an absolute one, ./).
        opens=$(grep -cE "\"([^\"]*/)?${input//./\\.}\"" trace || true)
        if [ "$opens" != 1 ]; then
            echo "$cli ${args[*]}: the input was opened $opens times" >&2
            status=1
        fi
        # A conversion or thumbnail that failed would prove nothing about a whole read.
        case $command in
        convert* | thumbnail*)
            if [ "$exit" != 0 ] || [ ! -s "${args[-1]}" ]; then
                echo "$cli ${args[*]}: failed (exit $exit)" >&2
                status=1
            fi
            ;;
        esac
    done
done
[ "$status" = 0 ] && echo "each input opened once: ${#inputs[@]} inputs x 5 commands"
exit "$status"
