#!/bin/sh
# Pseudorandom overwrite data against the writes it feeds: the time to
# generate one 1 MiB block (and, for comparison, to draw it one byte at a
# time), and the time dd oflag=direct takes to write 1 MiB to a file on this
# disk. Cost = generation time / write time, as a share of a pass; it must
# stay well under 10 %. A disk faster than a card makes the figure stricter.
set -e
. "$(dirname "$0")/common.sh"
BENCH="$1/bench/dw_bench_random"
SIZE_MIB=${BENCH_ERASE_MIB:-256}
ROUNDS=${BENCH_ROUNDS:-3}
TARGET="$WORK/erase-target.img"

read -r fill perbyte <<EOF
$("$BENCH")
EOF

best_dd=999999
i=0
while [ $i -lt "$ROUNDS" ]; do
    rm -f "$TARGET"
    time_cmd t_dd dd if=/dev/zero of="$TARGET" bs=1M count="$SIZE_MIB" oflag=direct conv=fsync
    best_dd=$(echo "if ($t_dd < $best_dd) $t_dd else $best_dd" | bc -l)
    i=$((i + 1))
done
rm -f "$TARGET"
write=$(echo "$best_dd / $SIZE_MIB" | bc -l)

echo "overwrite data for 1 MiB blocks; direct write of $SIZE_MIB MiB, best of $ROUNDS"
printf '%-22s generate %8s MiB/s (%s ms)   one draw a byte %8s MiB/s\n' "pseudorandom block" \
    "$(mib_per_s 1048576 "$fill")" "$(printf %.3f "$(echo "$fill * 1000" | bc -l)")" "$(mib_per_s 1048576 "$perbyte")"
printf '%-22s dd oflag=direct %8s MiB/s   generation costs %s %% of a pass (target < 10 %%)\n' "direct write" \
    "$(mib_per_s 1048576 "$write")" "$(echo "scale=1; 100 * $fill / $write" | bc -l)"

# The shredder on a real 1 GiB loop device (root only), beside the peers in
# the same run: every pass of every method against dd writing the device
# with oflag=direct and then sync (target: each pass >= 0.9 x dd), shred for
# comparison, the free-space wipe of an ext4 file system against a dd fill
# file of the same size plus sync (target >= 0.9 x), and the shredder's peak
# memory (target <= 32 MiB).
if [ "$(id -u)" -ne 0 ]; then
    echo "shredder on a loop device: skipped (needs root)"
    exit 0
fi
ERASE="$1/bench/dw_bench_erase"
DISK_MIB=${BENCH_ERASE_DISK_MIB:-1024}
METHODS=${BENCH_ERASE_METHODS:-"0 1 2 3 4 5 6"}
IMAGE="$WORK/erase-disk.img"
MNT="$WORK/erase-mnt"
LOOP=""
cleanup() {
    umount "$MNT" 2>/dev/null || true
    [ -n "$LOOP" ] && losetup -d "$LOOP" 2>/dev/null || true
    rm -f "$IMAGE"
}
trap cleanup EXIT
rm -f "$IMAGE"
# Allocated up front, so no run pays for growing the sparse file.
fallocate -l "${DISK_MIB}M" "$IMAGE" 2>/dev/null || dd if=/dev/zero of="$IMAGE" bs=1M count="$DISK_MIB" status=none
LOOP=$(losetup -f --show "$IMAGE")
export DRIVEWRIGHT_DRIVES="E=$LOOP"
BYTES=$((DISK_MIB * 1048576))

# The median of the numbers on stdin.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Seconds of dd writing the whole device directly, then sync: the median of
# three runs. The device is shared with the machine's other work, so single
# runs scatter by a fifth either way; medians and the slowest pass are shown.
dd_device() {
    for round in 1 2 3; do
        drop_caches
        t0=$(now)
        dd if=/dev/zero of="$LOOP" bs=1M count="$DISK_MIB" oflag=direct status=none
        sync
        t1=$(now)
        elapsed "$t0" "$t1"
    done | median
}

t_dd=$(dd_device)
time_cmd t_shred1 sh -c "shred -n 1 '$LOOP' && sync"
time_cmd t_shred3 sh -c "shred -n 3 '$LOOP' && sync"
printf '\nwhole drive, %s MiB loop device\n' "$DISK_MIB"
printf '%-24s %8s MiB/s  (median of 3)\n' "dd oflag=direct + sync" "$(mib_per_s "$BYTES" "$t_dd")"
printf '%-24s %8s MiB/s  (%s s)\n' "shred -n 1" "$(mib_per_s "$BYTES" "$t_shred1")" "$(printf %.2f "$t_shred1")"
printf '%-24s %8s MiB/s  (%s s)\n' "shred -n 3" "$(mib_per_s $((BYTES * 3)) "$t_shred3")" "$(printf %.2f "$t_shred3")"

