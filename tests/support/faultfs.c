// faultfs: a FUSE file system with one file, "disk", that behaves like a
// failing or counterfeit card, so tests can show that a lost byte always ends
// in an error. The file has a fixed claimed size; its data lives in a sparse
// backing file. It can
//   - move its bytes no faster than a given rate, the first bytes written
//     perhaps at full speed, like a slow card behind a small write cache;
//   - fail every read that touches a byte at or past an offset (the whole
//     request fails with EIO, as a sector that no longer reads does);
//   - fail every write that touches a byte at or past an offset, storing
//     nothing (the whole request fails, as a sector that no longer takes
//     writes does);
//   - accept a number of written bytes and fail every later write (the
//     write that crosses the limit stores what fits and fails as a whole:
//     the loop driver takes a short write from its backing file for success);
//   - store only its first bytes, the rest wrapping onto them, or dropped
//     and read as zeros, or dropped and read as bytes that were never
//     written (neither zeros nor the data), like a counterfeit card;
//   - answer every read and write only after a delay, like a slow card, so a
//     test can stop a program in the middle of its work;
//   - hold the last bytes written in a small write cache that later reads of
//     the same offsets are answered from, as some counterfeits do to look
//     good to a program that reads back at once;
//   - vanish on SIGUSR1: every later operation on the file fails, like a
//     pulled card (SIGKILL does the same the hard way: ENOTCONN).
// Every open is direct_io, so no kernel page cache hides what the file does,
// and the file can back a loop device. Truncation changes nothing: the file
// keeps its size like a device, so programs that truncate their output may
// still write to it. Writing at or past the end fails with ENOSPC; reading
// there returns 0 bytes.
//
// faultfs --size N --backing FILE [options] MOUNTPOINT   (see Usage below)
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum TFakeMode { fmNone, fmWrap, fmZeros, fmLose };

// Option text as parsed by fuse_opt; turned into TFaultFs below.
typedef struct {
    char* Size;
    char* Backing;
    char* Rate;
    char* Burst;
    char* Real;
    char* Fake;
    char* FailReadAt;
    char* FailWriteAfter;
    char* FailWriteAt;
    char* WriteErrno;
    char* VanishErrno;
    char* Cache;
    char* DelayUs;
    char* WriteDelayUs;
    int DieWithParent;
    int Help;
} TOptionText;

typedef struct {
    int64_t SizeBytes;
    int64_t RateBytes;          // per second, reads and writes; 0: no limit
    int64_t BurstBytes;         // the first bytes written that the rate spares
    int64_t RealBytes;          // -1: not a counterfeit
    enum TFakeMode Fake;
    int64_t FailReadAtBytes;    // -1: reads never fail
    int64_t FailWriteAfterBytes; // -1: writes never fail
    int64_t FailWriteAtBytes;    // -1: no write fails for its offset
    int WriteErrno;
    int VanishErrno;
    int64_t WriteDelayUs;       // a slow card: every write waits this long first
    int BackingFd;
    int64_t WrittenBytes;
    int64_t CacheBytes;         // 0: no write cache
    int64_t DelayUs;            // before every read and write
} TFaultFs;

static TFaultFs gFs;
static volatile sig_atomic_t gVanished = 0;
static const char kFileName[] = "disk";

// "--name VALUE" or "--name=VALUE". Every matching template applies in turn,
// and the first also takes "--name=VALUE" (with the "=" in the value), so the
// exact "=" form must come second.
#define OPTION(name, field) \
    { "--" name " %s", offsetof(TOptionText, field), 0 }, { "--" name "=%s", offsetof(TOptionText, field), 0 }

static const struct fuse_opt kOptions[] = {
    OPTION("size", Size),
    OPTION("backing", Backing),
    OPTION("rate", Rate),
    OPTION("burst", Burst),
    OPTION("real", Real),
    OPTION("fake", Fake),
    OPTION("fail-read-at", FailReadAt),
    OPTION("fail-write-after", FailWriteAfter),
    OPTION("fail-write-at", FailWriteAt),
    OPTION("write-errno", WriteErrno),
    OPTION("vanish-errno", VanishErrno),
    OPTION("cache", Cache),
    OPTION("delay-us", DelayUs),
    OPTION("write-delay-us", WriteDelayUs),
    { "--die-with-parent", offsetof(TOptionText, DieWithParent), 1 },
    { "--help", offsetof(TOptionText, Help), 1 },
    { "-h", offsetof(TOptionText, Help), 1 },
    FUSE_OPT_END,
};

