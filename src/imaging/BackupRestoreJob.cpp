#include "imaging/BackupRestoreJob.h"

#include "compression/Decoder.h"
#include "engine/CopyCompressedData.h"
#include "engine/CopyImageToCards.h"
#include "engine/CopyUsedBlocks.h"
#include "engine/FanOutTarget.h"
#include "engine/EngineRun.h"
#include "engine/HostMessages.h"
#include "engine/ImageSource.h"
#include "engine/RunContext.h"
#include "engine/VerifyAfterWriting.h"
#include "imaging/CopyJob.h"
#include "imaging/ShrinkImage.h"
#include "imaging/WholeCard.h"
#include "platform/Translation.h"
#include "storage/Formatting.h"
#include "storage/Geometry.h"
#include "platform/DriveTable.h"
#include "storage/Locations.h"
#include "storage/UsedBlocks.h"
#include "platform/Native.h"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

std::vector<std::string> ValidateBackupRestore(bool restoreMode, bool driveChosen, const std::string& fileName)
{
    std::vector<std::string> problems;
    if (!driveChosen)
        problems.push_back(restoreMode ? Tr("Please specify drive to restore.") : Tr("Please specify which drive is to be backed up."));
    if (fileName.empty())
        problems.push_back(restoreMode ? Tr("Please specify which backup to restore.") : Tr("Please specify where to store the backup."));
    return problems;
}

std::string BackupRestoreConfirmationText(bool restoreMode, char letter, const std::string& fileName)
{
    if (restoreMode)
        return SubstituteParams(Tr("Are you sure you wish to restore \r\n\r\n%1\r\n\r\nto drive %2:?"), {fileName, letter});
    return SubstituteParams(Tr("Are you sure you wish to backup drive %1: to:\r\n\r\n%2"), {letter, fileName});
}

std::string MultiRestoreConfirmationText(const std::vector<char>& letters, const std::string& fileName)
{
    std::string drives;
    for (size_t i = 0; i < letters.size(); ++i) {
        if (i > 0)
            drives += i + 1 == letters.size() ? Tr(" and ") : ", ";
        drives += std::string(1, letters[i]) + ":";
    }
    return SubstituteParams(Tr("Are you sure you wish to restore \r\n\r\n%1\r\n\r\nto drives %2?"), {fileName, drives});
}

std::string CardName(char letter, const std::string& device)
{
    return std::string(1, letter) + ": (" + device + ")";
}

std::string BackupRestoreCompletedText(bool restoreMode)
{
    return restoreMode ? Tr("Restore completed successfully.") : Tr("Backup completed successfully.");
}

std::string FileExtensionOf(const std::string& fileName)
{
    // Only the last path component can hold the extension.
    const auto dot = fileName.find_last_of('.');
    const auto separator = fileName.find_last_of("/\\:");
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return {};
    return fileName.substr(dot);
}

std::string CompressedImageQuestionText(TCompressionFormat format)
{
    return SubstituteParams(Tr("This image is compressed (%1). Decompress it while restoring?"), {CompressionFormatName(format)});
}

std::string DecompressingNoticeText(TCompressionFormat format)
{
    return SubstituteParams(Tr("image is %1-compressed: decompressing"), {CompressionFormatName(format)});
}

std::string UnmountForUsedBlocksQuestion(char letter)
{
    return SubstituteParams(Tr("Drive %1: is mounted for writing, so the blocks it uses may change while they are "
                               "read.\r\n\r\nUnmount it and back up only its used blocks? No copies every byte."),
                            {letter});
}

std::string ShrinkNoticeText(bool shrunk, int64_t imageBytes, const std::string& reason)
{
    if (shrunk)
        return SubstituteParams(Tr("The image was shrunk to %1 bytes: its last partition now holds its file system's "
                                   "contents and a margin."),
                                {Int64ToText(imageBytes)});
    return SubstituteParams(Tr("The card was backed up whole, not shrunk: %1."), {reason});
}

std::string WholeCopyNoticeText(char letter, const std::string& reason)
{
    return SubstituteParams(Tr("Every byte of drive %1: was copied, not only its used blocks: %2."), {letter, reason});
}

