/*
 * Checks the table that maps file extensions to picture classes. A bare registry offers only bmp.
 * A ZlibBitmapRegistration, while it lives, swaps the bmp entry for the compressed class and adds
 * zbm, and the plain bmp entry returns when it goes out of scope. loadFromFile picks the class
 * from the file's extension before it reads any bytes.
 */
#include "bitmap_samples.h"

#include "common/errors.h"
#include "core/bitmap/picture_formats.h"
#include "core/bitmap/zlibbmp.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Flattens the entries into extension and description pairs, in the order entries() yields them,
// so a whole table compares in one EXPECT_EQ.
std::vector<std::pair<std::string, std::string>> formats(const PictureFormatRegistry& registry)
{
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& entry : registry.entries())
        result.emplace_back(entry.extension, entry.description);
    return result;
}

// typeid on the dereferenced pointer compares the exact dynamic type, so a subclass of Graphic
// does not count as a match.
template <class Graphic> bool createsA(const PictureFormatRegistry& registry, const std::string& extension)
{
    const std::unique_ptr<Dib> picture = registry.create(extension);
    return typeid(*picture) == typeid(Graphic);
}

} // namespace

TEST(PictureFormats, CompressedBitmapTakesOverBmpWhileRegistered)
{
    using Formats = std::vector<std::pair<std::string, std::string>>;
    PictureFormatRegistry registry;
    EXPECT_EQ(formats(registry), (Formats { { "bmp", "Windows Bitmaps" } }));
    {
        const ZlibBitmapRegistration registration(registry);
        EXPECT_EQ(formats(registry),
            (Formats { { "bmp", "Windows Bitmaps (TZLIBBitmap)" }, { "zbm", "ZLIB Compressed Bitmap" } }));
        EXPECT_TRUE(createsA<TZLIBBitmap>(registry, "bmp"));
        // A leading dot and upper case still find the zbm entry.
        EXPECT_TRUE(createsA<TZLIBBitmap>(registry, ".ZBM"));
    }
    EXPECT_EQ(formats(registry), (Formats { { "bmp", "Windows Bitmaps" } }));
    // Once the registration has ended, "BMP" yields exactly Dib and no longer the compressed
    // class.
    EXPECT_TRUE(createsA<Dib>(registry, "BMP"));
    EXPECT_EQ(registry.find("zbm"), nullptr);
    // For an unregistered extension, find returns null while create throws.
    EXPECT_THROW(registry.create("zbm"), EInvalidGraphic);
}

TEST(PictureFormats, LoadsFilesByTheirExtension)
{
    TempDir dir;
    PictureFormatRegistry registry;
    const ZlibBitmapRegistration registration(registry);
    Dib plain = patternImage(PixelFormat::Bits24, 5, 4);
    plain.SaveToFile(dir.file("plain.BMP"));
    TZLIBBitmap compressed;
    // Assigning through the Dib base copies only the picture, and the TZLIBBitmap's own settings
    // stay as they were.
    static_cast<Dib&>(compressed) = patternImage(PixelFormat::Bits8, 6, 2);
    compressed.setSaveCompressed(true);
    compressed.SaveToFile(dir.file("small.zbm"));

    const std::unique_ptr<Dib> fromBmp = registry.loadFromFile(dir.file("plain.BMP"));
    // With the registration live, even a .BMP file comes back as the compressed class, which still
    // reads the plain bitmap.
    EXPECT_NE(dynamic_cast<TZLIBBitmap*>(fromBmp.get()), nullptr);
    expectSameImage(*fromBmp, plain);
    expectSameImage(*registry.loadFromFile(dir.file("small.zbm")), compressed);

    // A registered extension with no file behind it fails on open.
    EXPECT_THROW(registry.loadFromFile(dir.file("missing.zbm")), EFOpenError);
    // The unknown extension throws EInvalidGraphic although the file is also missing, so the
    // extension is checked before any open.
    EXPECT_THROW(registry.loadFromFile(dir.file("picture.gif")), EInvalidGraphic);
    // The dot in the folder name gives no extension, because only the file's own name counts.
    EXPECT_THROW(registry.loadFromFile(dir.path() + "/no.extension/picture"), EInvalidGraphic);
}
