#pragma once

#include "core/bitmap/dib.h"

#include <memory>
#include <string>
#include <typeindex>
#include <vector>

// Which picture class reads files of which extension. A new registry knows
// the plain bitmap class under "bmp" as "Windows Bitmaps".
class PictureFormatRegistry {
public:
    using Factory = std::unique_ptr<Dib> (*)();

    struct Entry {
        std::string extension; // lower case, without the dot
        std::string description;
        std::type_index graphicClass;
        Factory create;
    };

    PictureFormatRegistry();

    // The latest registration of an extension is the one used.
    template <class Graphic> void registerFileFormat(const std::string& extension, const std::string& description)
    {
        add(extension, description, typeid(Graphic), [] { return std::unique_ptr<Dib>(new Graphic); });
    }
    // Removes every extension of the class.
    template <class Graphic> void unregisterGraphicClass() { remove(typeid(Graphic)); }

    const std::vector<Entry>& entries() const { return entries_; }
    // The entry for an extension in any letter case, with or without the dot;
    // null when none is registered.
    const Entry* find(const std::string& extension) const;
    // A new, empty picture of the class registered for the extension.
    // Raises EInvalidGraphic for an unknown extension.
    std::unique_ptr<Dib> create(const std::string& extension) const;
    // Reads a file with the class registered for its extension. Raises
    // EFOpenError when it cannot be opened, otherwise as the class's reader.
    std::unique_ptr<Dib> loadFromFile(const std::string& path) const;

private:
    void add(
        const std::string& extension, const std::string& description, std::type_index graphicClass, Factory factory);
    void remove(std::type_index graphicClass);

    std::vector<Entry> entries_;
};

// The program's registry.
PictureFormatRegistry& pictureFormats();
