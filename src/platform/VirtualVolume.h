#pragma once
// A virtual volume of the drive table: a device of fixed length over a
// backing file. The file holds what was written and may be shorter, or not
// there yet when the volume is only read (no descriptor then): the rest
// reads as zeros. A counterfeit stores only its
// first RealBytes; beyond them it wraps onto the stored area or drops writes
// and reads zeros, as fake cards do.
#include "platform/DriveTable.h"
#include "platform/FileIo.h"

namespace platform {

class TVirtualVolumeIo : public TFileIo {
public:
    TVirtualVolumeIo(TFd backingFile, const TDriveInfo& drive);

    ssize_t Read(void* buffer, size_t count) override;
    ssize_t Write(const void* buffer, size_t count) override;
    ssize_t ReadAt(void* buffer, size_t count, int64_t offset) override;
    ssize_t WriteAt(const void* buffer, size_t count, int64_t offset) override;
    int64_t Seek(int64_t offset, int whence) override;
    int64_t Position() const override { return FPosition; }
    int64_t Size() const override { return FSizeBytes; }

private:
    // Where the byte at a volume offset lives in the backing file (-1 when
    // the counterfeit drops it), and how many bytes from there map in one piece.
    struct TPiece {
        int64_t Physical; // -1: not stored
        size_t Bytes;
    };
    TPiece Map(int64_t offset, size_t count) const;

    int64_t FSizeBytes;
    int64_t FRealBytes; // -1: stores everything
    TFakeMode FFake;
    int64_t FPosition = 0;
};

} // namespace platform
