#!/bin/sh
# Two builds side by side on the same data, to show what a change costs in
# speed: every job that moves a drive's bytes, run by the other build's
# programs and by this one's in turn (alternating who goes first, cold cache
# each time), on a loop device doing direct I/O on its file, so that like a
# card it moves the data at its own pace:
#   capacity check, quick and thorough     verify E
#   whole-drive erase, 1 and 3 passes      erase E --entire, Zeros and Pseudorandom data
#   verify after writing alone             dw_bench_verify (the read-back of a restore)
#   gzip backup at Fastest and Default     backup E --level
#   xz and zstd restore                    restore IMAGE E --no-verify
# Ratio = other build's time / this build's time, the median of the rounds:
# 1.00 is as fast, 0.95 is 5 % slower. Set BENCH_BASE_BUILD to the other
# build's folder; skipped without it. Needs root (a loop device).
set -e
. "$(dirname "$0")/common.sh"
BASE=${BENCH_BASE_BUILD:-}
SIZE_MIB=${BENCH_BUILDS_SIZE_MIB:-256}
ROUNDS=${BENCH_BUILDS_ROUNDS:-5}
JOBS=${BENCH_BUILDS_JOBS:-"verify-quick verify-thorough zeros-1 zeros-3 random-1 random-3 verify-after-writing
backup-Fastest backup-Default restore-xz restore-zst"}

if [ -z "$BASE" ]; then
    echo "builds: skipped (set BENCH_BASE_BUILD to the build to compare with)"
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "builds: skipped (needs root for a loop device)"
    exit 0
fi
NEW=$(cd "$1" && pwd)
BASE=$(cd "$BASE" && pwd)

# A card's worth of mixed data: photos (random bytes), logs and empty space.
IMG="$WORK/builds-card-$SIZE_MIB.img"
if [ ! -f "$IMG.zst" ]; then
    quarter=$((SIZE_MIB / 4))
    {
        head -c $((quarter * 3 / 2 * 1048576)) /dev/urandom
        awk -v bytes=$((quarter * 1048576)) 'BEGIN { srand(5); while (n < bytes) { line = sprintf("%06d sensor=%d value=%.3f\n", n, n % 89, rand() * 1000); printf "%s", line; n += length(line) } }'
    } | head -c $((quarter * 5 / 2 * 1048576)) > "$IMG"
    truncate -s "${SIZE_MIB}M" "$IMG"
    xz -T1 -c "$IMG" > "$IMG.xz"
    zstd -q -c "$IMG" > "$IMG.zst.tmp"
    mv "$IMG.zst.tmp" "$IMG.zst" # last: its presence says all are there
fi

CARD="$WORK/builds-target.img"
OUT="$WORK/builds-out"
rm -f "$CARD"
truncate -s "${SIZE_MIB}M" "$CARD"
LOOP=$(losetup -f --show --direct-io=on "$CARD")
cleanup() {
    for _ in 1 2 3 4 5; do
        losetup -d "$LOOP" 2>/dev/null && break
        udevadm settle 2>/dev/null || sleep 1
    done
    rm -f "$CARD" "$OUT".* "$WORK/builds-report.txt"
}
trap cleanup EXIT
# The file's blocks are allocated once, so no round pays for that; the
# device holds the image, as verify after writing expects.
dd if="$IMG" of="$LOOP" bs=1M oflag=direct conv=fsync 2>/dev/null
export DRIVEWRIGHT_DRIVES="E=$LOOP"

# run BUILD JOB: one job of a build's programs.
run() {
    [ "$1" = --help ] && return 0 # time_cmd loads the program first
    cli="$1/src/cli/drivewright-cli"
    case $2 in
        verify-quick) "$cli" verify E --yes --quiet --report "$WORK/builds-report.txt" ;;
        verify-thorough) "$cli" verify E --thorough --yes --quiet --report "$WORK/builds-report.txt" ;;
        zeros-*) "$cli" erase E --entire --method zeros --passes "${2#*-}" --yes --quiet ;;
        random-*) "$cli" erase E --entire --method random --passes "${2#*-}" --yes --quiet ;;
        backup-*) rm -f "$OUT.gz"; "$cli" backup E "$OUT.gz" --level "${2#*-}" --yes --quiet ;;
        restore-*) "$cli" restore "$IMG.${2#*-}" E --yes --quiet --no-verify ;;
    esac
}

# seconds BUILD JOB: how long the job took; verify after writing times its
# read-back itself, after making the digests of the image the device holds.
seconds() {
    if [ "$2" = verify-after-writing ]; then
        drop_caches
        "$1/bench/dw_bench_verify" "$LOOP" "$IMG"
        return
    fi
    time_cmd t run "$1" "$2"
    echo "$t"
}

median() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "this build against $BASE on a $SIZE_MIB MiB loop device, $ROUNDS rounds"
echo "ratio = other build's time / this build's time (1.00: as fast; 0.95: 5 % slower)"
for job in $JOBS; do
    ratios=""; base_times=""; new_times=""
    # The erase jobs leave the device overwritten: the image goes back before
    # the jobs that read it.
    case $job in verify-after-writing | backup-*) dd if="$IMG" of="$LOOP" bs=1M oflag=direct conv=fsync 2>/dev/null ;; esac
    i=0
    while [ $i -lt "$ROUNDS" ]; do
        if [ $((i % 2)) -eq 0 ]; then
            t_base=$(seconds "$BASE" "$job"); t_new=$(seconds "$NEW" "$job")
        else
            t_new=$(seconds "$NEW" "$job"); t_base=$(seconds "$BASE" "$job")
        fi
        ratios="$ratios $(ratio "$t_base" "$t_new")"
        base_times="$base_times $t_base"; new_times="$new_times $t_new"
        i=$((i + 1))
    done
    printf '%-22s other %7.2f s   this %7.2f s   median ratio %s\n' "$job" \
        "$(echo $base_times | median)" "$(echo $new_times | median)" "$(echo $ratios | median)"
done
