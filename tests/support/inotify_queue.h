#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

// Fills the kernel's inotify queue of every watch on `folder` past its size,
// as long as nothing reads the queue meanwhile. The size
// (fs.inotify.max_queued_events) is the same for every process on the
// machine and is left as it is: an empty folder is renamed back and forth in
// `folder`, at least two reports a rename and no new names (about 0.1 s for
// the default 16384 reports, far less than making as many files). A
// folder's renames make no file anyone would queue. The folder is left as `folder/name`.
inline bool overflowInotifyQueue(const std::string& folder, const std::string& name = "flood")
{
    long queueSize = 16384;
    if (std::ifstream size("/proc/sys/fs/inotify/max_queued_events"); size)
        size >> queueSize;
    const std::string path = folder + "/" + name;
    const std::string other = folder + "/" + name + ".away";
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    for (long reports = 0; reports <= queueSize + 16; reports += 4) {
        if (std::rename(path.c_str(), other.c_str()) != 0 || std::rename(other.c_str(), path.c_str()) != 0)
            return false;
    }
    return true;
}