namespace {

// What a backup or restore copies: between the drive's Device path and the
// image file, and how many bytes the progress counts to (the volume's
// partition length for a backup, the image file's size for a restore).
struct TBackupRestorePlan {
    std::string Source;
    std::string Destination;
    int64_t Total = 0;
};

TBackupRestorePlan PlanBackupRestore(bool restoreMode, const TDriveChoice& drive, const std::string& fileName)
{
    const std::string device = DevicePathOfChoice(drive);
    if (restoreMode)
        return {fileName, device, static_cast<int64_t>(FileSizeOfPath(fileName))};
    return {device, fileName, GetDevicePartitionLength(device)};
}

// The image file ends at length: what an older image held beyond it goes.
void EndImageAt(const std::string& fileName, int64_t length)
{
    auto image = OpenOrRaise(fileName, platform::TAccess::acWrite, platform::shRead,
                             platform::TDisposition::dpOpenExisting, kMsgUnableToWrite);
    if (image.Kind() != platform::TFileKind::fkRegular)
        return;
    if (image.Seek(length, SEEK_SET) != length || !image.SetEndOfFile())
        RaiseIoError(kMsgUnableToWrite, image, errno);
    FinishDestination(image);
}

// Runs a backup: the raw copy in 1 MiB blocks, or with a level other than
// None the compressing copy. Raises the engine's error. A backup must get
// the whole volume: a volume that ends before its partition length fails
// with "Unable to read data from input". A raw image ends where the backup
// ends, so an older, longer image file keeps nothing of its own.
void RunBackupCopy(const TBackupRestorePlan& plan, TCompressionLevel level, const TCopyReports& reports,
                   const TUsedBlocks* used = nullptr)
{
    constexpr int64_t kBlockBytes = 1048576;
    int64_t copied = 0;
    const TCopyProgressCallback progress = [&](int64_t bytesCopied, bool& cancel) {
        copied = bytesCopied;
        if (reports.Progress)
            reports.Progress(bytesCopied, cancel);
    };
    if (used) {
        TRunContext run = CopyCallbackRun(progress, nullptr);
        if (level == clNone)
            CopyUsedBlocks(plan.Source, plan.Destination, used->Used, plan.Total, kBlockBytes, run);
        else
            CopyUsedBlocksCompressed(plan.Source, plan.Destination, used->Used, plan.Total, level,
                                     GzipNameOf(plan.Destination), kBlockBytes, run);
    } else if (level == clNone)
        CopyRawData(plan.Source, plan.Destination, 0, plan.Total, kBlockBytes, progress);
    else
        CopyCompressedData(plan.Source, plan.Destination, true, level, 0, GzipNameOf(plan.Destination), plan.Total,
                           kBlockBytes, progress, reports.SourceProgress);
    if (copied < plan.Total)
        throw EKivError(kMsgUnableToRead, plan.Source + ": " +
                                              SubstituteParams(Tr("the volume ended after %1 of its %2 bytes"),
                                                               {copied, plan.Total}));
    if (level == clNone)
        EndImageAt(plan.Destination, copied);
}

// A whole card's backup shrunk to its contents: raw into the image, or for a
// compressed one into a temporary raw file in the image's folder that is
// compressed into the image once shrunk, and removed whatever happens.
// Gives the notice the backup ends with.
std::string RunShrinkingBackup(IProgressWindow& progress, const TBackupRestorePlan& plan, TCompressionLevel level)
{
    if (level == clNone) {
        RunCopyWithProgress(progress, plan.Total,
                            [&](const TCopyReports& reports) { RunBackupCopy(plan, clNone, reports); });
        const TShrinkResult shrunk = ShrinkCardImage(plan.Destination);
        return ShrinkNoticeText(shrunk.Shrunk, shrunk.ImageBytes, shrunk.Reason);
    }
    const auto slash = plan.Destination.find_last_of('/');
    std::string raw = (slash == std::string::npos ? std::string() : plan.Destination.substr(0, slash + 1)) + "." +
                      plan.Destination.substr(slash == std::string::npos ? 0 : slash + 1) + ".raw-XXXXXX";
    const int fd = ::mkstemp(raw.data());
    if (fd < 0)
        throw EKivError::System(kMsgUnableToWrite, raw, errno);
    ::close(fd);
    struct TRemoveRaw {
        const std::string& Path;
        ~TRemoveRaw() { ::unlink(Path.c_str()); }
    } removeRaw{raw};
    const TBackupRestorePlan toRaw{plan.Source, raw, plan.Total};
    RunCopyWithProgress(progress, plan.Total,
                        [&](const TCopyReports& reports) { RunBackupCopy(toRaw, clNone, reports); });
    const TShrinkResult shrunk = ShrinkCardImage(raw);
    const TBackupRestorePlan compress{raw, plan.Destination, shrunk.ImageBytes};
    RunCopyWithProgress(
        progress, compress.Total,
        [&](const TCopyReports& reports) { RunBackupCopy(compress, level, reports); },
        TProgressMeasure::pmWritten);
    return ShrinkNoticeText(shrunk.Shrunk, shrunk.ImageBytes, shrunk.Reason);
}

// The file system's map of a volume for a used-blocks backup, or a whole
// copy and its reason. A volume mounted for writing is unmounted only when
// the user says so.
TUsedBlocks MapUsedBlocks(IEngineHost& host, char letter, const TBackupRestorePlan& plan)
{
    TUsedBlocks whole;
    platform::TFile volume = OpenOrRaise(plan.Source, platform::TAccess::acRead,
                                         platform::shRead | platform::shWrite,
                                         platform::TDisposition::dpOpenExisting, kMsgCantOpenSource);
    if (platform::IsMountedForWriting(volume)) {
        if (host.ShowQuestion(UnwrapMessageText(UnmountForUsedBlocksQuestion(letter)), mtConfirmation,
                              Buttons({mbYes, mbNo}), mbNo) != mrYes) {
            whole.WholeReason = Tr("it stayed mounted for writing");
            return whole;
        }
        try {
            platform::UnmountVolume(volume);
        } catch (const std::exception& error) {
            whole.WholeReason = SubstituteParams(Tr("it could not be unmounted (%1)"), {error.what()});
            return whole;
        }
    }
    return ReadUsedBlocks(volume, plan.Total);
}

// What the progress of the job counts: a decompressing restore's output size
// is known only at its end, so its bar follows the image bytes read.
TProgressMeasure BackupRestoreMeasure(bool restoreMode, bool compressed)
{
    return restoreMode && compressed ? TProgressMeasure::pmSourceRead : TProgressMeasure::pmWritten;
}

// A restore's copy. The image is opened first, so that its content is known
// before anything is asked, also when it is a pipe; then it is copied onto
// the drive and, when asked, the drive is read back and compared.
class TRestoreJob {
public:
    // Opens the image: "Can't open source" (or "Unable to read data from
    // input"), with the path and the reason as the detail.
    explicit TRestoreJob(const TBackupRestorePlan& plan);
    TRestoreJob(const TRestoreJob&) = delete;
    TRestoreJob& operator=(const TRestoreJob&) = delete;

