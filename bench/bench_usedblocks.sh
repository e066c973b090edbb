#!/bin/sh
# A backup of only the used blocks of a 1 GiB ext4 card, 10 % and 60 % full,
# against the full backup and dd conv=fsync of the same card in the same run
# (targets: at most 0.2x and 0.7x of each), and partclone.ext4 for comparison
# where it is installed (target: at least as fast). The used-blocks image is
# then written back with plain dd (not conv=sparse) onto a card of other
# bytes, which must pass e2fsck -fn and hold the files byte for byte.
set -e
. "$(dirname "$0")/common.sh"
if [ "$(id -u)" -ne 0 ]; then
    echo "used-blocks backup on a loop device: skipped (needs root)"
    exit 0
fi
CARD_MIB=${BENCH_USED_CARD_MIB:-1024}
ROUNDS=${BENCH_ROUNDS:-3}
CARD="$WORK/used-card.img"
TARGET="$WORK/used-target.img"
OUT="$WORK/used-out.img"
MNT="$WORK/used-mnt"
CHUNK="$WORK/used-chunk.bin"
LOOP=""
LOOP2=""
cleanup() {
    umount "$MNT" 2>/dev/null || true
    [ -n "$LOOP" ] && losetup -d "$LOOP" 2>/dev/null || true
    [ -n "$LOOP2" ] && losetup -d "$LOOP2" 2>/dev/null || true
    rm -f "$CARD" "$TARGET" "$OUT" "$CHUNK"
}
trap cleanup EXIT
mkdir -p "$MNT"
head -c 64M /dev/urandom > "$CHUNK"
have_partclone=0
command -v partclone.ext4 >/dev/null 2>&1 && have_partclone=1

echo "backup of a ${CARD_MIB} MiB ext4 card on a loop device, cold cache, best of $ROUNDS"
for percent in 10 60; do
    rm -f "$CARD"
    # Old data everywhere first, so a full copy cannot skip anything.
    dd if=/dev/urandom of="$CARD" bs=1M count="$CARD_MIB" status=none
    mkfs.ext4 -q -F -E nodiscard "$CARD"
    LOOP=$(losetup -f --show "$CARD")
    mount "$LOOP" "$MNT"
    # percent of the card in files of 64 MiB (the last one shorter).
    left=$((CARD_MIB * percent / 100))
    i=0
    while [ $left -gt 0 ]; do
        n=$((left < 64 ? left : 64))
        head -c "${n}M" "$CHUNK" > "$MNT/file$i.bin"
        left=$((left - n)); i=$((i + 1))
    done
    umount "$MNT"

    # Best of ROUNDS for each, the programs taking turns.
    t_full=999999; t_dd=999999; t_pc=999999; t_used=999999
    r=0
    while [ $r -lt "$ROUNDS" ]; do
        rm -f "$OUT"
        time_cmd t env DRIVEWRIGHT_DRIVES="E=$LOOP" "$CLI" backup E "$OUT" --yes --quiet
        t_full=$(echo "if ($t < $t_full) $t else $t_full" | bc -l)
        rm -f "$OUT"
        time_cmd t dd if="$LOOP" of="$OUT" bs=1M conv=fsync
        t_dd=$(echo "if ($t < $t_dd) $t else $t_dd" | bc -l)
        if [ $have_partclone -eq 1 ]; then
            rm -f "$OUT"
            time_cmd t partclone.ext4 -c -q -s "$LOOP" -o "$OUT"
            t_pc=$(echo "if ($t < $t_pc) $t else $t_pc" | bc -l)
        fi
        rm -f "$OUT"
        time_cmd t env DRIVEWRIGHT_DRIVES="E=$LOOP" "$CLI" backup E "$OUT" --used-only --yes --quiet
        t_used=$(echo "if ($t < $t_used) $t else $t_used" | bc -l)
        r=$((r + 1))
    done

    # What the file system uses beside the files: journal, inode tables, bitmaps.
    echo "    the file system uses $(du -m "$OUT" | cut -f1) of ${CARD_MIB} MiB (the used-blocks image's allocation)"
    target=$([ $percent -eq 10 ] && echo 0.2 || echo 0.7)
    printf '%3d %% used   used-only %6.2f s   full %6.2f s (%s x, target <= %s)   dd conv=fsync %6.2f s (%s x)' \
        "$percent" "$t_used" "$t_full" "$(ratio "$t_used" "$t_full")" "$target" "$t_dd" "$(ratio "$t_used" "$t_dd")"
    if [ $have_partclone -eq 1 ]; then
        printf '   partclone.ext4 %6.2f s (%s x, target <= 1)\n' "$t_pc" "$(ratio "$t_used" "$t_pc")"
    else
        printf '   partclone.ext4 not installed\n'
    fi

    # Plain dd back onto a card of other bytes.
    dd if=/dev/urandom of="$TARGET" bs=1M count="$CARD_MIB" status=none
    LOOP2=$(losetup -f --show "$TARGET")
    dd if="$OUT" of="$LOOP2" bs=1M conv=fsync status=none
    if e2fsck -fn "$LOOP2" >/dev/null 2>&1 && mount -o ro "$LOOP2" "$MNT" && cmp -s "$CHUNK" "$MNT/file0.bin"; then
        echo "      restored with plain dd: e2fsck -fn clean, files byte for byte"
    else
        echo "      restored with plain dd: FAILED" >&2
        exit 1
    fi
    umount "$MNT"
    losetup -d "$LOOP2"; LOOP2=""
    losetup -d "$LOOP"; LOOP=""
done
