#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// What a test puts where the program expects one of its files, to show that
// nothing is written into it or through a link to it.
enum class Special {
    DeviceNode, // a character device with the numbers of the null device
    Fifo,
    RegularFile, // holds SpecialFileContent
    Folder,
    Nothing, // for a link that leads nowhere
};
inline constexpr const char* SpecialFileContent = "not to be touched\n";

const char* specialName(Special kind);

// Makes `kind` at `path`; false when this process may not (a device node
// needs root, and a container may refuse it to root too). Never anything
// under /dev: a test makes its own node in its own folder.
bool makeSpecial(Special kind, const std::string& path);

// Whether `path` is still what makeSpecial made there: the same kind, the
// same device numbers, the same content, an empty folder, or nothing.
::testing::AssertionResult isUntouched(Special kind, const std::string& path);

// Where a state file of the program is expected: `first` itself (second
// false), or a symbolic link to it (second true).
using SpecialCase = std::pair<Special, bool>;
// Links to a device node, a FIFO, a file outside the folder and nothing;
// a device node and a FIFO themselves.
std::vector<SpecialCase> stateFileCases();
std::string specialCaseName(const ::testing::TestParamInfo<SpecialCase>& info);
