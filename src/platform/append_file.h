#pragma once

#include "platform/unique_fd.h"

#include <string>

// A file kept open for appending whole records, such as a journal: each
// record goes out in one write with O_APPEND, so a process killed between
// two records leaves whole records behind, at worst followed by the start of
// one. Nothing is flushed to the device: what a killed process wrote is in
// the kernel already. Functions return 0 or the errno value of the failure.
class AppendFile {
public:
    // Opens `path` for appending, creating it (readable and writable by the
    // owner only) when it is missing; a file opened before is closed. The
    // file is a state file of the program (see openStateFile): a symbolic
    // link gives ESymbolicLink, anything else but a regular file
    // ENotRegularFile or EISDIR, and none of them is written.
    int open(const std::string& path);
    // Opens the regular file `path` for appending and empties it, as open()
    // but ENOENT when nothing stands at `path`. An empty file can never be
    // half written, so this replaces a whole rewrite when there is nothing
    // to write.
    int openEmptied(const std::string& path);
    int append(const std::string& bytes);
    void close() { fd_.reset(); }
    bool isOpen() const { return fd_.valid(); }

private:
    UniqueFd fd_;
};
