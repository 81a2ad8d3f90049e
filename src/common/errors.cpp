#include "common/errors.h"

#include <cstring>

std::string fileCreateMessage(const std::string& path, int errorNumber)
{
    return "Cannot create file \"" + path + "\". " + std::strerror(errorNumber);
}

std::string fileOpenMessage(const std::string& path, int errorNumber)
{
    return "Cannot open file \"" + path + "\". " + std::strerror(errorNumber);
}
