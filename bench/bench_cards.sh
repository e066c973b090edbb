#!/bin/sh
# One gzip image onto three cards at once, against the same image restored
# onto each card alone and against the peers' way of doing it:
#   pigz -dc IMAGE | tee into three dd oflag=direct
# The cards are loop devices over files in a tmpfs of our own, so no shared
# disk sets the pace. Targets: the three at once take at most 1.15 x the
# slowest single restore and no longer than the peers' pipe; the CPU time is
# about one decompression's, not three. Verify after writing is left out on
# both sides (dd has none). Needs root (loop devices, the tmpfs).
set -e
. "$(dirname "$0")/common.sh"
ROUNDS=${BENCH_ROUNDS:-3}
SIZE_MIB=${BENCH_CARDS_MIB:-256}
[ "$(id -u)" -eq 0 ] || { echo "cards: skipped (needs root for loop devices and a tmpfs)"; exit 0; }
command -v pigz >/dev/null || { echo "cards: skipped (pigz missing)"; exit 0; }
command -v bash >/dev/null || { echo "cards: skipped (bash missing for the peers' pipe)"; exit 0; }

FS="$WORK/cards-tmpfs"
mkdir -p "$FS"
mount -t tmpfs -o size=$((SIZE_MIB * 3 + 64))M drivewright-cards "$FS"
LOOPS=""
cleanup() {
    for loop in $LOOPS; do losetup -d "$loop" 2>/dev/null || true; done
    umount "$FS" 2>/dev/null || true
    rm -f "$WORK/cards-image.gz"
}
trap cleanup EXIT

# Mixed data: half incompressible, half text and zeros.
IMG="$WORK/cards-image.gz"
{
    head -c $((SIZE_MIB * 1048576 / 2)) /dev/urandom
    awk 'BEGIN { srand(5); for (i = 0; i < 20000000; i++) printf "log line %d value %.4f\n", i, rand() }' |
        head -c $((SIZE_MIB * 1048576 / 4))
    head -c $((SIZE_MIB * 1048576 / 4)) /dev/zero
} | pigz -6 -c > "$IMG"
for card in e f g; do
    head -c $((SIZE_MIB * 1048576)) /dev/zero > "$FS/$card"
    LOOPS="$LOOPS $(losetup -f --show "$FS/$card")"
done
set -- $LOOPS
L1=$1; L2=$2; L3=$3
export DRIVEWRIGHT_DRIVES="E=$L1;F=$L2;G=$L3"

best() { echo "if ($1 < $2) $1 else $2" | bc -l; }
cpu() { # field command... -> user (1) or system (2) seconds
    field=$1; shift
    /usr/bin/time -f "%U %S" "$@" 2>&1 >/dev/null | tail -n 1 | awk -v f="$field" '{print $f}'
}

echo "one $SIZE_MIB MiB gzip image onto three loop devices in a tmpfs, $ROUNDS rounds"
single=999999; three=999999; peer=999999
i=0
while [ $i -lt "$ROUNDS" ]; do
    slowest=0
    for letter in E F G; do
        time_cmd t "$CLI" restore "$IMG" $letter --yes --quiet --no-verify
        slowest=$(echo "if ($t > $slowest) $t else $slowest" | bc -l)
    done
    single=$(best "$slowest" "$single")
    time_cmd t "$CLI" restore "$IMG" E F G --yes --quiet --no-verify
    three=$(best "$t" "$three")
    time_cmd t bash -c "pigz -dc '$IMG' | tee >(dd of=$L1 bs=1M iflag=fullblock oflag=direct conv=fsync status=none) \
        >(dd of=$L2 bs=1M iflag=fullblock oflag=direct conv=fsync status=none) |
        dd of=$L3 bs=1M iflag=fullblock oflag=direct conv=fsync status=none; wait"
    peer=$(best "$t" "$peer")
    i=$((i + 1))
done
user_one=$(cpu 1 "$CLI" restore "$IMG" E --yes --quiet --no-verify)
user_three=$(cpu 1 "$CLI" restore "$IMG" E F G --yes --quiet --no-verify)
sys_one=$(cpu 2 "$CLI" restore "$IMG" E --yes --quiet --no-verify)
sys_three=$(cpu 2 "$CLI" restore "$IMG" E F G --yes --quiet --no-verify)
printf '%-34s %6.2f s\n' "slowest single-card restore" "$single"
printf '%-34s %6.2f s   ratio to slowest single %s (target <= 1.15)\n' "three cards at once" "$three" \
    "$(ratio "$three" "$single")"
printf '%-34s %6.2f s   ratio ours / peers %s (target <= 1.00)\n' "pigz -dc | tee | 3 x dd direct" "$peer" \
    "$(ratio "$three" "$peer")"
# The decompression and the digests are user time, done once; the kernel
# copies every card's bytes, so system time grows with the cards.
printf '%-34s one card %.2f s, three cards %.2f s (target about 1 decompression)\n' "user CPU" \
    "$user_one" "$user_three"
printf '%-34s one card %.2f s, three cards %.2f s (the writes of three cards)\n' "system CPU" "$sys_one" "$sys_three"
