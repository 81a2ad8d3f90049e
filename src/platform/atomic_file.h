#pragma once

#include <string>

// Replaces `path` with `content` atomically: the bytes go to a temporary
// file in the same folder, which is flushed and renamed over the target, so a
// crash or a full disk never leaves a truncated file. Raises EFCreateError
// naming the file and the system's reason.
void writeFileAtomically(const std::string& path, const std::string& content);