static void Usage(FILE* out)
{
    fprintf(out,
            "usage: faultfs --size N --backing FILE [options] MOUNTPOINT [FUSE options]\n"
            "Serves MOUNTPOINT/disk, a file of N bytes stored in FILE (sparse, created if missing).\n"
            "Sizes and offsets take the binary suffixes K, M, G, T.\n"
            "  --real M               a counterfeit: only the first M bytes are stored\n"
            "  --fake wrap|zeros|lose beyond M: wrap onto offset mod M (default), or drop writes and read\n"
            "                         zeros, or drop writes and read bytes never written\n"
            "  --cache N              keep the last N bytes written (whole 512-byte sectors) in a write\n"
            "                         cache that answers reads of their offsets\n"
            "  --delay-us N           wait N microseconds before every read and write\n"
            "  --fail-read-at OFFSET  a read touching a byte at or past OFFSET fails with EIO\n"
            "  --fail-write-after N   writes fail once N bytes have been written\n"
            "  --fail-write-at OFFSET a write touching a byte at or past OFFSET fails, storing nothing\n"
            "  --rate B               move at most B bytes per second (decimal, no suffix)\n"
            "  --burst N              ...except the first N bytes written, at full speed\n"
            "  --write-errno NAME     the error of those writes (default EIO)\n"
            "  --vanish-errno NAME    the error of every operation after SIGUSR1 (default EIO)\n"
            "  --write-delay-us U     every write waits U microseconds first (a slow card)\n"
            "  --die-with-parent      unmount and exit when the starting process dies\n"
            "Error names: EIO, ENOSPC, ENODEV, ENXIO, ENOMEDIUM, EROFS, or a number.\n"
            "Runs in the foreground, single-threaded.\n");
}

// A byte count with an optional binary suffix; -1 when the text is not one.
static int64_t ParseBytes(const char* text)
{
    char* end = NULL;
    errno = 0;
    const unsigned long long value = strtoull(text, &end, 10);
    if (errno != 0 || end == text || text[0] == '-')
        return -1;
    int shift = 0;
    switch (*end) {
    case '\0': break;
    case 'K': shift = 10; break;
    case 'M': shift = 20; break;
    case 'G': shift = 30; break;
    case 'T': shift = 40; break;
    default: return -1;
    }
    if (shift && end[1] != '\0')
        return -1;
    if (value > (unsigned long long)(INT64_MAX >> shift))
        return -1;
    return (int64_t)(value << shift);
}

static int ParseErrno(const char* text)
{
    static const struct { const char* Name; int Value; } kNames[] = {
        { "EIO", EIO }, { "ENOSPC", ENOSPC }, { "ENODEV", ENODEV },
        { "ENXIO", ENXIO }, { "ENOMEDIUM", ENOMEDIUM }, { "EROFS", EROFS },
    };
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i)
        if (strcmp(text, kNames[i].Name) == 0)
            return kNames[i].Value;
    const int64_t number = ParseBytes(text);
    return number > 0 && number < 4096 ? (int)number : -1;
}

static int Fail(const char* what, const char* text)
{
    fprintf(stderr, "faultfs: invalid %s: %s\n", what, text ? text : "(missing)");
    return -1;
}

// --- the write cache ---------------------------------------------------------
// The last sectors written, oldest first in a ring; a hash table (linear
// probing, deletion by shifting back) finds a sector's slot. A sector written
// again moves to the newest place.
static const int64_t kSectorBytes = 512;

typedef struct {
    int64_t Sector; // -1: empty
    char Data[512];
} TCacheSlot;

static TCacheSlot* gSlots;
static int64_t gSlotCount;
static int64_t gNextSlot;   // where the next sector goes, evicting what is there
static int64_t* gIndex;     // hash table of slot numbers, -1: free
static int64_t gIndexSize;  // a power of two, at least twice the slots

static int64_t HashOf(int64_t sector)
{
    uint64_t h = (uint64_t)sector * 0x9E3779B97F4A7C15ull;
    return (int64_t)(h >> 17) & (gIndexSize - 1);
}

