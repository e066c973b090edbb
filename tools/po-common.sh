# Shared by update-po.sh and check-po.sh: the sources whose texts the
# catalogues hold (the Qt-free core and the command line) and how their
# marked texts are found.
core_sources() {
    for dir in platform storage compression engine jobs imaging erase verify cli; do
        ls "$1/src/$dir"/*.cpp "$1/src/$dir"/*.h
    done | LC_ALL=C sort
}

# The messages keep the "\r\n" line breaks the dialogs show; gettext's tools
# warn about each of them.
quiet_cr() {
    grep -v "should not contain the '\\\\r' escape sequence" >&2 || true
}

# extract_pot TOP OUTPUT: the template of every marked text, paths relative to TOP.
extract_pot() {
    rm -f "$2"
    (cd "$1" && core_sources . | sed 's|^\./||' |
        xgettext --files-from=- --output="$2" --language=C++ --from-code=UTF-8 \
            --keyword= --keyword=Tr --keyword=TrNoop --keyword=TrFill:1 \
            --flag=Tr:1:no-c-format --flag=TrNoop:1:no-c-format --flag=TrFill:1:no-c-format \
            --add-comments=TRANSLATORS: --add-location=file --sort-by-file \
            --package-name=drivewright --msgid-bugs-address=maintainers@drivewright.invalid 2>&1) | quiet_cr
    [ -s "$2" ]
}
