#!/bin/sh
# The imaging jobs at full speed, each beside the fastest peer in the same
# run, on 1 GiB loop devices doing direct I/O on their backing files:
#   raw backup   (drive -> image, on disk at the end)  dd bs=1M conv=fsync
#   raw restore  (image -> drive)                       dd bs=1M iflag=direct oflag=direct conv=fsync
#   gzip backup  at Fastest and Default                 pigz -p<cores> -1 / -6, sizes compared
#   gzip restore                                        pigz -dc | dd oflag=direct
#   decompress to tmpfs                                 pigz -dc
# Rounds alternate who goes first; ratio = peer time / our time (1.00 or
# more: at least as fast); the median of the per-round ratios is shown.
# Targets: raw >= 1.0; gzip backup >= 1.0 with the size within 1 %; gzip
# restore >= 1.0; decompress >= 1.2. Needs root (loop devices).
set -e
. "$(dirname "$0")/common.sh"
ROUNDS=${BENCH_ROUNDS:-3}
SIZE_MIB=${BENCH_SIZE_MIB:-1024}
[ "$(id -u)" -eq 0 ] || { echo "imaging: skipped (needs root for loop devices)"; exit 0; }
command -v pigz >/dev/null || { echo "imaging: skipped (pigz missing)"; exit 0; }
CORES=$(nproc)

# A card's worth of mixed data: half incompressible, half text and zeros.
IMG="$WORK/imaging-card.img"
if [ ! -f "$IMG" ] || [ "$(stat -c %s "$IMG")" -ne $((SIZE_MIB * 1048576)) ]; then
    head -c $((SIZE_MIB * 1048576 / 2)) /dev/urandom > "$IMG"
    awk 'BEGIN { srand(3); for (i = 0; i < 20000000; i++) printf "log line %d value %.4f\n", i, rand() }' |
        head -c $((SIZE_MIB * 1048576 / 4)) >> "$IMG"
    head -c $((SIZE_MIB * 1048576 - $(stat -c %s "$IMG"))) /dev/zero >> "$IMG"
fi
CARD="$WORK/imaging-loop.img"
cp "$IMG" "$CARD"
LOOP=$(losetup -f --show --direct-io=on "$CARD")
trap 'losetup -d "$LOOP" 2>/dev/null; rm -f "$CARD" "$WORK"/imaging-out*' EXIT
export DRIVEWRIGHT_DRIVES="E=$LOOP"
OUT="$WORK/imaging-out"
pigz -p "$CORES" -6 -c "$IMG" > "$OUT-ref.gz"

median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

pair() { # label; OURS and PEER are shell commands
    label=$1
    ratios=""; ours_best=999999; peer_best=999999
    i=0
    while [ $i -lt "$ROUNDS" ]; do
        if [ $((i % 2)) -eq 0 ]; then
            rm -f "$OUT"*.tmp; time_cmd t_peer sh -c "$PEER"
            rm -f "$OUT"*.tmp; time_cmd t_ours sh -c "$OURS"
        else
            rm -f "$OUT"*.tmp; time_cmd t_ours sh -c "$OURS"
            rm -f "$OUT"*.tmp; time_cmd t_peer sh -c "$PEER"
        fi
        ratios="$ratios $(ratio "$t_peer" "$t_ours")"
        ours_best=$(echo "if ($t_ours < $ours_best) $t_ours else $ours_best" | bc -l)
        peer_best=$(echo "if ($t_peer < $peer_best) $t_peer else $peer_best" | bc -l)
        i=$((i + 1))
    done
    printf '%-30s ours %6.2f s   peer %6.2f s   median ratio %s\n' "$label" "$ours_best" "$peer_best" \
        "$(echo $ratios | median)"
}

echo "imaging of $SIZE_MIB MiB on a loop device, $ROUNDS rounds, $CORES cores"
OURS="'$CLI' backup E $OUT.tmp --yes --quiet"
PEER="dd if=$LOOP of=$OUT.tmp bs=1M conv=fsync status=none"
pair "raw backup (vs dd conv=fsync)"
# Verify after writing is timed by the formats benchmark.
OURS="'$CLI' restore $IMG E --yes --quiet --no-verify"
# Both flush the device's own cache before they end, as a card may be pulled then.
PEER="dd if=$IMG of=$LOOP bs=1M iflag=direct oflag=direct conv=fsync status=none"
pair "raw restore (vs dd direct+fsync)"
for level in Fastest:1 Default:6; do
    name=${level%:*}; number=${level#*:}
    OURS="'$CLI' backup E $OUT.gz.tmp --level $name --yes --quiet"
    PEER="pigz -p $CORES -$number -c < $LOOP > $OUT.gz.tmp && sync $OUT.gz.tmp"
    pair "gzip backup $name (vs pigz)"
    "$CLI" backup E "$OUT-ours.gz" --level "$name" --yes --quiet
    pigz -p "$CORES" "-$number" -c < "$LOOP" > "$OUT-pigz.gz"
    printf '%-30s ours %s bytes, pigz %s bytes, ratio %s (target within 1 %%)\n' "  size at $name" \
        "$(stat -c %s "$OUT-ours.gz")" "$(stat -c %s "$OUT-pigz.gz")" \
        "$(ratio "$(stat -c %s "$OUT-ours.gz")" "$(stat -c %s "$OUT-pigz.gz")")"
    gzip -t "$OUT-ours.gz"
done
OURS="'$CLI' restore $OUT-ref.gz E --yes --quiet --no-verify"
PEER="pigz -dc $OUT-ref.gz | dd of=$LOOP bs=1M oflag=direct iflag=fullblock conv=fsync status=none"
pair "gzip restore (vs pigz | dd)"
OURS="'$CLI' copy $OUT-ref.gz /dev/shm/dw-imaging.tmp --decompress --yes --quiet; rm -f /dev/shm/dw-imaging.tmp"
PEER="pigz -dc $OUT-ref.gz > /dev/shm/dw-imaging.tmp; rm -f /dev/shm/dw-imaging.tmp"
pair "decompress to tmpfs (vs pigz -dc)"
echo "peak memory, gzip backup: $(peak_kib "$CLI" backup E "$OUT.gz.tmp" --level Default --yes --quiet) KiB"