static int CacheCreate(int64_t slots)
{
    if (slots == 0)
        return 0;
    gSlotCount = slots;
    gIndexSize = 1;
    while (gIndexSize < 2 * slots)
        gIndexSize <<= 1;
    gSlots = calloc((size_t)slots, sizeof *gSlots);
    gIndex = malloc((size_t)gIndexSize * sizeof *gIndex);
    if (!gSlots || !gIndex)
        return -1;
    for (int64_t i = 0; i < slots; ++i)
        gSlots[i].Sector = -1;
    for (int64_t i = 0; i < gIndexSize; ++i)
        gIndex[i] = -1;
    return 0;
}

// The hash position holding sector, or -1.
static int64_t IndexFind(int64_t sector)
{
    for (int64_t at = HashOf(sector);; at = (at + 1) & (gIndexSize - 1)) {
        if (gIndex[at] < 0)
            return -1;
        if (gSlots[gIndex[at]].Sector == sector)
            return at;
    }
}

static void IndexRemove(int64_t at)
{
    gIndex[at] = -1;
    // Entries after the hole that could sit in it move back, so no search
    // stops early at it.
    for (int64_t next = (at + 1) & (gIndexSize - 1); gIndex[next] >= 0; next = (next + 1) & (gIndexSize - 1)) {
        const int64_t home = HashOf(gSlots[gIndex[next]].Sector);
        const int fits = at <= next ? (home <= at || home > next) : (home <= at && home > next);
        if (fits) {
            gIndex[at] = gIndex[next];
            gIndex[next] = -1;
            at = next;
        }
    }
}

static void CacheForget(int64_t sector)
{
    const int64_t at = IndexFind(sector);
    if (at < 0)
        return;
    gSlots[gIndex[at]].Sector = -1;
    IndexRemove(at);
}

static void CachePut(int64_t sector, const char* data)
{
    CacheForget(sector);
    TCacheSlot* slot = &gSlots[gNextSlot];
    if (slot->Sector >= 0)
        CacheForget(slot->Sector);
    slot->Sector = sector;
    memcpy(slot->Data, data, (size_t)kSectorBytes);
    int64_t at = HashOf(sector);
    while (gIndex[at] >= 0)
        at = (at + 1) & (gIndexSize - 1);
    gIndex[at] = gNextSlot;
    gNextSlot = (gNextSlot + 1) % gSlotCount;
}

// Takes the written bytes into the cache: whole sectors are kept, a sector
// written in part is dropped from it.
static void CacheWrite(const char* buffer, size_t count, int64_t offset)
{
    if (gSlotCount == 0)
        return;
    const int64_t end = offset + (int64_t)count;
    for (int64_t sector = offset / kSectorBytes; sector * kSectorBytes < end; ++sector) {
        const int64_t start = sector * kSectorBytes;
        if (start >= offset && start + kSectorBytes <= end)
            CachePut(sector, buffer + (start - offset));
        else
            CacheForget(sector);
    }
}

// Lays what the cache holds for these bytes over what was read.
static void CacheRead(char* buffer, size_t count, int64_t offset)
{
    if (gSlotCount == 0)
        return;
    const int64_t end = offset + (int64_t)count;
    for (int64_t sector = offset / kSectorBytes; sector * kSectorBytes < end; ++sector) {
        const int64_t at = IndexFind(sector);
        if (at < 0)
            continue;
        const char* data = gSlots[gIndex[at]].Data;
        const int64_t start = sector * kSectorBytes;
        const int64_t from = start > offset ? start : offset;
        const int64_t to = start + kSectorBytes < end ? start + kSectorBytes : end;
        memcpy(buffer + (from - offset), data + (from - start), (size_t)(to - from));
    }
}

// What a counterfeit that loses writes answers beyond its real size: the
// same bytes every time, never zeros all through a sector, never the data.
static void FillLost(char* buffer, size_t count, int64_t offset)
{
    for (size_t i = 0; i < count; ++i) {
        const int64_t at = offset + (int64_t)i;
        buffer[i] = (char)(0xA5 ^ (at & 0xFF) ^ ((at >> 9) * 7));
    }
}

