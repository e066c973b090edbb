#include "verify/CapacityReport.h"

#include "storage/DateTime.h"
#include "storage/Formatting.h"
#include "storage/Geometry.h"
#include "storage/KivError.h"
#include "verify/CapacityStage.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <locale.h>

namespace {

// Drives whose counts lie within this of the partition length are reasonably
// correct; the size classes allow the same margin.
constexpr int64_t kSlackBytes = 2097152;

std::string Hex(uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string BoolText(bool value)
{
    return value ? "TRUE" : "FALSE";
}

// The user's locale for times, from the environment whatever the program set.
locale_t UserTimeLocale()
{
    static const locale_t locale = [] {
        locale_t user = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
        return user ? user : ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    }();
    return locale;
}

} // namespace

const char* const kDriveRemovedLine = "+++ The drive was removed before the operation finished.";

std::string TransferErrorLine(bool writeStage, int64_t byte, int error)
{
    return std::string(writeStage ? "+++ Write error at byte " : "+++ Read error at byte ") + Int64ToText(byte) +
           ": " + std::strerror(error);
}

std::string SizeText(int64_t value)
{
    return FormatWithUnits(value, {"bytes", "KB", "MB"}, 1024, 0);
}

std::string ElapsedText(double since)
{
    return ElapsedText(since, CurrentDateTime());
}

std::string ElapsedText(double since, double now)
{
    constexpr int64_t kMillisecondsPerDay = 86400000;
    const int64_t milliseconds = std::llround(std::fabs(now - since) * kMillisecondsPerDay) % kMillisecondsPerDay;
    tm time{};
    time.tm_hour = static_cast<int>(milliseconds / 3600000);
    time.tm_min = static_cast<int>(milliseconds / 60000 % 60);
    time.tm_sec = static_cast<int>(milliseconds / 1000 % 60);
    time.tm_mday = 30;
    time.tm_mon = 11;
    time.tm_year = -1; // the day 0 of date-times, 1899-12-30
    const locale_t locale = UserTimeLocale();
    const char* format = locale ? ::nl_langinfo_l(T_FMT, locale) : "%H:%M:%S";
    if (!format || !*format)
        format = "%H:%M:%S";
    char text[128];
    const size_t length = locale ? ::strftime_l(text, sizeof text, format, &time, locale)
                                 : std::strftime(text, sizeof text, format, &time);
    return std::string(text, length);
}

std::string SizeClassText(int64_t value)
{
    struct TSizeClass {
        int64_t AtLeast;
        const char* Text;
    };
    static constexpr TSizeClass kClasses[] = {
        {5000000000, ">4 GB"},  {4000000000, "4 GB"},    {2000000000, "2 GB"},  {1000000000, "1 GB"},
        {512000000, "512 MB"},  {256000000, "256 MB"},   {128000000, "128 MB"}, {64000000, "64 MB"},
        {32000000, "32 MB"},    {16000000, "16 MB"},
    };
    const int64_t withMargin = value + kSlackBytes;
    for (const auto& sizeClass : kClasses)
        if (withMargin >= sizeClass.AtLeast)
            return sizeClass.Text;
    return "<16 MB";
}

void ReportGeometry(char letter, const TReportSink& sink)
{
    ReportGeometry(DriveDevicePath(letter), sink);
}

void ReportGeometry(const Location& device, const TReportSink& sink)
{
    sink("Determining disk geometry...");
    TDiskGeometryBuffer geometry;
    if (!GetDeviceGeometry(device, geometry)) {
        sink("+++ UNABLE TO DETERMINE DISK'S CAPACITY");
        return;
    }
    const unsigned typeByte = static_cast<uint32_t>(geometry.MediaType) & 0xFF;
    const char* typeName = typeByte < MediaTypeNames.size() ? MediaTypeNames[typeByte] : "Unknown";
    // As the system multiplies: in 64 bits, wrapping rather than failing.
    const auto total = static_cast<int64_t>(static_cast<uint64_t>(geometry.Cylinders) * geometry.TracksPerCylinder *
                                            geometry.SectorsPerTrack * geometry.BytesPerSector);
    sink("Drive reports:");
    sink("  Cylinders          : " + Int64ToText(geometry.Cylinders));
    sink("  Media type         : 0x" + Hex(static_cast<uint32_t>(geometry.MediaType), 2) + " (" + typeName + ")");
    sink("  Tracks per cylinder: " + UInt64ToText(geometry.TracksPerCylinder));
    sink("  Sectors per track  : " + UInt64ToText(geometry.SectorsPerTrack));
    sink("  Bytes per sector   : " + UInt64ToText(geometry.BytesPerSector));
    sink("  Total bytes (cylinders * tracks * sectors * bps): " + Int64ToText(total) + " (" + SizeText(total) + ")");
}

bool ReportPartition(char letter, const TReportSink& sink, int64_t& partitionBytes)
{
    return ReportPartition(DriveDevicePath(letter), sink, partitionBytes);
}

bool ReportPartition(const Location& device, const TReportSink& sink, int64_t& partitionBytes)
{
    sink("Determining partition information...");
    TPartitionInformation info;
    partitionBytes = 0;
    if (!GetDevicePartitionInfo(device, info)) {
        sink("+++ UNABLE TO DETERMINE PARTITION'S CAPACITY");
        return false;
    }
    partitionBytes = info.PartitionLength;
    sink("Drive reports:");
    sink("  Starting offset     : " + UInt64ToText(static_cast<uint64_t>(info.StartingOffset)));
    sink("  Partition length    : " + UInt64ToText(static_cast<uint64_t>(info.PartitionLength)) + " (" +
         SizeText(info.PartitionLength) + ")");
    sink("  Hidden sectors      : " + Int64ToText(info.HiddenSectors));
    sink("  Partition number    : " + Int64ToText(info.PartitionNumber));
    sink("  Partition type      : 0x" + Hex(info.PartitionType, 2));
    sink(std::string("  Boot indicator      : ") + (info.BootIndicator ? "Active" : "Inactive"));
    sink("  Recognized partition: " + BoolText(info.RecognizedPartition));
    sink("  Rewrite partition   : " + BoolText(info.RewritePartition));
    return true;
}

void ReportAnalysis(TVerifyResult& result, int64_t partitionBytes, bool partitionKnown, uint32_t blockBytes,
                    const TReportSink& sink)
{
    const int64_t written = result.Written;
    const int64_t verified = result.Verified;
    const int64_t block = blockBytes;
    if (written == verified) {
        sink("All data written could be read back correctly");
    } else if (written > verified && written - verified <= 2 * block) {
        sink("Able to write more data to the drive than we could successfully read back. This sounds a bit dodgy, "
             "though it's not unheard of with some flash cards, and is less than twice the blocksize we're using to "
             "test (" +
             Int64ToText(block) + " bytes), so we'll let it slip here...");
    } else if (written > verified) {
        sink("+++ POSSIBLE FAKE: Unable to read all data written to drive");
        result.Fake = true;
    } else {
        sink("+++ POSSIBLE FAKE: Able to read more data than could be written?!");
        result.Fake = true;
    }

    if (written == verified) {
        if (verified == partitionBytes) {
            sink("Drive appears to be an authentic: " + SizeText(partitionBytes) + " drive");
        } else if (partitionKnown) {
            const int64_t difference = partitionBytes > verified ? partitionBytes - verified : verified - partitionBytes;
            if (difference <= kSlackBytes) {
                sink("Drive can read/write slightly less than it reports, but within reasonable boundaries for a " +
                     SizeText(partitionBytes) + " drive");
                result.Near = true;
            } else {
                sink("+++ POSSIBLE FAKE: Drive reports itself as a " + SizeText(partitionBytes) +
                     " drive, but is actually only a " + SizeText(verified) + " drive");
                result.Fake = true;
            }
        }
    }
}

void ReportStageEnd(const TStageEnd& end, bool writeStage, int64_t count, TVerifyResult& result,
                    const TReportSink& sink)
{
    if (end.DriveGone) {
        sink(kDriveRemovedLine);
        result.DriveRemoved = true;
        result.Causes.push_back((end.Device.empty() ? std::string("the drive") : end.Device) +
                                ": the drive was removed" +
                                (end.GoneError != 0 ? std::string(" (") + std::strerror(end.GoneError) + ")" : ""));
        return;
    }
    if (count < 0)
        return;
    sink((writeStage ? "Max bytes writable: " : "Verified max bytes writable: ") + Int64ToText(count) + " (" +
         SizeText(count) + ")");
    if (end.Error != 0) {
        sink(TransferErrorLine(writeStage, end.ErrorAt, end.Error));
        const std::string cause = SystemErrorDetail(end.Device, end.Error);
        if (result.Causes.empty() || result.Causes.back() != cause)
            result.Causes.push_back(cause);
    }
}

void ReportNote(bool quickCheck, const TReportSink& sink)
{
    sink("");
    sink("Note: The *actual* capacity of the drive shown above may well be less than was claimed when it was sold to "
         "you as (e.g. a 64MB drive may be reported here as only having 61MB of storage.");
    sink("This is \"normal\", and can be caused by several things:");
    sink("1) Manufacturers pretending that there are 1,000,000 bytes to the MB instead of 1,048,576. This is pretty "
         "\"normal\" in the industry and done to make products sound better than they actually are");
    sink("2) Slight errors of a few KB in the testing process due to only checking the partition area of the drive "
         "selected. The MBR (incl partition table) would probably add another 16K or so");
    if (quickCheck)
        sink("3) Opting to perform a quick check, as opposed to using this utility's more thorough option. This can "
             "introduce an error of up to 1MB");
    sink("");
    sink("");
}

void ReportSummary(const TVerifyResult& result, double start, const TReportSink& sink)
{
    sink("Summary");
    sink("=======");
    sink("");
    if (result.Fake)
        sink("THIS DRIVE IS MISREPORTING IT'S CAPACITY AND IS PROBABLY A FAKE CARD/USB DRIVE");
    else if (result.Near)
        sink("The capacity this drive reports itself as having is reasonably correct.");
    else
        sink("The capacity this drive reports itself as having is accurate.");
    sink("");
    sink("This device SHOULD have been sold to you as a " + SizeClassText(result.Verified) + " device.");
    sink("");
    sink("Total time taken: " + ElapsedText(start));
    sink("");
    sink("");
}

void ReportClose(TVerifyOutcome outcome, const TReportSink& sink)
{
    switch (outcome) {
    case voCancelled:
        sink("");
        sink("Operation cancelled by user");
        break;
    case voFailed:
        sink("");
        sink("Operation failed to complete");
        break;
    case voCompleted:
        break;
    }
}

std::string VerifyClosingText(TVerifyOutcome outcome)
{
    switch (outcome) {
    case voCancelled:
        return "Operation cancelled.";
    case voFailed:
        return "Operation failed to complete. \r\n\r\nPlease see analysis report for full results.";
    case voCompleted:
        break;
    }
    return "Operation complete. \r\n\r\nPlease see analysis report for full results.";
}
