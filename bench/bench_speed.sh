#!/bin/sh
# The cost of speed samples: the transfer loop with and without a speed
# track, paired, in memory (see speed_bench.cpp).
set -e
. "$(dirname "$0")/common.sh"
echo "speed samples, ${BENCH_SPEED_MIB:-128} MiB per run, with vs without a track"
"$1/bench/dw_bench_speed" "${BENCH_SPEED_MIB:-128}" "${BENCH_SPEED_PAIRS:-61}"
