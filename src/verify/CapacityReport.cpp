/*
 * Writes the text of a capacity check report line by line through a sink: the drive geometry and
 * partition details, the end of each write or read stage, the analysis of written against verified
 * bytes, notes, summary and closing line. ReportAnalysis and ReportStageEnd also set flags and
 * causes on the TVerifyResult that ReportSummary later reads, so the analysis has to come before
 * the summary. Helpers format hex, sizes, elapsed times, size classes and label columns. The
 * overloads taking a drive letter map it to a device path and hand on to the device versions.
 */
#include "verify/CapacityReport.h"

#include "platform/Translation.h"
#include "storage/DateTime.h"
#include "storage/Formatting.h"
#include "storage/Geometry.h"
#include "storage/KivError.h"
#include "verify/CapacityStage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Drives whose counts lie within this of the partition length are reasonably
// correct; the size classes allow the same margin.
constexpr int64_t kSlackBytes = 2097152;

// Upper-case hex, padded with zeros to the given digits: 12 with 2 digits gives "0C".
std::string Hex(uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string BoolText(bool value)
{
    return value ? Tr("TRUE") : Tr("FALSE");
}

// The labels of one block of "label: value" lines, each padded to the
// widest, so the colons stay in one column in every language.
std::vector<std::string> AlignedLabels(std::initializer_list<const char*> labels)
{
    // Widths are measured on the translated labels in display columns, so wide or multibyte
    // characters still line up.
    size_t width = 0;
    for (const char* label : labels)
        width = std::max(width, platform::DisplayWidth(Tr(label)));
    std::vector<std::string> aligned;
    for (const char* label : labels)
        aligned.push_back("  " + platform::PadToWidth(Tr(label), width) + ": ");
    return aligned;
}

} // namespace

// Left untranslated here; ReportStageEnd passes it through Tr when printing.
const char* const kDriveRemovedLine = TrNoop("+++ The drive was removed before the operation finished.");

std::string TransferErrorLine(bool writeStage, int64_t byte, int error)
{
    return SubstituteParams(writeStage ? Tr("+++ Write error at byte %1: %2") : Tr("+++ Read error at byte %1: %2"),
                            {Int64ToText(byte), std::strerror(error)});
}

std::string SizeText(int64_t value)
{
    return FormatWithUnits(value, {Tr("bytes"), Tr("KB"), Tr("MB")}, 1024, 0);
}

std::string ElapsedText(double since)
{
    return ElapsedText(since, CurrentDateTime());
}

std::string ElapsedText(double since, double now)
{
    constexpr int64_t kMillisecondsPerDay = 86400000;
    // The difference in days becomes milliseconds, taken modulo one day, so only a time of day
    // remains. Example: 0.5 days gives 43200000 ms, shown as 12:00:00. 1.25 days drops the whole
    // day and shows 6:00:00.
    const int64_t milliseconds = std::llround(std::fabs(now - since) * kMillisecondsPerDay) % kMillisecondsPerDay;
    tm time{};
    time.tm_hour = static_cast<int>(milliseconds / 3600000);
    time.tm_min = static_cast<int>(milliseconds / 60000 % 60);
    time.tm_sec = static_cast<int>(milliseconds / 1000 % 60);
    // Only the time fields vary; the date stays fixed.
    time.tm_mday = 30;
    time.tm_mon = 11;
    time.tm_year = -1; // the day 0 of date-times, 1899-12-30
    return platform::UserTimeOfDayText(time);
}

std::string SizeClassText(int64_t value)
{
    struct TSizeClass {
        int64_t AtLeast;
        const char* Text;
    };
    static constexpr TSizeClass kClasses[] = {
        {5000000000, TrNoop(">4 GB")}, {4000000000, TrNoop("4 GB")},     {2000000000, TrNoop("2 GB")},
        {1000000000, TrNoop("1 GB")},  {512000000, TrNoop("512 MB")},   {256000000, TrNoop("256 MB")},
        {128000000, TrNoop("128 MB")}, {64000000, TrNoop("64 MB")},     {32000000, TrNoop("32 MB")},
        {16000000, TrNoop("16 MB")},
    };
    // The classes are checked from the largest down, and the first one reached wins. The margin
    // lets a device a little under a class still count: 3,998,000,000 bytes plus 2,097,152 is
    // 4,000,097,152, which gives "4 GB".
    const int64_t withMargin = value + kSlackBytes;
    for (const auto& sizeClass : kClasses)
        if (withMargin >= sizeClass.AtLeast)
            return Tr(sizeClass.Text);
    return Tr("<16 MB");
}

void ReportGeometry(char letter, const TReportSink& sink)
{
    ReportGeometry(DriveDevicePath(letter), sink);
}

