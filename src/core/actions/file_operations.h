#pragma once

#include <cstdint>
#include <string>
#include <vector>

class WrittenFiles;

// File operations of the action list. Copy and move raise errors; the
// others report through their results.

// Attribute bits for HasAttr.
inline constexpr std::uint16_t faReadOnly = 0x01;
inline constexpr std::uint16_t faDirectory = 0x10;

// Copies `source` into the folder `target` (under its own name) or onto the
// file `target`. A target that does not exist is taken for a folder. Raises
// EFOpenError "Cannot open file" for a source that cannot be opened, is not
// a regular file or is still open for writing by another process, and
// EFCreateError "Cannot Create file" for a target that cannot be created
// (also the source file itself, or a FIFO or device); a failed read
// (EFOpenError) or write (EFCreateError) raises too. Every error keeps the
// file and the system's reason.
//
// The bytes go to a hidden temporary file in the target's folder, whose
// short name never grows with the file's (see TemporaryFilePrefix), which
// takes the source's permission bits (less the umask) and replaces the
// target by a rename only once it is complete, so a failed or interrupted
// copy leaves an existing target as it was and nothing under its name. The
// copy is complete when it holds as many bytes as the source has, and the
// source did not change while it was copied; otherwise EFOpenError says so.
// A file system whose range copy gives up early is read instead.
//
// With `written`, the copy is recorded there right before it takes its
// final name (and forgotten again when that fails).
void CopyFileTo(const std::string& source, const std::string& target, WrittenFiles* written = nullptr);

// Moves `source` into the folder `target` or onto the file `target`; a
// target that does not exist is taken for a folder, as for a copy. Renames
// when that name is free on the same file system; otherwise copies and then
// deletes the source. Raises EFOpenError for a source that is not a regular
// file or is still being written, EFCantMove "Cannot move file " + source for
// a read-only (or missing) source, and lets copy errors pass. The source is
// deleted only after the copy and its folder are on the device; when it then
// cannot be deleted, EFCantMove says so and both files stay. With `written`,
// the file at its new name is recorded there, as for a copy.
void MoveFileTo(const std::string& source, const std::string& target, WrittenFiles* written = nullptr);

// Deletes what copies and moves to `target` (a folder, or a file in one)
// left behind when they were cut off (a crash, a kill, a power cut): their
// temporary files in the target's folder that no copy in progress holds.
// Gives the paths deleted; a folder that cannot be read gives none.
std::vector<std::string> RemoveUnfinishedCopies(const std::string& target);

// The path a copy or move of `source` to `target` would write, by the rule
// of CopyFileTo; raises EFCreateError where that rule refuses the target.
std::string ResolvedTargetPath(const std::string& source, const std::string& target);

// Size in bytes of the first entry matching `path` (wildcards allowed);
// -1 when nothing is found.
std::int64_t FileSizeOf(const std::string& path);

// True when every bit of `bits` is set in the path's attributes; a path that
// cannot be read has every bit set.
bool HasAttr(const std::string& path, std::uint16_t bits);

// Deletes the file; false when it was not deleted.
bool DeleteFileAt(const std::string& path);
