#!/bin/sh
# The Windows cross-build's tools and libraries: Debian's mingw-w64
# (posix threads, for std::thread), its zlib, and wine64 to run the tests.
# xz, zstd, bzip2 and GoogleTest have no mingw package in Debian; they are
# built here from Debian's own source packages into PREFIX, once (a stamp
# per library says it is done; delete PREFIX to build them again). The
# default PREFIX lies outside the clone, so that a new clone finds them
# built; its name changes with this script and the Debian release.
#
# Usage: tools/install-windows-deps.sh [PREFIX]
#        tools/install-windows-deps.sh --where   (prints the default PREFIX)
set -e
cd "$(dirname "$0")/.."
KEY=$( (cat tools/install-windows-deps.sh; . /etc/os-release && echo "$VERSION_CODENAME") | sha256sum | cut -c1-12)
DEFAULT="${XDG_CACHE_HOME:-$HOME/.cache}/drivewright/windows-deps-$KEY"
if [ "$1" = "--where" ]; then
    echo "$DEFAULT"
    exit 0
fi
PREFIX=$(realpath -m "${1:-$DEFAULT}")
HOST=x86_64-w64-mingw32
PACKAGES="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 dpkg-dev cmake ninja-build libxxhash-dev libcli11-dev"

SUDO=""
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then SUDO="sudo"; fi

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "Installing missing packages:$missing"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi

# apt-get source needs the source entries of the configured Debian mirror:
# a deb822 file of its own, with the same mirror, suites and key as the
# binary entries, so the system's own file stays as it is.
enable_sources() {
    if apt-get indextargets 2>/dev/null | grep -q 'Identifier: Sources'; then
        return 0
    fi
    src=/etc/apt/sources.list.d/debian.sources
    if [ ! -f "$src" ]; then
        echo "error: $src not found; enable deb-src entries for Debian and run again" >&2
        exit 1
    fi
    echo "Enabling Debian's source packages (/etc/apt/sources.list.d/drivewright-src.sources)"
    sed -e 's/^Types:.*/Types: deb-src/' "$src" | $SUDO tee /etc/apt/sources.list.d/drivewright-src.sources >/dev/null
    $SUDO apt-get update -qq
}

# Unpacks Debian's source package $1 into $PREFIX/src and prints its folder.
fetch_source() {
    mkdir -p "$PREFIX/src"
    if ! find "$PREFIX/src" -maxdepth 1 -type d -name "$1-*" | grep -q .; then
        # A mirror may lack the security archive's sources: then the release's.
        (cd "$PREFIX/src" && { apt-get source -qq "$1" >&2 ||
            apt-get source -qq "$1/$(. /etc/os-release && echo "$VERSION_CODENAME")" >&2; })
    fi
    find "$PREFIX/src" -maxdepth 1 -type d -name "$1-*" | head -n 1
}

CROSS="-DCMAKE_TOOLCHAIN_FILE=$(pwd)/cmake/mingw-w64.cmake -DCMAKE_INSTALL_PREFIX=$PREFIX -DCMAKE_BUILD_TYPE=Release -G Ninja"

build_xz() {
    dir=$(fetch_source xz-utils)
    cmake -S "$dir" -B "$PREFIX/build/xz" $CROSS -DBUILD_SHARED_LIBS=OFF >/dev/null
    # Only the library: its install rule would want the programs too.
    cmake --build "$PREFIX/build/xz" --target liblzma
    mkdir -p "$PREFIX/lib" "$PREFIX/include"
    cp "$PREFIX/build/xz/liblzma.a" "$PREFIX/lib/"
    cp -r "$dir/src/liblzma/api/lzma.h" "$dir/src/liblzma/api/lzma" "$PREFIX/include/"
}

build_zstd() {
    dir=$(fetch_source libzstd)
    cmake -S "$dir/build/cmake" -B "$PREFIX/build/zstd" $CROSS -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF \
        -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_MULTITHREAD_SUPPORT=ON >/dev/null
    cmake --build "$PREFIX/build/zstd" && cmake --install "$PREFIX/build/zstd" >/dev/null
}

build_bzip2() {
    dir=$(fetch_source bzip2)
    # Five C files; its Makefile would build the Unix programs too.
    mkdir -p "$PREFIX/build/bzip2" "$PREFIX/lib" "$PREFIX/include"
    for f in blocksort huffman crctable randtable compress decompress bzlib; do
        $HOST-gcc-posix -O2 -c "$dir/$f.c" -o "$PREFIX/build/bzip2/$f.o"
    done
    $HOST-ar rcs "$PREFIX/lib/libbz2.a" "$PREFIX"/build/bzip2/*.o
    cp "$dir/bzlib.h" "$PREFIX/include/"
}

build_googletest() {
    dir=$(fetch_source googletest)
    cmake -S "$dir" -B "$PREFIX/build/googletest" $CROSS -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF >/dev/null
    cmake --build "$PREFIX/build/googletest" && cmake --install "$PREFIX/build/googletest" >/dev/null
}

mkdir -p "$PREFIX"
for lib in xz zstd bzip2 googletest; do
    [ -f "$PREFIX/.built-$lib" ] && continue
    enable_sources
    echo "Cross-building $lib for Windows into $PREFIX"
    "build_$lib"
    touch "$PREFIX/.built-$lib"
done

# xxHash and CLI11 are header-only in Debian: the headers are the same for
# Windows. xxHash's functions are compiled once into a library of their own.
if [ ! -f "$PREFIX/.built-headers" ]; then
    mkdir -p "$PREFIX/include" "$PREFIX/lib" "$PREFIX/build/xxhash"
    cp /usr/include/xxhash.h "$PREFIX/include/"
    cp -r /usr/include/CLI "$PREFIX/include/"
    printf '#define XXH_STATIC_LINKING_ONLY\n#define XXH_IMPLEMENTATION\n#include "xxhash.h"\n' >"$PREFIX/build/xxhash/xxhash.c"
    $HOST-gcc-posix -O2 -I"$PREFIX/include" -c "$PREFIX/build/xxhash/xxhash.c" -o "$PREFIX/build/xxhash/xxhash.o"
    $HOST-ar rcs "$PREFIX/lib/libxxhash.a" "$PREFIX/build/xxhash/xxhash.o"
    touch "$PREFIX/.built-headers"
fi
