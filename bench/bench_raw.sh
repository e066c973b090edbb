#!/bin/sh
# Raw copy, 1 GiB, side by side with dd bs=1M conv=fsync (a copy is on disk
# before it reports success) on the same data in the same
# run: file to file, and loop device to file when root. Ratio = dd time /
# our time, so 1.00 or more means at least as fast as dd.
set -e
. "$(dirname "$0")/common.sh"
SIZE_MIB=${BENCH_SIZE_MIB:-1024}
ROUNDS=${BENCH_ROUNDS:-7}
SRC="$WORK/raw-source.img"
DST="$WORK/raw-dest.img"

if [ ! -f "$SRC" ] || [ "$(stat -c %s "$SRC")" -ne $((SIZE_MIB * 1048576)) ]; then
    echo "generating $SIZE_MIB MiB of test data"
    head -c $((SIZE_MIB * 1048576)) /dev/urandom > "$SRC"
fi
BYTES=$(stat -c %s "$SRC")

compare() { # label source
    label=$1; source=$2
    best_dd=999999; best_dw=999999
    ratios=""
    i=0
    while [ $i -lt "$ROUNDS" ]; do
        # Alternate who goes first, so neither gains from the order.
        if [ $((i % 2)) -eq 0 ]; then
            rm -f "$DST"; time_cmd t_dd dd if="$source" of="$DST" bs=1M conv=fsync
            rm -f "$DST"; time_cmd t_dw "$CLI" copy "$source" "$DST" --buffer 1M --yes
        else
            rm -f "$DST"; time_cmd t_dw "$CLI" copy "$source" "$DST" --buffer 1M --yes
            cmp -s "$source" "$DST" || { echo "copy differs from source" >&2; exit 1; }
            rm -f "$DST"; time_cmd t_dd dd if="$source" of="$DST" bs=1M conv=fsync
        fi
        ratios="$ratios $(ratio "$t_dd" "$t_dw")"
        best_dd=$(echo "if ($t_dd < $best_dd) $t_dd else $best_dd" | bc -l)
        best_dw=$(echo "if ($t_dw < $best_dw) $t_dw else $best_dw" | bc -l)
        i=$((i + 1))
    done
    # Each round times both back to back; the median of the per-round ratios
    # is steadier than comparing two best times on a noisy disk.
    median=$(echo $ratios | tr ' ' '\n' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    printf '%-22s dd bs=1M %8s MiB/s   drivewright %8s MiB/s   best ratio %s, median ratio %s (target >= 1.00)\n' \
        "$label" "$(mib_per_s "$BYTES" "$best_dd")" "$(mib_per_s "$BYTES" "$best_dw")" "$(ratio "$best_dd" "$best_dw")" "$median"
}

echo "raw copy of $SIZE_MIB MiB, $ROUNDS cold-cache rounds; ratio = dd time / our time"
compare "file -> file" "$SRC"
if [ "$(id -u)" -eq 0 ] && LOOP=$(losetup -f --show -r "$SRC" 2>/dev/null); then
    compare "loop device -> file" "$LOOP"
    losetup -d "$LOOP"
else
    echo "loop device -> file: skipped (needs root and a free loop device)"
fi

# One buffer per copy: peak memory must not grow with the data size.
head -c $((64 * 1048576)) "$SRC" > "$WORK/raw-small.img"
small=$(peak_kib "$CLI" copy "$WORK/raw-small.img" "$DST.small" --buffer 1M --yes)
large=$(peak_kib "$CLI" copy "$SRC" "$DST" --buffer 1M --yes)
echo "peak memory: 64 MiB copy ${small} KiB, $SIZE_MIB MiB copy ${large} KiB"
rm -f "$DST" "$DST.small" "$WORK/raw-small.img"
