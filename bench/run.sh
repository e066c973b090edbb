#!/bin/sh
# Runs every benchmark script beside this one against the build in $1.
set -e
BUILD_DIR=$(cd "${1:-build}" && pwd)
cd "$(dirname "$0")"
for script in bench_*.sh; do
    echo "== $script"
    sh "./$script" "$BUILD_DIR"
done
