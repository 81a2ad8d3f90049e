/*
 * Tests for Dib's bitmap reading and writing: the byte layout of written files, round trips
 * through streams and files, reading files laid out as other programs write them, refusing bad
 * input while keeping the image unchanged, and the length-prefixed data form. Images come from
 * patternImage, whose bytes follow a pseudo-random sequence, so any lost or moved byte fails a
 * comparison. ForeignBitmap assembles file bytes field by field, and le32 reads 32-bit fields back
 * out of written files at their fixed offsets.
 */
#include "bitmap_samples.h"

#include "common/errors.h"
#include "core/bitmap/dib.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace {

std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    // Little-endian: the bytes 36 05 00 00 give 0x0536, which is 1334.
    return std::uint32_t { bytes[at] } | std::uint32_t { bytes[at + 1] } << 8 | std::uint32_t { bytes[at + 2] } << 16
        | std::uint32_t { bytes[at + 3] } << 24;
}

// A bitmap file as other programs write it: any header size, colour masks
// inside the header, a gap before the pixels.
struct ForeignBitmap {
    // The defaults describe a 1 by 1, 24-bit, uncompressed file with a 40-byte header and no
    // colour table.
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    std::vector<std::uint32_t> masks {}; // inside a large header, or after a 40-byte one
    std::vector<std::uint8_t> table {};
    // Bytes of 0xEE placed between the colour table and the pixels; a reader must follow the
    // stored pixel offset instead of assuming the pixels come straight after the table.
    std::uint32_t gap = 0;
    std::vector<std::uint8_t> pixels {};

    QByteArray file() const
    {
        std::vector<std::uint8_t> info;
        putLe(info, headerSize, 4);
        // A 12-byte header holds width and height in two bytes each and has no compression, size
        // or colour count fields.
        if (headerSize == 12) {
            putLe(info, static_cast<std::uint32_t>(width), 2);
            putLe(info, static_cast<std::uint32_t>(height), 2);
            putLe(info, 1, 2);
            putLe(info, bits, 2);
        } else {
            putLe(info, static_cast<std::uint32_t>(width), 4);
            putLe(info, static_cast<std::uint32_t>(height), 4);
            putLe(info, 1, 2);
            putLe(info, bits, 2);
            putLe(info, compression, 4);
            // The stored image size is the number of pixel bytes given.
            putLe(info, static_cast<std::uint32_t>(pixels.size()), 4);
            putLe(info, 2835, 4);
            putLe(info, 2835, 4);
            putLe(info, colorsUsed, 4);
            putLe(info, 0, 4);
            for (std::uint32_t mask : masks)
                putLe(info, mask, 4);
            // Zero-pads a larger header up to headerSize; with a 40-byte header and three masks
            // the header grows to 52, so the masks follow it.
            info.resize(std::max<std::size_t>(info.size(), headerSize));
        }
        // The 14-byte file header, then the info header, table and gap; with the defaults this is
        // 14 + 40 = 54.
        const auto offset = static_cast<std::uint32_t>(14 + info.size() + table.size() + gap);
        std::vector<std::uint8_t> out { 'B', 'M' };
        putLe(out, offset + static_cast<std::uint32_t>(pixels.size()), 4);
        putLe(out, 0, 4);
        putLe(out, offset, 4);
        out.insert(out.end(), info.begin(), info.end());
        out.insert(out.end(), table.begin(), table.end());
        out.insert(out.end(), gap, 0xEE);
        out.insert(out.end(), pixels.begin(), pixels.end());
        return toBytes(out);
    }
};

} // namespace

