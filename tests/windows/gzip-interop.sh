#!/bin/sh
# A gzip image made by the Windows build (under Wine) is read by gzip -t and
# by the Linux build, and one made by the Linux build is restored by the
# Windows build: the same bytes come back both ways. Both work on virtual
# drives (DRIVEWRIGHT_DRIVES over image files).
# Usage: gzip-interop.sh WINDOWS_CLI LINUX_CLI (drivewright-cli.exe and drivewright-cli)
set -e
WINCLI=$1
CLI=$2
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { cat "$DIR/cli.err" 2>/dev/null >&2; echo "gzip interop: $*" >&2; exit 1; }

# 6 MiB and a bit: random data, zeros and text, not a whole number of blocks.
head -c 3145728 /dev/urandom >"$DIR/card.img"
head -c 2097152 /dev/zero >>"$DIR/card.img"
yes "Drivewright reads what it wrote" | head -c 1048583 >>"$DIR/card.img"
SIZE=$(stat -c %s "$DIR/card.img")
WDIR=$(winepath -w "$DIR")

# Windows to Linux.
DRIVEWRIGHT_DRIVES="E=$WDIR\\card.img" wine "$WINCLI" backup E "$WDIR\\win.gz" --yes >/dev/null 2>"$DIR/cli.err" ||
    fail "the Windows build could not back up"
gzip -t "$DIR/win.gz" || fail "gzip -t refuses the Windows build's image"
gzip -dc "$DIR/win.gz" | cmp - "$DIR/card.img" || fail "gzip gives other bytes from the Windows build's image"
DRIVEWRIGHT_DRIVES="F=$DIR/from-win.img,size=$SIZE" "$CLI" copy "$DIR/win.gz" '\\.\F:' --decompress --yes \
    >/dev/null 2>"$DIR/cli.err" || fail "the Linux build could not restore the Windows build's image"
cmp "$DIR/from-win.img" "$DIR/card.img" || fail "the Linux build restored other bytes"

# Linux to Windows.
DRIVEWRIGHT_DRIVES="E=$DIR/card.img" "$CLI" copy '\\.\E:' "$DIR/linux.gz" --compress Default --buffer 1M --yes \
    >/dev/null 2>"$DIR/cli.err" || fail "the Linux build could not back up"
DRIVEWRIGHT_DRIVES="G=$WDIR\\from-linux.img,size=$SIZE" wine "$WINCLI" restore "$WDIR\\linux.gz" G --yes \
    >/dev/null 2>"$DIR/cli.err" ||
    fail "the Windows build could not restore the Linux build's image"
cmp "$DIR/from-linux.img" "$DIR/card.img" || fail "the Windows build restored other bytes"
echo "gzip interop: Windows and Linux images read both ways ($SIZE bytes)"
