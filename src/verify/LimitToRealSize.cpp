/*
 * Limits a card to the capacity a fresh probe finds. Run validates the choice, confirms, probes
 * the disk, confirms again with the sizes, then writes a one-partition MBR ending at
 * LimitPartitionEnd of the limit and formats that partition. WritePartitionTable clears the disk's
 * head and writes the table last. It then has the kernel reread the table, or tells the kernel of
 * the partition itself, and waits for the partition's node. MakeFileSystem finds the mkfs tool and
 * runs it through RunProgram. Failures while writing or formatting arrive in Run as EKivError,
 * which goes to the sink and to the host.
 */
#include "verify/LimitToRealSize.h"

#include "engine/HostMessages.h"
#include "platform/File.h"
#include "platform/OSError.h"
#include "platform/Sysfs.h"
#include "platform/Translation.h"
#include "storage/KivError.h"
#include "storage/Formatting.h"
#include "verify/ProbeBlocks.h"
#include "verify/ProbeMedium.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/blkpg.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

std::string DriveName(char letter)
{
    return std::string(1, letter) + ":";
}

// The MBR partition type byte for the chosen file system.
uint8_t PartitionType(TLimitFs fs)
{
    switch (fs) {
    case TLimitFs::lfVfat: return 0x0C;  // FAT32 with LBA
    case TLimitFs::lfExfat: return 0x07; // exFAT and NTFS share it
    case TLimitFs::lfExt4: return 0x83;  // Linux
    }
    // Reached only for a value outside the enum's three cases.
    return 0x83;
}

// Cylinder, head and sector of a sector for the MBR's old fields, with 255
// heads of 63 sectors; past their reach, the highest they can say.
void PutChs(uint8_t* at, uint32_t lba)
{
    // Example: sector 8192 gives cylinder 0, head 8192/63 = 130, and sector 8192 mod 63 + 1 = 3.
    uint32_t cylinder = lba / (255 * 63);
    uint32_t head = lba / 63 % 255;
    uint32_t sector = lba % 63 + 1;
    // The cylinder has only 10 bits. Past 1023, all three fields take their highest values,
    // 1023/254/63, and readers use the LBA fields instead.
    if (cylinder > 1023) {
        cylinder = 1023;
        head = 254;
        sector = 63;
    }
    at[0] = static_cast<uint8_t>(head);
    // The sector takes the low 6 bits. Bits 8 and 9 of the cylinder become the byte's top 2 bits:
    // shifted right by 2, they land on the 0xC0 mask.
    at[1] = static_cast<uint8_t>((sector & 0x3F) | ((cylinder >> 2) & 0xC0));
    at[2] = static_cast<uint8_t>(cylinder & 0xFF);
}

void PutLe32(uint8_t* at, uint32_t value)
{
    // Little-endian: least significant byte first.
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// UTF-8 text as UTF-16 units; -1 when it is not UTF-8.
int Utf16Units(const std::string& text)
{
    int units = 0;
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4.
        // Anything else, including a continuation byte in lead position, returns -1.
        const size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return -1;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return -1;
        // A four-byte sequence is a code point above U+FFFF, which UTF-16 writes as a surrogate
        // pair of two units.
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return units;
}

// A program to run: the first of the folders in PATH, then the system's
// own folders (which an ordinary user's PATH often lacks), that holds it.
std::string FindProgram(const std::string& name)
{
    // An unset PATH leaves only the fixed system folders.
    std::string folders = std::getenv("PATH") ? std::getenv("PATH") : "";
    folders += ":/usr/sbin:/sbin:/usr/bin:/bin";
    size_t start = 0;
    // <= so the last entry, which has no ':' after it, is read too. Once start passes the end, the
    // loop stops.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        // Empty and relative entries are skipped, so a found path is always absolute.
        if (!folder.empty() && folder[0] == '/') {
            const std::string path = folder + "/" + name;
            if (::access(path.c_str(), X_OK) == 0)
                return path;
        }
        start = end + 1;
    }
    return {};
}