    // The compression the image's first bytes show, or cfNone.
    TCompressionFormat Content() const;

    // Writes the image onto the drive from its first byte until the image
    // ends, decompressed (any format the first bytes name, else zlib data)
    // or as it is, in 1 MiB blocks (gzip and zlib: 4,096 bytes). An image
    // that gives no data fails with "Unable to read data from input", a raw
    // one before the drive is touched. Raises the engine's error.
    void Copy(bool decompress, const TCopyReports& reports);

    // The image's first count bytes as the copy will write them (decompressed
    // when asked), read without moving on: fewer when it is shorter.
    std::vector<uint8_t> Head(bool decompress, size_t count);
    // Writes onto another device than planned (a whole card instead of its volume).
    void Retarget(const Location& device) { FPlan.Destination = device; }

    // What the copy has to tell besides success: bytes after the image's
    // compressed data that were ignored. Empty when there is nothing.
    std::string Notice() const;

    // Verify after writing: reads back what Copy wrote from the medium under
    // progress and compares it (VerifyWrittenData). Raises "Verification
    // failed at byte N" or "User cancelled operation.".
    void Verify(IProgressWindow& progress);

    // The same copy onto several drives at once, opened already: the image
    // read and decompressed once (CopyImageToCards).
    TCardsCopy CopyToCards(bool decompress, std::vector<platform::TFile>& cards, const TCardsWatch& watch);
    // Verify after writing of one of them, under run; may run on a thread of
    // its own beside the others'.
    void VerifyCard(const Location& device, TRunContext& run) const;
    int64_t WrittenBytes() const { return FWritten.Bytes(); }

private:
    // The image's bytes as Copy wrote them, read and decompressed again.
    bool ReadWrittenAgain(int64_t offset, char* buffer, size_t count) const;

