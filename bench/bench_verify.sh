#!/bin/sh
# Capacity verification of a 1 GiB loop device, quick and thorough, side by
# side with the same device written by dd oflag=direct (then flushed: only
# this device, as verify flushes it, where sync would also wait for every
# other file system's dirty data on a shared machine) and read
# back by dd iflag=direct, and with f3write + f3read on a file system made on
# the device. Ratio = peer time / our time, so 1.00 or more means at least as
# fast. The loop device does direct I/O on its file, so like a card it moves
# the data itself at its own pace, and no page cache of the file flatters or
# stalls anyone. Needs root (loop devices); installs f3 from Debian when it is
# missing.
set -e
. "$(dirname "$0")/common.sh"
SIZE_MIB=${BENCH_VERIFY_SIZE_MIB:-1024}
ROUNDS=${BENCH_VERIFY_ROUNDS:-5}

if [ "$(id -u)" -ne 0 ]; then
    echo "verify: skipped (needs root for a loop device)"
    exit 0
fi
if ! command -v f3write >/dev/null 2>&1; then
    echo "installing f3 (Debian package) for the comparison"
    apt-get install -y -qq f3 >/dev/null 2>&1 || echo "f3 could not be installed; its comparison is skipped"
fi

CARD="$WORK/verify-card.img"
MNT="$WORK/verify-mnt"
REPORT="$WORK/verify-report.txt"
rm -f "$CARD"
truncate -s "${SIZE_MIB}M" "$CARD"
LOOP=$(losetup -f --show --direct-io=on "$CARD")
cleanup() {
    umount "$MNT" 2>/dev/null || true
    # udev may still be probing the device after the last close.
    for _ in 1 2 3 4 5; do
        losetup -d "$LOOP" 2>/dev/null && break
        udevadm settle 2>/dev/null || sleep 1
    done
    rm -f "$CARD" "$REPORT"
}
trap cleanup EXIT
BYTES=$((SIZE_MIB * 1048576))
# The file's blocks are allocated once, so no round pays for that.
dd if=/dev/zero of="$LOOP" bs=1M oflag=direct 2>/dev/null || true
sync

# What the device itself manages for a write-then-verify cycle.
dd_cycle() {
    if [ "$1" = --help ]; then dd --help >/dev/null; return 0; fi # time_cmd loads the program first
    dd if=/dev/zero of="$LOOP" bs=1M oflag=direct conv=fsync 2>/dev/null || true
    dd if="$LOOP" of=/dev/null bs=1M iflag=direct 2>/dev/null
}

verify() { # extra options...
    DRIVEWRIGHT_DRIVES="E=$LOOP" "$CLI" verify E --yes --quiet --report "$REPORT" "$@"
}

median() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "verify of a $SIZE_MIB MiB loop device, $ROUNDS cold-cache rounds; ratio = peer time / our time"
quick_ratios=""; thorough_ratios=""; tq_ratios=""
best_dd=999999; best_quick=999999; best_thorough=999999
i=0
while [ $i -lt "$ROUNDS" ]; do
    # Alternate who goes first, so no one gains from the order.
    if [ $((i % 2)) -eq 0 ]; then
        time_cmd t_dd dd_cycle; time_cmd t_quick verify; time_cmd t_thorough verify --thorough
    else
        time_cmd t_thorough verify --thorough; time_cmd t_quick verify; time_cmd t_dd dd_cycle
    fi
    grep -q "^The capacity this drive reports itself as having is accurate.$" "$REPORT" ||
        { echo "verify did not find the device genuine" >&2; exit 1; }
    quick_ratios="$quick_ratios $(ratio "$t_dd" "$t_quick")"
    thorough_ratios="$thorough_ratios $(ratio "$t_dd" "$t_thorough")"
    tq_ratios="$tq_ratios $(ratio "$t_quick" "$t_thorough")"
    best_dd=$(echo "if ($t_dd < $best_dd) $t_dd else $best_dd" | bc -l)
    best_quick=$(echo "if ($t_quick < $best_quick) $t_quick else $best_quick" | bc -l)
    best_thorough=$(echo "if ($t_thorough < $best_thorough) $t_thorough else $best_thorough" | bc -l)
    i=$((i + 1))
done
# Throughput counts the bytes written and read back.
cycle_mib() { mib_per_s $((2 * BYTES)) "$1"; }
printf '%-28s %8s MiB/s\n' "dd direct write, flush, read" "$(cycle_mib "$best_dd")"
printf '%-28s %8s MiB/s   median ratio vs dd %s (target >= 0.90)\n' "verify (quick check)" \
    "$(cycle_mib "$best_quick")" "$(echo $quick_ratios | median)"
printf '%-28s %8s MiB/s   median ratio vs dd %s, vs quick %s (target >= 0.90)\n' "verify --thorough" \
    "$(cycle_mib "$best_thorough")" "$(echo $thorough_ratios | median)" "$(echo $tq_ratios | median)"

# The pattern is built and compared on the calling thread while a helper
# thread moves the data: user time far below the elapsed time shows it is
# not what limits the run.
TIMES="$WORK/verify-time.txt"
for mode in quick thorough; do
    flag=""; [ "$mode" = thorough ] && flag=--thorough
    drop_caches
    DRIVEWRIGHT_DRIVES="E=$LOOP" /usr/bin/time -o "$TIMES" -f '%e %U %M' "$CLI" verify E --yes --quiet $flag \
        >/dev/null 2>&1
    read -r t_elapsed t_user peak < "$TIMES"
    printf '%-28s elapsed %ss, user CPU %ss (pattern and comparison), peak memory %s KiB (target <= 32768)\n' \
        "verify $mode" "$t_elapsed" "$t_user" "$peak"
done
rm -f "$TIMES"

if command -v f3write >/dev/null 2>&1 && command -v mkfs.ext4 >/dev/null 2>&1; then
    mkdir -p "$MNT"
    mkfs.ext4 -q -F "$LOOP"
    mount "$LOOP" "$MNT"
    drop_caches
    t0=$(now)
    f3write "$MNT" >/dev/null 2>&1
    f3read "$MNT" >/dev/null 2>&1
    t1=$(now)
    t_f3=$(elapsed "$t0" "$t1")
    f3_bytes=$(du -sb "$MNT" | cut -f1)
    umount "$MNT"
    printf '%-28s %8s MiB/s   (%s MiB of files) time ratio f3 / quick %s, f3 / thorough %s\n' "f3write + f3read" \
        "$(mib_per_s $((2 * f3_bytes)) "$t_f3")" "$((f3_bytes / 1048576))" "$(ratio "$t_f3" "$best_quick")" \
        "$(ratio "$t_f3" "$best_thorough")"
else
    echo "f3write + f3read: skipped (f3 or mkfs.ext4 missing)"
fi