void ReportGeometry(const Location& device, const TReportSink& sink)
{
    sink(Tr("Determining disk geometry..."));
    TDiskGeometryBuffer geometry;
    if (!GetDeviceGeometry(device, geometry)) {
        sink(Tr("+++ UNABLE TO DETERMINE DISK'S CAPACITY"));
        return;
    }
    // Only the low byte selects a name; a value past the end of the table is shown as Unknown.
    const unsigned typeByte = static_cast<uint32_t>(geometry.MediaType) & 0xFF;
    const char* typeName = Tr(typeByte < MediaTypeNames.size() ? MediaTypeNames[typeByte] : "Unknown");
    // As the system multiplies: in 64 bits, wrapping rather than failing.
    const auto total = static_cast<int64_t>(static_cast<uint64_t>(geometry.Cylinders) * geometry.TracksPerCylinder *
                                            geometry.SectorsPerTrack * geometry.BytesPerSector);
    const auto label = AlignedLabels({TrNoop("Cylinders"), TrNoop("Media type"), TrNoop("Tracks per cylinder"),
                                      TrNoop("Sectors per track"), TrNoop("Bytes per sector")});
    sink(Tr("Drive reports:"));
    sink(label[0] + Int64ToText(geometry.Cylinders));
    sink(label[1] + "0x" + Hex(static_cast<uint32_t>(geometry.MediaType), 2) + " (" + typeName + ")");
    sink(label[2] + UInt64ToText(geometry.TracksPerCylinder));
    sink(label[3] + UInt64ToText(geometry.SectorsPerTrack));
    sink(label[4] + UInt64ToText(geometry.BytesPerSector));
    sink("  " + SubstituteParams(Tr("Total bytes (cylinders * tracks * sectors * bps): %1 (%2)"),
                                 {Int64ToText(total), SizeText(total)}));
}

bool ReportPartition(char letter, const TReportSink& sink, int64_t& partitionBytes)
{
    return ReportPartition(DriveDevicePath(letter), sink, partitionBytes);
}

bool ReportPartition(const Location& device, const TReportSink& sink, int64_t& partitionBytes)
{
    sink(Tr("Determining partition information..."));
    TPartitionInformation info;
    // Set to zero first, so a failed query leaves the caller a zero length.
    partitionBytes = 0;
    if (!GetDevicePartitionInfo(device, info)) {
        sink(Tr("+++ UNABLE TO DETERMINE PARTITION'S CAPACITY"));
        return false;
    }
    partitionBytes = info.PartitionLength;
    const auto label = AlignedLabels({TrNoop("Starting offset"), TrNoop("Partition length"), TrNoop("Hidden sectors"),
                                      TrNoop("Partition number"), TrNoop("Partition type"), TrNoop("Boot indicator"),
                                      TrNoop("Recognized partition"), TrNoop("Rewrite partition")});
    sink(Tr("Drive reports:"));
    sink(label[0] + UInt64ToText(static_cast<uint64_t>(info.StartingOffset)));
    sink(label[1] + UInt64ToText(static_cast<uint64_t>(info.PartitionLength)) + " (" + SizeText(info.PartitionLength) +
         ")");
    sink(label[2] + Int64ToText(info.HiddenSectors));
    sink(label[3] + Int64ToText(info.PartitionNumber));
    sink(label[4] + "0x" + Hex(info.PartitionType, 2));
    sink(label[5] + (info.BootIndicator ? Tr("Active") : Tr("Inactive")));
    sink(label[6] + BoolText(info.RecognizedPartition));
    sink(label[7] + BoolText(info.RewritePartition));
    return true;
}

// Decides first by comparing written with verified bytes. Only when every written byte was
// verified does it go on to compare verified bytes with the partition length. Fake and Near are
// only ever set here, never cleared.
void ReportAnalysis(TVerifyResult& result, int64_t partitionBytes, bool partitionKnown, uint32_t blockBytes,
                    const TReportSink& sink)
{
    const int64_t written = result.Written;
    const int64_t verified = result.Verified;
    const int64_t block = blockBytes;
    if (written == verified) {
        sink(Tr("All data written could be read back correctly"));
    } else if (written > verified && written - verified <= 2 * block) {
        sink(SubstituteParams(Tr("Able to write more data to the drive than we could successfully read back. This sounds "
                                 "a bit dodgy, though it's not unheard of with some flash cards, and is less than twice "
                                 "the blocksize we're using to test (%1 bytes), so we'll let it slip here..."),
                              {Int64ToText(block)}));
    } else if (written > verified) {
        sink(Tr("+++ POSSIBLE FAKE: Unable to read all data written to drive"));
        result.Fake = true;
    } else {
        sink(Tr("+++ POSSIBLE FAKE: Able to read more data than could be written?!"));
        result.Fake = true;
    }

    if (written == verified) {
        // An exact match needs no known partition. When the partition is unknown and there is no
        // exact match, no capacity verdict is printed.
        if (verified == partitionBytes) {
            sink(SubstituteParams(Tr("Drive appears to be an authentic: %1 drive"), {SizeText(partitionBytes)}));
        } else if (partitionKnown) {
            const int64_t difference = partitionBytes > verified ? partitionBytes - verified : verified - partitionBytes;
            // Example: a 4,000,000,000-byte partition with 3,999,000,000 verified differs by
            // 1,000,000. That is under 2,097,152, so the result is Near rather than Fake.
            if (difference <= kSlackBytes) {
                sink(SubstituteParams(Tr("Drive can read/write slightly less than it reports, but within reasonable "
                                         "boundaries for a %1 drive"),
                                      {SizeText(partitionBytes)}));
                result.Near = true;
            } else {
                sink(SubstituteParams(Tr("+++ POSSIBLE FAKE: Drive reports itself as a %1 drive, but is actually only "
                                         "a %2 drive"),
                                      {SizeText(partitionBytes), SizeText(verified)}));
                result.Fake = true;
            }
        }
    }
}

