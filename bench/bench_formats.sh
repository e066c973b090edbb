#!/bin/sh
# Restores of xz, zstd and bzip2 images onto a loop device, side by side with
# the tools' own decompressors piped into dd oflag=direct, and the cost of
# verify after writing against one direct read of the device by dd iflag=direct.
# The card (256 MiB by default): photos (random bytes), text and empty space;
# xz and zstd at their default levels, one stream each, as images are
# published. The loop device does direct I/O on its file, so like a card it
# moves the data at its own pace. Needs root (loop devices).
# Ratio = peer time / our time: 1.00 or more means at least as fast.
# Targets: restores >= 1.00 of the tool | dd pipeline; the verification
# <= 1.10 of the time dd takes to read the device.
set -e
. "$(dirname "$0")/common.sh"
SIZE_MIB=${BENCH_FORMATS_SIZE_MIB:-256}
ROUNDS=${BENCH_FORMATS_ROUNDS:-3}

if [ "$(id -u)" -ne 0 ]; then
    echo "formats: skipped (needs root for a loop device)"
    exit 0
fi

IMAGE="$WORK/formats-card-$SIZE_MIB.img"
if [ ! -f "$IMAGE.xz" ]; then
    echo "building a $SIZE_MIB MiB card image and its xz, zstd and bzip2 images (once, kept in $WORK)"
    quarter=$((SIZE_MIB / 4))
    {
        head -c $((quarter * 3 / 2 * 1048576)) /dev/urandom
        awk -v bytes=$((quarter * 1048576)) 'BEGIN { srand(3); while (n < bytes) { line = sprintf("%06d sensor=%d value=%.3f status=ok\n", n, n % 97, rand() * 1000); printf "%s", line; n += length(line) } }'
    } | head -c $((quarter * 5 / 2 * 1048576)) > "$IMAGE"
    truncate -s "${SIZE_MIB}M" "$IMAGE"
    zstd -q -c "$IMAGE" > "$IMAGE.zst"
    bzip2 -c "$IMAGE" > "$IMAGE.bz2"
    xz -T1 -c "$IMAGE" > "$IMAGE.xz.tmp"
    mv "$IMAGE.xz.tmp" "$IMAGE.xz" # last: its presence says all are there
fi
BYTES=$(stat -c %s "$IMAGE")

CARD="$WORK/formats-target.img"
rm -f "$CARD"
truncate -s "${SIZE_MIB}M" "$CARD"
LOOP=$(losetup -f --show --direct-io=on "$CARD")
cleanup() {
    for _ in 1 2 3 4 5; do
        losetup -d "$LOOP" 2>/dev/null && break
        udevadm settle 2>/dev/null || sleep 1
    done
    rm -f "$CARD"
}
trap cleanup EXIT
# The file's blocks are allocated once, so no round pays for that.
dd if=/dev/zero of="$LOOP" bs=1M oflag=direct 2>/dev/null || true
sync

# peer TOOL: the tool's decompressor into dd, writing the device directly.
peer() {
    if [ "$1" = --help ]; then dd --help >/dev/null; return 0; fi # time_cmd loads the program first
    "$1" -dc "$2" | dd of="$LOOP" bs=1M iflag=fullblock oflag=direct 2>/dev/null
}
ours() { # image, extra options
    DRIVEWRIGHT_DRIVES="E=$LOOP" "$CLI" restore "$1" E --yes --quiet $2
}
dd_read() {
    if [ "$1" = --help ]; then dd --help >/dev/null; return 0; fi
    dd if="$LOOP" of=/dev/null bs=1M count=$((BYTES / 1048576)) iflag=direct 2>/dev/null
}
median() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
check() {
    cmp -s -n "$BYTES" "$LOOP" "$IMAGE" || { echo "the device does not hold the image" >&2; exit 1; }
}

echo "restore of a $SIZE_MIB MiB card from its images onto a loop device, $ROUNDS cold-cache rounds"
echo "ratio = peer time / our time (1.00 or more: at least as fast)"
for entry in xz:xz zst:zstd bz2:bzip2; do
    ext=${entry%%:*}; tool=${entry#*:}
    ratios=""
    best_peer=999999; best_ours=999999
    i=0
    while [ $i -lt "$ROUNDS" ]; do
        if [ $((i % 2)) -eq 0 ]; then
            time_cmd t_peer peer "$tool" "$IMAGE.$ext"; check
            time_cmd t_ours ours "$IMAGE.$ext" --no-verify; check
        else
            time_cmd t_ours ours "$IMAGE.$ext" --no-verify; check
            time_cmd t_peer peer "$tool" "$IMAGE.$ext"; check
        fi
        ratios="$ratios $(ratio "$t_peer" "$t_ours")"
        best_peer=$(echo "if ($t_peer < $best_peer) $t_peer else $best_peer" | bc -l)
        best_ours=$(echo "if ($t_ours < $best_ours) $t_ours else $best_ours" | bc -l)
        i=$((i + 1))
    done
    printf '  %-6s %-26s %7s MiB/s   drivewright %7s MiB/s   median ratio %s%s\n' "$ext" "$tool -dc | dd oflag=direct" \
        "$(mib_per_s "$BYTES" "$best_peer")" "$(mib_per_s "$BYTES" "$best_ours")" "$(echo $ratios | median)" \
        "$([ "$tool" = bzip2 ] && echo " (for reference)" || echo " (target >= 1.00)")"
done

# Verify after writing alone (dw_bench_verify: the digests of the image, then
# the read-back a restore does), against one direct read of the same bytes.
# Its cost does not depend on the image's format: it never decompresses.
VERIFY="$1/bench/dw_bench_verify"
ours "$IMAGE" --no-verify; check
ratios=""; best_verify=999999; best_read=999999
i=0
while [ $i -lt "$ROUNDS" ]; do
    drop_caches
    t_verify=$("$VERIFY" "$LOOP" "$IMAGE")
    time_cmd t_read dd_read
    ratios="$ratios $(ratio "$t_verify" "$t_read")"
    best_verify=$(echo "if ($t_verify < $best_verify) $t_verify else $best_verify" | bc -l)
    best_read=$(echo "if ($t_read < $best_read) $t_read else $best_read" | bc -l)
    i=$((i + 1))
done
printf '  verify after writing %7s MiB/s   dd iflag=direct bs=1M %7s MiB/s   median time ratio ours / dd %s (target <= 1.10)\n' \
    "$(mib_per_s "$BYTES" "$best_verify")" "$(mib_per_s "$BYTES" "$best_read")" "$(echo $ratios | median)"
