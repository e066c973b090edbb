#!/bin/sh
# Installs the Debian packages the build, tests and benchmarks need, but only
# when one of them is missing, so a ready machine is not touched.
set -e
PACKAGES="cmake ninja-build ccache g++ clang pkg-config make
zlib1g-dev libext2fs-dev liblzma-dev libzstd-dev libbz2-dev libxxhash-dev libisal-dev qt6-base-dev libblkid-dev libcli11-dev
libgtest-dev libgmock-dev libfuse3-dev fuse3 gzip pigz xz-utils zstd bzip2 xvfb xauth libxcb1-dev openbox xdotool util-linux fdisk e2fsprogs dosfstools exfatprogs exfat-fuse mtools partclone f3 coreutils time bc locales
dpkg-dev desktop-file-utils appstream libxml2-utils man-db gettext qt6-l10n-tools qt6-translations-l10n"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
# The translations are tested in German and French; their locales must exist.
need_locales() {
    for l in de_DE.utf8 fr_FR.utf8; do
        locale -a 2>/dev/null | grep -qx "$l" || return 0
    done
    return 1
}
make_locales() {
    need_locales || return 0
    echo "Generating the de_DE.UTF-8 and fr_FR.UTF-8 locales"
    $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
    $SUDO localedef -i fr_FR -f UTF-8 fr_FR.UTF-8
}
SUDO=""
if [ -z "$missing" ]; then
    if need_locales && [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null 2>&1 && SUDO="sudo"
    fi
    make_locales
    exit 0
fi

echo "Installing missing packages:$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
        echo "error: packages missing ($missing) and not running as root; install them or run as root" >&2
        exit 1
    fi
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
make_locales
