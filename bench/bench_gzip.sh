#!/bin/sh
# Gzip images of a realistic 1 GiB card: an ext4 file system holding photos
# (random bytes), program files and logs (compressible) and empty space.
# Compression at each level runs side by side with pigz -p 1 and gzip at the
# same level, decompression with gzip -d and pigz -d, in the same run.
# Ratio = peer time / our time: 1.00 or more means at least as fast.
# Targets: compression at "Default" >= 0.95 of pigz -p 1 -6; decompression
# >= 1.00 of gzip -d.
set -e
. "$(dirname "$0")/common.sh"
ROUNDS=${BENCH_ROUNDS:-3}
LEVELS=${BENCH_GZIP_LEVELS:-"Default:6 Fastest:1"}
CARD="$WORK/gzip-card.img"
OUT="$WORK/gzip-out"

make_card() {
    tree="$WORK/gzip-card-tree"
    rm -rf "$tree"
    mkdir -p "$tree/DCIM" "$tree/apps" "$tree/logs"
    # Photos and videos: 300 MiB that deflate cannot shrink.
    i=0
    while [ $i -lt 30 ]; do
        head -c $(( (i % 5 + 8) * 1048576 )) /dev/urandom > "$tree/DCIM/IMG_$i.JPG"
        i=$((i + 1))
    done
    # Programs and libraries: what a card with an operating system holds.
    find /usr/lib /usr/bin -type f -size +16k 2>/dev/null | head -n 4000 | while read -r f; do
        [ "$(du -sm "$tree/apps" | cut -f1)" -ge 200 ] && break
        cp "$f" "$tree/apps/$(echo "$f" | tr / _)" 2>/dev/null || true
    done
    # Logs and records: 150 MiB of very compressible text.
    awk 'BEGIN { srand(7); for (i = 0; i < 2600000; i++)
        printf "2024-05-%02d %02d:%02d:%02d sensor=%d value=%.3f status=%s\n",
               i % 28 + 1, i % 24, i % 60, (i * 7) % 60, i % 97, rand() * 1000,
               (rand() < 0.9 ? "ok" : "warn") }' > "$tree/logs/sensor.log"
    rm -f "$CARD"
    mkfs.ext4 -q -F -b 4096 -d "$tree" "$CARD" 1G
    rm -rf "$tree"
}

if [ ! -f "$CARD" ]; then
    echo "building a 1 GiB ext4 card image (once, kept in $WORK)"
    make_card
fi
BYTES=$(stat -c %s "$CARD")

best() { echo "if ($1 < $2) $1 else $2" | bc -l; }

# measure NAME command...: runs the command on a cold cache and keeps the
# best wall-clock and the best CPU seconds (user + system) under NAME. The
# CPU figures stay fair when other work shares the machine.
measure() {
    key=$1; shift
    drop_caches
    /usr/bin/time -f "%e %U %S" -o "$WORK/gzip-time" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    read -r wall user sys < "$WORK/gzip-time"
    cpu=$(echo "$user + $sys" | bc -l)
    eval "w_$key=\$(best $wall \${w_$key:-999999}); c_$key=\$(best $cpu \${c_$key:-999999})"
}

# line LABEL OURS PEER PEERNAME: throughput of both and the ratios, wall and CPU.
line() {
    eval "wo=\$w_$2 co=\$c_$2 wp=\$w_$3 cp=\$c_$3"
    printf '  %-22s drivewright %6s MiB/s   %-14s %6s MiB/s   ratio %s (cpu %s)\n' "$1" \
        "$(mib_per_s "$BYTES" "$wo")" "$4" "$(mib_per_s "$BYTES" "$wp")" "$(ratio "$wp" "$wo")" "$(ratio "$cp" "$co")"
}

