#pragma once

#include <stdexcept>
#include <string>
#include <utility>

// Errors are exceptions. The stream errors share one base so that callers
// that handle "a file operation failed" can catch them together.
// Besides its message, which the callers' texts may fix, a stream error
// keeps the reason: the file and what the system said.
class EStreamError : public std::runtime_error {
public:
    explicit EStreamError(const std::string& message, std::string reason = {})
        : std::runtime_error(message)
        , reason_(std::move(reason))
    {
    }
    // The file and the system's reason; the message when none was given.
    std::string reason() const { return reason_.empty() ? what() : reason_; }

private:
    std::string reason_;
};

class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EFCantMove : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// A text that is not the number or boolean it should be.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The message for a file that cannot be created or written: names the file
// and the system's reason.
std::string fileCreateMessage(const std::string& path, int errorNumber);
// The same with the reason as a text.
std::string fileCreateMessage(const std::string& path, const std::string& reason);
// The same for a file that cannot be opened or read.
std::string fileOpenMessage(const std::string& path, int errorNumber);