// Checks the options and opens the backing file; -1 after printing why not.
static int Configure(const TOptionText* text)
{
    gFs.SizeBytes = text->Size ? ParseBytes(text->Size) : -1;
    if (gFs.SizeBytes <= 0)
        return Fail("--size", text->Size);
    if (!text->Backing)
        return Fail("--backing", NULL);

    gFs.RealBytes = -1;
    gFs.Fake = fmNone;
    if (text->Real) {
        gFs.RealBytes = ParseBytes(text->Real);
        if (gFs.RealBytes <= 0 || gFs.RealBytes >= gFs.SizeBytes)
            return Fail("--real (must be above 0 and below --size)", text->Real);
        gFs.Fake = fmWrap;
    }
    if (text->Fake) {
        if (!text->Real)
            return Fail("--fake without --real", text->Fake);
        if (strcmp(text->Fake, "zeros") == 0)
            gFs.Fake = fmZeros;
        else if (strcmp(text->Fake, "lose") == 0)
            gFs.Fake = fmLose;
        else if (strcmp(text->Fake, "wrap") != 0)
            return Fail("--fake", text->Fake);
    }

    gFs.FailReadAtBytes = text->FailReadAt ? ParseBytes(text->FailReadAt) : -1;
    if (text->FailReadAt && gFs.FailReadAtBytes < 0)
        return Fail("--fail-read-at", text->FailReadAt);
    gFs.FailWriteAfterBytes = text->FailWriteAfter ? ParseBytes(text->FailWriteAfter) : -1;
    if (text->FailWriteAfter && gFs.FailWriteAfterBytes < 0)
        return Fail("--fail-write-after", text->FailWriteAfter);
    gFs.FailWriteAtBytes = text->FailWriteAt ? ParseBytes(text->FailWriteAt) : -1;
    if (text->FailWriteAt && gFs.FailWriteAtBytes < 0)
        return Fail("--fail-write-at", text->FailWriteAt);
    gFs.RateBytes = text->Rate ? strtoll(text->Rate, NULL, 10) : 0;
    if (gFs.RateBytes < 0 || (text->Rate && gFs.RateBytes == 0))
        return Fail("--rate", text->Rate);
    gFs.BurstBytes = text->Burst ? ParseBytes(text->Burst) : 0;
    if (gFs.BurstBytes < 0 || (text->Burst && !text->Rate))
        return Fail("--burst (needs --rate)", text->Burst);
    gFs.WriteErrno = text->WriteErrno ? ParseErrno(text->WriteErrno) : EIO;
    if (gFs.WriteErrno < 0)
        return Fail("--write-errno", text->WriteErrno);
    gFs.VanishErrno = text->VanishErrno ? ParseErrno(text->VanishErrno) : EIO;
    if (gFs.VanishErrno < 0)
        return Fail("--vanish-errno", text->VanishErrno);

    gFs.CacheBytes = text->Cache ? ParseBytes(text->Cache) : 0;
    if (gFs.CacheBytes < 0 || gFs.CacheBytes % kSectorBytes != 0)
        return Fail("--cache (a multiple of 512)", text->Cache);
    if (CacheCreate(gFs.CacheBytes / kSectorBytes) != 0)
        return Fail("--cache (too large)", text->Cache);
    gFs.DelayUs = text->DelayUs ? ParseBytes(text->DelayUs) : 0;
    if (gFs.DelayUs < 0 || gFs.DelayUs > 10000000)
        return Fail("--delay-us", text->DelayUs);
    gFs.WriteDelayUs = text->WriteDelayUs ? ParseBytes(text->WriteDelayUs) : 0;
    if (gFs.WriteDelayUs < 0)
        return Fail("--write-delay-us", text->WriteDelayUs);

    gFs.BackingFd = open(text->Backing, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (gFs.BackingFd < 0) {
        fprintf(stderr, "faultfs: cannot open %s: %s\n", text->Backing, strerror(errno));
        return -1;
    }
    // Grow only: an existing backing file keeps everything it holds.
    const int64_t storedBytes = gFs.RealBytes >= 0 ? gFs.RealBytes : gFs.SizeBytes;
    struct stat st;
    if (fstat(gFs.BackingFd, &st) != 0 || (st.st_size < storedBytes && ftruncate(gFs.BackingFd, storedBytes) != 0)) {
        fprintf(stderr, "faultfs: cannot size %s: %s\n", text->Backing, strerror(errno));
        return -1;
    }
    return 0;
}

static int IsDisk(const char* path)
{
    return path[0] == '/' && strcmp(path + 1, kFileName) == 0;
}

// Holds a transfer of count bytes back until the rate allows it. The time
// owed runs on from the last transfer, so the rate holds on average whatever
// the requests' sizes and overheads; a pause earns no credit.
static void Throttle(size_t count, int write)
{
    static struct timespec next;
    if (gFs.RateBytes == 0)
        return;
    int64_t paced = (int64_t)count;
    if (write && gFs.BurstBytes > 0) {
        const int64_t spared = paced < gFs.BurstBytes ? paced : gFs.BurstBytes;
        gFs.BurstBytes -= spared;
        paced -= spared;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (next.tv_sec < now.tv_sec || (next.tv_sec == now.tv_sec && next.tv_nsec < now.tv_nsec))
        next = now;
    const int64_t nanoseconds = next.tv_nsec + paced * 1000000000 / gFs.RateBytes;
    next.tv_sec += nanoseconds / 1000000000;
    next.tv_nsec = nanoseconds % 1000000000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL) == EINTR) {
    }
}

