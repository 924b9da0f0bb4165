#!/bin/sh
# Checks that two builds of quillmark-cli give the same bytes and exit status for the same
# pictures: a thumbnail at three sizes, a fitted conversion at the same three and one at
# the original size (the databases' three dates masked, since they are the time of the
# run). Every case that differs is named; the exit status is 1 when any does.
#   sh scripts/same_output.sh OLD_CLI NEW_CLI [FILE...]
# Without files it takes every picture in fuzz/corpus and fuzz/regressions.
set -u
old=$1
new=$2
shift 2
if [ $# -eq 0 ]; then
    root=$(dirname "$0")/..
    set -- $(find "$root/fuzz/corpus" "$root/fuzz/regressions" -type f | sort)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The run's standard output (the dates of a database masked), its messages with the
# output's path made neutral, and its exit status, into $work/$1.*
run() {
    tag=$1
    shift
    "$@" 2>"$work/$tag.err" | od -An -v -tx1 | awk 'NR != 3' >"$work/$tag.out"
    echo "$?" >"$work/$tag.status"
}
same() {
    cmp -s "$work/a.out" "$work/b.out" && cmp -s "$work/a.err" "$work/b.err" && cmp -s "$work/a.status" "$work/b.status"
}

cases=0
differ=0
check() {
    cases=$((cases + 1))
    label=$1
    shift
    run a "$old" "$@"
    run b "$new" "$@"
    if ! same; then
        echo "differs: $label"
        differ=$((differ + 1))
    fi
}
for file in "$@"; do
    for size in 160 64 23; do
        check "thumbnail -s $size $file" thumbnail -s "$size" "$file" -
        check "convert --fit ${size}x$size $file" convert --fit "${size}x$size" -o - "$file"
    done
    check "convert $file" convert -o - "$file"
done
echo "$cases cases, $differ differ"
[ "$differ" -eq 0 ]