titles="Zeros Ones Pseudorandom RCMP DoD-E DoD-ECE Gutmann"
for method in $METHODS; do
    title=$(echo "$titles" | cut -d' ' -f$((method + 1)))
    drop_caches
    t0=$(now)
    "$ERASE" entire E "$method" > "$WORK/erase-passes.txt"
    t1=$(now)
    total=$(elapsed "$t0" "$t1")
    typical=$(cut -d' ' -f3 "$WORK/erase-passes.txt" | median)
    slowest=$(cut -d' ' -f3 "$WORK/erase-passes.txt" | sort -n | tail -n 1)
    passes=$(wc -l < "$WORK/erase-passes.txt")
    printf '%-14s %2s passes: median pass %7s MiB/s = %s x dd, slowest %s x dd, total %6.2f s' "$title" \
        "$passes" "$(mib_per_s "$BYTES" "$typical")" "$(ratio "$t_dd" "$typical")" "$(ratio "$t_dd" "$slowest")" \
        "$total"
    case $method in
        2) printf ' = %s x shred -n 1' "$(ratio "$t_shred1" "$total")" ;;
        4) printf ' = %s x shred -n 3' "$(ratio "$t_shred3" "$total")" ;;
    esac
    printf '\n'
done
echo "(target: every pass >= 0.9 x dd)"

# Zeros with the read-back of its pass against dd writing the device and
# dd reading it back, both direct: the read-back should add one read of the
# device and nothing more (target >= 0.9 x).
dd_read_device() {
    for round in 1 2 3; do
        drop_caches
        t0=$(now)
        dd if="$LOOP" of=/dev/null bs=1M iflag=direct status=none
        t1=$(now)
        elapsed "$t0" "$t1"
    done | median
}
t_ddread=$(dd_read_device)
for round in 1 2 3; do
    drop_caches
    "$ERASE" verified E 0 | cut -d' ' -f2
done | median > "$WORK/erase-verified.txt"
t_verified=$(cat "$WORK/erase-verified.txt")
t_dd_both=$(echo "$t_dd + $t_ddread" | bc -l)
printf '%-24s %8s MiB/s  (median of 3)\n' "dd iflag=direct" "$(mib_per_s "$BYTES" "$t_ddread")"
printf '%-24s %6.2f s = %s x (dd write + dd read, %.2f s) (target >= 0.9 x)\n' "Zeros, verified" \
    "$t_verified" "$(ratio "$t_dd_both" "$t_verified")" "$t_dd_both"
peak=$(peak_kib "$ERASE" entire E 2)
printf '%-26s %8s MiB (target <= 32 MiB)\n' "peak memory, one pass" "$(echo "scale=1; $peak / 1024" | bc -l)"

# Free space: the same ext4 file system each time, its free space filled by
# one dd file, then wiped by the shredder (one pseudorandom pass).
mkfs.ext4 -q -F "$LOOP" >/dev/null 2>&1
mkdir -p "$MNT"
mount "$LOOP" "$MNT"
free_mib=$(df -B1M --output=avail "$MNT" | tail -n 1 | tr -d ' ')
drop_caches
t0=$(now)
dd if=/dev/zero of="$MNT/fill" bs=1M oflag=direct status=none 2>/dev/null || true
sync
t1=$(now)
t_fill=$(elapsed "$t0" "$t1")
filled=$(stat -c %s "$MNT/fill")
rm -f "$MNT/fill"
sync
drop_caches
out=$("$ERASE" free E 2)
t_free=$(echo "$out" | cut -d' ' -f2)
printf '\nfree space, ext4 on the same device (%s MiB available)\n' "$free_mib"
printf '%-26s %8s MiB/s  (%s s)\n' "dd fill file + sync" "$(mib_per_s "$filled" "$t_fill")" "$(printf %.2f "$t_fill")"
printf '%-26s %8s MiB/s  (%s s) = %s x dd (target >= 0.9 x)\n' "free-space wipe" \
    "$(mib_per_s "$filled" "$t_free")" "$(printf %.2f "$t_free")" "$(ratio "$t_fill" "$t_free")"
