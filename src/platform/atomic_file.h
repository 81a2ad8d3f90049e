#pragma once

#include <string>

// Replaces `path` with `content` atomically: the bytes go to a temporary
// file in the same folder, which is flushed and renamed over the target, so a
// crash or a full disk never leaves a truncated file. A symbolic link is
// followed and the file it names replaced, so the link stays. A file with
// no write permission is not replaced. Raises EFCreateError naming the file
// and the system's reason. The temporary file is `path` + ".tmp-" and six
// characters; one left by a crash can be recognised by that.
void writeFileAtomically(const std::string& path, const std::string& content);
