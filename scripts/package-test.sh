#!/usr/bin/env bash
# Builds the Debian package, installs it, checks what it gives the desktop (the programs,
# the thumbnailer line, the icons, the MIME type, the desktop entry and metadata, the manual pages and
# the completion), removes it and checks that nothing of it is left. Run as root, on a
# machine where quillmark is not installed as a package. QM_SKIP_DEPS=1 skips installing
# the build and check tools (for callers that have just done it).
set -euo pipefail
cd "$(dirname "$0")/.."

ours=image/x-palm-image-database
if [ "$(id -u)" != 0 ]; then
    echo "package-test.sh: run as root (it installs and removes the package)" >&2
    exit 2
fi
if dpkg-query -W -f='${Status}' quillmark 2>/dev/null | grep -q 'install ok installed'; then
    echo "package-test.sh: quillmark is already installed; remove it first" >&2
    exit 2
fi
if [ "${QM_SKIP_DEPS:-0}" != 1 ]; then
    scripts/install-deps.sh
fi

# dpkg refuses to run while another apt or dpkg holds its lock: wait for it instead.
dpkg_waiting() {
    local tries=0 log
    log=$(mktemp)
    until dpkg "$@" 2>"$log"; do
        if grep -q 'lock' "$log" && [ $((tries += 1)) -lt 60 ]; then
            sleep 5
            continue
        fi
        cat "$log" >&2
        rm -f "$log"
        return 1
    done
    cat "$log" >&2
    rm -f "$log"
}

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

work=$(mktemp -d)
installed=0
cleanup() {
    if [ "$installed" = 1 ]; then
        echo "== removing the package after a failure"
        dpkg_waiting --purge quillmark || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

QM_SKIP_DEPS=1 scripts/package.sh | tee "$work/package.log"
deb=$(sed -n 's/^Package: //p' "$work/package.log")
[ -f "$deb" ] || fail "no package was built"
case $(basename "$deb") in
    quillmark_*_"$(dpkg --print-architecture)".deb) ;;
    *) fail "unexpected package name $(basename "$deb")" ;;
esac

echo "== installing $(basename "$deb")"
installed=1
if ! dpkg_waiting -i "$deb"; then
    apt-get -o DPkg::Lock::Timeout=300 install -f -y --no-install-recommends
fi
dpkg-query -W -f='${Status}\n' quillmark | grep -q 'install ok installed' || fail "not installed"
dpkg-query -L quillmark | sort >"$work/files"
[ "$(command -v quillmark-cli)" = /usr/bin/quillmark-cli ] || fail "quillmark-cli is not /usr/bin/quillmark-cli"

echo "== quillmark-cli --version"
quillmark-cli --version

echo "== the thumbnailer's Exec line on a sample database"
quillmark-cli convert -o "$work/sample.pdb" samples/sample.bmp
thumbnailer=/usr/share/thumbnailers/quillmark.thumbnailer
grep -qx "MimeType=$ours;" "$thumbnailer" || fail "the thumbnailer does not declare $ours"
try_exec=$(sed -n 's/^TryExec=//p' "$thumbnailer")
command -v "$try_exec" >/dev/null || fail "TryExec $try_exec is not on PATH"
exec_line=$(sed -n 's/^Exec=//p' "$thumbnailer")
# Runs the Exec line the way a file manager does: %s size, %i input path, %u input URI,
# %o output path, %% a percent sign.
run_thumbnailer() {
    local size=$1 input=$2 output=$3 word args=()
    for word in $exec_line; do
        case $word in
            %s) word=$size ;;
            %i) word=$input ;;
            %u) word=file://$input ;;
            %o) word=$output ;;
            %%) word=% ;;
        esac
        args+=("$word")
    done
    echo "+ ${args[*]}"
    "${args[@]}"
}
# A PNG's width and height, from its IHDR chunk.
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%d %d\n", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}
run_thumbnailer 128 "$work/sample.pdb" "$work/thumb.png"
[ "$(od -An -c -N4 "$work/thumb.png" | tr -d ' ')" = '211PNG' ] || fail "the thumbnail is not a PNG"
read -r width height < <(png_size "$work/thumb.png")
echo "thumbnail: $width x $height"
[ "$width" -le 128 ] && [ "$height" -le 128 ] && [ $((width > height ? width : height)) -eq 128 ] ||
    fail "the thumbnail is $width x $height, not fitted into 128 x 128"
# A damaged database: a non-zero exit and no output file.
head -c 100 "$work/sample.pdb" >"$work/damaged.pdb"
if run_thumbnailer 128 "$work/damaged.pdb" "$work/damaged.png"; then
    fail "the thumbnailer accepted a damaged database"
