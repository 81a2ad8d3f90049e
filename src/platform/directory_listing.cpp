/*
 * Walks one directory through a DIR stream made from a descriptor, turning each readdir record
 * into a DirectoryEntry; ListDirectory gathers a whole walk into a vector. A failed open leaves
 * dir_ null with the errno in error_, so next() returns false at once. Entries whose d_type says
 * directory, FIFO, socket or device need no stat; every other entry is stat'ed.
 */
#include "platform/directory_listing.h"

#include "common/dos_time.h"
#include "platform/fd_io.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace {

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

EntryKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryKind::RegularFile;
    if (S_ISDIR(mode))
        return EntryKind::Directory;
    return EntryKind::Other;
}

} // namespace

DirectoryListing::DirectoryListing(const std::string& path)
{
    // O_DIRECTORY makes a path that is no folder fail here with ENOTDIR, so error_ gets that
    // errno.
    UniqueFd fd = openFile(path, O_RDONLY | O_DIRECTORY);
    if (!fd) {
        error_ = errno;
        return;
    }
    dir_ = ::fdopendir(fd.get());
    // From here the DIR stream owns the descriptor and closedir will close it; if fdopendir fails,
    // the UniqueFd still closes it.
    if (dir_ != nullptr)
        fd.release();
    else
        error_ = errno;
}

DirectoryListing::~DirectoryListing()
{
    if (dir_ != nullptr)
        ::closedir(dir_);
}

bool DirectoryListing::next(DirectoryEntry& entry)
{
    if (dir_ == nullptr)
        return false;
    for (;;) {
        // readdir gives null both at the end and on error; only a cleared errno tells them apart,
        // so a plain end leaves error_ at 0.
        errno = 0;
        const dirent* d = ::readdir(dir_);
        if (d == nullptr) {
            if (errno == EINTR)
                continue;
            error_ = errno;
            return false;
        }
        if (isDotOrDotDot(d->d_name))
            continue;

        EntryKind kind;
        std::int32_t stamp = 0;
        std::int64_t modifiedNs = 0;
        bool symlink = d->d_type == DT_LNK;
        bool changesElsewhere = symlink;
        switch (d->d_type) {
        case DT_DIR:
            kind = EntryKind::Directory;
            break;
        case DT_FIFO:
        case DT_SOCK:
        case DT_CHR:
        case DT_BLK:
            kind = EntryKind::Other;
            break;
        default: {
            // Regular files for their time; links and unknown types for what
            // they are. Links are followed: a link to a file is a file.
            struct stat st { };
            int rc;
            // With no type from the file system, a stat that does not follow links first learns
            // whether the name itself is a link.
            if (d->d_type == DT_UNKNOWN) {
                do
                    rc = ::fstatat(::dirfd(dir_), d->d_name, &st, AT_SYMLINK_NOFOLLOW);
                while (rc != 0 && errno == EINTR);
                symlink = rc == 0 && S_ISLNK(st.st_mode);
            }
            do
                rc = ::fstatat(::dirfd(dir_), d->d_name, &st, 0);
            while (rc != 0 && errno == EINTR);
            // A name removed since readdir, or a link to nothing, is counted and skipped, and the
            // listing goes on.
            if (rc != 0) {
                ++leftOut_;
                continue;
            }
            kind = kindOf(st.st_mode);
            if (kind != EntryKind::Directory) {
                stamp = DosStampFromTime(st.st_mtim.tv_sec);
                modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            }
            // A file with more than one hard link can be written through a name in another folder.
            changesElsewhere = symlink || (kind == EntryKind::RegularFile && st.st_nlink > 1);
            break;
        }
        }
        entry.name.assign(d->d_name);
        entry.kind = kind;
        entry.stamp = stamp;
        entry.modifiedNs = modifiedNs;
        entry.symlink = symlink;
        entry.changesElsewhere = changesElsewhere;
        return true;
    }
}

std::vector<DirectoryEntry> ListDirectory(const std::string& path)
{
    std::vector<DirectoryEntry> entries;
    DirectoryListing listing(path);
    DirectoryEntry entry;
    while (listing.next(entry))
        entries.push_back(entry);
    return entries;
}
