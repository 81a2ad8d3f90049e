#pragma once

#include "platform/file_system.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

// The files whose action list has run in this monitoring run, each with the
// version it had then, so that a file the list leaves in place (a copy-only
// list) is not run again every second while it stays unchanged. A file that
// changes counts as new again.
//
// A run may go over millions of files that pass through the folders, so
// what is kept is bounded by the files that are still there: each time the
// list has doubled since it was last looked through, the files that are gone
// or changed since are forgotten. Neither would count as handled anyway.
class HandledFiles {
public:
    using Identify = std::function<std::optional<FileIdentity>(const std::string& path)>;

    explicit HandledFiles(Identify identify)
        : identify_(std::move(identify))
    {
    }

    // Notes the file as it is now, right before its action list runs.
    void remember(const std::string& path);
    // True when the file was handled and is still that same version.
    bool handledAndUnchanged(const std::string& path) const;
    // The file was renamed: a handled one stays handled under its new name.
    void renamed(const std::string& from, const std::string& to);
    void reset();
    std::size_t size() const { return handled_.size(); }

    // Below this many files the list is never looked through.
    static constexpr std::size_t FirstLookThrough = 4096;

private:
    void forgetGoneAndChanged();

    Identify identify_;
    std::unordered_map<std::string, FileIdentity> handled_;
    std::size_t lookThroughAt_ = FirstLookThrough;
};
