#pragma once

#include <QString>
#include <string>

// The program's texts are 8-bit strings as the file system and files hold
// them (UTF-8 here); Qt's are QStrings. These convert at the boundary
// without loss: a byte that is not part of valid UTF-8 (a file name written
// in another encoding) travels through the QString as the lone surrogate
// U+DC00 + byte and comes back as that same byte, so a path shown in or
// typed into a widget still names the same file.
std::string bytesOf(const QString& text);
QString textOf(const std::string& text);
