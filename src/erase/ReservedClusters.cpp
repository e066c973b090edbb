/*
 * Lowers the ext4 reserve with a crash-safe record. Lower writes the old value to a file in the
 * drive's root and syncs it before setting the reserve to 0. Restore sets the value back and then
 * removes the file. RestoreLeftover replays a file that an earlier killed run left behind.
 */
#include "erase/ReservedClusters.h"

#include "platform/Fd.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace {

// Syncing the folder makes a created or removed name durable, not only the file's contents.
bool SyncFolder(const std::string& root)
{
    const platform::TFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.IsOpen() && ::fsync(folder.Get()) == 0;
}

// The record, on the medium with its name before the reserve is touched.
bool WriteRecord(const std::string& path, const std::string& root, int64_t clusters)
{
    // O_EXCL makes open fail if a record already exists, so an older value is never overwritten.
    platform::TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.IsOpen())
        return false;
    const std::string text = "reserved_clusters " + std::to_string(clusters) + "\n";
    const bool written = ::write(fd.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                         ::fsync(fd.Get()) == 0 && fd.Close() && SyncFolder(root);
    if (!written) {
        // errno is saved before unlink can change it; a short write can leave errno at 0, so
        // ENOSPC is used then.
        const int error = errno ? errno : ENOSPC;
        ::unlink(path.c_str());
        errno = error;
    }
    return written;
}

bool RemoveRecord(const std::string& root)
{
    if (::unlink((root + TReservedClustersRelease::kRecordName).c_str()) != 0 && errno != ENOENT)
        return false;
    return SyncFolder(root);
}

} // namespace

bool TReservedClustersRelease::Lower(const std::string& root)
{
    const auto clusters = platform::ReservedClustersOf(root);
    if (!clusters || *clusters == 0)
        return true;
    // Every cluster counts as kept until the reserve is actually lowered.
    FKept = *clusters;
    if (!WriteRecord(root + kRecordName, root, *clusters))
        return false;
    if (!platform::SetReservedClusters(root, 0)) {
        const int error = errno;
        // The reserve was not changed, so its record goes; errno still reports the failed set.
        RemoveRecord(root);
        errno = error;
        return false;
    }
    FRoot = root;
    FOriginal = *clusters;
    FKept = 0;
    return true;
}

bool TReservedClustersRelease::Restore()
{
    if (FOriginal < 0)
        return true;
    if (!platform::SetReservedClusters(FRoot, FOriginal))
        return false; // the record stays for the next run
    // Cleared before removing the record, so a second Restore (the destructor's) does not set the
    // reserve again.
    FOriginal = -1;
    return RemoveRecord(FRoot);
}

bool TReservedClustersRelease::RestoreLeftover(const std::string& root)
{
    std::ifstream record(root + kRecordName);
    if (!record)
        return true;
    std::string name;
    int64_t clusters = -1;
    // A record that cannot be read names no value: it only goes.
    if (record >> name >> clusters && name == "reserved_clusters" && clusters >= 0 &&
        !platform::SetReservedClusters(root, clusters))
        return false;
    return RemoveRecord(root);
}
