#!/bin/sh
# Runs the Windows build (make windows) under Wine: the core's suites, then
# the command line's end-to-end checks against the Linux build.
# Usage: tools/test-windows.sh [WINDOWS_BUILD_DIR] [LINUX_BUILD_DIR]
set -e
cd "$(dirname "$0")/.."
WIN=$(realpath "${1:-build-windows}")
LINUX=$(realpath "${2:-build}")
# A Wine of our own under the build folder, quiet, without the Mono and
# Gecko installers it would otherwise offer.
export WINEPREFIX="$WIN/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Preparing the Wine prefix $WINEPREFIX"
    wineboot -i >/dev/null 2>&1
fi
# One server for every run, gone a while after the last.
wineserver -p5 >/dev/null 2>&1 || true

(cd "$WIN" && ctest --output-on-failure -L windows --timeout 600)
sh tests/windows/cli-e2e.sh "$WIN/src/cli/drivewright-cli.exe"
if [ -x "$LINUX/src/cli/drivewright-cli" ]; then
    sh tests/windows/gzip-interop.sh "$WIN/src/cli/drivewright-cli.exe" "$LINUX/src/cli/drivewright-cli"
else
    echo "No Linux build in $LINUX: the gzip images are not compared with it"
fi
