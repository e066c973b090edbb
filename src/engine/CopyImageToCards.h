#pragma once
// A restore of one image onto several drives at once: the image is read and
// decompressed once, and every drive is written from the same blocks by its
// own writer (TFanOutTarget), past the page cache where its sectors allow.
#include "engine/BlockLoop.h"
#include "platform/File.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TImageSource;
class TFanOutTarget;

// How one drive came out of the copy.
struct TCardCopy {
    int64_t Bytes = 0;    // what the drive took
    bool Failed = false;  // dropped: a write or its flush failed
    std::string Message;  // when failed: "Unable to write data to output"
    std::string Detail;   // the path and the system's reason; says so when the drive went away
};

struct TCardsCopy {
    std::vector<TCardCopy> Cards; // in the order of the drives given
    int64_t ImageBytes = 0;       // what the image gave (decompressed)
    bool Cancelled = false;
};

// Called at every checkpoint of the copy (once per block) and, while the
// drives are waited for, about every 50 ms: where every drive stands, and
// how far into the image the copy has read. True stops every writer before
// its next block.
using TCardsWatch = std::function<bool(const TFanOutTarget& cards, int64_t imageBytesRead)>;

// Writes the image onto every drive from its first byte until the image
// ends, decompressed as CopyImageData decompresses when decompress is set,
// else as it is. The drives are open for writing already (each checked,
// unmounted and held exclusively by the caller); every one is flushed and
// closed at the end, however the copy ended. written sees every block once,
// as the drives were given it. A drive that fails is dropped and the others
// go on. Raises only what ends the copy for every drive: the image's read
// error or corrupt data ("Unable to read data from input", "Data error",
// ...), or "Unable to write data to output" when none is left is not raised
// but told per drive. Bytes after the compressed data that were ignored are
// told in the image's Notice().
TCardsCopy CopyImageToCards(TImageSource& image, std::vector<platform::TFile>& cards, bool decompress,
                            const TCardsWatch& watch, const TWriteStep& written);

// The bytes the shared ring may hold: what a slow drive can fall behind.
constexpr size_t kCardsRingSlotBytes = 1u << 20;
constexpr size_t kCardsRingSlots = 8;
