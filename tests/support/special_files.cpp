/*
 * Makes and checks the special entries a test puts where the program expects a state file, and
 * supplies the parameter cases and their test names. makeSpecial creates a kind at a path, and
 * isUntouched afterwards checks, through lstat, that the same kind is still there unchanged.
 * specialCaseName names each pair returned by stateFileCases.
 */
#include "support/special_files.h"

#include "support/temp_dir.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

namespace {

// makeSpecial and isUntouched share these numbers, so a node passes only while its device numbers
// still equal them.
const dev_t nullDevice = makedev(1, 3);

} // namespace

const char* specialName(Special kind)
{
    switch (kind) {
    case Special::DeviceNode:
        return "DeviceNode";
    case Special::Fifo:
        return "Fifo";
    case Special::RegularFile:
        return "RegularFile";
    case Special::Folder:
        return "Folder";
    case Special::Nothing:
        return "Nothing";
    }
    return "?";
}

bool makeSpecial(Special kind, const std::string& path)
{
    switch (kind) {
    case Special::DeviceNode:
        // Fails without the privilege to make device nodes, which the caller sees as false.
        return ::mknod(path.c_str(), S_IFCHR | 0666, nullDevice) == 0;
    case Special::Fifo:
        return ::mkfifo(path.c_str(), 0666) == 0;
    case Special::RegularFile:
        // writeFile gives no result, so success is taken from the file existing afterwards.
        writeFile(path, SpecialFileContent);
        return fileExists(path);
    case Special::Folder:
        return ::mkdir(path.c_str(), 0777) == 0;
    case Special::Nothing:
        return true;
    }
    return false;
}

::testing::AssertionResult isUntouched(Special kind, const std::string& path)
{
    struct stat st { };
    // lstat looks at the entry at path itself, never through a final symbolic link.
    const bool there = ::lstat(path.c_str(), &st) == 0;
    if (kind == Special::Nothing)
        return there ? ::testing::AssertionFailure() << path << " was made" : ::testing::AssertionSuccess();
    if (!there)
        return ::testing::AssertionFailure() << path << " is gone";
    switch (kind) {
    case Special::DeviceNode:
        if (!S_ISCHR(st.st_mode) || st.st_rdev != nullDevice)
            return ::testing::AssertionFailure() << path << " is no longer the device node";
        break;
    case Special::Fifo:
        if (!S_ISFIFO(st.st_mode))
            return ::testing::AssertionFailure() << path << " is no longer a FIFO";
        break;
    case Special::RegularFile:
        // The content is checked as well, so a regular file rewritten in place fails, and the
        // message quotes its present content.
        if (!S_ISREG(st.st_mode) || readFile(path) != SpecialFileContent)
            return ::testing::AssertionFailure() << path << " was changed: \"" << readFile(path) << "\"";
        break;
    case Special::Folder:
        // A folder fails as soon as it holds any entry.
        if (!S_ISDIR(st.st_mode) || !std::filesystem::is_empty(path))
            return ::testing::AssertionFailure() << path << " is no longer an empty folder";
        break;
    case Special::Nothing:
        break;
    }
    return ::testing::AssertionSuccess();
}

std::vector<SpecialCase> stateFileCases()
{
    // Four cases with a link to the entry, then the device node and the FIFO placed at the path
    // themselves; Folder is never among them.
    return { { Special::DeviceNode, true }, { Special::Fifo, true }, { Special::RegularFile, true },
        { Special::Nothing, true }, { Special::DeviceNode, false }, { Special::Fifo, false } };
}

std::string specialCaseName(const ::testing::TestParamInfo<SpecialCase>& info)
{
    // For example, {Nothing, true} gives "LinkToNothing" and {Fifo, false} gives "Fifo".
    return std::string(info.param.second ? "LinkTo" : "") + specialName(info.param.first);
}
