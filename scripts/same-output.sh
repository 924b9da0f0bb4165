#!/usr/bin/env bash
# Checks that two builds of the tool answer every fuzz seed and regression file alike: a
# change to how pictures are read must not change a byte of what is written or said.
#
#   scripts/same-output.sh OLD NEW      compare; exit 0 same, 1 differ, 2 usage
#   scripts/same-output.sh --record CLI  print one build's run, to compare against later
#
# OLD and NEW are each a quillmark-cli to run, or a run saved with --record. For every file
# under fuzz/corpus and fuzz/regressions a run holds one line per command (convert with the
# default options, convert --fit 160x160, info, decode, thumbnail -s 64): the exit status and
# the SHA-256 of the output file, of standard output and of standard error. The tool runs in
# a fresh folder with a fixed SOURCE_DATE_EPOCH, so that neither dates nor paths differ.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
    echo "usage: $0 OLD_CLI NEW_CLI | --record CLI   (OLD and NEW may be runs saved with --record)" >&2
    exit 2
}

digest() {
    if [ -e "$1" ]; then sha256sum <"$1" | cut -c1-16; else echo none; fi
}

# One line for `cli` run as `args` (the literal OUT stands for the output file) on `input`.
run_one() {
    local cli=$1 name=$2 input=$3 work=$4
    shift 4
    rm -rf "$work" && mkdir "$work"
    local args=() status=0
    for arg in "$@"; do
        if [ "$arg" = OUT ]; then args+=("$work/out"); else args+=("$arg"); fi
    done
    (cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work" LC_ALL=C SOURCE_DATE_EPOCH=1000000000 \
        "$cli" "${args[@]}" >stdout 2>stderr) || status=$?
    # The output's path is said on standard output; the same name in both runs keeps it equal.
    sed -i "s|$work|WORK|g" "$work/stdout" "$work/stderr"
    printf '%s\t%s\texit=%s out=%s stdout=%s stderr=%s\n' "$name" "${input#"$root"/}" "$status" \
        "$(digest "$work/out")" "$(digest "$work/stdout")" "$(digest "$work/stderr")"
}

record() {
    local cli work input
    cli=$(realpath "$1")
    work=$(mktemp -d)
    while IFS= read -r input; do
        run_one "$cli" convert "$input" "$work/run" convert -j 1 -o OUT "$input"
        run_one "$cli" convert-fit "$input" "$work/run" convert -j 1 --fit 160x160 -o OUT "$input"
        run_one "$cli" info "$input" "$work/run" info "$input"
        run_one "$cli" decode "$input" "$work/run" decode "$input" -o OUT
        run_one "$cli" thumbnail "$input" "$work/run" thumbnail -s 64 "$input" OUT
    done < <(find "$root/fuzz/corpus" "$root/fuzz/regressions" -type f | LC_ALL=C sort)
    rm -rf "$work"
}

# A run from a tool, or the saved run itself.
run_of() {
    if [ -x "$1" ] && [ ! -d "$1" ]; then record "$1"; elif [ -f "$1" ]; then cat "$1"; else usage; fi
}

if [ "${1:-}" = --record ]; then
    [ $# -eq 2 ] || usage
    record "$2"
    exit 0
fi
[ $# -eq 2 ] || usage
old=$(mktemp) new=$(mktemp)
trap 'rm -f "$old" "$new"' EXIT
run_of "$1" >"$old"
run_of "$2" >"$new"
lines=$(wc -l <"$new")
if diff -u "$old" "$new"; then
    echo "same output: $lines runs" >&2
    exit 0
fi
echo "output differs (lines above: - $1, + $2; $lines runs)" >&2
exit 1
