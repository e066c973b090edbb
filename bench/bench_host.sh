#!/bin/sh
# The desktop program's share of a job: the same job through the real dialog,
# progress window and event processing (offscreen), and on the command line.
# The dialog's time runs from the click to the end of the job (starting Qt
# is not counted); the command line's is the whole process.
# Engines report every block; the dialogs must not turn small blocks into
# small throughput. Target: the dialog within 5 % of the command line
# (ratio = command line time / dialog time >= 0.95).
#   gzip restore: 4 KiB decompression blocks, 256 MiB image
#   raw copy with a 512-byte buffer: 64 MiB
set -e
. "$(dirname "$0")/common.sh"
HOST_BENCH="$1/bench/dw_bench_host"
ROUNDS=${BENCH_ROUNDS:-3}
[ -x "$HOST_BENCH" ] || { echo "no $HOST_BENCH (built with the GUI only)"; exit 0; }

IMG="$WORK/host-card.img"
head -c $((128 << 20)) /dev/urandom > "$IMG"
head -c $((128 << 20)) /dev/zero >> "$IMG"
gzip -1 -c "$IMG" > "$IMG.gz"
SMALL="$WORK/host-small.img"
head -c $((64 << 20)) /dev/urandom > "$SMALL"
export DRIVEWRIGHT_DRIVES="E=$WORK/host-target.img,size=256M"

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

run_pair() { # name; CLI_ARGS and HOST_ARGS say what to run
    name=$1; shift
    cli_times=""; host_times=""
    i=0
    while [ $i -lt "$ROUNDS" ]; do
        rm -f "$WORK/host-target.img" "$WORK/host-out.img"
        time_cmd t_cli "$CLI" $CLI_ARGS
        rm -f "$WORK/host-target.img" "$WORK/host-out.img"
        drop_caches
        t_host=$("$HOST_BENCH" $HOST_ARGS 2>/dev/null | tail -n 1)
        cli_times="$cli_times $t_cli"; host_times="$host_times $t_host"
        i=$((i + 1))
    done
    mc=$(echo $cli_times | tr ' ' '\n' | median)
    mh=$(echo $host_times | tr ' ' '\n' | median)
    printf '%-34s cli %6.2f s  dialog %6.2f s  ratio %s\n' "$name" "$mc" "$mh" "$(ratio "$mc" "$mh")"
}

CLI_ARGS="restore $IMG.gz E --yes --quiet"
HOST_ARGS="restore $IMG.gz E"
run_pair "gzip restore (256 MiB)"
CLI_ARGS="copy $SMALL $WORK/host-out.img --buffer 512 --yes --quiet"
HOST_ARGS="copy $SMALL $WORK/host-out.img 512"
run_pair "raw copy, 512-byte buffer (64 MiB)"
rm -f "$IMG" "$IMG.gz" "$SMALL" "$WORK/host-target.img" "$WORK/host-out.img"
