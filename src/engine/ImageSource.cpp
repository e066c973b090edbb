#include "engine/ImageSource.h"

#include "engine/CopyRawData.h"

TImageSource::TImageSource(const Location& image)
    : FLocation(image),
      FFile(std::make_unique<TFileStream>(OpenOrRaise(image, platform::TAccess::acRead, platform::shRead,
                                                      platform::TDisposition::dpOpenExisting, kMsgCantOpenSource))),
      FInput(std::make_unique<TReadBackStream>(*FFile))
{
    const platform::TFileKind kind = FFile->Handle().Kind();
    FRereadable = kind != platform::TFileKind::fkOther;
    uint8_t first[kFormatSignatureBytes];
    size_t got = 0;
    while (got < sizeof first) {
        const size_t n = FInput->Read(first + got, sizeof first - got);
        if (n == 0)
            break;
        got += n;
    }
    FContent = CompressedFormatOf(first, got);
    FEmpty = got == 0;
    FInput->SetPosition(0);
}
