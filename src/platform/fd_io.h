#pragma once

#include "platform/unique_fd.h"

#include <sys/types.h>

#include <cstddef>
#include <string>

// Descriptor-level reading and writing, each retried on EINTR, so that a
// signal never turns into a failure or a short file. Every other unit of the
// program reads and writes descriptors through these.
//
// Error model: functions that return an int give 0 on success or the errno
// value of the failure; those that return a descriptor or a count leave the
// reason in errno.

// open() retried on EINTR; O_CLOEXEC is always added. Invalid with errno set
// on failure.
UniqueFd openFile(const std::string& path, int flags, mode_t mode = 0);

// read() retried on EINTR: bytes read, 0 at the end, -1 with errno set.
ssize_t readSome(int fd, char* buffer, std::size_t size);

// Writes all `size` bytes, continuing after short writes.
int writeAll(int fd, const char* data, std::size_t size);
int writeAll(int fd, const std::string& data);

// Flushes the file's data to the device.
int syncFile(int fd);

// Closes the descriptor and reports what close() reports (a delayed write
// error may only show here).
int closeFile(UniqueFd& fd);

// Copies up to `size` bytes from `in` to `out` at their offsets inside the
// kernel (copy_file_range: the file system may clone, as cp does). Returns
// the bytes copied, 0 at the end of `in`, -1 with errno set; EXDEV, EINVAL,
// ENOSYS and EOPNOTSUPP mean that this pair of files cannot be copied that
// way, and the caller falls back to readSome and writeAll.
ssize_t copyRange(int in, int out, std::size_t size);

// Faults a test can make every read, copy, write, sync and close above meet,
// so that what the program does with a failing device is testable on a
// healthy one. Process-wide, and safe to change while other threads do
// their I/O; the default value removes them.
struct IoFaults {
    // Bytes that reads and range copies together may move before they fail
    // with readError; negative for no limit.
    long long readFailsAfter = -1;
    int readError = 0;
    // Bytes that reads and range copies together may move before they report
    // the end of the file, as a file system that delivers less than the
    // file's size does; negative for no limit.
    long long endOfFileAfter = -1;
    int writeError = 0; // every write fails with this errno
    int syncError = 0;
    int closeError = 0; // the descriptor is closed, then this is reported
    // Range copies copy nothing and report the end of the file, as some FUSE
    // and network file systems do for a file that is not empty.
    bool rangeCopyEndsAtOnce = false;

    bool operator==(const IoFaults&) const = default;
};
void setIoFaults(const IoFaults& faults);

// Up to `maxBytes` of a small file such as one under /proc; empty when it
// cannot be read.
std::string readSmallFile(const std::string& path, std::size_t maxBytes = 4096);
