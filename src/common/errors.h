#pragma once

#include <stdexcept>
#include <string>

// Errors are exceptions. The stream errors share one base so that callers
// that handle "a file operation failed" can catch them together.
class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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