// Moves count bytes at a claimed offset to or from the backing file, where a
// counterfeit wraps or drops what lies beyond its real size. Returns the bytes
// moved or -errno.
static int Transfer(char* buffer, size_t count, int64_t offset, int write)
{
    Throttle(count, write);
    size_t done = 0;
    while (done < count) {
        const int64_t claimed = offset + (int64_t)done;
        int64_t stored = claimed;
        size_t piece = count - done;
        if (gFs.RealBytes >= 0 && claimed >= gFs.RealBytes) {
            if (gFs.Fake == fmZeros || gFs.Fake == fmLose) {
                if (!write && gFs.Fake == fmZeros)
                    memset(buffer + done, 0, piece);
                else if (!write)
                    FillLost(buffer + done, piece, claimed);
                return (int)count;
            }
            stored = claimed % gFs.RealBytes;
        }
        if (gFs.RealBytes >= 0 && (int64_t)piece > gFs.RealBytes - stored)
            piece = (size_t)(gFs.RealBytes - stored);
        const ssize_t n = write ? pwrite(gFs.BackingFd, buffer + done, piece, stored)
                                : pread(gFs.BackingFd, buffer + done, piece, stored);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        if (n == 0) {
            if (write)
                return -ENOSPC;
            // Past the end of a backing file that was never written: zeros.
            memset(buffer + done, 0, piece);
            done += piece;
            continue;
        }
        done += (size_t)n;
    }
    return (int)done;
}

static void* FsInit(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    (void)conn;
    // Ask every time, so a vanished file is noticed at once.
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->direct_io = 1;
    return NULL;
}

static int FsGetattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    (void)fi;
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (!IsDisk(path))
        return -ENOENT;
    if (gVanished)
        return -gFs.VanishErrno;
    st->st_mode = S_IFREG | 0644;
    st->st_nlink = 1;
    st->st_size = gFs.SizeBytes;
    st->st_blksize = 4096;
    st->st_blocks = gFs.SizeBytes / 512;
    return 0;
}

static int FsReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                     enum fuse_readdir_flags flags)
{
    (void)offset, (void)fi, (void)flags;
    if (strcmp(path, "/") != 0)
        return -ENOTDIR;
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    fill(buf, kFileName, NULL, 0, 0);
    return 0;
}

static int FsOpen(const char* path, struct fuse_file_info* fi)
{
    if (!IsDisk(path))
        return -ENOENT;
    if (gVanished)
        return -gFs.VanishErrno;
    fi->direct_io = 1;
    fi->keep_cache = 0;
    return 0;
}

static int FsTruncate(const char* path, off_t size, struct fuse_file_info* fi)
{
    (void)size, (void)fi;
    if (!IsDisk(path))
        return -ENOENT;
    return gVanished ? -gFs.VanishErrno : 0;
}

