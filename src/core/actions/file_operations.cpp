#include "core/actions/file_operations.h"

#include "common/errors.h"
#include "common/text_helpers.h"
#include "core/actions/written_files.h"
#include "platform/file_system.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

// Large enough that the system-call overhead vanishes beside the bytes;
// used only where the kernel cannot copy the range itself.
constexpr std::size_t fallbackChunkSize = 1 << 20;
constexpr std::size_t rangeChunkSize = 1 << 30;

enum class Durability { cached, synced };

[[noreturn]] void cannotOpen(const std::string& path, int error)
{
    throw EFOpenError("Cannot open file", "Cannot open file \"" + path + "\". " + errorText(error));
}

[[noreturn]] void cannotCreate(const std::string& path, const std::string& why)
{
    throw EFCreateError("Cannot Create file", "Cannot create file \"" + path + "\". " + why);
}

[[noreturn]] void stillWritten(const std::string& path)
{
    throw EFOpenError(
        "Cannot open file", "Cannot open file \"" + path + "\". It is still open for writing by another process");
}

// The target rule of the action list: an existing folder, or a path that
// does not exist at all, receives the file under its own name. A target
// that names a FIFO or device, or a folder where the file would go, is
// refused.
std::string targetPathFor(const std::string& source, const std::string& target)
{
    const std::string full = expandPath(target);
    if (full.empty())
        cannotCreate(full, "No target was given");
    std::string path = full;
    switch (pathKind(full)) {
    case PathKind::Directory:
    case PathKind::Missing:
        path = IncludeTrailingSlash(full) + ExtractFileName(source);
        break;
    case PathKind::RegularFile:
        break;
    case PathKind::Other:
        cannotCreate(full, "It is neither a regular file nor a folder");
    }
    if (path != full) {
        const PathKind kind = pathKind(path);
        if (kind == PathKind::Directory || kind == PathKind::Other)
            cannotCreate(path, "It is neither a regular file nor a folder");
    }
    return path;
}

bool isWriteError(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EROFS || error == EBADF;
}

bool rangeCopyUnsupported(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ETXTBSY;
}

[[noreturn]] void cannotRead(const std::string& source, const std::string& why)
{
    throw EFOpenError("Cannot open file", "Cannot read file \"" + source + "\". " + why);
}

// Moves every byte from `in` to `out`: inside the kernel where it can,
// otherwise through a buffer, and gives the number of bytes written. Some
// file systems (FUSE, network, proc-like) answer a range copy with the end
// of the file before its `expected` end; reading then tells what is really
// there. Raises a read failure as EFOpenError and a write failure as
// EFCreateError.
std::int64_t copyBytes(int in, int out, std::int64_t expected, const std::string& source, const std::string& target)
{
    std::int64_t copied = 0;
    for (;;) {
        const ssize_t n = copyRange(in, out, rangeChunkSize);
        if (n > 0) {
            copied += n;
            continue;
        }
        if (n == 0) {
            if (copied < expected)
                break;
            return copied;
        }
        const int error = errno;
        if (copied == 0 && rangeCopyUnsupported(error))
            break;
        if (isWriteError(error))
            cannotCreate(target, errorText(error));
        cannotRead(source, errorText(error));
    }
    // Both offsets stand where the range copy left them.
    const auto buffer = std::make_unique<char[]>(fallbackChunkSize);
    for (;;) {
        const ssize_t n = readSome(in, buffer.get(), fallbackChunkSize);
        if (n < 0)
            cannotRead(source, errorText(errno));
        if (n == 0)
            return copied;
        if (const int error = writeAll(out, buffer.get(), static_cast<std::size_t>(n)))
            cannotCreate(target, errorText(error));
        copied += n;
    }
}

// Removes the temporary file unless the copy was committed. Its lock, which
// keeps a cleaner of stale copies away, lasts until it has its final name.
class TemporaryTarget {
public:
    TemporaryTarget(const std::string& folder, const std::string& target)
    {
        if (const int error = createTemporaryFile(folder, fd_, lock_, path_))
            cannotCreate(target, errorText(error));
    }
    ~TemporaryTarget()
    {
        if (!committed_)
            removeFile(path_);
    }
    TemporaryTarget(const TemporaryTarget&) = delete;
    TemporaryTarget& operator=(const TemporaryTarget&) = delete;

    int fd() const { return fd_.get(); }
    UniqueFd& descriptor() { return fd_; }
    const std::string& path() const { return path_; }
    void commit() { committed_ = true; }

private:
    UniqueFd fd_;
    UniqueFd lock_;
    std::string path_;
    bool committed_ = false;
};

// Renames `from` to `to` with `rename`; with `written`, the file is recorded
// there first, so that whoever sees the new name knows it, and forgotten
// again when the rename fails.
int renameRecorded(const std::string& from, const std::string& to, WrittenFiles* written,
    const std::optional<FileIdentity>& identity, int (*rename)(const std::string&, const std::string&))
{
    if (written && identity)
        written->add(to, *identity);
    const int error = rename(from, to);
    if (error != 0 && written && identity)
        written->remove(*identity);
    return error;
}

