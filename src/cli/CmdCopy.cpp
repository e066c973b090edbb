#include "cli/Commands.h"
#include "cli/Terminal.h"
#include "cli/TerminalHost.h"
#include "compression/CopyCompressedData.h"
#include "imaging/CopyJob.h"
#include "storage/KivGeneral.h"

#include <memory>

namespace cli {

namespace {

struct TCopyOptions {
    std::string Source;
    std::string Destination;
    std::string Offset = "0";
    std::optional<std::string> Limit;
    std::string Buffer = "16384";
    std::optional<std::string> Compress; // a level's display name
    bool Decompress = false;
    bool Yes = false;
    bool Quiet = false;
};

std::string LevelNameList()
{
    std::string names;
    for (int i = 0; i < kCompressionLevelCount; ++i)
        names += (i == 0 ? "" : i + 1 == kCompressionLevelCount ? " or " : ", ") +
                 CompressionLevelName(static_cast<TCompressionLevel>(i));
    return names;
}

int RunCopy(const TCopyOptions& options)
{
    const auto offset = ParseByteCount(options.Offset);
    const auto buffer = ParseByteCount(options.Buffer);
    std::optional<int64_t> limit = -1;
    if (options.Limit)
        limit = ParseByteCount(*options.Limit);
    if (!offset || !buffer || !limit) {
        PrintError("Invalid number: offset, limit and buffer take a byte count such as 4096, 64K or 2G.");
        return esInvalid;
    }
    std::optional<TCompressionLevel> level;
    if (options.Compress && !(level = CompressionLevelOfName(*options.Compress))) {
        PrintError("Unknown compression level \"" + *options.Compress + "\": use " + LevelNameList() + ".");
        return esInvalid;
    }
    if (const auto problem = ValidateCopyLocations(options.Source, options.Destination)) {
        PrintError(*problem);
        return esInvalid;
    }
    if (!AskYesNo(CopyConfirmationText(options.Source, options.Destination), options.Yes))
        return esInvalid;
    if (!AskYesNo(OverwriteWarningText(options.Destination), options.Yes))
        return esInvalid;
    TTerminalHost host(options.Quiet, options.Yes);
    SetHost(&host);
    TTerminalHost::InstallInterruptHandler();
    try {
        const bool compressed = level || options.Decompress;
        // Decompression knows only the image's size; the bar stays full once it is passed.
        const int64_t sourceStart = compressed && !level ? 0 : *offset;
        auto progress = host.CreateProgress();
        progress->SetMin64(0);
        progress->SetMax64(*limit >= 0 ? *limit : static_cast<int64_t>(FileSizeOfPath(options.Source)) - sourceStart);
        progress->SetPosition64(0);
        progress->SetShowTimeEstimate(true);
        progress->Show();
        const TCopyProgressCallback callback = [&](int64_t bytesCopied, bool& cancel) {
            progress->SetPosition64(bytesCopied);
            host.ProcessEvents();
            cancel = progress->CancelRequested();
        };
        if (compressed)
            CopyCompressedData(options.Source, options.Destination, level.has_value(), level.value_or(clDefault),
                               *offset, GzipNameOf(options.Destination), *limit, *buffer, callback);
        else
            CopyRawData(options.Source, options.Destination, *offset, *limit, *buffer, callback);
    } catch (const std::exception& error) {
        PrintError(error.what());
        return esFailed;
    }
    return esSuccess;
}

} // namespace

void AddCopyCommand(CLI::App& app, TCommandAction& action)
{
    auto options = std::make_shared<TCopyOptions>();
    CLI::App* copy = app.add_subcommand("copy", "Copy raw data from any Location to any other (advanced copy).");
    copy->footer("A Location is a drive's Device path \\\\.\\X: (quote it in the shell), a device such as\n"
                 "/dev/sdb1, or a file. The destination is not truncated: a longer file keeps its tail;\n"
                 "with --compress or --decompress a destination file is emptied first.\n"
                 "Byte counts take the binary suffixes K, M, G and T.");
    copy->add_option("SOURCE", options->Source, "Where to copy data from")->required();
    copy->add_option("DEST", options->Destination, "Where to copy data to (overwritten)")->required();
    copy->add_option("--offset", options->Offset, "Start copying the source from this byte offset (default 0)");
    copy->add_option("--limit", options->Limit, "Copy at most this many bytes; negative means no limit");
    copy->add_option("--buffer", options->Buffer, "Bytes per read (default 16384)");
    auto* compress = copy->add_option("--compress", options->Compress,
                                      "Compress into a gzip image at this level: " + LevelNameList());
    copy->add_flag("--decompress", options->Decompress,
                   "Decompress a gzip image (or zlib data) from SOURCE; --offset is not used")
        ->excludes(compress);
    copy->add_flag("--yes,-y", options->Yes, "Answer Yes to both questions");
    copy->add_flag("--quiet,-q", options->Quiet, "No progress line");
    copy->callback([options, &action] { action = [options] { return RunCopy(*options); }; });
}

} // namespace cli
