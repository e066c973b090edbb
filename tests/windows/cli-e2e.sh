#!/bin/sh
# drivewright-cli.exe under Wine on virtual drives (DRIVEWRIGHT_DRIVES over
# image files): backup and restore in raw and gzip, a verify that unmasks a
# counterfeit, an erase of a whole drive, and the refusals Windows users
# meet. Usage: cli-e2e.sh WINDOWS_CLI
set -e
CLI=$1
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
W=$(winepath -w "$DIR")
FAILED=0
fail() {
    echo "cli e2e (Windows): $*" >&2
    sed 's/^/  | /' "$DIR/out" >&2
    FAILED=1
}
# run DRIVES ARGS...: the program's exit status in $STATUS, stdout and
# stderr together in $DIR/out; stdin is "y" unless $ANSWER says otherwise.
run() {
    drives=$1
    shift
    STATUS=0
    printf '%s\n' "${ANSWER:-y}" | DRIVEWRIGHT_DRIVES="$drives" wine "$CLI" "$@" >"$DIR/out" 2>&1 || STATUS=$?
}
says() { grep -qF -- "$1" "$DIR/out"; }

# A card of 5 MiB and a bit: random data, zeros and text.
head -c 3145728 /dev/urandom >"$DIR/card.img"
head -c 2097152 /dev/zero >>"$DIR/card.img"
yes "a memory card" | head -c 12345 >>"$DIR/card.img"
SIZE=$(stat -c %s "$DIR/card.img")
CARD="E=$W\\card.img"

# Imaging: raw and gzip backups hold the card, and restore it.
run "$CARD" backup E "$W\\card-copy.img" --yes
[ $STATUS -eq 0 ] && says "Backup completed successfully." && cmp -s "$DIR/card-copy.img" "$DIR/card.img" ||
    fail "a raw backup does not hold the card"
run "$CARD" backup E "$W\\card.gz" --yes
[ $STATUS -eq 0 ] && gzip -t "$DIR/card.gz" && gzip -dc "$DIR/card.gz" | cmp -s - "$DIR/card.img" ||
    fail "a gzip backup does not hold the card"
run "F=$W\\restored.img,size=$SIZE" restore "$W\\card.gz" F --yes
[ $STATUS -eq 0 ] && says "Restore completed successfully." && cmp -s "$DIR/restored.img" "$DIR/card.img" ||
    fail "a gzip image is not restored byte for byte"
run "F=$W\\f.img,size=$SIZE;G=$W\\g.img,size=$SIZE" restore "$W\\card.gz" F G --yes
[ $STATUS -eq 0 ] && cmp -s "$DIR/f.img" "$DIR/card.img" && cmp -s "$DIR/g.img" "$DIR/card.img" ||
    fail "a gzip image is not restored onto two drives at once (status $STATUS)"
# Names beyond the system's code page: Windows hands them over only as wide
# text, in the arguments and in DRIVEWRIGHT_DRIVES alike.
mkdir "$DIR/Kärtchen №1"
run "E=$W\\Kärtchen №1\\card.img,size=$SIZE" restore "$W\\card.gz" E --yes
[ $STATUS -eq 0 ] && cmp -s "$DIR/Kärtchen №1/card.img" "$DIR/card.img" ||
    fail "a drive whose file has a name beyond the code page is not restored (status $STATUS)"
run "$CARD" backup E "$W\\Kärtchen №1\\Sicherung ä.gz" --yes
[ $STATUS -eq 0 ] && gzip -dc "$DIR/Kärtchen №1/Sicherung ä.gz" | cmp -s - "$DIR/card.img" ||
    fail "a backup into a folder whose name is beyond the code page failed (status $STATUS)"
# A gzip image cut short is a failure, never a success.
gzip -c "$DIR/card.img" | head -c 1500000 >"$DIR/cut.gz"
run "F=$W\\restored.img" restore "$W\\cut.gz" F --yes
[ $STATUS -eq 1 ] && ! says "completed successfully" || fail "a cut gzip image is not a failure (status $STATUS)"
# A backup into a folder that is not there names the cause; the card is kept.
run "$CARD" backup E "$W\\missing\\card.img" --yes
[ $STATUS -ne 0 ] && ! says "completed successfully" && cmp -s "$DIR/card-copy.img" "$DIR/card.img" ||
    fail "a backup into a missing folder is not refused (status $STATUS)"

# Verify: a counterfeit that wraps at 8 MiB of a claimed 64 MiB exits 3,
# a genuine card 0; the report is saved.
run "E=$W\\fake.img,size=64M,real=8M,fake=wrap" verify E --yes --report "$W\\report.txt"
[ $STATUS -eq 3 ] && says "+++ POSSIBLE FAKE" && grep -qF "PROBABLY A FAKE" "$DIR/report.txt" ||
    fail "the counterfeit is not unmasked (status $STATUS)"
run "E=$W\\genuine.img,size=16M" verify E --yes
[ $STATUS -eq 0 ] && says "All data written could be read back correctly" ||
    fail "a genuine card is not verified (status $STATUS)"

# Erase: the entire drive overwritten with zeros and read back, or with
# pseudorandom data; No and unused storage leave it as it was.
cp "$DIR/card.img" "$DIR/erase.img"
ANSWER=n run "E=$W\\erase.img" erase E --entire
[ $STATUS -eq 2 ] && cmp -s "$DIR/erase.img" "$DIR/card.img" || fail "No to the erase question changed the drive"
run "E=$W\\erase.img" erase E --unused-storage --yes
[ $STATUS -eq 1 ] && says "not available on Windows" && cmp -s "$DIR/erase.img" "$DIR/card.img" ||
    fail "erasing unused storage is not refused on Windows (status $STATUS)"
run "E=$W\\erase.img" erase E --entire --yes
[ $STATUS -eq 0 ] && says "Overwrite complete." && [ "$(stat -c %s "$DIR/erase.img")" -eq "$SIZE" ] &&
    ! cmp -s "$DIR/erase.img" "$DIR/card.img" && ! cmp -s "$DIR/erase.img" /dev/zero 2>/dev/null ||
    fail "the pseudorandom erase did not overwrite the drive (status $STATUS)"
[ "$(head -c 3145728 "$DIR/erase.img" | cmp - "$DIR/card.img" 2>&1 | grep -c differ)" -eq 1 ] ||
    fail "the pseudorandom erase left the card's data"
run "E=$W\\erase.img" erase E --entire --method zeros --verify last --yes
[ $STATUS -eq 0 ] && head -c "$SIZE" /dev/zero | cmp -s - "$DIR/erase.img" ||
    fail "the drive does not read as zeros after a zeros erase (status $STATUS)"

# The help speaks of Windows' own drive letters.
run "" --help
says "Drives are named by their Windows letters" && ! says "mounted at /" ||
    fail "the help does not describe Windows' drive letters"

# The probe and fix are Linux only, and say so.
run "$CARD" probe E --yes
[ $STATUS -eq 2 ] && says "not available on Windows" || fail "probe does not say it is Linux only (status $STATUS)"

[ $FAILED -eq 0 ] || exit 1
echo "cli e2e (Windows): imaging, verify and erase passed under Wine"
