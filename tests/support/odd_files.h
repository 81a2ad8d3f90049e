#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// What a test puts where the program expects one of its files, to show that
// nothing is written into it or through a link to it.
enum class Odd {
    DeviceNode, // a character device with the numbers of the null device
    Fifo,
    RegularFile, // holds OddFileContent
    Folder,
    Nothing, // for a link that leads nowhere
};
inline constexpr const char* OddFileContent = "not to be touched\n";

const char* oddName(Odd kind);

// Makes `kind` at `path`; false when this process may not (a device node
// needs root, and a container may refuse it to root too). Never anything
// under /dev: a test makes its own node in its own folder.
bool makeOdd(Odd kind, const std::string& path);

// Whether `path` is still what makeOdd made there: the same kind, the
// same device numbers, the same content, an empty folder, or nothing.
::testing::AssertionResult isUntouched(Odd kind, const std::string& path);

// Where a state file of the program is expected: `first` itself (second
// false), or a symbolic link to it (second true).
using OddCase = std::pair<Odd, bool>;
// Links to a device node, a FIFO, a file outside the folder and nothing;
// a device node and a FIFO themselves.
std::vector<OddCase> stateFileCases();
std::string oddCaseName(const ::testing::TestParamInfo<OddCase>& info);
