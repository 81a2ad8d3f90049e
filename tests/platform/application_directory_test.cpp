/*
 * Checks that ApplicationDirectory is the running executable's absolute folder, ending in a slash,
 * against the /proc/self/exe link.
 */
#include "platform/file_system.h"

#include "common/text_helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(ApplicationDirectory, IsTheExecutablesFolder)
{
    const std::string dir = ApplicationDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.front(), '/');
    EXPECT_EQ(dir.back(), '/');
    char buffer[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", buffer, sizeof buffer - 1), 0);
    EXPECT_EQ(dir + ExtractFileName(buffer), buffer);
}

} // namespace
