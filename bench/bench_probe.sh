#!/bin/sh
# The capacity probe on counterfeit cards played by the tests' FUSE fake
# (tests/faultfs) under a loop device, side by side with the peer f3probe on
# the very same card in the same run, in both of its modes (with and without
# keeping the data) against ours (--destructive and not). Rows: the real size
# each finds, its time, and whether the card holds the bytes it held before
# (non-destructive runs). A 64 GiB card that stores 4 GiB (sparse backing)
# must be probed in under 10 s. Needs root (FUSE and loop devices); f3probe
# comes from the Debian package f3 (tools/install-deps.sh), a peer for
# comparison only.
set -e
. "$(dirname "$0")/common.sh"
FAULTFS="$1/tests/faultfs"

if [ "$(id -u)" -ne 0 ] || [ ! -e /dev/fuse ] || [ ! -x "$FAULTFS" ]; then
    echo "probe: skipped (needs root, /dev/fuse and $FAULTFS)"
    exit 0
fi
HAVE_F3=1
command -v f3probe >/dev/null 2>&1 || { HAVE_F3=0; echo "probe: f3probe missing (package f3); only our rows"; }

DIR=$(mktemp -d "$WORK/probe.XXXXXX")
LOOP=""
FSPID=""
detach() {
    if [ -n "$LOOP" ]; then
        for _ in 1 2 3 4 5; do losetup -d "$LOOP" 2>/dev/null && break; sleep 0.2; done
    fi
    LOOP=""
    if [ -n "$FSPID" ]; then
        umount "$DIR/mnt" 2>/dev/null || umount -l "$DIR/mnt" 2>/dev/null || true
        wait "$FSPID" 2>/dev/null || true
    fi
    FSPID=""
}
cleanup() { detach; rm -rf "$DIR"; }
trap cleanup EXIT

# card CLAIMED REAL MODE: a fresh fake whose stored bytes are a pattern
# (written only when small; a big one stays sparse).
card() {
    detach
    rm -f "$DIR/backing"
    mkdir -p "$DIR/mnt"
    if [ "$(numfmt --from=iec "$2")" -le $((1 << 30)) ]; then
        head -c "$(numfmt --from=iec "$2")" /dev/urandom > "$DIR/backing"
    fi
    "$FAULTFS" --size "$1" --real "$2" --fake "$3" --backing "$DIR/backing" "$DIR/mnt" &
    FSPID=$!
    for _ in $(seq 50); do [ -e "$DIR/mnt/disk" ] && break; sleep 0.1; done
    LOOP=$(losetup -f --show "$DIR/mnt/disk")
}

stored_hash() { sha256sum "$DIR/backing" | cut -c1-16; }

# ours [--destructive]: sets T and FOUND
ours() {
    out="$DIR/out"
    t0=$(now)
    XDG_STATE_HOME="$DIR/state" DRIVEWRIGHT_DRIVES="E=$LOOP" "$CLI" probe E --yes --quiet "$@" > "$out" 2>&1 || true
    t1=$(now)
    T=$(elapsed "$t0" "$t1")
    FOUND=$(sed -n 's/^Real capacity: \([0-9]*\) bytes.*/\1/p' "$out")
    [ -n "$FOUND" ] || { cat "$out" >&2; FOUND="?"; }
}

# f3 [--destructive]: sets T and FOUND (the usable size it reports)
f3() {
    out="$DIR/out"
    t0=$(now)
    f3probe --time-ops "$@" "$LOOP" > "$out" 2>&1 || true
    t1=$(now)
    T=$(elapsed "$t0" "$t1")
    FOUND=$(sed -n 's/.*Usable\* size:.*(\([0-9]*\) blocks).*/\1/p' "$out" | head -n 1)
    if [ -n "$FOUND" ]; then FOUND=$((FOUND * 512)); else FOUND="?"; fi
    V=$(grep -m1 -o "Bad news[^:]*\|Good news[^:]*" "$out" || true)
}

row() { printf '%-34s %-24s %12s %9.3f s  %s\n' "$1" "$2" "$3" "$4" "$5"; }

echo "probe: who, mode, real size found (bytes), time, notes; cards over faultfs under a loop device"
for fake in "8G 1G wrap" "8G 1000M wrap" "4G 1500M zeros" "4G 700M lose"; do
    set -- $fake
    real=$(numfmt --from=iec "$2")
    name="claimed $1, real $2 ($3)"
    for mode in keep destructive; do
        flag=""; [ "$mode" = destructive ] && flag="--destructive"
        card "$1" "$2" "$3"; before=$(stored_hash)
        ours $flag
        note=""; [ "$FOUND" = "$real" ] && note="exact" || note="WRONG (real $real)"
        [ "$mode" = keep ] && { [ "$(stored_hash)" = "$before" ] && note="$note, data kept" || note="$note, DATA CHANGED"; }
        row "$name" "drivewright $mode" "$FOUND" "$T" "$note"
        if [ $HAVE_F3 -eq 1 ]; then
            card "$1" "$2" "$3"; before=$(stored_hash)
            f3 $flag
            note="$V"; [ "$mode" = keep ] && { [ "$(stored_hash)" = "$before" ] && note="$note, data kept" || note="$note, DATA CHANGED"; }
            row "$name" "f3probe $mode" "$FOUND" "$T" "$note"
        fi
    done
done

# The big sparse fake: the time goal.
card 64G 4G wrap
ours --destructive
row "claimed 64G, real 4G (wrap)" "drivewright destructive" "$FOUND" "$T" \
    "$(echo "$T < 10" | bc -l | sed 's/1/under 10 s/;s/^0$/OVER 10 s/')"
card 64G 4G wrap
ours
row "claimed 64G, real 4G (wrap)" "drivewright keep" "$FOUND" "$T" \
    "$(echo "$T < 10" | bc -l | sed 's/1/under 10 s/;s/^0$/OVER 10 s/')"
if [ $HAVE_F3 -eq 1 ]; then
    card 64G 4G wrap
    f3 --destructive
    row "claimed 64G, real 4G (wrap)" "f3probe destructive" "$FOUND" "$T" "$V"
fi
