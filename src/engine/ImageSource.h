#pragma once
// An image opened for a restore, its first bytes already read: they tell
// whether its content is compressed before anything is asked or written,
// also when the image is a pipe, and the copy reads them again from the
// bytes kept.
#include "compression/CompressionFormat.h"
#include "engine/ReadBackStream.h"
#include "storage/Locations.h"

#include <memory>
#include <string>

class TImageSource {
public:
    // Opens the Location for reading, others may read it too: "Can't open
    // source"; a first read that fails: "Unable to read data from input".
    explicit TImageSource(const Location& image);

    // The compression the first bytes show (CompressedFormatOf), or cfNone.
    TCompressionFormat Content() const { return FContent; }
    // Can the image be opened and read again from its start: a file or a
    // device, not a pipe?
    bool Rereadable() const { return FRereadable; }
    const Location& Path() const { return FLocation; }
    // Did the image give no byte at all?
    bool Empty() const { return FEmpty; }

    TFileStream& File() { return *FFile; }
    // The image from its first byte, the bytes already read included.
    TReadBackStream& Input() { return *FInput; }

    // Closes the image; a failed close raises platform::EOSError.
    void Close() { FFile->Close(); }

    // What a decompressing copy of the image has to tell besides its data:
    // bytes after the compressed data that were ignored (IgnoredBytesNotice).
    // Empty when there is nothing to tell.
    const std::string& Notice() const { return FNotice; }
    void SetNotice(const std::string& notice) { FNotice = notice; }

private:
    Location FLocation;
    std::unique_ptr<TFileStream> FFile;
    std::unique_ptr<TReadBackStream> FInput;
    TCompressionFormat FContent = cfNone;
    bool FRereadable = false;
    bool FEmpty = false;
    std::string FNotice;
};
