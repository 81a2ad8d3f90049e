/*
 * Keeps a registry that maps lowercase file extensions to a description, a graphic class and a
 * factory, and loads pictures by choosing the class from a path's extension. Lookups search from
 * the newest entry, so a later registration for an extension shadows earlier ones. remove drops
 * every entry of a class. pictureFormats returns one process-wide registry, built on first use
 * with "bmp" mapped to Dib.
 */
#include "core/bitmap/picture_formats.h"

#include "common/errors.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>

namespace {

// Strips one leading dot and lowercases ASCII letters only: ".BMP" gives "bmp".
std::string normalized(const std::string& extension)
{
    std::string result = extension.starts_with('.') ? extension.substr(1) : extension;
    std::transform(result.begin(), result.end(), result.begin(),
        [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return result;
}

// Text after the last dot, or empty when there is none or it lies in a folder name: "/a.b/c" gives
// "", and "x.tar.gz" gives "gz".
std::string extensionOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(dot + 1);
}

} // namespace

PictureFormatRegistry::PictureFormatRegistry()
{
    registerFileFormat<Dib>("bmp", "Windows Bitmaps");
}

void PictureFormatRegistry::add(
    const std::string& extension, const std::string& description, std::type_index graphicClass, Factory factory)
{
    entries_.push_back({ normalized(extension), description, graphicClass, factory });
}

void PictureFormatRegistry::remove(std::type_index graphicClass)
{
    std::erase_if(entries_, [&](const Entry& e) { return e.graphicClass == graphicClass; });
}

const PictureFormatRegistry::Entry* PictureFormatRegistry::find(const std::string& extension) const
{
    const std::string wanted = normalized(extension);
    // Searches in reverse, so the newest entry for an extension wins.
    const auto found
        = std::find_if(entries_.rbegin(), entries_.rend(), [&](const Entry& e) { return e.extension == wanted; });
    return found == entries_.rend() ? nullptr : &*found;
}

std::unique_ptr<Dib> PictureFormatRegistry::create(const std::string& extension) const
{
    const Entry* entry = find(extension);
    if (entry == nullptr)
        throw EInvalidGraphic("Unknown picture file extension (." + normalized(extension) + ")");
    return entry->create();
}

std::unique_ptr<Dib> PictureFormatRegistry::loadFromFile(const std::string& path) const
{
    // The extension is checked first, so an unknown one raises before the file is opened.
    std::unique_ptr<Dib> picture = create(extensionOf(path));
    QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError("Cannot open file \"" + path + "\". " + file.errorString().toStdString());
    picture->LoadFromStream(file);
    return picture;
}

PictureFormatRegistry& pictureFormats()
{
    // A function-local static is built once, on the first call, and C++ makes that initialisation
    // thread-safe.
    static PictureFormatRegistry registry;
    return registry;
}
