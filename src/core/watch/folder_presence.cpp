/*
 * check asks exists_ about each folder and compares the answer with missing_, so it reports only
 * changes: a folder missing for many checks is reported gone once.
 */
#include "core/watch/folder_presence.h"

std::vector<FolderPresence::Change> FolderPresence::check(const std::vector<std::string>& folders)
{
    std::vector<Change> changes;
    for (const std::string& folder : folders) {
        const bool present = exists_(folder);
        const bool wasMissing = missing_.contains(folder);
        if (!present && !wasMissing) {
            missing_.insert(folder);
            changes.push_back({ folder, false });
        } else if (present && wasMissing) {
            missing_.erase(folder);
            changes.push_back({ folder, true });
        }
    }
    return changes;
}
