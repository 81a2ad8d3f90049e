/*
 * Builds the messages for files that cannot be created or opened, each naming the quoted path and
 * the system's reason from strerror.
 */
#include "common/errors.h"

#include <cstring>

std::string fileCreateMessage(const std::string& path, int errorNumber)
{
    return fileCreateMessage(path, std::string(std::strerror(errorNumber)));
}

std::string fileCreateMessage(const std::string& path, const std::string& reason)
{
    return "Cannot create file \"" + path + "\". " + reason;
}

std::string fileOpenMessage(const std::string& path, int errorNumber)
{
    return "Cannot open file \"" + path + "\". " + std::strerror(errorNumber);
}