    TBackupRestorePlan FPlan;
    std::unique_ptr<TImageSource> FImage;
    bool FRereadable = false;
    bool FDecompress = false;
    TWrittenDigests FWritten;
};

TRestoreJob::TRestoreJob(const TBackupRestorePlan& plan)
    : FPlan(plan), FImage(std::make_unique<TImageSource>(plan.Source)), FRereadable(FImage->Rereadable())
{
}

TCompressionFormat TRestoreJob::Content() const
{
    return FImage->Content();
}

void TRestoreJob::Copy(bool decompress, const TCopyReports& reports)
{
    constexpr int64_t kBlockBytes = 1048576;
    const std::string noData = FPlan.Source + ": " + Tr("the image holds no data");
    // A compressed image with no byte is the decompression's to refuse.
    if (!decompress && FImage->Empty())
        throw EKivError(kMsgUnableToRead, noData);
    FDecompress = decompress;
    const int64_t copied = CopyImageData(*FImage, FPlan.Destination, decompress, kBlockBytes, reports.Progress,
                                         reports.SourceProgress,
                                         [this](const char* bytes, size_t count) { FWritten.Add(bytes, count); });
    if (copied == 0)
        throw EKivError(kMsgUnableToRead, noData);
}

std::vector<uint8_t> TRestoreJob::Head(bool decompress, size_t count)
{
    std::vector<uint8_t> head(count);
    size_t got = 0;
    try {
        std::unique_ptr<IDecoder> reader;
        if (decompress && !FImage->Empty())
            reader = NewDecoder(FImage->Input());
        while (got < count) {
            const size_t n = reader ? reader->Read(head.data() + got, count - got)
                                    : FImage->Input().Read(head.data() + got, count - got);
            if (n == 0)
                break;
            got += n;
        }
    } catch (const std::exception&) {
        // A damaged image is the copy's to report, with its own message.
    }
    // The copy starts from the first byte again; a pipe keeps what was read for it.
    if (FImage->Input().Seek(0, soBeginning) != 0)
        throw EKivError(kMsgUnableToRead, FPlan.Source + ": " + Tr("the image cannot be read again from its start"));
    head.resize(got);
    return head;
}

std::string TRestoreJob::Notice() const
{
    return FImage->Notice();
}

void TRestoreJob::Verify(IProgressWindow& progress)
{
    VerifyWrittenData(
        FPlan.Destination, FWritten,
        [this](int64_t offset, char* buffer, size_t count) { return ReadWrittenAgain(offset, buffer, count); },
        progress);
}

TCardsCopy TRestoreJob::CopyToCards(bool decompress, std::vector<platform::TFile>& cards, const TCardsWatch& watch)
{
    const std::string noData = FPlan.Source + ": " + Tr("the image holds no data");
    if (!decompress && FImage->Empty())
        throw EKivError(kMsgUnableToRead, noData);
    FDecompress = decompress;
    TCardsCopy copied = CopyImageToCards(*FImage, cards, decompress, watch,
                                         [this](const char* bytes, size_t count) { FWritten.Add(bytes, count); });
    if (copied.ImageBytes == 0 && !copied.Cancelled)
        throw EKivError(kMsgUnableToRead, noData);
    return copied;
}

void TRestoreJob::VerifyCard(const Location& device, TRunContext& run) const
{
    const TWrittenBytesSource again = [this](int64_t offset, char* buffer, size_t count) {
        return ReadWrittenAgain(offset, buffer, count);
    };
    VerifyWrittenData(device, FWritten, again, run);
}

bool TRestoreJob::ReadWrittenAgain(int64_t offset, char* buffer, size_t count) const
{
    if (!FRereadable)
        return false;
    try {
        TImageSource image(FPlan.Source);
        std::unique_ptr<IDecoder> reader;
        if (FDecompress)
            reader = NewDecoder(image.Input());
        else if (!image.Input().SetPosition(offset))
            return false;
        const auto read = [&](char* bytes, size_t wanted) {
            size_t done = 0;
            while (done < wanted) {
                const size_t n = reader ? reader->Read(bytes + done, wanted - done)
                                        : image.Input().Read(bytes + done, wanted - done);
                if (n == 0)
                    return false;
                done += n;
            }
            return true;
        };
        // A decompression is run again from the start up to offset.
        std::vector<char> skipped(TWrittenDigests::kChunkBytes);
        for (int64_t left = reader ? offset : 0; left > 0;) {
            const size_t step = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(skipped.size())));
            if (!read(skipped.data(), step))
                return false;
            left -= static_cast<int64_t>(step);
        }
        return read(buffer, count);
    } catch (const std::exception&) {
        // An image that no longer reads as it did tells nothing more.
        return false;
    }
}

// The run of a backup or restore once its questions are answered: the busy
// cursor, a progress window and the dialog greyed while copy runs, then the
// closing message with note beside it. What copy raises passes on once
// all of that has ended.
void RunCopying(IEngineHost& host, bool restoreMode, const TJobRunning& running,
                const std::function<void(std::unique_ptr<IProgressWindow>& progress, std::string& note)>& copy)
{
    TBusyCursor busyCursor;
    std::unique_ptr<IProgressWindow> progress = host.CreateProgress();
    const TRunningScope busy(running);
    std::string note;
    copy(progress, note);
    host.ShowMessageWithDetail(BackupRestoreCompletedText(restoreMode), mtInformation, Buttons({mbOK}), note);
}

// Compressed bytes are never written unasked: asks, or says so, or leaves
// them as they are, as the choice says. False: the user cancelled.
bool DecompressionSettled(IEngineHost& host, TRestoreChoice& choice, TCompressionFormat content)
{
    if (choice.Decompress || content == cfNone)
        return true;
    switch (choice.Compressed) {
    case ciAsk: {
        const int answer = host.ShowQuestion(UnwrapMessageText(CompressedImageQuestionText(content)), mtConfirmation,
                                             Buttons({mbYes, mbNo, mbCancel}), mbYes);
        if (answer == mrYes)
            choice.Decompress = true;
        else if (answer != mrNo)
            return false;
        break;
    }
    case ciDecompress:
        host.ShowMessage(UnwrapMessageText(DecompressingNoticeText(content)), mtWarning, Buttons({mbOK}));
        choice.Decompress = true;
        break;
    case ciWriteAsItIs:
        break;
    }
    return true;
}

