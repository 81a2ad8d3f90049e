/*
 * Creates and checks the unusual file kinds a test plants where the program keeps a state file,
 * and lists the parameter cases for those tests. makeOdd builds a kind at a path, and isUntouched
 * later compares what lstat sees there against that same kind. oddCaseName turns each case from
 * stateFileCases into a test name.
 */
#include "support/odd_files.h"

#include "support/temp_dir.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

namespace {

// Shared by makeOdd and isUntouched, so a node counts as untouched only while its device numbers
// are exactly these.
const dev_t nullDevice = makedev(1, 3);

} // namespace

const char* oddName(Odd kind)
{
    switch (kind) {
    case Odd::DeviceNode:
        return "DeviceNode";
    case Odd::Fifo:
        return "Fifo";
    case Odd::RegularFile:
        return "RegularFile";
    case Odd::Folder:
        return "Folder";
    case Odd::Nothing:
        return "Nothing";
    }
    return "?";
}

bool makeOdd(Odd kind, const std::string& path)
{
    switch (kind) {
    case Odd::DeviceNode:
        // Fails without the privilege to make device nodes, and the caller then gets false.
        return ::mknod(path.c_str(), S_IFCHR | 0666, nullDevice) == 0;
    case Odd::Fifo:
        return ::mkfifo(path.c_str(), 0666) == 0;
    case Odd::RegularFile:
        // writeFile reports nothing, so success is judged by the file existing afterwards.
        writeFile(path, OddFileContent);
        return fileExists(path);
    case Odd::Folder:
        return ::mkdir(path.c_str(), 0777) == 0;
    case Odd::Nothing:
        return true;
    }
    return false;
}

::testing::AssertionResult isUntouched(Odd kind, const std::string& path)
{
    struct stat st { };
    // lstat examines the entry at path itself and does not follow a final symbolic link.
    const bool there = ::lstat(path.c_str(), &st) == 0;
    if (kind == Odd::Nothing)
        return there ? ::testing::AssertionFailure() << path << " was made" : ::testing::AssertionSuccess();
    if (!there)
        return ::testing::AssertionFailure() << path << " is gone";
    switch (kind) {
    case Odd::DeviceNode:
        if (!S_ISCHR(st.st_mode) || st.st_rdev != nullDevice)
            return ::testing::AssertionFailure() << path << " is no longer the device node";
        break;
    case Odd::Fifo:
        if (!S_ISFIFO(st.st_mode))
            return ::testing::AssertionFailure() << path << " is no longer a FIFO";
        break;
    case Odd::RegularFile:
        // Content is compared too, so a regular file rewritten in place fails, and the message
        // shows what it holds now.
        if (!S_ISREG(st.st_mode) || readFile(path) != OddFileContent)
            return ::testing::AssertionFailure() << path << " was changed: \"" << readFile(path) << "\"";
        break;
    case Odd::Folder:
        // A folder that gained any entry counts as changed.
        if (!S_ISDIR(st.st_mode) || !std::filesystem::is_empty(path))
            return ::testing::AssertionFailure() << path << " is no longer an empty folder";
        break;
    case Odd::Nothing:
        break;
    }
    return ::testing::AssertionSuccess();
}

std::vector<OddCase> stateFileCases()
{
    // Four link cases, then two cases with the odd entry itself at the path; Folder is never among
    // them.
    return { { Odd::DeviceNode, true }, { Odd::Fifo, true }, { Odd::RegularFile, true }, { Odd::Nothing, true },
        { Odd::DeviceNode, false }, { Odd::Fifo, false } };
}

std::string oddCaseName(const ::testing::TestParamInfo<OddCase>& info)
{
    // For example, {Fifo, true} gives "LinkToFifo" and {DeviceNode, false} gives "DeviceNode".
    return std::string(info.param.second ? "LinkTo" : "") + oddName(info.param.first);
}