echo "gzip images of a $((BYTES / 1048576)) MiB ext4 card (photos, programs, logs, free space), best of $ROUNDS cold-cache runs"
echo "ratio = peer time / our time (1.00 or more: at least as fast); cpu = the same for user + system seconds"
for entry in $LEVELS; do
    name=${entry%%:*}; level=${entry#*:}
    unset w_dw c_dw w_pigz c_pigz w_gzip c_gzip
    i=0
    while [ $i -lt "$ROUNDS" ]; do
        # Alternate who goes first, so neither gains from the order.
        if [ $((i % 2)) -eq 0 ]; then
            measure dw "$CLI" copy "$CARD" "$OUT.dw.gz" --compress "$name" --buffer 1M --yes
            measure pigz sh -c "pigz -p 1 -$level -c '$CARD' > '$OUT.pigz.gz'"
        else
            measure pigz sh -c "pigz -p 1 -$level -c '$CARD' > '$OUT.pigz.gz'"
            measure dw "$CLI" copy "$CARD" "$OUT.dw.gz" --compress "$name" --buffer 1M --yes
        fi
        if [ $i -eq 0 ]; then # gzip is slow and only for reference: one run
            measure gzip sh -c "gzip -$level -c '$CARD' > '$OUT.gzip.gz'"
        fi
        i=$((i + 1))
    done
    gzip -t "$OUT.dw.gz"
    s_dw=$(stat -c %s "$OUT.dw.gz"); s_pigz=$(stat -c %s "$OUT.pigz.gz"); s_gzip=$(stat -c %s "$OUT.gzip.gz")
    printf 'compress %s: drivewright %s MiB (%.1f%% of the card), pigz -p 1 -%s %s MiB, gzip -%s %s MiB\n' "$name" \
        $((s_dw / 1048576)) "$(echo "100 * $s_dw / $BYTES" | bc -l)" "$level" $((s_pigz / 1048576)) "$level" $((s_gzip / 1048576))
    line "vs pigz -p 1 -$level" dw pigz "pigz -p 1 -$level"
    line "vs gzip -$level" dw gzip "gzip -$level"
    [ "$name" = Default ] && echo "  target: ratio vs pigz -p 1 -6 >= 0.95"
done

# Decompression of the same image (ours at Default), each tool writing a file.
"$CLI" copy "$CARD" "$OUT.dw.gz" --compress Default --buffer 1M --yes >/dev/null 2>&1
unset w_dw c_dw w_pigz c_pigz w_gzip c_gzip
i=0
while [ $i -lt "$ROUNDS" ]; do
    measure dw "$CLI" copy "$OUT.dw.gz" "$OUT.img" --decompress --yes
    cmp -s "$OUT.img" "$CARD" || { echo "decompressed image differs" >&2; exit 1; }
    measure gzip sh -c "gzip -d -c '$OUT.dw.gz' > '$OUT.img'"
    measure pigz sh -c "pigz -d -c '$OUT.dw.gz' > '$OUT.img'"
    i=$((i + 1))
done
echo "decompress (4,096-byte blocks):"
line "vs gzip -d" dw gzip "gzip -d"
line "vs pigz -d" dw pigz "pigz -d"
echo "  target: ratio vs gzip -d >= 1.00"

# Memory must not grow with the image: a 64 MiB image against the 1 GiB one.
head -c $((64 * 1048576)) "$CARD" > "$OUT.small"
c_small=$(peak_kib "$CLI" copy "$OUT.small" "$OUT.small.gz" --compress Default --buffer 1M --yes)
c_large=$(peak_kib "$CLI" copy "$CARD" "$OUT.dw.gz" --compress Default --buffer 1M --yes)
d_small=$(peak_kib "$CLI" copy "$OUT.small.gz" "$OUT.small" --decompress --yes)
d_large=$(peak_kib "$CLI" copy "$OUT.dw.gz" "$OUT.img" --decompress --yes)
echo "peak memory: compress 64 MiB ${c_small} KiB, 1 GiB ${c_large} KiB; decompress 64 MiB ${d_small} KiB, 1 GiB ${d_large} KiB"
rm -f "$OUT".* "$WORK/gzip-time"