// An image of a whole card is never written into one of its volumes
// unasked: asks, or refuses, or goes on as the choice says; a Yes moves the
// restore onto the whole card. False: cancelled or refused.
bool WholeCardImageSettled(IEngineHost& host, TRestoreChoice& choice, TRestoreJob& job)
{
    if (choice.Drive.Choice.WholeCard || choice.WholeImage == wiIntoVolume)
        return true;
    const std::vector<uint8_t> head = job.Head(choice.Decompress, kPartitionTableProbeBytes);
    const auto partitions = PartitionTableEntries(head.data(), head.size());
    if (!partitions)
        return true;
    const auto card = ListedWholeCardChoice(choice.Drive.Choice.Letter);
    const auto cardInfo = [&]() -> std::optional<platform::TDriveInfo> {
        try {
            return platform::WholeCardOf(platform::LoadDriveTable(), choice.Drive.Choice.Letter);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }();
    // A disk used as one volume, or a virtual one, is all the card there is.
    if (!card || !cardInfo)
        return true;
    if (choice.WholeImage == wiRefuse) {
        NoProblems(host, {WholeCardImageRefusalText(*partitions, choice.Drive.Choice.Letter, *card)});
        return false;
    }
    const int answer = host.ShowQuestion(
        UnwrapMessageText(WholeCardImageQuestionText(*partitions, *card, static_cast<uint64_t>(cardInfo->SizeBytes))),
        mtConfirmation, Buttons({mbYes, mbNo, mbCancel}), mbYes);
    if (answer == mrNo)
        return true;
    if (answer != mrYes)
        return false;
    choice.Drive.Choice = *card;
    job.Retarget(DevicePathOfChoice(*card));
    return true;
}

// The same before several volumes are written: there is no whole card to
// offer instead, so the dialog asks whether to go on, and the command line
// refuses unless told to write into volumes.
bool CardsWholeCardImageSettled(IEngineHost& host, const TRestoreChoice& choice, TRestoreJob& job)
{
    if (choice.WholeImage == wiIntoVolume)
        return true;
    const std::vector<uint8_t> head = job.Head(choice.Decompress, kPartitionTableProbeBytes);
    const auto partitions = PartitionTableEntries(head.data(), head.size());
    if (!partitions)
        return true;
    std::vector<TDriveChoice> drives{choice.Drive.Choice};
    for (const TDriveArgument& drive : choice.MoreDrives)
        drives.push_back(drive.Choice);
    for (const TDriveChoice& drive : drives) {
        const auto card = ListedWholeCardChoice(drive.Letter);
        if (!card)
            continue;
        if (choice.WholeImage == wiRefuse) {
            NoProblems(host, {WholeCardImageRefusalText(*partitions, drive.Letter, *card)});
            return false;
        }
        return host.ShowQuestion(UnwrapMessageText(WholeCardImageIntoVolumesText(*partitions, drive.Letter, *card)),
                                 mtWarning, Buttons({mbYes, mbNo}), mbNo) == mrYes;
    }
    return true;
}

// Both checks, with a refusal of the front end's first.
bool ChoiceIsValid(IEngineHost& host, bool restoreMode, const TDriveArgument& drive, const std::string& imageFile)
{
    std::vector<std::string> problems = ValidateBackupRestore(restoreMode, drive.Chosen(), imageFile);
    if (!drive.Refusal.empty())
        problems.insert(problems.begin(), drive.Refusal);
    return NoProblems(host, problems);
}

// A drive of a restore onto several, and what became of it.
struct TCard {
    char Letter = 0;
    std::string Name; // "F: (/dev/sdc)"
    Location Device;  // its Device path
    std::string Target; // what the letter maps to: the block device or file
    int64_t Bytes = 0;
    std::string Failure; // empty while it stands
    bool Verified = false;
};

std::vector<TCard> CardsOf(const TRestoreChoice& choice)
{
    std::optional<platform::TDriveTable> table;
    try {
        table = platform::LoadDriveTable();
    } catch (const std::exception&) {
        // Named by their letters alone; opening them tells what is wrong.
    }
    std::vector<TCard> cards;
    const auto add = [&](char letter) {
        TCard card;
        card.Letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
        card.Device = DriveDevicePath(card.Letter);
        const platform::TDriveInfo* info = table ? table->Find(card.Letter) : nullptr;
        card.Target = info ? info->Target : card.Device;
        card.Name = CardName(card.Letter, card.Target);
        cards.push_back(card);
    };
    add(choice.Drive.Choice.Letter);
    for (const TDriveArgument& drive : choice.MoreDrives)
        add(drive.Choice.Letter);
    return cards;
}

// Both checks of the first drive and the image, then each further drive:
// refused by the front end, or named twice.
bool CardsChoiceIsValid(IEngineHost& host, const TRestoreChoice& choice)
{
    std::vector<std::string> problems = ValidateBackupRestore(true, choice.Drive.Chosen(), choice.ImageFile);
    if (!choice.Drive.Refusal.empty())
        problems.insert(problems.begin(), choice.Drive.Refusal);
    std::set<char> named;
    if (choice.Drive.Choice.Letter != 0)
        named.insert(static_cast<char>(std::toupper(static_cast<unsigned char>(choice.Drive.Choice.Letter))));
    // A whole card beside one of its own volumes would be written twice.
    if (choice.Drive.Choice.WholeCard ||
        std::any_of(choice.MoreDrives.begin(), choice.MoreDrives.end(),
                    [](const TDriveArgument& drive) { return drive.Choice.WholeCard; }))
        problems.push_back(Tr("A whole card is restored on its own, not beside other drives."));
    for (const TDriveArgument& drive : choice.MoreDrives) {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive.Choice.Letter)));
        if (!drive.Refusal.empty())
            problems.push_back(drive.Refusal);
        else if (letter == 0)
            problems.push_back(Tr("Please specify drive to restore."));
        else if (!named.insert(letter).second)
            problems.push_back(SubstituteParams(Tr("Drive %1: is named more than once."), {letter}));
    }
    return NoProblems(host, problems);
}

