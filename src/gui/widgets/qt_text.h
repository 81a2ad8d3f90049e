#pragma once

#include <QString>
#include <string>

// The program's texts are 8-bit strings in the locale's encoding; Qt's are
// QStrings. These convert at the boundary.
inline std::string bytesOf(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}

inline QString textOf(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}