TEST(DibWriter, LaysOutTheFileWithAFullColourTableAndRowsBottomUp)
{
    struct Case {
        PixelFormat format;
        int width, height;
        std::size_t fileSize, pixelOffset;
        std::uint32_t compression;
    };
    // For 8 bits at 16 by 16 the offset is 14 + 40 + 256 * 4 = 1078 and the size adds 16 rows of
    // 16 bytes, giving 1334; for 1 bit at 10 by 2 the table of 2 entries gives 62 and each 2-byte
    // row is padded to 4, giving 70; 16 bits add 12 bytes of masks to reach 66 and use compression
    // 3.
    const Case cases[] = {
        { PixelFormat::Bits8, 16, 16, 1334, 1078, 0 },
        { PixelFormat::Bits4, 16, 16, 246, 118, 0 },
        { PixelFormat::Bits1, 10, 2, 70, 62, 0 },
        { PixelFormat::Bits15, 3, 2, 70, 54, 0 },
        { PixelFormat::Bits16, 3, 2, 82, 66, 3 },
        { PixelFormat::Bits24, 3, 1, 66, 54, 0 },
        { PixelFormat::Bits32, 2, 2, 70, 54, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(bitsPerPixel(c.format));
        const Dib image = patternImage(c.format, c.width, c.height);
        const std::vector<std::uint8_t> file = image.bitmapFile();
        ASSERT_EQ(file.size(), c.fileSize);
        EXPECT_EQ(le32(file, 2), c.fileSize);
        EXPECT_EQ(le32(file, 10), c.pixelOffset);
        EXPECT_EQ(le32(file, 14), 40u);
        EXPECT_EQ(static_cast<std::int32_t>(le32(file, 22)), c.height);
        EXPECT_EQ(le32(file, 30), c.compression);
        // The last stored row is the top row.
        EXPECT_TRUE(std::equal(file.end() - static_cast<long>(image.rowStride()), file.end(), image.scanLine(0)));
    }
}

TEST(DibWriter, StoresATopDownImageWithANegativeHeightAndItsTopRowFirst)
{
    const Dib image = patternImage(PixelFormat::Bits24, 5, 3, true);
    const std::vector<std::uint8_t> file = image.bitmapFile();
    EXPECT_EQ(static_cast<std::int32_t>(le32(file, 22)), -3);
    // With no colour table, 24-bit pixels start at 54, and a top-down file stores its top row
    // first.
    EXPECT_TRUE(std::equal(image.scanLine(0), image.scanLine(0) + image.rowStride(), file.begin() + 54));
}

TEST(DibWriter, RefusesAnEmptyImage)
{
    Dib image;
    image.setFormat(PixelFormat::Bits8, 4, 0);
    EXPECT_THROW(image.bitmapFile(), EInvalidGraphic);
}

class DibRoundTrip : public ::testing::TestWithParam<std::tuple<PixelFormat, bool>> { };

TEST_P(DibRoundTrip, SavedFileLoadsBackByteForByte)
{
    const auto [format, topDown] = GetParam();
    // The widths give rows with different padding and, at low bit depths, a partly used last byte.
    for (const int width : { 1, 7, 10, 13 }) {
        SCOPED_TRACE(width);
        Dib image = patternImage(format, width, 5, topDown);
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        image.SaveToStream(buffer);
        buffer.seek(0);
        Dib loaded;
        loaded.LoadFromStream(buffer);
        expectSameImage(loaded, image);
        // The reader must consume exactly the bytes the writer produced.
        EXPECT_TRUE(buffer.atEnd());
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, DibRoundTrip,
    ::testing::Combine(::testing::Values(PixelFormat::Bits1, PixelFormat::Bits4, PixelFormat::Bits8,
                           PixelFormat::Bits15, PixelFormat::Bits16, PixelFormat::Bits24, PixelFormat::Bits32),
        ::testing::Bool()));

TEST(DibReader, ReadsFilesOfOtherWriters)
{
    struct Case {
        const char* name;
        ForeignBitmap file;
        PixelFormat format;
        std::vector<std::tuple<int, int, ColorEntry>> pixels;
    };
    const ColorEntry red { 0, 0, 255, 0 };
    const ColorEntry white { 255, 255, 255, 0 };
    const ColorEntry black {};
    // In the first case rows are stored bottom-up and padded to 4 bytes, so 0x40 is row 1 (black,
    // then white) and 0x80 is row 0 (white, then black). In the second case, with its top-down
    // rows, the indices 1 0 then 0 1 pick the second table entry, red, at (0,0) and (1,1). The
    // 5-5-5 value 0x7C00 fills the red bits. In the 5-6-5 case 0x001F sets only the bits of the
    // third mask. In the last case 0x00FF0000 matches the first mask.
    const Case cases[] = {
        { "old core header, 1 bit, three-byte colours",
            { .headerSize = 12,
                .width = 2,
                .height = 2,
                .bits = 1,
                .table = { 0, 0, 0, 255, 255, 255 },
                .pixels = { 0x40, 0, 0, 0, 0x80, 0, 0, 0 } },
            PixelFormat::Bits1, { { 0, 0, white }, { 1, 0, black }, { 0, 1, black }, { 1, 1, white } } },
        { "short colour table, top-down rows",
            { .width = 2,
                .height = -2,
                .bits = 8,
                .colorsUsed = 2,
                .table = { 0, 0, 0, 0, 0, 0, 255, 0 },
                .pixels = { 1, 0, 0, 0, 0, 1, 0, 0 } },
            PixelFormat::Bits8, { { 0, 0, red }, { 1, 0, black }, { 1, 1, red } } },
        { "16 bits without masks are 5-5-5", { .bits = 16, .pixels = { 0x00, 0x7C, 0, 0 } }, PixelFormat::Bits15,
            { { 0, 0, red } } },
        { "5-6-5 masks after a 40-byte header",
            { .bits = 16, .compression = 3, .masks = { 0xF800, 0x07E0, 0x001F }, .pixels = { 0x1F, 0x00, 0, 0 } },
            PixelFormat::Bits16, { { 0, 0, { 255, 0, 0, 0 } } } },
        { "large header with masks inside and a gap before the pixels",
            { .headerSize = 124,
                .bits = 32,
                .compression = 3,
                .masks = { 0xFF0000, 0xFF00, 0xFF },
                .gap = 6,
                .pixels = { 0, 0, 255, 0 } },
            PixelFormat::Bits32, { { 0, 0, red } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteStream stream(c.file.file());
        Dib image;
        image.LoadFromStream(stream);
        EXPECT_EQ(image.pixelFormat(), c.format);
        if (bitsPerPixel(c.format) <= 8) {
            // After loading, the table always has 2^bits entries, even when the file held fewer or
            // used three-byte entries.
            EXPECT_EQ(image.colorTable().size(), std::size_t { 1 } << bitsPerPixel(c.format));
        }
        for (const auto& [x, y, color] : c.pixels)
            EXPECT_EQ(image.pixel(x, y), color) << x << "," << y;
    }
}

TEST(DibReader, RefusesWhatItCannotLoadAndKeepsTheImage)
{
    struct Case {
        const char* name;
        QByteArray file;
        const char* reason;
    };
    const auto truncated = [](QByteArray bytes, int drop) { return bytes.left(bytes.size() - drop); };
    // A 2 by 2, 24-bit file whose 6-byte rows are padded to 8, giving 16 pixel bytes.
    const ForeignBitmap good { .width = 2, .height = 2, .pixels = std::vector<std::uint8_t>(16, 7) };
    // The 100000 by 100000 case needs far more than the 268435456-byte limit, and it must be
    // refused from its header alone because no pixels follow; the 30-byte cut keeps the 14-byte
    // file header and 16 bytes of the info header.
    const Case cases[] = {
        { "not a bitmap", QByteArray("GIF89a and some more bytes"), "no \"BM\" signature" },
        { "run-length compression", ForeignBitmap { .bits = 8, .compression = 1, .pixels = { 0, 1 } }.file(),
            "compression method 1" },
        { "no rows", ForeignBitmap { .height = 0 }.file(), "no rows" },
        { "no columns", ForeignBitmap { .width = 0, .pixels = { 0, 0, 0, 0 } }.file(), "width 0" },
        { "unknown header size", ForeignBitmap { .headerSize = 20 }.file(), "header of 20 bytes" },
        { "2 bits per pixel", ForeignBitmap { .bits = 2, .pixels = { 0, 0, 0, 0 } }.file(), "2 bits per pixel" },
        { "odd 32-bit masks",
            ForeignBitmap {
                .bits = 32, .compression = 3, .masks = { 0xFF, 0xFF00, 0xFF0000 }, .pixels = { 0, 0, 0, 0 } }
                .file(),
            "32-bit colour masks" },
        { "more colours than 8 bits index", ForeignBitmap { .bits = 8, .colorsUsed = 300 }.file(), "300 colours" },
        { "more than the pixel limit, with no pixels behind it",
            ForeignBitmap { .width = 100000, .height = -100000 }.file(), "more than 268435456 bytes" },
        { "short pixels", truncated(good.file(), 1), "ends inside its pixels" },
        { "short header", good.file().left(30), "ends inside its header" },
    };
    const Dib original = patternImage(PixelFormat::Bits4, 3, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dib image = original;
        ByteStream stream(c.file);
        try {
            image.LoadFromStream(stream);
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        // Each failed load must leave the earlier image exactly as it was.
        expectSameImage(image, original);
    }
}

TEST(DibFiles, SavesAndLoadsAFile)
{
    TempDir dir;
    Dib image = patternImage(PixelFormat::Bits24, 4, 4);
    image.SaveToFile(dir.file("picture.bmp"));
    Dib loaded;
    loaded.LoadFromFile(dir.file("picture.bmp"));
    expectSameImage(loaded, image);
    // A missing file raises EFOpenError.
    EXPECT_THROW(loaded.LoadFromFile(dir.file("missing.bmp")), EFOpenError);
}

TEST(DibData, KeepsThePictureBehindItsSize)
{
    Dib image = patternImage(PixelFormat::Bits8, 3, 2);
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    image.WriteData(buffer);
    buffer.write("rest");
    const std::vector<std::uint8_t> bytes = fromBytes(buffer.data());
    // WriteData puts a 4-byte length in front of the bitmap file bytes.
    EXPECT_EQ(le32(bytes, 0), image.bitmapFile().size());
    buffer.seek(0);
    Dib loaded;
    loaded.ReadData(buffer);
    expectSameImage(loaded, image);
    // ReadData stops at the end of the picture, so the bytes written after it are still unread.
    EXPECT_EQ(buffer.readAll(), QByteArray("rest"));
}