void copyFile(const std::string& source, const std::string& targetPath, Durability durability, WrittenFiles* written)
{
    UniqueFd in;
    if (const int error = openRegularForReading(source, in))
        cannotOpen(source, error);
    // A file still being written would be copied in part.
    if (isOpenForWriting(in.get()))
        stillWritten(source);
    // Replacing the source's own inode (a copy into its own folder, or onto
    // a link to it) would destroy it.
    if (isSameFile(in.get(), targetPath))
        cannotCreate(targetPath, "It is the source file itself");

    const std::string folder = ExtractFilePath(targetPath);
    TemporaryTarget temp(folder, targetPath);
    mode_t mode = 0644;
    if (const int error = permissionBits(in.get(), mode))
        cannotOpen(source, error);
    if (const int error = setPermissionBits(temp.fd(), mode))
        cannotCreate(targetPath, errorText(error));
    const std::optional<FileIdentity> before = identityOfOpenFile(in.get());
    if (!before)
        cannotOpen(source, errno);
    const std::int64_t copied = copyBytes(in.get(), temp.fd(), before->size, source, targetPath);
    // The copy is whole only when it holds every byte of a source that did
    // not change meanwhile; a move deletes the source on the strength of it.
    const std::optional<FileIdentity> after = identityOfOpenFile(in.get());
    if (!after)
        cannotRead(source, errorText(errno));
    if (*after != *before)
        cannotRead(source, "It changed while it was copied");
    if (copied < after->size)
        cannotRead(source,
            "Only " + std::to_string(copied) + " of its " + std::to_string(after->size) + " bytes could be copied");
    if (copied > after->size)
        cannotRead(source, "It grew while it was copied");
    if (durability == Durability::synced) {
        if (const int error = syncFile(temp.fd()))
            cannotCreate(targetPath, errorText(error));
    }
    // Taken before the close, which changes nothing of it, while the file
    // is surely the one written.
    const std::optional<FileIdentity> copy = written ? identityOfOpenFile(temp.fd()) : std::nullopt;
    if (const int error = closeFile(temp.descriptor()))
        cannotCreate(targetPath, errorText(error));
    if (const int error = renameRecorded(temp.path(), targetPath, written, copy, renameReplacing))
        cannotCreate(targetPath, errorText(error));
    temp.commit();
    if (durability == Durability::synced) {
        if (const int error = syncDirectory(folder))
            cannotCreate(targetPath, errorText(error));
    }
}

} // namespace

std::string ResolvedTargetPath(const std::string& source, const std::string& target)
{
    return targetPathFor(source, target);
}

void CopyFileTo(const std::string& source, const std::string& target, WrittenFiles* written)
{
    copyFile(source, targetPathFor(source, target), Durability::cached, written);
}

void MoveFileTo(const std::string& source, const std::string& target, WrittenFiles* written)
{
    const std::string path = targetPathFor(source, target);
    switch (pathKind(source)) {
    case PathKind::Other:
        cannotOpen(source, ENotRegularFile);
    case PathKind::Directory:
        cannotOpen(source, EISDIR);
    case PathKind::RegularFile:
        if (isOpenForWriting(source))
            stillWritten(source);
        break;
    case PathKind::Missing:
        break;
    }
    // A read-only file is not moved into a folder; the rename alone would
    // not need its write permission, but a move there is a copy and a
    // deletion, which the file refuses.
    const bool readOnly = HasAttr(source, faReadOnly);
    const bool readOnlyFile = readOnly && pathKind(source) == PathKind::RegularFile;
    const bool intoFolder = path != expandPath(target);
    if (readOnlyFile && intoFolder)
        throw EFCantMove("Cannot move file " + source, "Cannot move file \"" + source + "\". It is read-only");
    const int renameError
        = renameRecorded(source, path, written, written ? fileIdentity(source) : std::nullopt, renameNoReplace);
    if (renameError == 0)
        return;
    if (readOnly)
        throw EFCantMove("Cannot move file " + source,
            "Cannot move file \"" + source + "\" to \"" + path + "\". " + std::strerror(renameError));
    // The copy is the only one once the source is gone, so it and its folder
    // must be on the device first.
    copyFile(source, path, Durability::synced, written);
    if (const int error = removeFile(source))
        throw EFCantMove("Cannot move file " + source,
            "Cannot move file \"" + source + "\": it was copied, but cannot be deleted. " + std::strerror(error));
}

std::vector<std::string> RemoveUnfinishedCopies(const std::string& target)
{
    const std::string full = expandPath(target);
    switch (pathKind(full)) {
    case PathKind::Directory:
        return removeStaleTemporaryFiles(full);
    case PathKind::RegularFile:
        return removeStaleTemporaryFiles(ExtractFilePath(full));
    case PathKind::Missing:
    case PathKind::Other:
        break;
    }
    return {};
}

std::int64_t FileSizeOf(const std::string& path)
{
    const auto entry = findFirstEntry(expandPath(path));
    return entry ? entry->size : -1;
}

bool HasAttr(const std::string& path, std::uint16_t bits)
{
    return (fileAttributes(path) & bits) == bits;
}

bool DeleteFileAt(const std::string& path)
{
    return removeFile(path) == 0;
}