fi
[ ! -e "$work/damaged.png" ] || fail "the thumbnailer left an output for a damaged database"
# File managers know a database by its content, so one without its extension works too.
cp "$work/sample.pdb" "$work/sample-copy"
run_thumbnailer 64 "$work/sample-copy" "$work/bare.png"
read -r width height < <(png_size "$work/bare.png")
[ "$width" -eq 64 ] || fail "the thumbnail of a database without extension is $width x $height"

echo "== the icons"
# Every size a desktop asks for, each a PNG of its size, and the drawing for any other size.
for size in 16 24 32 48 64 128 256; do
    icon=/usr/share/icons/hicolor/${size}x$size/apps/quillmark.png
    [ -f "$icon" ] || fail "$icon is not installed"
    read -r width height < <(png_size "$icon")
    if [ "$width" -ne "$size" ] || [ "$height" -ne "$size" ]; then
        fail "$icon is $width x $height"
    fi
done
scalable=/usr/share/icons/hicolor/scalable/apps/quillmark.svg
[ -f "$scalable" ] || fail "$scalable is not installed"
grep -q '<svg' "$scalable" || fail "$scalable is not an SVG"
grep -qx 'Icon=quillmark' /usr/share/applications/quillmark.desktop || fail "the desktop entry names another icon"
echo "icons: 16 to 256 pixels and scalable"

echo "== the MIME type"
# A database of another kind: the type code at offset 60, not the extension, decides.
{ head -c 60 /dev/zero; printf 'TEXtREAd'; head -c 100 /dev/zero; } >"$work/other.pdb"
cp "$work/sample.pdb" "$work/no-extension"
for file in sample.pdb no-extension other.pdb; do
    answer=$(xdg-mime query filetype "$work/$file")
    echo "$file: $answer"
    if [ "$file" = other.pdb ]; then
        [ "$answer" != "$ours" ] || fail "another Palm database was taken for ours"
    else
        [ "$answer" = "$ours" ] || fail "$file is $answer, not $ours"
    fi
done
grep -q "quillmark.desktop" <(grep "^$ours=" /usr/share/applications/mimeinfo.cache) ||
    fail "the desktop entry cache does not offer the dialog for $ours"

echo "== the desktop entry, the metadata, the manual pages, the completion"
desktop-file-validate /usr/share/applications/quillmark.desktop
appstreamcli validate --no-net /usr/share/metainfo/*quillmark*.metainfo.xml
for page in quillmark quillmark-cli; do
    path=$(man -w "$page")
    warnings=$(zcat -f "$path" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$path: $warnings"
    echo "$path: no warnings"
done
completion=$(bash -c '
    source /usr/share/bash-completion/bash_completion
    source /usr/share/bash-completion/completions/quillmark-cli
    COMP_WORDS=(quillmark-cli convert --depth ""); COMP_CWORD=3
    COMP_LINE="quillmark-cli convert --depth "; COMP_POINT=${#COMP_LINE}
    _quillmark_cli quillmark-cli "" --depth
    echo "${COMPREPLY[*]}"')
[ "$completion" = "bw gray4 gray16" ] || fail "completion of --depth gave '$completion'"
echo "completion of --depth: $completion"

echo "== removing the package"
dpkg_waiting -r quillmark
# Removal leaves a package known to dpkg only while it has configuration files to purge.
if dpkg-query -W -f='${Status}' quillmark 2>/dev/null | grep -q 'config-files'; then
    dpkg_waiting --purge quillmark
fi
installed=0
dpkg-query -W -f='${Status}' quillmark 2>/dev/null | grep -q 'install ok' && fail "still installed"
left=0
while read -r path; do
    # Folders such as /usr/share/man are shared with other packages and stay.
    if [ -e "$path" ] && [ ! -d "$path" ]; then
        echo "left behind: $path" >&2
        left=1
    fi
done <"$work/files"
[ "$left" = 0 ] || fail "files of the package are left in /usr"
strays=$(find /usr -path /usr/local -prune -o -iname '*quillmark*' -print)
[ -z "$strays" ] || fail "left in /usr: $strays"
! grep -rqs "$ours" /usr/share/mime/types /usr/share/applications/mimeinfo.cache ||
    fail "a cache still lists $ours"
answer=$(xdg-mime query filetype "$work/sample.pdb")
[ "$answer" != "$ours" ] || fail "the MIME database still answers $ours"
echo "after removal: $(basename "$work/sample.pdb") is $answer; nothing of the package is left"
echo "== package stage passed"