// Every drive opened for writing before any is written: unmounted and held
// exclusively, as a single restore opens its drive. The first that cannot
// be opened stops the restore with nothing written, naming it.
std::vector<platform::TFile> OpenCards(const std::vector<TCard>& cards)
{
    std::vector<platform::TFile> files;
    for (const TCard& card : cards) {
        try {
            files.push_back(OpenOrRaise(card.Device, platform::TAccess::acWrite, platform::shNone,
                                        platform::TDisposition::dpOpenExisting, kMsgCantOpenDestination));
        } catch (const EKivError& error) {
            throw EKivError(error.what(), card.Name + ": " + error.Detail());
        }
    }
    return files;
}

std::string WritingCaption(size_t writing, size_t cards)
{
    return SubstituteParams(Tr("Restore: %1 of %2 drives writing"), {writing, cards});
}

std::string CardOutcomeText(const TCard& card, bool verify)
{
    if (!card.Failure.empty())
        return card.Name + ": " + SubstituteParams(Tr("%1 (%2 bytes written)"), {card.Failure, card.Bytes});
    return card.Name + ": " +
           SubstituteParams(card.Verified ? Tr("restored, %1 bytes written and verified")
                            : verify      ? Tr("restored, %1 bytes written")
                                          : Tr("restored, %1 bytes written, not verified"),
                            {card.Bytes});
}

// Verify after writing of every drive still standing, all at once, each from
// its own direct reads, under one window with a bar per drive.
void VerifyCards(IEngineHost& host, const TRestoreJob& job, std::vector<TCard>& cards,
                 const std::vector<std::string>& names)
{
    std::unique_ptr<ICardsProgressWindow> cardsWindow = host.CreateCardsProgress(names);
    std::unique_ptr<IProgressWindow> plain;
    IProgressWindow& window = cardsWindow ? *cardsWindow : *(plain = host.CreateProgress());
    window.SetCaption(Tr(kVerifyingCaption));
    window.SetMin64(0);
    window.SetMax64(job.WrittenBytes());
    window.SetPosition64(0);
    window.SetShowTimeEstimate(true);
    window.Show();
    const size_t count = cards.size();
    std::vector<std::atomic<int64_t>> positions(count);
    std::atomic<bool> cancel = false;
    std::atomic<size_t> running = 0;
    // A drive's outcome is read here only once its thread has told it is done.
    std::vector<std::atomic<bool>> done(count);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < count; ++i) {
        if (!cards[i].Failure.empty()) {
            if (cardsWindow)
                cardsWindow->SetCardState(i, cards[i].Failure, true);
            continue;
        }
        ++running;
        threads.emplace_back([&, i] {
            TRunContext run([&](int64_t bytes, int64_t) {
                positions[i] = bytes;
                return cancel.load();
            });
            try {
                job.VerifyCard(cards[i].Device, run);
                cards[i].Verified = true;
            } catch (const EKivError& error) {
                cards[i].Failure = error.Detail().empty() ? error.what() : std::string(error.what()) + ": " + error.Detail();
            } catch (const std::exception& error) {
                cards[i].Failure = error.what();
            }
            done[i] = true;
            --running;
        });
    }
    std::vector<bool> told(count, false);
    std::vector<bool> verifying(count, false);
    for (size_t i = 0; i < count; ++i)
        verifying[i] = cards[i].Failure.empty();
    for (;;) {
        const bool last = running.load() == 0;
        int64_t slowest = job.WrittenBytes();
        for (size_t i = 0; i < count; ++i) {
            if (!verifying[i])
                continue;
            if (done[i] && !told[i]) {
                told[i] = true;
                if (cardsWindow)
                    cardsWindow->SetCardState(i, cards[i].Failure.empty() ? Tr("Verified") : cards[i].Failure,
                                              !cards[i].Failure.empty());
            }
            if (!done[i] || cards[i].Failure.empty())
                slowest = std::min<int64_t>(slowest, positions[i].load());
            if (cardsWindow)
                cardsWindow->SetCardPosition(i, positions[i].load());
        }
        window.SetPosition64(slowest);
        host.ProcessEvents();
        if (window.CancelRequested())
            cancel = true;
        if (last)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (auto& thread : threads)
        thread.join();
}

