#!/bin/sh
# Builds the decompression fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into build-fuzz and runs it for SECONDS
# seconds (default 300). The corpus grows in build-fuzz/corpus across runs;
# a finding is written to build-fuzz/artifacts and fails the run. A zstd
# frame may ask for a 2 GiB window, which is reserved but not touched: single
# allocations may go beyond the resident limit.
set -e
DURATION=${1:-300}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${DW_FUZZ_BUILD:-$ROOT/build-fuzz}

if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DDW_FUZZ=ON -DDW_BUILD_GUI=OFF -DDW_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" --target fuzz_decompress -j 2 >/dev/null

# Seeds: what the standard tools write, so mutations start from real images.
CORPUS="$BUILD/corpus"
SEEDS="$BUILD/seeds"
mkdir -p "$CORPUS" "$SEEDS" "$BUILD/artifacts"
if [ ! -f "$SEEDS/done-formats" ]; then
    printf 'card status nominal, sector 42 ok\n%.0s' $(seq 1 40) > "$SEEDS/text"
    head -c 3000 /dev/urandom >> "$SEEDS/text"
    gzip -c -n "$SEEDS/text" > "$SEEDS/text.gz"
    gzip -c -N -9 "$SEEDS/text" > "$SEEDS/named.gz"
    pigz -c -1 "$SEEDS/text" > "$SEEDS/pigz.gz"
    pigz -z -c "$SEEDS/text" > "$SEEDS/text.zz"
    gzip -c < /dev/null > "$SEEDS/empty.gz"
    xz -c "$SEEDS/text" > "$SEEDS/text.xz"
    xz -c -T2 --block-size=1000 "$SEEDS/text" > "$SEEDS/blocks.xz"
    zstd -q -c "$SEEDS/text" > "$SEEDS/text.zst"
    bzip2 -c "$SEEDS/text" > "$SEEDS/text.bz2"
    cat "$SEEDS/text.bz2" "$SEEDS/text.bz2" > "$SEEDS/two.bz2"
    rm "$SEEDS/text"
    touch "$SEEDS/done-formats"
fi
# What may follow a complete member or stream: a cut next one, padding, other bytes.
if [ ! -f "$SEEDS/done-trailing" ]; then
    { cat "$SEEDS/text.gz"; head -c 1 "$SEEDS/text.gz"; } > "$SEEDS/cut-member.gz"
    { cat "$SEEDS/text.xz"; printf '\0\0\0\0'; cat "$SEEDS/text.xz"; } > "$SEEDS/padded.xz"
    { cat "$SEEDS/text.zst"; printf 'trailing'; } > "$SEEDS/trailing.zst"
    { cat "$SEEDS/text.bz2"; printf 'BZ'; } > "$SEEDS/cut-stream.bz2"
    touch "$SEEDS/done-trailing"
fi

cd "$BUILD"
exec "$BUILD/fuzz/fuzz_decompress" "$CORPUS" "$SEEDS" \
    -max_total_time="$DURATION" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=4096 -max_len=65536 \
    -dict="$ROOT/fuzz/gzip.dict" -artifact_prefix="$BUILD/artifacts/" -print_final_stats=1
