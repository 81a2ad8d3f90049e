#include "core/actions/file_operations.h"

#include "common/errors.h"
#include "common/text_helpers.h"
#include "platform/file_system.h"

#include <cerrno>
#include <cstring>
#include <memory>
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

// Moves every byte from `in` to `out`: inside the kernel where it can,
// otherwise through a buffer. Raises a read failure as EFOpenError and a
// write failure as EFCreateError.
void copyBytes(int in, int out, const std::string& source, const std::string& target)
{
    bool rangeCopied = false;
    for (;;) {
        const ssize_t n = copyRange(in, out, rangeChunkSize);
        if (n == 0)
            return;
        if (n > 0) {
            rangeCopied = true;
            continue;
        }
        const int error = errno;
        if (!rangeCopied && rangeCopyUnsupported(error))
            break;
        if (isWriteError(error))
            cannotCreate(target, errorText(error));
        throw EFOpenError("Cannot open file", "Cannot read file \"" + source + "\". " + errorText(error));
    }
    const auto buffer = std::make_unique<char[]>(fallbackChunkSize);
    for (;;) {
        const ssize_t n = readSome(in, buffer.get(), fallbackChunkSize);
        if (n < 0)
            throw EFOpenError("Cannot open file", "Cannot read file \"" + source + "\". " + errorText(errno));
        if (n == 0)
            return;
        if (const int error = writeAll(out, buffer.get(), static_cast<std::size_t>(n)))
            cannotCreate(target, errorText(error));
    }
}

// Removes the temporary file unless the copy was committed.
class TemporaryTarget {
public:
    TemporaryTarget(const std::string& folder, const std::string& target)
    {
        if (const int error = createTemporaryFile(folder, ExtractFileName(target), fd_, path_))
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
    std::string path_;
    bool committed_ = false;
};

void copyFile(const std::string& source, const std::string& targetPath, Durability durability)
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
    copyBytes(in.get(), temp.fd(), source, targetPath);
    if (durability == Durability::synced) {
        if (const int error = syncFile(temp.fd()))
            cannotCreate(targetPath, errorText(error));
    }
    if (const int error = closeFile(temp.descriptor()))
        cannotCreate(targetPath, errorText(error));
    if (const int error = renameReplacing(temp.path(), targetPath))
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

void CopyFileTo(const std::string& source, const std::string& target)
{
    copyFile(source, targetPathFor(source, target), Durability::cached);
}

void MoveFileTo(const std::string& source, const std::string& target)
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
    const int renameError = renameNoReplace(source, path);
    if (renameError == 0)
        return;
    if (readOnly)
        throw EFCantMove("Cannot move file " + source,
            "Cannot move file \"" + source + "\" to \"" + path + "\". " + std::strerror(renameError));
    // The copy is the only one once the source is gone, so it and its folder
    // must be on the device first.
    copyFile(source, path, Durability::synced);
    if (const int error = removeFile(source))
        throw EFCantMove("Cannot move file " + source,
            "Cannot move file \"" + source + "\": it was copied, but cannot be deleted. " + std::strerror(error));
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

void ChangeCurrentDirectory(const std::string& folder)
{
    if (const int error = changeDirectory(folder))
        throw std::runtime_error("Cannot change the current directory to \"" + folder + "\". " + std::strerror(error));
}
