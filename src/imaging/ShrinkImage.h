#pragma once
// Shrinking a raw image of a whole card to its contents, and growing a
// restored card's last partition to the card's end. Both work on cards laid
// out as small computers' systems are: an MBR whose last partition holds an
// ext2/3/4 file system. The file system itself is checked and resized by
// e2fsck and resize2fs (e2fsprogs), started without a shell, on the image or
// the written card through a loop device over the partition (losetup, which
// needs root as writing a card does).
#include <cstdint>
#include <string>

struct TShrinkResult {
    bool Shrunk = false;
    int64_t ImageBytes = 0; // the image's length afterwards
    std::string Reason;     // why it was left whole, as a clause
};

// Shrinks the image file in place: its last partition's file system to its
// minimum plus a margin, the partition's table entry to match, and the file
// cut after it. An image of another layout is left as it is, with the reason.
// Raises EKivError when a tool fails or the image cannot be written.
TShrinkResult ShrinkCardImage(const std::string& imageFile);

// A compressed backup is shrunk through a raw copy of the card (cardBytes)
// in the image's folder: why the folder cannot take it, or empty when it can.
std::string ShrinkSpaceProblem(const std::string& imageFile, int64_t cardBytes);

// Grows the last partition of the card at devicePath (its disk node) to the
// card's end, then its ext file system to fill it. Raises EKivError when it
// cannot; a card of another layout raises too, saying why.
void GrowLastPartition(const std::string& devicePath);
