#pragma once

#include "support/temp_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

// Sets a kernel setting under /proc/sys for as long as it lives and puts the
// old value back when it goes. Tests use it only for settings the kernel
// keeps per user namespace (/proc/sys/user), inside a namespace of their
// own (support/user_namespace.h): never for one the whole machine shares.
class SysctlOverride {
public:
    SysctlOverride(std::string path, const std::string& value)
        : path_(std::move(path))
        , old_(readFile(path_))
    {
        written_ = !old_.empty() && write(value);
    }
    ~SysctlOverride() { restore(); }
    SysctlOverride(const SysctlOverride&) = delete;
    SysctlOverride& operator=(const SysctlOverride&) = delete;

    bool written() const { return written_; }
    void restore()
    {
        if (written_)
            written_ = !write(old_);
    }

private:
    bool write(const std::string& value)
    {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
        ::close(fd);
        return ok;
    }

    std::string path_;
    std::string old_;
    bool written_ = false;
};
