#!/bin/sh
# Starts the desktop program, or explains what to do when there is no display.
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ] && [ -z "$QT_QPA_PLATFORM" ]; then
    cat >&2 <<MSG
No display is available, so the desktop program cannot open its window.
  - In a desktop session, run 'make run' (or 'make demo' to try it on virtual drives).
  - Without a desktop, run it under a virtual display:  xvfb-run -a $1
  - For terminals and scripts, use the command line:   build/src/cli/drivewright-cli --help
MSG
    exit 1
fi
exec "$1"
