/*
 * Checks compressed bitmaps in two ways. The two resources shown in the main form must decode with
 * the expected header, pixel format and size, and must match what the form's labels display.
 * toQImage must also turn a two-pixel row of each pixel format into the right RGB colour.
 */
#include "core/bitmap/zlibbmp.h"
#include "gui/bitmap/dib_image.h"
#include "gui/kirvoUnit1.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QLabel>
#include <gtest/gtest.h>

#include <set>

namespace {

// ASSERT cannot be used in a function that returns a value, so a failed open is only reported and
// the picture is still returned.
TZLIBBitmap readResource(const char* path)
{
    QFile file(QString::fromLatin1(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    TZLIBBitmap picture;
    picture.ReadData(file);
    return picture;
}

// Counts distinct pixel values by collecting every pixel in a set.
std::size_t colourCount(const QImage& image)
{
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

} // namespace

TEST(WindowPictures, AreCompressedBitmapsShownInTheWindow)
{
    struct Case {
        const char* path;
        PixelFormat format;
        std::uint32_t rawSize;
        std::size_t colours;
        QRgb corner, at8x3;
    };
    const Case cases[] = {
        { ":/kirvo2/filter.zbm", PixelFormat::Bits8, 1334, 17, qRgb(240, 166, 173), qRgb(192, 32, 48) },
        { ":/kirvo2/about.zbm", PixelFormat::Bits4, 246, 9, qRgb(228, 237, 250), qRgb(255, 255, 255) },
    };
    TempDir dir;
    const TForm1 form(dir.path() + "/", { "kirvo2" });
    const QLabel* labels[] = { form.FilterHeaderPicture, form.AboutPicture };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.path);
        const TZLIBBitmap picture = readResource(c.path);
        EXPECT_EQ(picture.header().filter, ZbmFilter::paeth);
        EXPECT_EQ(picture.header().rawSize, c.rawSize);
        EXPECT_EQ(picture.pixelFormat(), c.format);
        EXPECT_EQ(picture.width(), 16);
        EXPECT_EQ(picture.height(), 16);

        // The label's pixmap is converted to RGB32 before it is compared with the decoded picture
        // and sampled.
        const QImage shown = labels[i]->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shown, toQImage(picture));
        EXPECT_EQ(colourCount(shown), c.colours);
        EXPECT_EQ(shown.pixel(0, 0), c.corner);
        EXPECT_EQ(shown.pixel(8, 3), c.at8x3);
    }
}

TEST(WindowPictures, ConvertEveryPixelFormatToRgb)
{
    struct Case {
        PixelFormat format;
        std::vector<std::uint8_t> row;
        QRgb expected;
    };
    // Each row holds two pixels and pixel 1 is checked: Bits15 0x7C1F gives five-bit values
    // 31,0,31, so 255,0,255; Bits16 0x07E0 gives green 63 of 63; Bits8 index 128 gives grey 128.
    const Case cases[] = {
        { PixelFormat::Bits1, { 0x40 }, qRgb(255, 255, 255) }, // second pixel, grey table entry 1
        { PixelFormat::Bits4, { 0x0F }, qRgb(255, 255, 255) },
        { PixelFormat::Bits8, { 0x00, 0x80 }, qRgb(128, 128, 128) },
        { PixelFormat::Bits15, { 0, 0, 0x1F, 0x7C }, qRgb(255, 0, 255) },
        { PixelFormat::Bits16, { 0, 0, 0xE0, 0x07 }, qRgb(0, 255, 0) },
        { PixelFormat::Bits24, { 0, 0, 0, 1, 2, 3 }, qRgb(3, 2, 1) },
        { PixelFormat::Bits32, { 0, 0, 0, 0, 1, 2, 3, 4 }, qRgb(3, 2, 1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(bitsPerPixel(c.format));
        Dib picture;
        picture.setFormat(c.format, 2, 1);
        std::copy(c.row.begin(), c.row.end(), picture.scanLine(0));
        // In the 24- and 32-bit rows the bytes 1,2,3 are blue, green, red, giving qRgb(3,2,1); the
        // fourth byte of a 32-bit pixel does not show.
        EXPECT_EQ(toQImage(picture).pixel(1, 0), c.expected);
    }
}