// A restore onto several drives: the checks of every drive, one question
// naming them all, every drive checked again and opened before any is
// written, the copy with a bar per drive, verify after writing of all at
// once, then a line per drive. Succeeds only when every drive did.
TExitStatus RunOntoCards(IEngineHost& host, TRestoreChoice& choice, const TJobRunning& running)
{
    if (!CardsChoiceIsValid(host, choice))
        return esInvalid;
    std::vector<TCard> cards = CardsOf(choice);
    const TBackupRestorePlan plan = PlanBackupRestore(true, choice.Drive.Choice, choice.ImageFile);
    TRestoreJob job(plan);
    if (!DecompressionSettled(host, choice, job.Content()))
        return esInvalid;
    if (!CardsWholeCardImageSettled(host, choice, job))
        return esInvalid;
    std::vector<char> letters;
    std::vector<std::string> names;
    for (const TCard& card : cards) {
        letters.push_back(card.Letter);
        names.push_back(card.Name);
    }
    if (!Confirmed(host, MultiRestoreConfirmationText(letters, choice.ImageFile), mtConfirmation))
        return esInvalid;
    if (!DriveChoiceStands(host, choice.Drive.Choice, TDriveUse::duWrite, true))
        return esFailed;
    for (const TDriveArgument& drive : choice.MoreDrives)
        if (!DriveChoiceStands(host, drive.Choice, TDriveUse::duWrite, true))
            return esFailed;
    std::vector<platform::TFile> files = OpenCards(cards);

    const bool decompress = choice.Decompress;
    TBusyCursor busyCursor;
    std::string note;
    bool cancelled = false;
    {
        const TRunningScope busy(running);
        {
            std::unique_ptr<ICardsProgressWindow> cardsWindow = host.CreateCardsProgress(names);
            std::unique_ptr<IProgressWindow> plain;
            IProgressWindow& window = cardsWindow ? *cardsWindow : *(plain = host.CreateProgress());
            window.SetCaption(WritingCaption(cards.size(), cards.size()));
            window.SetMin64(0);
            window.SetMax64(plan.Total);
            window.SetPosition64(0);
            window.SetShowTimeEstimate(true);
            window.Show();
            std::vector<bool> told(cards.size(), false);
            size_t lastWriting = cards.size();
            // A decompression's bar counts the image read, as a single
            // restore's does; each drive's share of it is how much of what
            // was decompressed it has written.
            const TCardsWatch watch = [&](const TFanOutTarget& fan, int64_t imageRead) {
                const int64_t produced = job.WrittenBytes();
                const auto shown = [&](int64_t bytes) {
                    if (!decompress || produced <= 0)
                        return bytes;
                    return static_cast<int64_t>(static_cast<double>(imageRead) * static_cast<double>(bytes) /
                                                static_cast<double>(produced));
                };
                for (size_t i = 0; i < cards.size(); ++i) {
                    if (cardsWindow)
                        cardsWindow->SetCardPosition(i, shown(fan.Written(i)));
                    if (told[i] || !fan.Failed(i))
                        continue;
                    told[i] = true;
                    const std::string detail = SystemErrorDetail(cards[i].Target, fan.Fault(i).Error);
                    if (cardsWindow)
                        cardsWindow->SetCardState(i, std::string(kMsgUnableToWrite) + ": " + detail, true);
                    else
                        host.ShowError(cards[i].Name + ": " + kMsgUnableToWrite, detail);
                }
                const size_t writing = fan.Writing();
                if (writing != lastWriting) {
                    lastWriting = writing;
                    window.SetCaption(WritingCaption(writing, cards.size()));
                }
                window.SetPosition64(shown(fan.SlowestWritten()));
                host.ProcessEvents();
                return window.CancelRequested();
            };
            const TCardsCopy copied = job.CopyToCards(decompress, files, watch);
            cancelled = copied.Cancelled;
            for (size_t i = 0; i < cards.size(); ++i) {
                cards[i].Bytes = copied.Cards[i].Bytes;
                if (copied.Cards[i].Failed)
                    cards[i].Failure = copied.Cards[i].Detail.empty()
                                           ? copied.Cards[i].Message
                                           : copied.Cards[i].Message + ": " + copied.Cards[i].Detail;
                else if (cancelled)
                    cards[i].Failure = kMsgUserCancelled;
            }
        }
        note = job.Notice();
        if (choice.Verify && !cancelled)
            VerifyCards(host, job, cards, names);
    }
    std::vector<std::string> lines;
    size_t failed = 0;
    std::string causes;
    for (const TCard& card : cards) {
        lines.push_back(CardOutcomeText(card, choice.Verify));
        if (card.Failure.empty())
            continue;
        ++failed;
        if (card.Failure == Tr(kMsgUserCancelled))
            cancelled = true;
        causes += (causes.empty() ? "" : "\n") + card.Name + ": " + card.Failure;
    }
    host.ShowReportLines(SubstituteParams(Tr("Restore onto %1 drives"), {cards.size()}), lines);
    if (cancelled)
        throw EKivError(kMsgUserCancelled);
    if (failed > 0)
        throw EKivError(SubstituteParams(Tr("Restore failed on %1 of %2 drives."), {failed, cards.size()}), causes);
    host.ShowMessageWithDetail(BackupRestoreCompletedText(true), mtInformation, Buttons({mbOK}), note);
    return esSuccess;
}

} // namespace

