#!/bin/sh
# Fails unless every catalogue of po/LINGUAS matches the code: each text
# marked in the core and the command line has a translation that is neither
# missing nor fuzzy, no catalogue keeps a text the code no longer has, and
# po/drivewright.pot is current. tools/update-po.sh brings them up to date.
#
# Usage: check-po.sh [TOP]   (default: the tree this script is in)
set -eu
top=$(cd "${1:-$(dirname "$0")/..}" && pwd)
. "$(dirname "$0")/po-common.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
extract_pot "$top" "$work/code.pot"
failed=0

# The msgids of a catalogue, one per line (line breaks inside as \n), sorted.
msgids() {
    msgattrib --no-obsolete --no-wrap "$1" 2>/dev/null | awk '
        /^msgid "/ { id = substr($0, 8, length($0) - 8); inid = 1; next }
        inid && /^"/ { id = id substr($0, 2, length($0) - 2); next }
        inid { if (id != "") print id; inid = 0 }' | LC_ALL=C sort
}

msgids "$work/code.pot" >"$work/code.ids"
if ! msgids "$top/po/drivewright.pot" | cmp -s - "$work/code.ids"; then
    echo "po/drivewright.pot is not current: run tools/update-po.sh"
    failed=1
fi
for language in $(grep -v '^#' "$top/po/LINGUAS"); do
    po="$top/po/$language.po"
    if ! [ -f "$po" ]; then
        echo "po/$language.po is missing"
        failed=1
        continue
    fi
    msgids "$po" >"$work/po.ids"
    missing=$(LC_ALL=C comm -23 "$work/code.ids" "$work/po.ids")
    extra=$(LC_ALL=C comm -13 "$work/code.ids" "$work/po.ids")
    untranslated=$(msgattrib --untranslated --no-obsolete --no-wrap "$po" 2>/dev/null | grep -c '^msgid ' || true)
    fuzzy=$(msgattrib --only-fuzzy --no-obsolete --no-wrap "$po" 2>/dev/null | grep -c '^msgid ' || true)
    obsolete=$(msgattrib --only-obsolete --no-wrap "$po" 2>/dev/null | grep -c '^#~ msgid ' || true)
    [ -z "$missing" ] || { echo "po/$language.po lacks texts of the code:"; echo "$missing" | sed 's/^/  /'; failed=1; }
    [ -z "$extra" ] || { echo "po/$language.po keeps texts the code no longer has:"; echo "$extra" | sed 's/^/  /'; failed=1; }
    # The header is an untranslated-looking entry of its own in neither count.
    [ "$untranslated" -eq 0 ] || { echo "po/$language.po: $untranslated texts untranslated"; failed=1; }
    [ "$fuzzy" -eq 0 ] || { echo "po/$language.po: $fuzzy texts fuzzy"; failed=1; }
    [ "$obsolete" -eq 0 ] || { echo "po/$language.po: $obsolete obsolete entries"; failed=1; }
    msgfmt --check --output-file=/dev/null "$po" 2>"$work/msgfmt.err" || failed=1
    quiet_cr <"$work/msgfmt.err"
done
[ "$failed" -eq 0 ] && echo "catalogues complete: $(wc -l <"$work/code.ids") texts in $(grep -vc '^#' "$top/po/LINGUAS") languages"
exit "$failed"
