#include "core/watch/handled_files.h"

void HandledFiles::remember(const std::string& path)
{
    if (const auto identity = identify_(path))
        handled_[path] = *identity;
    else
        handled_.erase(path);
}

bool HandledFiles::handledAndUnchanged(const std::string& path) const
{
    const auto it = handled_.find(path);
    if (it == handled_.end())
        return false;
    const auto identity = identify_(path);
    return identity && *identity == it->second;
}

void HandledFiles::renamed(const std::string& from, const std::string& to)
{
    const auto it = handled_.find(from);
    if (it == handled_.end())
        return;
    const FileIdentity identity = it->second;
    handled_.erase(it);
    handled_[to] = identity;
}