TExitStatus Run(IEngineHost& host, const TBackupChoice& choice, const TJobRunning& running)
{
    const TScopedHost hostInForce(host);
    if (!ChoiceIsValid(host, false, choice.Drive, choice.ImageFile))
        return esInvalid;
    const char letter = choice.Drive.Choice.Letter;
    const bool wholeCard = choice.Drive.Choice.WholeCard;
    const TBackupRestorePlan plan = PlanBackupRestore(false, choice.Drive.Choice, choice.ImageFile);
    if (choice.Shrink && !wholeCard) {
        NoProblems(host, {SubstituteParams(Tr("Shrink to contents needs the whole card: choose %1:+, which holds "
                                              "drive %1:, its partition table and the other partitions."),
                                           {letter})});
        return esInvalid;
    }
    if (choice.Shrink && choice.Level != clNone)
        if (const std::string problem = ShrinkSpaceProblem(choice.ImageFile, plan.Total); !problem.empty()) {
            NoProblems(host, {problem});
            return esInvalid;
        }
    const std::string question = wholeCard ? WholeCardConfirmationText(false, choice.Drive.Choice, choice.ImageFile)
                                           : BackupRestoreConfirmationText(false, letter, choice.ImageFile);
    if (!Confirmed(host, question, mtConfirmation))
        return esInvalid;
    if (!DriveChoiceStands(host, choice.Drive.Choice, TDriveUse::duRead, true))
        return esFailed;
    std::optional<TUsedBlocks> used;
    if (choice.UsedOnly && wholeCard) {
        used.emplace();
        used->WholeReason = Tr("the used blocks of a whole card are not mapped, only those of a single volume");
    } else if (choice.UsedOnly)
        used = MapUsedBlocks(host, letter, plan);
    const TUsedBlocks* usedOnly = used && !used->Whole() ? &*used : nullptr;
    if (choice.Shrink) {
        RunCopying(host, false, running, [&](std::unique_ptr<IProgressWindow>& progress, std::string& note) {
            note = RunShrinkingBackup(*progress, plan, choice.Level);
        });
        return esSuccess;
    }
    RunCopying(host, false, running, [&](std::unique_ptr<IProgressWindow>& progress, std::string& note) {
        RunCopyWithProgress(
            *progress, plan.Total,
            [&](const TCopyReports& reports) { RunBackupCopy(plan, choice.Level, reports, usedOnly); },
            BackupRestoreMeasure(false, choice.Level != clNone));
        if (used && used->Whole())
            note = WholeCopyNoticeText(letter, used->WholeReason);
    });
    return esSuccess;
}

TExitStatus Run(IEngineHost& host, TRestoreChoice& choice, const TJobRunning& running)
{
    const TScopedHost hostInForce(host);
    if (!choice.MoreDrives.empty())
        return RunOntoCards(host, choice, running);
    if (!ChoiceIsValid(host, true, choice.Drive, choice.ImageFile))
        return esInvalid;
    const TBackupRestorePlan plan = PlanBackupRestore(true, choice.Drive.Choice, choice.ImageFile);
    TRestoreJob job(plan);
    if (!DecompressionSettled(host, choice, job.Content()))
        return esInvalid;
    if (!WholeCardImageSettled(host, choice, job))
        return esInvalid;
    const char letter = choice.Drive.Choice.Letter;
    if (choice.Grow && !choice.Drive.Choice.WholeCard) {
        NoProblems(host, {SubstituteParams(Tr("Growing the last partition needs the whole card: choose %1:+, which "
                                              "holds drive %1:, its partition table and the other partitions."),
                                           {letter})});
        return esInvalid;
    }
    const std::string question = choice.Drive.Choice.WholeCard
                                     ? WholeCardConfirmationText(true, choice.Drive.Choice, choice.ImageFile)
                                     : BackupRestoreConfirmationText(true, letter, choice.ImageFile);
    if (!Confirmed(host, question, mtConfirmation))
        return esInvalid;
    if (!DriveChoiceStands(host, choice.Drive.Choice, TDriveUse::duWrite, true))
        return esFailed;
    const bool decompress = choice.Decompress;
    RunCopying(host, true, running, [&](std::unique_ptr<IProgressWindow>& progress, std::string& note) {
        RunCopyWithProgress(
            *progress, plan.Total, [&](const TCopyReports& reports) { job.Copy(decompress, reports); },
            BackupRestoreMeasure(true, decompress));
        note = job.Notice();
        if (choice.Verify) {
            // Its own window, counting from 0 with its own time estimate.
            progress.reset();
            progress = host.CreateProgress();
            job.Verify(*progress);
        }
        if (choice.Grow) {
            progress.reset();
            GrowLastPartition(DevicePathOfChoice(choice.Drive.Choice));
            note += (note.empty() ? "" : "\n") + std::string(Tr("The last partition and its file system now fill the card."));
        }
    });
    return esSuccess;
}