static int FsRead(const char* path, char* buffer, size_t count, off_t offset, struct fuse_file_info* fi)
{
    (void)path, (void)fi;
    if (gFs.DelayUs > 0)
        usleep((useconds_t)gFs.DelayUs);
    if (gVanished)
        return -gFs.VanishErrno;
    if (offset >= gFs.SizeBytes)
        return 0;
    if ((int64_t)count > gFs.SizeBytes - offset)
        count = (size_t)(gFs.SizeBytes - offset);
    if (gFs.FailReadAtBytes >= 0 && offset + (int64_t)count > gFs.FailReadAtBytes)
        return -EIO;
    const int n = Transfer(buffer, count, offset, 0);
    if (n > 0)
        CacheRead(buffer, (size_t)n, offset);
    return n;
}

static int FsWrite(const char* path, const char* buffer, size_t count, off_t offset, struct fuse_file_info* fi)
{
    (void)path, (void)fi;
    if (gFs.DelayUs > 0)
        usleep((useconds_t)gFs.DelayUs);
    if (gFs.WriteDelayUs > 0)
        usleep((useconds_t)gFs.WriteDelayUs);
    if (gVanished)
        return -gFs.VanishErrno;
    if (offset >= gFs.SizeBytes)
        return -ENOSPC;
    if ((int64_t)count > gFs.SizeBytes - offset)
        count = (size_t)(gFs.SizeBytes - offset);
    if (gFs.FailWriteAtBytes >= 0 && offset + (int64_t)count > gFs.FailWriteAtBytes)
        return -gFs.WriteErrno;
    int failing = 0;
    if (gFs.FailWriteAfterBytes >= 0) {
        const int64_t left = gFs.FailWriteAfterBytes - gFs.WrittenBytes;
        if (left <= 0)
            return -gFs.WriteErrno;
        if ((int64_t)count > left) {
            count = (size_t)left;
            failing = 1;
        }
    }
    const int n = Transfer((char*)buffer, count, offset, 1);
    if (n > 0) {
        gFs.WrittenBytes += n;
        CacheWrite(buffer, (size_t)n, offset);
    }
    return failing && n >= 0 ? -gFs.WriteErrno : n;
}

// Flush runs at every close, so a close after vanishing reports the loss.
static int FsFlush(const char* path, struct fuse_file_info* fi)
{
    (void)path, (void)fi;
    return gVanished ? -gFs.VanishErrno : 0;
}

static int FsFsync(const char* path, int dataOnly, struct fuse_file_info* fi)
{
    (void)path, (void)dataOnly, (void)fi;
    return gVanished ? -gFs.VanishErrno : 0;
}

static void OnVanish(int signal)
{
    (void)signal;
    gVanished = 1;
}

static const struct fuse_operations kOperations = {
    .getattr = FsGetattr,
    .truncate = FsTruncate,
    .open = FsOpen,
    .read = FsRead,
    .write = FsWrite,
    .flush = FsFlush,
    .fsync = FsFsync,
    .readdir = FsReaddir,
    .init = FsInit,
};

int main(int argc, char* argv[])
{
    struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
    TOptionText text;
    memset(&text, 0, sizeof text);
    if (fuse_opt_parse(&args, &text, kOptions, NULL) != 0)
        return 2;
    if (text.Help) {
        Usage(stdout);
        return 0;
    }
    if (Configure(&text) != 0) {
        Usage(stderr);
        return 2;
    }
    if (text.DieWithParent) {
        // SIGTERM makes fuse_main leave its loop and unmount, so a test
        // process that crashes leaves no mount behind.
        const pid_t parent = getppid();
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
            return 1;
    }

    struct sigaction vanish;
    memset(&vanish, 0, sizeof vanish);
    vanish.sa_handler = OnVanish;
    vanish.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &vanish, NULL);

    // Foreground and single-threaded: the starter owns the process, and the
    // fault state needs no locks.
    if (fuse_opt_add_arg(&args, "-f") != 0 || fuse_opt_add_arg(&args, "-s") != 0 ||
        fuse_opt_add_arg(&args, "-osubtype=faultfs,fsname=faultfs") != 0)
        return 1;
    const int status = fuse_main(args.argc, args.argv, &kOperations, NULL);
    fuse_opt_free_args(&args);
    close(gFs.BackingFd);
    return status;
}
