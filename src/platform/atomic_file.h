#pragma once

#include <string>

// What writeFileAtomically does with a symbolic link at the path.
enum class LinkPolicy {
    // A file the user may keep elsewhere, such as a settings file: the link
    // is followed and the file it finally names replaced, so the link
    // stays; but only when that is a regular file in a folder the user may
    // write.
    FollowToRegularFile,
    // A state file of the program (journal, outbox, log): a link is refused
    // and nothing is written.
    Refuse,
};

// Replaces `path` with `content` atomically: the bytes go to a temporary
// file in the folder of the file replaced, which is flushed and renamed over
// it, so a crash or a full disk never leaves a truncated file. Only a
// regular file is ever replaced: a folder, FIFO, socket or device at the
// path (or, through a link, at its target) is refused, as is a file with no
// write permission. Raises EFCreateError naming `path` and the reason. The
// temporary file is the replaced file's name + ".tmp-" and six characters;
// one left by a crash can be recognised by that.
void writeFileAtomically(
    const std::string& path, const std::string& content, LinkPolicy links = LinkPolicy::FollowToRegularFile);
