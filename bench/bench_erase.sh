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
