/*
 * Finds the XDG autostart folders and writes or removes desktop entries in them. The user folder
 * is $XDG_CONFIG_HOME/autostart, else the home folder's .config/autostart, with home taken from
 * $HOME or the password database; the machine folder is the first absolute entry of
 * $XDG_CONFIG_DIRS, else /etc/xdg, followed by /autostart. openAutostartFolder can create the user
 * folder, and autostartFolders lists the user folder first. Entries are written through
 * writeFileAtomically and then set to mode 0644.
 */
#include "platform/startup_entry.h"

#include "common/errors.h"
#include "platform/atomic_file.h"
#include "platform/file_system.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace {

std::string environmentPath(const char* name)
{
    const char* value = std::getenv(name);
    // Only an absolute path counts; an unset, empty or relative value gives an empty string.
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

std::string homeFolder()
{
    if (std::string home = environmentPath("HOME"); !home.empty())
        return home;
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    // getpwuid_r fails when the entry does not fit the 16 KiB buffer, and the home folder is then
    // empty.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr
        && found->pw_dir != nullptr)
        return found->pw_dir;
    return {};
}

bool isWritableDirectory(const std::string& path)
{
    return isDirectory(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

// mkdir -p; true when the folder exists afterwards.
bool makeFolders(const std::string& path)
{
    if (isDirectory(path))
        return true;
    // Starting at index 1 skips the leading slash; "/home/u/.config/autostart" creates "/home",
    // "/home/u" and "/home/u/.config" in turn, each allowed to exist already.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (::mkdir(path.substr(0, slash).c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    // EEXIST also covers a plain file of that name, so isDirectory confirms the result.
    return (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) && isDirectory(path);
}

} // namespace

std::string machineAutostartFolder()
{
    std::string first;
    if (const char* dirs = std::getenv("XDG_CONFIG_DIRS"); dirs != nullptr) {
        const std::string list(dirs);
        // Entries that are empty or relative are skipped: "cfg:/opt/xdg:/etc/xdg" gives
        // "/opt/xdg".
        for (std::size_t start = 0; start <= list.size();) {
            const std::size_t end = std::min(list.find(':', start), list.size());
            const std::string dir = list.substr(start, end - start);
            if (!dir.empty() && dir.front() == '/') {
                first = dir;
                break;
            }
            start = end + 1;
        }
    }
    return (first.empty() ? std::string("/etc/xdg") : first) + "/autostart";
}

std::string userAutostartFolder()
{
    std::string config = environmentPath("XDG_CONFIG_HOME");
    if (config.empty()) {
        const std::string home = homeFolder();
        if (home.empty())
            return {};
        config = home + "/.config";
    }
    return config + "/autostart";
}

std::string openAutostartFolder(bool create)
{
    std::string user = userAutostartFolder();
    if (user.empty())
        return {};
    // With create the folder must also be writable and searchable afterwards; without it, existing
    // is enough.
    if (create ? makeFolders(user) && isWritableDirectory(user) : isDirectory(user))
        return user;
    return {};
}

std::vector<std::string> autostartFolders()
{
    std::vector<std::string> folders;
    // The user folder comes first, and a machine folder equal to it is not listed twice.
    for (std::string folder : { userAutostartFolder(), machineAutostartFolder() })
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    return folders;
}

void writeAutostartEntry(const std::string& path, const std::string& content)
{
    writeFileAtomically(path, content);
    // The new file takes the umask's mode or that of the entry it replaced;
    // a desktop entry is no secret, and one the desktop cannot read is
    // ignored without a word.
    if (::chmod(path.c_str(), 0644) != 0) {
        // errno is saved before building the message can change it.
        const int error = errno;
        throw EFCreateError(fileCreateMessage(path, error));
    }
}

int removeAutostartEntry(const std::string& path)
{
    // A missing entry gives ENOENT rather than 0.
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}
