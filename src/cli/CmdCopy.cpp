/*
 * Adds the copy subcommand, the advanced raw copy between two locations, and runs it. The parser
 * stores strings in a shared options record, and the callback stores an action that later calls
 * RunCopy. RunCopy parses the byte counts, checks the buffer size and compression level, builds
 * the copy choice and runs it through RunJob with a terminal host.
 */
#include "cli/Commands.h"
#include "cli/RunJob.h"
#include "cli/Terminal.h"
#include "platform/Translation.h"
#include "engine/CopyRawData.h"
#include "imaging/CopyJob.h"
#include "platform/File.h"

#include <memory>

namespace cli {

namespace {

// The byte counts are kept as text, so ParseByteCount can take suffixes such as 64K.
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

int RunCopy(const TCopyOptions& options)
{
    const auto offset = ParseByteCount(options.Offset);
    const auto buffer = ParseByteCount(options.Buffer);
    // -1 stands for no limit; the optional becomes empty only when a given --limit cannot be
    // parsed.
    std::optional<int64_t> limit = -1;
    if (options.Limit)
        limit = ParseByteCount(*options.Limit);
    // Any one unparsable count ends the run with esInvalid before anything is opened.
    if (!offset || !buffer || !limit) {
        PrintError(Tr("Invalid number: offset, limit and buffer take a byte count such as 4096, 64K or 2G."));
        return esInvalid;
    }
    // For example, --buffer 0 or a size above kMaxBlockBytes is refused; 16384 passes.
    if (*buffer < 1 || *buffer > kMaxBlockBytes) {
        PrintError(kMsgBufferSize);
        return esInvalid;
    }
    std::optional<TCompressionLevel> level;
    // The level is assigned inside the condition: an unknown level name returns esInvalid, and no
    // --compress leaves it empty.
    if (options.Compress && !(level = LevelOfOption(*options.Compress)))
        return esInvalid;
    TCopyChoice choice;
    choice.Source = options.Source;
    choice.Destination = options.Destination;
    choice.StartOffset = *offset;
    choice.MaxBytes = *limit;
    choice.BlockSize = *buffer;
    // Compression wins over decompression; the parser already refuses both given together.
    choice.Compression = level ? ccCompress : options.Decompress ? ccDecompress : ccNone;
    // With no --compress, the level is clDefault, and no compression is used.
    choice.Level = level.value_or(clDefault);
    // A path under /dev names a device: a mistyped one must not become a file.
    choice.DestinationIsDevice = platform::NamesADevice(options.Destination);
    TTerminalHost host(options.Quiet, options.Yes);
    return RunJob(host, [&](const TJobRunning& running) { return Run(host, choice, running); });
}

} // namespace

void AddCopyCommand(CLI::App& app, TCommandAction& action)
{
    auto options = std::make_shared<TCopyOptions>();
    CLI::App* copy = AddJobCommand(
        app, "copy", Tr("Copy raw data from any Location to any other (advanced copy)"),
        Tr("A Location is a drive's Device path \\\\.\\X: (quote it in the shell), a device such as\n"
        "/dev/sdb1, or a file. The destination is not truncated: a longer file keeps its tail;\n"
        "with --compress or --decompress a destination file is emptied first. Writing to a\n"
        "device unmounts its file systems first.\n"
        "Byte counts take the binary suffixes K, M, G and T.\n"
        "Asks \"About to copy FROM: SOURCE TO: DEST Do you wish to proceed?\" and then\n"
        "\"WARNING: THIS WILL OVERWRITE: DEST Are you sure you wish to proceed?\" [y/N] on stdin.\n"
        "A finished copy prints nothing.\n"),
        options->Yes, options->Quiet);
    copy->add_option("SOURCE", options->Source, Tr("Where to copy data from"))->required();
    copy->add_option("DEST", options->Destination, Tr("Where to copy data to (overwritten)"))->required();
    copy->add_option("--offset", options->Offset, Tr("Start copying the source from this byte offset (default 0)"));
    copy->add_option("--limit", options->Limit, Tr("Copy at most this many bytes; negative means no limit"));
    copy->add_option("--buffer", options->Buffer, Tr("Bytes per read (default 16384)"));
    auto* compress = copy->add_option("--compress", options->Compress,
                                      Tr("Compress into a gzip image at this level: Fastest, Default, Max or Level1 to Level9"));
    // --compress and --decompress exclude each other at parse time.
    copy->add_flag("--decompress", options->Decompress,
                   Tr("Decompress SOURCE: gzip, xz, zstd or bzip2, told by its first bytes, else zlib data; "
                   "--offset is not used"))
        ->excludes(compress);
    // The action is only stored here; it runs after the whole command line has been parsed.
    copy->callback([options, &action] { action = [options] { return RunCopy(*options); }; });
}

} // namespace cli
