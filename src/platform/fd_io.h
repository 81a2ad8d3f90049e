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

// Up to `maxBytes` of a small file such as one under /proc; empty when it
// cannot be read.
std::string readSmallFile(const std::string& path, std::size_t maxBytes = 4096);