// Runs a program with its words as they are (no shell reads them), stdin
// empty; gives its exit status (-1: it could not start or was killed) and
// what it printed.
int RunProgram(const std::vector<std::string>& words, std::string& output)
{
    // O_CLOEXEC keeps both pipe ends out of the child, except for the copies the file actions
    // duplicate onto its stdout and stderr.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    // A mutable copy, because posix_spawn takes char* arguments.
    std::vector<std::string> args = words;
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    // Labels are UTF-8 whatever the user's locale: the tools read them so.
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "LC_ALL=", 7) != 0)
            env.emplace_back(*entry);
    env.emplace_back("LC_ALL=C.UTF-8");
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must already be a path, as FindProgram gives.
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        // posix_spawn returns its error number instead of setting errno.
        output = std::strerror(spawned);
        return -1;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got > 0)
            output.append(buffer, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close(pipeFds[0]);
    int status = 0;
    // Interrupted waits are retried so that the child is reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives -1, the same as one that could not start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The last line a program printed that says something.
std::string LastLine(std::string text)
{
    // Trailing newlines and spaces are dropped first, so a final empty line does not hide the
    // message.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    const auto newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

// The first partition of a disk as the kernel shows it: its node and where
// it lies; empty Node when it shows none.
struct TKernelPartition {
    std::string Node;
    int64_t StartBytes = 0;
    int64_t LengthBytes = 0;
};

TKernelPartition FirstPartitionOf(dev_t disk)
{
    TKernelPartition found;
    const std::string diskDir = platform::SysBlockDir("/sys", disk);
    DIR* folder = ::opendir(diskDir.c_str());
    if (!folder)
        return found;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string dir = diskDir + "/" + entry->d_name;
        // Skips dot entries and any entry whose partition file does not read 1. Folders with no
        // partition file read 0.
        if (entry->d_name[0] == '.' || platform::ReadSysNumber(dir + "/partition").value_or(0) != 1)
            continue;
        const std::string name = platform::UeventDevName(dir);
        if (name.empty())
            continue;
        found.Node = "/dev/" + name;
        // sysfs gives start and size in units of kSysfsUnitBytes, converted here to bytes.
        found.StartBytes = platform::ReadSysNumber(dir + "/start").value_or(0) * platform::kSysfsUnitBytes;
        found.LengthBytes = platform::ReadSysNumber(dir + "/size").value_or(0) * platform::kSysfsUnitBytes;
        break;
    }
    ::closedir(folder);
    return found;
}

// Tells the kernel of partition 1 of an open disk; the error, or 0.
int AddPartition(int fd, int64_t startBytes, int64_t lengthBytes)
{
    // BLKPG takes the start and length in bytes, not sectors.
    blkpg_partition partition {};
    partition.start = startBytes;
    partition.length = lengthBytes;
    partition.pno = 1;
    blkpg_ioctl_arg request {};
    request.op = BLKPG_ADD_PARTITION;
    request.datalen = sizeof partition;
    request.data = &partition;
    return ::ioctl(fd, BLKPG, &request) == 0 ? 0 : errno;
}

// Writes the new partition table with the first 4 MiB and the start of the
// partition cleared (no old partition table or file system is found there
// again), and has the kernel read it. Gives the partition's node.
std::string WritePartitionTable(const TProbeDisk& disk, const TLimitChoice& choice, int64_t endBytes)
{
    // Sector numbers use the disk's own sector size. Example: if kLimitAlignBytes is 4 MiB and
    // sectors are 512 bytes, firstSector is 8192.
    const size_t sectorBytes = ProbeBlockBytes(disk.Location);
    const int64_t firstSector = kLimitAlignBytes / static_cast<int64_t>(sectorBytes);
    // The partition runs from kLimitAlignBytes to endBytes, and integer division drops any partial
    // sector.
    const int64_t sectorCount = (endBytes - kLimitAlignBytes) / static_cast<int64_t>(sectorBytes);
    const std::string failed = SubstituteParams(Tr("Unable to write the new partition table of %1"), {disk.DiskPath});
    {
        platform::TFile device;
        try {
            device = platform::TFile::Open(disk.Location, platform::TAccess::acReadWrite, platform::shNone,
                                           platform::TDisposition::dpOpenExisting);
        } catch (const platform::EOSError& error) {
            throw EKivError::System(failed, error.Path(), error.ErrorCode());
        }
        // Everything up to 1 MiB into the partition, the table in front.
        std::vector<uint8_t> head(static_cast<size_t>(kLimitAlignBytes + (1 << 20)), 0);
        // The | 1 keeps the disk signature nonzero.
        const uint32_t diskId = static_cast<uint32_t>(NewProbeSalt()) | 1u;
        const auto mbr = BuildLimitMbr(choice.Fs, static_cast<uint32_t>(firstSector),
                                       static_cast<uint32_t>(sectorCount), diskId, sectorBytes);
        std::copy(mbr.begin(), mbr.end(), head.begin());
        // The table goes last, once nothing old is left behind it.
        const size_t tableBytes = mbr.size();
        // Everything behind the table is written and flushed first. If that step fails, the old
        // table at sector 0 is still in place.
        auto written = device.WriteAt(head.data() + tableBytes, head.size() - tableBytes, tableBytes);
        // A failed flush turns a successful write into an error carrying errno.
        if (written.Ok() && !device.Flush())
            written.Error = errno;
        if (written.Ok())
            written = device.WriteAt(head.data(), tableBytes, 0);
        if (written.Ok() && !device.Flush())
            written.Error = errno;
        if (!written.Ok())
            throw EKivError::System(failed, device.Path(), written.Error);
        try {
            // Closed explicitly so that a close error is reported, and so the read-write handle is
            // gone before the reread below.
            device.Close();
        } catch (const platform::EOSError& error) {
            throw EKivError::System(failed, error.Path(), error.ErrorCode());
        }
    }

    // The kernel reads the table anew; a disk still being looked at by
    // the system's device manager answers busy for a moment.
    const int fd = ::open(disk.Location.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EKivError::System(failed, disk.Location, errno);
    int error = 0;
    // Up to 50 tries, 100 ms apart (about 5 s), while the answer is EBUSY. Success or any other
    // error ends the loop at once.
    for (int attempt = 0; attempt < 50; ++attempt) {
        error = ::ioctl(fd, BLKRRPART) == 0 ? 0 : errno;
        if (error != EBUSY)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A kernel built without the MBR reader shows no partition after
    // reading: it is told where the one partition lies instead.
    if (error == 0 && FirstPartitionOf(disk.Device).Node.empty())
        error = AddPartition(fd, kLimitAlignBytes, endBytes - kLimitAlignBytes);
    ::close(fd);
    // Either ioctl failing leaves the table on the disk but unknown to the kernel, which is why
    // the message asks for the card to be reinserted.
    if (error != 0)
        throw EKivError::System(SubstituteParams(Tr("The new partition table of %1 was written, but the system cannot "
                                                    "read it now; remove the card and put it back, then format its "
                                                    "partition"),
                                                 {disk.DiskPath}),
                                disk.Location, error);
    // The node comes once the system's device manager has made it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const TKernelPartition partition = FirstPartitionOf(disk.Device);
        struct stat st {};
        // The node must exist as a block device, not only be named in sysfs.
        if (!partition.Node.empty() && ::stat(partition.Node.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
            // The kernel's partition must start at kLimitAlignBytes and end at endBytes, exactly
            // as written.
            if (partition.StartBytes != kLimitAlignBytes || partition.StartBytes + partition.LengthBytes != endBytes)
                throw EKivError(SubstituteParams(Tr("The system shows the new partition of %1 elsewhere than it was "
                                                    "written"),
                                                 {disk.DiskPath}),
                                partition.Node);
            return partition.Node;
        }
        // After 10 s without a node, the table stays as written and the error names the disk.
        if (std::chrono::steady_clock::now() > deadline)
            throw EKivError(SubstituteParams(Tr("The new partition table of %1 was written, but the system shows no "
                                                "partition on it"),
                                             {disk.DiskPath}),
                            disk.DiskPath);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void MakeFileSystem(TLimitFs fs, const std::string& label, const std::string& node)
{
    // Any file system other than vfat or exfat runs mkfs.ext4.
    const char* program = fs == TLimitFs::lfVfat ? "mkfs.vfat" : fs == TLimitFs::lfExfat ? "mkfs.exfat" : "mkfs.ext4";
    const std::string path = FindProgram(program);
    // A tool found neither in PATH nor in the system folders is reported with the package that
    // provides it.
    if (path.empty())
        throw EKivError(SubstituteParams(Tr("Unable to make the file system: %1 is not installed"), {program}),
                        SubstituteParams(Tr("install %1"), {fs == TLimitFs::lfVfat    ? "dosfstools"
                                                            : fs == TLimitFs::lfExfat ? "exfatprogs"
                                                                                      : "e2fsprogs"}));
    std::vector<std::string> words{path};
    switch (fs) {
    case TLimitFs::lfVfat:
        // -F 32 asks mkfs.vfat for FAT32, and -n sets the label.
        words.insert(words.end(), {"-F", "32"});
        if (!label.empty())
            words.insert(words.end(), {"-n", label});
        break;
    case TLimitFs::lfExfat:
        if (!label.empty())
            words.insert(words.end(), {"-L", label});
        break;
    case TLimitFs::lfExt4:
        // -F makes mkfs.ext4 go ahead on the device without asking, and -q quiets its output.
        words.insert(words.end(), {"-F", "-q"});
        if (!label.empty())
            words.insert(words.end(), {"-L", label});
        break;
    }
    // The partition node goes last, after every option.
    words.push_back(node);
    std::string output;
    const int status = RunProgram(words, output);
    // The detail holds the node and the tool's last non-blank line of output.
    if (status != 0)
        throw EKivError(status < 0 ? SubstituteParams(Tr("Unable to make the file system: %1 did not finish"), {program})
                                   : SubstituteParams(Tr("Unable to make the file system: %1 ended with status %2"),
                                                      {program, status}),
                        node + ": " + LastLine(output));
}

} // namespace

std::optional<TLimitFs> LimitFsOfName(const std::string& name)
{
    if (name == "vfat")
        return TLimitFs::lfVfat;
    if (name == "exfat")
        return TLimitFs::lfExfat;
    if (name == "ext4")
        return TLimitFs::lfExt4;
    return std::nullopt;
}

std::string LimitFsText(TLimitFs fs)
{
    switch (fs) {
    case TLimitFs::lfVfat: return "FAT32";
    case TLimitFs::lfExfat: return "exFAT";
    case TLimitFs::lfExt4: return "ext4";
    }
    return {};
}

// The reason a label does not suit the file system, or nullopt. An empty label passes every check.
std::optional<std::string> LimitLabelProblem(TLimitFs fs, const std::string& label)
{
    const auto problem = [&](const std::string& why) {
        return SubstituteParams(Tr("The label \"%1\" cannot be given to %2: %3."), {label, LimitFsText(fs), why});
    };
    // Control characters, bytes below 0x20 and 0x7F, are refused for all three file systems.
    for (const char c : label)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return problem(Tr("it holds a control character"));
    switch (fs) {
    case TLimitFs::lfVfat:
        // FAT's limit is in bytes. Non-ASCII bytes and the listed punctuation are refused.
        if (label.size() > 11)
            return problem(Tr("it takes at most 11 characters"));
        for (const char c : label)
            if (static_cast<unsigned char>(c) >= 0x80 || std::strchr("*?.,;:/\\|+=<>[]\"", c))
                return problem(Tr("it takes letters, digits, spaces and - _ ! # $ % & ' ( ) @ ^ ` { } ~ only"));
        break;
    case TLimitFs::lfExfat: {
        const int units = Utf16Units(label);
        if (units < 0)
            return problem(Tr("it is not UTF-8 text"));
        // exFAT counts UTF-16 units, so a character beyond U+FFFF takes 2 of the 15.
        if (units > 15)
            return problem(Tr("it takes at most 15 characters"));
        break;
    }
    case TLimitFs::lfExt4:
        // ext4 counts bytes, so a multi-byte UTF-8 character uses more than one of the 16.
        if (label.size() > 16)
            return problem(Tr("it takes at most 16 bytes"));
        break;
    }
    return std::nullopt;
}

std::vector<uint8_t> BuildLimitMbr(TLimitFs fs, uint32_t firstSector, uint32_t sectorCount, uint32_t diskId,
                                   size_t sectorBytes)
{
    // At least 512 bytes. A larger sector is zero after the 0x55 0xAA signature.
    std::vector<uint8_t> sector(std::max<size_t>(sectorBytes, 512), 0);
    // Offset 440 holds the disk signature, and 446 starts the first of four 16-byte entries. The
    // other three entries stay zero.
    PutLe32(&sector[440], diskId);
    uint8_t* entry = &sector[446];
    entry[0] = 0x00; // not marked for booting
    PutChs(entry + 1, firstSector);
    entry[4] = PartitionType(fs);
    // The end CHS names the partition's last sector, first plus count minus one.
    PutChs(entry + 5, firstSector + sectorCount - 1);
    PutLe32(entry + 8, firstSector);
    PutLe32(entry + 12, sectorCount);
    // 0x55 0xAA at offsets 510 and 511 marks the sector as an MBR.
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

std::string LimitConfirmationText(const TProbeDisk& disk, int64_t realBytes, int64_t endBytes,
                                  const TLimitChoice& choice)
{
    const std::string label =
        choice.Label.empty() ? std::string(Tr("no label")) : SubstituteParams(Tr("label \"%1\""), {choice.Label});
    return SubstituteParams(Tr("Limiting drive %1 to its real size writes a new partition table to its whole disk, %2, "
                               "and formats it: ALL data on the disk will be lost.\r\n\r\nClaimed size: %3\r\nReal "
                               "size: %4\r\nNew partition: %5 from 4 MiB on, %6, %7\r\n\r\nDo you wish to limit drive "
                               "%1 to its real size?"),
                            {DriveName(disk.Letter), disk.DiskPath, ProbeBytesText(disk.ClaimedBytes),
                             ProbeBytesText(realBytes), ProbeBytesText(endBytes - kLimitAlignBytes),
                             LimitFsText(choice.Fs), label});
}

TExitStatus Run(IEngineHost& host, const TLimitChoice& choice, const TReportSink& sink, const TJobRunning& running)
{
    const TScopedHost hostInForce(host);
    // Each check runs only while no problem has been found, so the first problem is the one shown.
    std::optional<std::string> problem = ValidateProbe(choice.Drive);
    if (!problem)
        problem = LimitLabelProblem(choice.Fs, choice.Label);
    // SizeBytes 0 means limiting to the real size the probe finds. Any size asked must allow a
    // partition from kLimitAlignBytes to a further aligned end.
    if (!problem && choice.SizeBytes != 0 && choice.SizeBytes < 2 * kLimitAlignBytes)
        problem = SubstituteParams(Tr("The size must be at least %1: the partition starts at 4 MiB and ends on a "
                                      "multiple of 4 MiB."),
                                   {ProbeBytesText(2 * kLimitAlignBytes)});
    if (problem) {
        NoProblems(host, {*problem});
        return esInvalid;
    }
    const TProbeDiskLookup lookup = FindProbeDisk(choice.Drive.Choice.Letter);
    if (!lookup.Disk) {
        NoProblems(host, {lookup.Problem});
        return esInvalid;
    }
    const TProbeDisk& disk = *lookup.Disk;
    if (const auto refusal = ProbeDiskRefusal(disk)) {
        NoProblems(host, {*refusal});
        return esInvalid;
    }
    if (disk.Virtual) {
        NoProblems(host, {SubstituteParams(Tr("Drive %1 is a virtual volume (%2): it has no partition table to write."),
                                           {DriveName(disk.Letter), disk.DiskPath})});
        return esInvalid;
    }
    // One confirmation before probing, and a second once the sizes are known. The drive choice is
    // rechecked after each one.
    if (!Confirmed(host, ProbeConfirmationText(disk, false), mtWarning))
        return esInvalid;
    if (!DriveChoiceStands(host, choice.Drive.Choice, TDriveUse::duWrite))
        return esFailed;

    // The real capacity is the probe's, found now, whatever was found before.
    TProbeJobResult probed;
    {
        const TRunningScope busy(running);
        probed = ProbeDisk(host, disk, false, sink);
    }
    if (probed.Outcome == TProbeOutcome::poCancelled) {
        host.ShowMessage(Tr("Probe cancelled: nothing has been written."), mtInformation, Buttons({mbOK}));
        return esFailed;
    }
    // An outcome other than fake or genuine, or a missing probe, ends with the probe's own exit
    // status.
    if (!probed.Probe || (probed.Outcome != TProbeOutcome::poFake && probed.Outcome != TProbeOutcome::poGenuine))
        return ProbeExitStatus(probed.Outcome);
    const int64_t realBytes = probed.Probe->RealBytes;
    if (choice.SizeBytes > realBytes) {
        NoProblems(host, {SubstituteParams(Tr("The size asked, %1, is above the real capacity the probe found, %2. "
                                              "Nothing has been written."),
                                           {ProbeBytesText(choice.SizeBytes), ProbeBytesText(realBytes)})});
        return esInvalid;
    }
    // A genuine card with no size asked has nothing to limit. With a size asked, even a genuine
    // card is limited.
    if (choice.SizeBytes == 0 && probed.Outcome == TProbeOutcome::poGenuine) {
        NoProblems(host, {SubstituteParams(Tr("Drive %1 stores all it claims: there is no smaller real size to limit "
                                              "it to. Nothing has been written."),
                                           {DriveName(disk.Letter)})});
        return esInvalid;
    }
    const int64_t limit = choice.SizeBytes != 0 ? choice.SizeBytes : realBytes;
    // The checks below apply to endBytes from LimitPartitionEnd, not to limit itself.
    const int64_t endBytes = LimitPartitionEnd(limit);
    const int64_t sectorBytes = static_cast<int64_t>(ProbeBlockBytes(disk.Location));
    if (endBytes < 2 * kLimitAlignBytes) {
        NoProblems(host, {SubstituteParams(Tr("Drive %1 really stores %2: too little for a partition from 4 MiB on. "
                                              "Nothing has been written."),
                                           {DriveName(disk.Letter), ProbeBytesText(realBytes)})});
        return esInvalid;
    }
    // An MBR stores sector numbers in 32 bits, so the end in sectors must fit. With 512-byte
    // sectors, that is about 2 TiB.
    if (endBytes / sectorBytes > int64_t{0xFFFFFFFF}) {
        NoProblems(host, {SubstituteParams(Tr("A partition of %1 is beyond what an MBR partition table can describe. "
                                              "Nothing has been written."),
                                           {ProbeBytesText(endBytes)})});
        return esInvalid;
    }
    if (!Confirmed(host, LimitConfirmationText(disk, realBytes, endBytes, choice), mtWarning))
        return esInvalid;
    if (!DriveChoiceStands(host, choice.Drive.Choice, TDriveUse::duWrite))
        return esFailed;

    // The running scope covers only the writing of the table and the formatting.
    const TRunningScope busy(running);
    try {
        const std::string node = WritePartitionTable(disk, choice, endBytes);
        sink(SubstituteParams(Tr("Partition table: MBR, one partition from 4194304 bytes to %1"),
                              {ProbeBytesText(endBytes)}));
        MakeFileSystem(choice.Fs, choice.Label, node);
        sink(choice.Label.empty()
                 ? SubstituteParams(Tr("File system: %1 on %2"), {LimitFsText(choice.Fs), node})
                 : SubstituteParams(Tr("File system: %1 on %2, label \"%3\""), {LimitFsText(choice.Fs), node, choice.Label}));
    } catch (const EKivError& error) {
        // The "+++ " prefix marks the failure in the report before the host shows it.
        sink("+++ " + std::string(error.what()));
        host.ShowError(error.what(), error.Detail());
        return esFailed;
    }
    host.ShowMessage(Tr("Limit to real size complete."), mtInformation, Buttons({mbOK}));
    return esSuccess;
}
