/*
 * Opens an image, wraps it in a read-back stream and peeks its first bytes. The compression format
 * and emptiness are then known before anything is written, and the peeked bytes are still read
 * again through Input.
 */
#include "engine/ImageSource.h"

#include "compression/Decoder.h"
#include "engine/EngineErrors.h"

TImageSource::TImageSource(const Location& image)
    : FLocation(image),
      FFile(std::make_unique<TFileStream>(OpenOrRaise(image, platform::TAccess::acRead, platform::shRead,
                                                      platform::TDisposition::dpOpenExisting, kMsgCantOpenSource))),
      FInput(std::make_unique<TReadBackStream>(*FFile))
{
    const platform::TFileKind kind = FFile->Handle().Kind();
    FRereadable = kind != platform::TFileKind::fkOther;
    uint8_t first[kFormatSignatureBytes];
    const size_t got = PeekBytes(*FInput, first, sizeof first);
    FContent = CompressedFormatOf(first, got);
    FEmpty = got == 0;
}
