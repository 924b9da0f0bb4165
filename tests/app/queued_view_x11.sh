#!/bin/sh
# queued_view_x11.sh QUILLMARK QUILLMARK-CLI PICTURE
# The Queued view of the real program under a real X server (Xvfb), driven by xdotool as a
# person would: Alt+Q opens it, Space selects the database, Alt+R asks, No keeps it, Yes
# removes it (its copy leaves the HotSync folder), Alt+U puts it back with the same bytes.
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -u
program=$1
cli=$2
picture=$3
for tool in Xvfb xdotool xauth; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done
work=$(mktemp -d)
server=
dialog=
cleanup() {
    [ -n "$dialog" ] && kill "$dialog" 2>/dev/null
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*"
    exit 1
}

# A display of its own, the first free one from 90.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
export XAUTHORITY="$work/Xauthority"
touch "$XAUTHORITY"
xauth -q add ":$display" . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
Xvfb ":$display" -screen 0 1280x1024x24 -auth "$XAUTHORITY" -nolisten tcp >"$work/xvfb.log" 2>&1 &
server=$!
export DISPLAY=":$display"
tries=0
until xdotool getmouselocation >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    sleep 0.1
done

# One user, Carl, with one queued database; the program's settings and data are the test's.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export QUILLMARK_INSTALL_AIDE="folder:$work/hotsync"
unset QT_QPA_PLATFORM
mkdir -p "$HOME" "$work/hotsync/Carl"
"$cli" convert --title Beach -o "$work/Beach.pdb" "$picture" >/dev/null || fail "the database was not made"
queued="$work/hotsync/Carl/Beach.pdb"
cp "$work/Beach.pdb" "$queued"

# Waits up to five seconds for the command to succeed.
wait_for() {
    tries=0
    until "$@"; do
        tries=$((tries + 1))
        [ "$tries" -lt 50 ] || return 1
        sleep 0.1
    done
}
# The visible window whose title is $1, given the focus (there is no window manager to
# give it back when a box closes); waits up to ten seconds for it.
focus_window() {
    window=$(timeout 10 xdotool search --sync --onlyvisible --name "$1" | tail -n 1)
    [ -n "$window" ] || return 1
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
}
gone() { [ ! -e "$queued" ]; }
back() { cmp -s "$work/Beach.pdb" "$queued"; }

"$program" >"$work/quillmark.log" 2>&1 &
dialog=$!
focus_window '^Quillmark' || fail "the dialog did not open"
xdotool key --clearmodifiers alt+q
focus_window '^Queued for Carl$' || fail "Alt+Q did not open the Queued view"
# Space selects the row the list's focus is on: its first, the only one.
xdotool key --clearmodifiers space
xdotool key --clearmodifiers alt+r
focus_window '^Remove from the queue$' || fail "Remove did not ask"
xdotool key --clearmodifiers alt+n
sleep 0.5
back || fail "No removed the database"

focus_window '^Queued for Carl$' || fail "the Queued view went away after No"
xdotool key --clearmodifiers alt+r
focus_window '^Remove from the queue$' || fail "Remove did not ask again"
xdotool key --clearmodifiers alt+y
wait_for gone || fail "Yes did not remove the database"

focus_window '^Queued for Carl$' || fail "the Queued view went away after Remove"
xdotool key --clearmodifiers alt+u
wait_for back || fail "Undo did not bring the database back as it was"
kill -0 "$dialog" 2>/dev/null || fail "the program ended: $(cat "$work/quillmark.log")"
echo "Remove asked, No kept, Yes removed and Undo brought back $(basename "$queued")"
