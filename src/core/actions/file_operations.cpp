#include "core/actions/file_operations.h"

#include "common/errors.h"
#include "common/text_helpers.h"
#include "platform/file_system.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

constexpr std::size_t copyChunkSize = 8192;

enum class Durability { cached, synced };

std::string readFailure(const std::string& path, int error)
{
    return "Cannot read file \"" + path + "\". " + std::strerror(error);
}

// The target rule of the action list: an existing folder, or a path that does
// not exist at all, receives the file under its own name.
std::string copyTargetPath(const std::string& source, const std::string& target)
{
    const std::string full = expandPath(target);
    if (full.empty())
        return full;
    return HasAttr(full, faDirectory) ? IncludeTrailingSlash(full) + ExtractFileName(source) : full;
}

// Copies in 8192-byte chunks and checks every read, write and the close, so
// that a full disk or a failing device is reported instead of leaving a
// shorter copy. A failed copy removes what it wrote: half a file in an
// output folder would pass for a finished one. `synced` flushes the copy to
// the device before it counts as complete.
void copyFile(const std::string& source, const std::string& targetPath, Durability durability)
{
    const auto buffer = std::make_unique<char[]>(copyChunkSize);
    UniqueFd in = openForReading(source);
    if (!in)
        throw EFOpenError("Cannot open file", fileOpenMessage(source, errno));
    // Truncating the source's own inode (a copy into its own folder, or onto
    // a link to it) would destroy it.
    if (targetPath.empty() || isSameFile(in.get(), targetPath))
        throw EFCreateError("Cannot Create file", "Cannot create \"" + targetPath + "\": it is the source itself");
    UniqueFd out = createForWriting(targetPath);
    if (!out)
        throw EFCreateError("Cannot Create file", fileCreateMessage(targetPath, errno));

    auto discardTarget = [&](auto error) {
        out.reset();
        removeFile(targetPath);
        throw error;
    };
    for (;;) {
        const ssize_t n = readSome(in.get(), buffer.get(), copyChunkSize);
        if (n < 0)
            discardTarget(EFOpenError(readFailure(source, errno)));
        if (n == 0)
            break;
        if (const int error = writeAll(out.get(), buffer.get(), static_cast<std::size_t>(n)))
            discardTarget(EFCreateError(fileCreateMessage(targetPath, error)));
    }
    if (durability == Durability::synced) {
        if (const int error = syncFile(out.get()))
            discardTarget(EFCreateError(fileCreateMessage(targetPath, error)));
    }
    if (const int error = closeFile(out)) {
        removeFile(targetPath);
        throw EFCreateError(fileCreateMessage(targetPath, error));
    }
}

} // namespace

void CopyFileTo(const std::string& source, const std::string& target)
{
    copyFile(source, copyTargetPath(source, target), Durability::cached);
}

void MoveFileTo(const std::string& source, const std::string& target)
{
    const std::string full = expandPath(target);
    const int renameError = renameNoReplace(source, full);
    if (renameError == 0)
        return;
    if (HasAttr(source, faReadOnly))
        throw EFCantMove("Cannot move file " + source,
            "Cannot move file \"" + source + "\" to \"" + full + "\". " + std::strerror(renameError));
    // The copy is the only one once the source is gone, so it must be on the
    // device first.
    copyFile(source, copyTargetPath(source, full), Durability::synced);
    if (const int error = removeFile(source))
        throw EFCantMove(
            "Cannot move file " + source + ": it was copied, but cannot be deleted. " + std::strerror(error));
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
