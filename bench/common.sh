# Helpers shared by the benchmark scripts (sourced).
CLI="$1/src/cli/drivewright-cli"
WORK=${BENCH_DIR:-/var/tmp/drivewright-bench}
mkdir -p "$WORK"

# Seconds since the epoch with nanoseconds.
now() { date +%s.%N; }

# Drops the page cache when we may, so every run reads cold data.
drop_caches() {
    sync
    if [ "$(id -u)" -eq 0 ]; then echo 3 > /proc/sys/vm/drop_caches 2>/dev/null || true; fi
}

# elapsed START END -> seconds
elapsed() { echo "$2 - $1" | bc -l; }

# time_cmd VAR command...: runs the command on a cold cache, sets VAR to its seconds.
# The program itself is loaded once beforehand, so the data, not the loading of
# its libraries from a cold disk, is what gets timed.
time_cmd() {
    var=$1; shift
    drop_caches
    "$1" --help >/dev/null 2>&1 || true
    t0=$(now)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    t1=$(now)
    eval "$var=\$(elapsed $t0 $t1)"
}

# peak_kib command...: peak resident memory of the command in KiB.
peak_kib() {
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
}

mib_per_s() { echo "scale=1; $1 / 1048576 / $2" | bc -l; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }
