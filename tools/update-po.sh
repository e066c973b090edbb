#!/bin/sh
# Brings po/drivewright.pot and every po/LL.po up to the texts in the code:
# new texts arrive untranslated, texts gone from the code are dropped. Then
# translate what msgattrib --untranslated lists, and run tools/check-po.sh.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/po-common.sh"
extract_pot "$top" "$top/po/drivewright.pot"
for language in $(grep -v '^#' "$top/po/LINGUAS"); do
    po="$top/po/$language.po"
    [ -f "$po" ] || msginit --no-translator --locale="$language" --input="$top/po/drivewright.pot" --output-file="$po"
    msgmerge --quiet --update --backup=none --no-fuzzy-matching --add-location=file "$po" "$top/po/drivewright.pot"
    msgattrib --no-obsolete --output-file="$po" "$po"
done
