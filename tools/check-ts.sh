#!/bin/sh
# Every text of the desktop program has a finished translation in each
# catalogue, and no catalogue keeps a text the code no longer has.
# Usage: check-ts.sh LUPDATE TS_FOLDER INCLUDE_DIR SOURCE_DIR...
# lupdate runs over a copy, so the catalogues themselves are never touched.
# After changing texts, bring them up to date with
#   lupdate -I src -locations none -no-obsolete src/forms src/ui src/app -ts translations/*.ts
# and translate what it marks unfinished.
set -eu
lupdate=$1 ts_dir=$2 include=$3
shift 3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
found=0
for ts in "$ts_dir"/drivewright_*.ts; do
    [ -f "$ts" ] || continue
    found=1
    name=$(basename "$ts")
    cp "$ts" "$tmp/$name"
    if ! "$lupdate" -silent -I "$include" -locations none "$@" -ts "$tmp/$name" >"$tmp/log" 2>&1; then
        cat "$tmp/log" >&2
        echo "$name: lupdate failed" >&2
        status=1
        continue
    fi
    # A text on one line per <source>: report the source before each bad mark.
    awk -v ts="$name" '
        /<source>/ { source = $0; sub(/.*<source>/, "", source); sub(/<\/source>.*/, "", source) }
        /<translation type="unfinished"/ { print ts ": not translated: " source; bad = 1 }
        /<translation type="(vanished|obsolete)"/ { print ts ": no longer in the code: " source; bad = 1 }
        END { exit bad }' "$tmp/$name" || status=1
done
if [ "$found" = 0 ]; then
    echo "no catalogue drivewright_*.ts in $ts_dir" >&2
    exit 1
fi
[ "$status" = 0 ] && echo "every text has its translations"
exit "$status"
