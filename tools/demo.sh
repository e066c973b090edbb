#!/bin/sh
# Starts the desktop program on two virtual drives in a temporary folder:
#   E: a genuine 64 MiB card labelled DEMO with a small ext4 file system,
#   F: a counterfeit card that claims 256 MiB but stores only 64 MiB.
# Nothing on the machine's real drives is touched. The temporary folder goes
# when the program closes; a folder given as DEMO_DIR stays.
set -e
BUILD_DIR=${1:-build}
CLI="$(cd "$BUILD_DIR/src/cli" && pwd)/drivewright-cli"
TEMPORARY=
if [ -n "$DEMO_DIR" ]; then
    mkdir -p "$DEMO_DIR"
    DEMO_DIR=$(cd "$DEMO_DIR" && pwd)
else
    DEMO_DIR=$(mktemp -d /tmp/drivewright-demo.XXXXXX)
    TEMPORARY=yes
    trap 'rm -rf "$DEMO_DIR"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM HUP
fi
mkdir -p "$DEMO_DIR/files/photos" "$DEMO_DIR/files/docs"

echo "Drivewright demo card" > "$DEMO_DIR/files/README.txt"
i=1
while [ $i -le 5 ]; do
    head -c $((200 * 1024)) /dev/urandom > "$DEMO_DIR/files/photos/IMG_000$i.JPG"
    i=$((i + 1))
done
seq 1 20000 > "$DEMO_DIR/files/docs/numbers.txt"

rm -f "$DEMO_DIR/card.img" "$DEMO_DIR/fake.img"
truncate -s 64M "$DEMO_DIR/card.img"
/sbin/mkfs.ext4 -q -F -L DEMO -d "$DEMO_DIR/files" "$DEMO_DIR/card.img"

# A word for a shell to read back as it is: 'it'\''s'.
quote() {
    printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

export DRIVEWRIGHT_DRIVES="E=$DEMO_DIR/card.img,label=DEMO;F=$DEMO_DIR/fake.img,size=256M,real=64M,label=BARGAIN"
echo "Demo drives in $DEMO_DIR:"
echo "  E: genuine 64 MiB card (card.img), F: counterfeit claiming 256 MiB (fake.img)"
echo "  DRIVEWRIGHT_DRIVES=$DRIVEWRIGHT_DRIVES"
echo "To try Erase: pick E:, 'Destroy entire drive's contents', a method (Ones shows best), then"
echo "  hexdump -C $(quote "$DEMO_DIR/card.img") | head      # every byte is the last pass's: ff ff ff ..."
echo "The same from the command line, on the demo's drives only (it asks before it erases E:):"
echo "  DRIVEWRIGHT_DRIVES=$(quote "$DRIVEWRIGHT_DRIVES") $(quote "$CLI") erase E --entire --method ones"
[ -n "$TEMPORARY" ] && echo "The folder goes when the program closes; DEMO_DIR=/some/folder make demo keeps the drives."
# Not exec: the folder is removed once the program has closed.
sh "$(dirname "$0")/run-gui.sh" "$BUILD_DIR/src/app/drivewright"
