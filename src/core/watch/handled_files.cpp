/*
 * Keeps each handled path with the identity identify_ gave it. remember records that identity,
 * handledAndUnchanged compares a fresh one with it, and the map is pruned once it reaches
 * lookThroughAt_.
 */
#include "core/watch/handled_files.h"

#include <algorithm>

void HandledFiles::remember(const std::string& path)
{
    // A file that cannot be identified now could never count as unchanged, so it is dropped.
    if (const auto identity = identify_(path))
        handled_[path] = *identity;
    else
        handled_.erase(path);
    if (handled_.size() >= lookThroughAt_)
        forgetGoneAndChanged();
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

void HandledFiles::reset()
{
    handled_.clear();
    // rehash(0) lets the bucket array shrink after a large run.
    handled_.rehash(0);
    lookThroughAt_ = FirstLookThrough;
}

void HandledFiles::forgetGoneAndChanged()
{
    // For example, 5000 entries left after pruning set the next look-through at 10000; 1000 left
    // keep it at 4096.
    std::erase_if(handled_, [this](const auto& entry) {
        const auto identity = identify_(entry.first);
        return !identity || *identity != entry.second;
    });
    // Looked through again once it has doubled: a constant cost per file.
    lookThroughAt_ = std::max(FirstLookThrough, 2 * handled_.size());
}
