#!/bin/sh
# Fails when a source file includes a header of a layer above its own, or a
# Qt header below the desktop program. The layers, bottom up:
#
#   platform <- storage <- compression <- engine <- jobs (imaging, erase, verify)
#            <- front ends (the desktop program: ui <- forms <- app; the command line)
#
# Each folder of src/ may include the folders listed for it below and
# nothing else; a folder missing from the list fails too, so a new one is
# placed on purpose. tests/ and bench/ may include anything.
#
# Usage: check-layers.sh [SRC_DIR]   (default: the src/ beside this script)
set -eu

src=${1:-$(dirname "$0")/../src}

allowed() {
    core="platform storage compression engine"
    case $1 in
    platform)    echo "platform" ;;
    storage)     echo "platform storage" ;;
    compression) echo "platform storage compression" ;;
    engine)      echo "$core" ;;
    jobs)        echo "$core jobs" ;;
    imaging)     echo "$core jobs imaging" ;;
    erase)       echo "$core jobs erase" ;;
    verify)      echo "$core jobs verify" ;;
    ui)          echo "$core ui qt" ;;
    forms)       echo "$core jobs imaging erase verify ui forms qt" ;;
    app)         echo "$core jobs imaging erase verify ui forms app qt" ;;
    cli)         echo "$core jobs imaging erase verify cli" ;;
    *)           echo "" ;;
    esac
}

status=0
for dir in "$src"/*/; do
    folder=$(basename "$dir")
    permitted=$(allowed "$folder")
    if [ -z "$permitted" ]; then
        echo "src/$folder: a folder the layer map in tools/check-layers.sh does not know" >&2
        status=1
        continue
    fi
    # Every "folder/..." include, and every Qt one as the folder "qt".
    found=$(find "$dir" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -exec \
        awk -v folder="$folder" -v permitted=" $permitted " '
            /^[ \t]*#[ \t]*include[ \t]*"[^"\/]+\// {
                target = $0
                sub(/^[^"]*"/, "", target)
                sub(/".*$/, "", target)
                layer = target
                sub(/\/.*$/, "", layer)
                if (index(permitted, " " layer " ") == 0)
                    printf "%s:%d: %s may not include %s\n", FILENAME, FNR, folder, target
            }
            /^[ \t]*#[ \t]*include[ \t]*<Q/ {
                if (index(permitted, " qt ") == 0)
                    printf "%s:%d: %s may not include Qt (%s)\n", FILENAME, FNR, folder, $0
            }' {} +)
    if [ -n "$found" ]; then
        echo "$found" >&2
        status=1
    fi
done

[ "$status" -eq 0 ] && echo "every include of src/ stays within its layer or below"
exit "$status"
