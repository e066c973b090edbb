#!/bin/sh
# Starts the desktop program, or explains what to do when there is no display.
# Without a display nothing failed: the explanation is the answer, and make
# adds no error line of its own.
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ] && [ -z "$QT_QPA_PLATFORM" ]; then
    cli="${1%/app/drivewright}/cli/drivewright-cli"
    cat >&2 <<MSG
No display is available, so the desktop program cannot open its window.
  - In a desktop session, run 'make run' (or 'make demo' to try it on virtual drives).
  - Without a desktop, run it under a virtual display:  xvfb-run -a $1
  - For terminals and scripts, use the command line:   $cli --help
MSG
    exit 0
fi
exec "$1"