void ReportStageEnd(const TStageEnd& end, bool writeStage, int64_t count, TVerifyResult& result,
                    const TReportSink& sink)
{
    // A removed drive ends the stage report with no byte count and no transfer error. The cause
    // names the device, or "the drive" when none is known, and adds the system error text when one
    // was recorded.
    if (end.DriveGone) {
        sink(Tr(kDriveRemovedLine));
        result.DriveRemoved = true;
        result.Causes.push_back((end.Device.empty() ? std::string(Tr("the drive")) : end.Device) + ": " +
                                Tr("the drive was removed") +
                                (end.GoneError != 0 ? std::string(" (") + std::strerror(end.GoneError) + ")" : ""));
        return;
    }
    // A negative count means this stage has no count to report.
    if (count < 0)
        return;
    sink(SubstituteParams(writeStage ? Tr("Max bytes writable: %1 (%2)") : Tr("Verified max bytes writable: %1 (%2)"),
                          {Int64ToText(count), SizeText(count)}));
    if (end.Error != 0) {
        sink(TransferErrorLine(writeStage, end.ErrorAt, end.Error));
        const std::string cause = SystemErrorDetail(end.Device, end.Error);
        // A cause equal to the last one is not added again, so the same error in the write and the
        // read stage is listed once.
        if (result.Causes.empty() || result.Causes.back() != cause)
            result.Causes.push_back(cause);
    }
}

void ReportNote(bool quickCheck, const TReportSink& sink)
{
    sink("");
    sink(Tr("Note: The *actual* capacity of the drive shown above may well be less than was claimed when it was sold "
            "to you as (e.g. a 64MB drive may be reported here as only having 61MB of storage."));
    sink(Tr("This is \"normal\", and can be caused by several things:"));
    sink(Tr("1) Manufacturers pretending that there are 1,000,000 bytes to the MB instead of 1,048,576. This is pretty "
            "\"normal\" in the industry and done to make products sound better than they actually are"));
    sink(Tr("2) Slight errors of a few KB in the testing process due to only checking the partition area of the drive "
            "selected. The MBR (incl partition table) would probably add another 16K or so"));
    // The third cause only applies to a quick check.
    if (quickCheck)
        sink(Tr("3) Opting to perform a quick check, as opposed to using this utility's more thorough option. This can "
                "introduce an error of up to 1MB"));
    sink("");
    sink("");
}

void ReportSummary(const TVerifyResult& result, double start, const TReportSink& sink)
{
    const std::string summary = Tr("Summary");
    sink(summary);
    // The underline is as wide as the translated heading in display columns.
    sink(std::string(platform::DisplayWidth(summary), '='));
    sink("");
    if (result.Fake)
        sink(Tr("THIS DRIVE IS MISREPORTING IT'S CAPACITY AND IS PROBABLY A FAKE CARD/USB DRIVE"));
    else if (result.Near)
        sink(Tr("The capacity this drive reports itself as having is reasonably correct."));
    else
        sink(Tr("The capacity this drive reports itself as having is accurate."));
    sink("");
    // The class follows the bytes actually verified, not the partition length the drive reports.
    sink(SubstituteParams(Tr("This device SHOULD have been sold to you as a %1 device."), {SizeClassText(result.Verified)}));
    sink("");
    sink(SubstituteParams(Tr("Total time taken: %1"), {ElapsedText(start)}));
    sink("");
    sink("");
}

void ReportClose(TVerifyOutcome outcome, const TReportSink& sink)
{
    // A completed run adds nothing; the other outcomes get a blank line and then their closing
    // line.
    switch (outcome) {
    case voCancelled:
        sink("");
        sink(Tr("Operation cancelled by user"));
        break;
    case voFailed:
        sink("");
        sink(Tr("Operation failed to complete"));
        break;
    case voCompleted:
        break;
    }
}

std::string VerifyClosingText(TVerifyOutcome outcome)
{
    // voCompleted, and any value outside the three cases, falls through to the completion text
    // after the switch.
    switch (outcome) {
    case voCancelled:
        return Tr("Operation cancelled.");
    case voFailed:
        return Tr("Operation failed to complete. \r\n\r\nPlease see analysis report for full results.");
    case voCompleted:
        break;
    }
    return Tr("Operation complete. \r\n\r\nPlease see analysis report for full results.");
}
