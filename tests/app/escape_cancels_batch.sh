#!/usr/bin/env bash
# The dialog under a real X server, keys typed as a person types them (XTEST): Escape during a
# batch cancels the batch, and the dialog stays with its selection, which a second Convert
# then converts whole.
#
#   tests/app/escape_cancels_batch.sh QUILLMARK   exit 0 passed, 1 failed, 77 no X server here
# Run it under xvfb-run (the test registration does).
set -euo pipefail
program=$(realpath "${1:?usage: $0 QUILLMARK}")
if ! command -v xdotool >/dev/null 2>&1 || [ -z "${DISPLAY:-}" ]; then
    echo "xdotool or an X display is missing: not checked" >&2
    exit 77
fi
work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# Settings, and nothing to queue, of the test's own.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" QUILLMARK_INSTALL_AIDE=none
mkdir -p "$HOME" "$work/album"

# Enough pictures that the batch is still running when Escape comes: one 480 x 360 bitmap,
# copied.
python3 - "$work/album/p000.bmp" <<'EOF'
import struct, sys
width, height = 480, 360
rows = b"".join(bytes((x * 7 + y) % 256 for x in range(width * 3)) for y in range(height))
image = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
with open(sys.argv[1], "wb") as out:
    out.write(b"BM" + struct.pack("<IHHI", 14 + len(image) + len(rows), 0, 0, 54) + image + rows)
EOF
count=300
for i in $(seq 1 $((count - 1))); do cp "$work/album/p000.bmp" "$(printf '%s/album/p%03d.bmp' "$work" "$i")"; done
written() { find "$work/album" -name '*.pdb' | wc -l; }
started() { [ "$(written)" -gt 0 ]; }
all_written() { [ "$(written)" -eq "$count" ]; }

"$program" "$work/album" >"$work/log" 2>&1 &
pid=$!
wait_for() {  # wait_for SECONDS COMMAND...: until the command succeeds
    local limit=$(($1 * 10))
    shift
    for _ in $(seq "$limit"); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}
dialog_window() { xdotool search --onlyvisible --name '^Quillmark' | head -n 1; }
summary_open() { xdotool search --onlyvisible --name '^Convert$' | grep -q .; }
fail() {
    echo "FAIL: $*" >&2
    cat "$work/log" >&2
    exit 1
}

wait_for 30 dialog_window || fail "the dialog did not open"
window=$(dialog_window)
# The folder is chosen once the window shows; Convert is Alt+C.
sleep 1
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers alt+c
wait_for 60 started || fail "the batch did not start"
xdotool key --clearmodifiers Escape
wait_for 60 summary_open || fail "no summary after Escape"
first=$(written)
[ "$first" -lt "$count" ] || fail "Escape came after the batch was over ($first written): inconclusive"
kill -0 "$pid" 2>/dev/null || fail "Escape closed the program"
[ -n "$(dialog_window)" ] || fail "Escape closed the dialog"

# The summary goes with Return; the dialog still holds the folder: Convert converts it all.
xdotool key --clearmodifiers Return
summary_gone() { ! summary_open; }
wait_for 10 summary_gone || fail "the summary stayed"
xdotool windowfocus --sync "$(dialog_window)"
xdotool key --clearmodifiers alt+c
wait_for 120 all_written || fail "the second Convert wrote $(written) of $count"
wait_for 60 summary_open || fail "no summary after the second Convert"
echo "Escape cancelled the batch after $first of $count pictures; the dialog stayed, and converted all $count again"
