#!/bin/sh
# quillmark PROGRAM: an unknown option is told (its name and the usage on standard error,
# nothing on standard output, status 2) before Qt looks for a screen, where without one it
# would abort. Qt's own options and their values pass the check; a value of theirs that
# looks like an option is not taken for one, and the unknown option after them is told.
program=$1
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
failed=0
check() {
    unknown=$1
    shift
    out=$("$program" "$@" 2>/dev/null)
    status=$?
    err=$("$program" "$@" 2>&1 >/dev/null)
    if [ "$status" -ne 2 ] || [ -n "$out" ]; then
        echo "quillmark $*: status $status, standard output '$out'"
        failed=1
    elif ! printf '%s\n' "$err" | grep -q '^Usage: quillmark' ||
        ! printf '%s\n' "$err" | grep -qF "unknown option '$unknown'"; then
        echo "quillmark $*: standard error was: $err"
        failed=1
    fi
}
check --bogus --bogus
check -x picture.png -x
check --bogus -style fusion --bogus
check -x --platform offscreen -x
check --nope -title -weird --nope
check --nope -style=fusion -reverse --nope
exit $failed
