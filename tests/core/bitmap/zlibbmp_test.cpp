/*
 * Tests the ZBM form of TZLIBBitmap: an 8-byte signature, one filter byte and a four-byte raw
 * size, followed by a zlib stream that holds a whole bitmap file whose pixel rows went through a
 * PNG-style row filter first. The helpers build such streams by hand or take them apart. The tests
 * check the filters against hand-worked rows, the exact bytes WriteData emits and round trips over
 * every pixel format and filter. They also check that reading stops at the end of the zlib data,
 * how loading and saving choose between ZBM and a plain bitmap, and that each damaged stream
 * throws while the image stays unchanged.
 */
#include "bitmap_samples.h"

#include "core/bitmap/zlibbmp.h"
#include "platform/zlib_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace {

// Runs WriteData into an in-memory buffer and returns every byte, header included.
QByteArray written(TZLIBBitmap& image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.WriteData(buffer);
    return buffer.data();
}

// Deflates the content in one call and returns what finish yields, so tests can put chosen bytes
// into a stream.
std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& content)
{
    ZlibCompressor compressor(9);
    compressor.write(content.data(), content.size());
    return compressor.finish();
}

// The read callback copies at most capacity bytes from position at and returns 0 once all are used
// up. The single read goes into a 1 MiB buffer, which is then cut to the count that read returned.
std::vector<std::uint8_t> inflateAll(const QByteArray& zlibBytes)
{
    std::size_t at = 0;
    ZlibDecompressor inflater([&](std::uint8_t* buffer, std::size_t capacity) {
        const std::size_t n = std::min(capacity, static_cast<std::size_t>(zlibBytes.size()) - at);
        std::copy_n(zlibBytes.data() + at, n, buffer);
        at += n;
        return n;
    });
    std::vector<std::uint8_t> out(1 << 20);
    out.resize(inflater.read(out.data(), out.size()));
    return out;
}

// Lays out a stream field by field (signature, filter byte, rawSize over four bytes via putLe,
// then the compressed data) so each case can damage exactly one field.
QByteArray zbmStream(std::uint8_t filter, std::uint32_t rawSize, const std::vector<std::uint8_t>& compressed)
{
    std::vector<std::uint8_t> out(ZbmSignature.begin(), ZbmSignature.end());
    out.push_back(filter);
    putLe(out, rawSize, 4);
    out.insert(out.end(), compressed.begin(), compressed.end());
    return toBytes(out);
}

// An 8-bit image, 4 pixels wide, whose rows hold the cases the predictors
// must get right; expected values are worked out by hand below.
Dib handImage()
{
    const std::uint8_t rows[3][4] = { { 10, 20, 30, 25 }, { 12, 18, 40, 5 }, { 9, 50, 60, 45 } };
    Dib image;
    image.setFormat(PixelFormat::Bits8, 4, 3);
    for (int y = 0; y < 3; ++y)
        std::copy_n(rows[y], 4, image.scanLine(y));
    return image;
}

} // namespace

TEST(ZbmFilters, MatchHandWorkedRows)
{
    // Paeth, row 1, last byte: a=40 b=25 c=30 gives pa=pc=5 < pb, so a wins
    // the tie. Row 2, second byte: a=9 b=18 c=12 gives pb=pc=3 < pa, so b
    // wins. The top row sees zeros above it.
    struct Case {
        std::uint8_t filter;
        std::uint8_t rows[3][4];
    };
    // Each row is the expected filter output. For Sub on row 0: 20-10=10, 30-20=10, and 25-30
    // wraps to 251. Average uses the floor of (left+above)/2, so row 1 byte 1 is 18-(12+20)/2=2.
    // Filter 7 is none of the named ones and leaves the rows as they are.
    const Case cases[] = {
        { ZbmFilter::none, { { 10, 20, 30, 25 }, { 12, 18, 40, 5 }, { 9, 50, 60, 45 } } },
        { ZbmFilter::sub, { { 10, 10, 10, 251 }, { 12, 6, 22, 221 }, { 9, 41, 10, 241 } } },
        { ZbmFilter::up, { { 10, 20, 30, 25 }, { 2, 254, 10, 236 }, { 253, 32, 20, 40 } } },
        { ZbmFilter::average, { { 10, 15, 20, 10 }, { 7, 2, 16, 229 }, { 3, 37, 15, 13 } } },
        { ZbmFilter::paeth, { { 10, 10, 10, 251 }, { 2, 254, 10, 221 }, { 253, 32, 10, 5 } } },
        { 7, { { 10, 20, 30, 25 }, { 12, 18, 40, 5 }, { 9, 50, 60, 45 } } },
    };
    const Dib image = handImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(int { c.filter });
        // Filtering reads only image, so every predictor sees the original neighbours and not
        // bytes that were already filtered; the copy only starts the output at the right shape.
        Dib filtered = image;
        filterPixelRows(image, filtered, c.filter);
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(std::vector<std::uint8_t>(filtered.scanLine(y), filtered.scanLine(y) + 4),
                std::vector<std::uint8_t>(c.rows[y], c.rows[y] + 4))
                << "row " << y;
        unfilterPixelRows(filtered, c.filter);
        expectSameImage(filtered, image);
    }
}

TEST(ZbmFilters, UseTheBytesOfOnePixelAndLeaveTheRestOfARow)
{
    // With Sub over bytes 0, 1, 2, ... every byte after the first pixel
    // becomes the number of bytes per pixel; bytes past the filtered length
    // keep their value.
    struct Case {
        PixelFormat format;
        int width;
        std::size_t bytesPerPixel;
        std::size_t filteredLength;
    };
    // filteredLength is the row's pixel bytes before padding. For the formats of 15 bits and up it
    // is width times bytes per pixel, for example 3 pixels of 24 bits give 9.
    const Case cases[] = {
        { PixelFormat::Bits1, 10, 1, 1 },
        { PixelFormat::Bits4, 5, 1, 2 },
        { PixelFormat::Bits8, 3, 1, 3 },
        { PixelFormat::Bits15, 3, 2, 6 },
        { PixelFormat::Bits16, 3, 2, 6 },
        { PixelFormat::Bits24, 3, 3, 9 },
        { PixelFormat::Bits32, 3, 4, 12 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(bitsPerPixel(c.format));
        Dib image;
        image.setFormat(c.format, c.width, 1);
        // Bytes 1, 2, 3, … make every Sub difference past the first pixel equal to the pixel's
        // byte count.
        for (std::size_t i = 0; i < image.rowStride(); ++i)
            image.scanLine(0)[i] = static_cast<std::uint8_t>(i + 1);
        EXPECT_EQ(filteredBytesPerRow(image), c.filteredLength);
        Dib filtered = image;
        filterPixelRows(image, filtered, ZbmFilter::sub);
        for (std::size_t i = 0; i < image.rowStride(); ++i) {
            // Traced for Bits24: indices 0 to 2 keep i+1. Indices 3 to 8 become (i+1)-(i+1-3)=3.
            // Index 9 and beyond is padding and keeps i+1.
            const std::size_t expected = i >= c.filteredLength ? i + 1 : i < c.bytesPerPixel ? i + 1 : c.bytesPerPixel;
            EXPECT_EQ(filtered.scanLine(0)[i], expected) << "byte " << i;
        }
    }
}

TEST(ZbmWriteData, WritesTheHeaderAndTheFilteredBitmapFileTopRowFirst)
{
    TZLIBBitmap image;
    static_cast<Dib&>(image) = handImage();
    const QByteArray stream = written(image);

    // 14 + 40 + 1024 colour table + 3 rows of 4 = 1090 = 0x442.
    const QByteArray header("\xD5\x5A\x42\x4D\x0D\x0A\x1A\x0A\x01\x42\x04\x00\x00", 13);
    EXPECT_EQ(stream.left(13), header);
    EXPECT_EQ(image.header().rawSize, 1090u);
    // No filter was set, so the written header carries Paeth as the default.
    EXPECT_EQ(image.header().filter, ZbmFilter::paeth);

    // Everything after the 13-byte header must inflate to the bitmap file, with only its pixel
    // rows changed by the filter.
    const std::vector<std::uint8_t> content = inflateAll(stream.mid(13));
    std::vector<std::uint8_t> expected = handImage().bitmapFile();
    ASSERT_EQ(content.size(), expected.size());
    // The file stores the bottom row first; the filter ran from the top.
    const std::uint8_t filteredRows[] = { 253, 32, 10, 5, 2, 254, 10, 221, 10, 10, 10, 251 };
    // Rows of 4 one-byte pixels need no padding, so the last 12 bytes of the file are exactly the
    // three Paeth rows from the hand case.
    std::copy(std::begin(filteredRows), std::end(filteredRows), expected.end() - 12);
    EXPECT_EQ(content, expected);
}

// The parameters are the pixel format, the filter byte, and the flag passed to patternImage as its
// fourth argument.
class ZbmRoundTrip : public ::testing::TestWithParam<std::tuple<PixelFormat, std::uint8_t, bool>> { };

TEST_P(ZbmRoundTrip, ReadsBackTheSameBytes)
{
    const auto [format, filter, topDown] = GetParam();
    // Widths 1, 10 and 13 give different row paddings, and for the 1- and 4-bit formats some rows
    // end partway through a byte.
    for (const int width : { 1, 10, 13 }) {
        SCOPED_TRACE(width);
        TZLIBBitmap image;
        static_cast<Dib&>(image) = patternImage(format, width, 6, topDown);
        image.setFilter(filter);
        const QByteArray stream = written(image);
        // Byte 8 follows the 8-byte signature; even filter 9, which none of the named filters use,
        // must be written and read back as it is.
        EXPECT_EQ(static_cast<std::uint8_t>(stream[8]), filter);

        TZLIBBitmap loaded;
        ByteStream input(stream);
        loaded.ReadData(input);
        expectSameImage(loaded, image);
        EXPECT_EQ(loaded.filter(), filter);
        // atEnd shows that ReadData consumed the whole stream.
        EXPECT_TRUE(input.atEnd());
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormatAndFilter, ZbmRoundTrip,
    ::testing::Combine(::testing::Values(PixelFormat::Bits1, PixelFormat::Bits4, PixelFormat::Bits8,
                           PixelFormat::Bits15, PixelFormat::Bits16, PixelFormat::Bits24, PixelFormat::Bits32),
        ::testing::Values(0, 1, 2, 3, 4, 9), ::testing::Bool()));

TEST(ZbmReadData, LeavesWhatFollowsTheStreamInPlace)
{
    TZLIBBitmap image;
    static_cast<Dib&>(image) = patternImage(PixelFormat::Bits24, 20, 20);
    // Extra bytes after the zlib data must still be there after the read, so ReadData must not
    // read ahead past the end of the zlib stream.
    ByteStream input(written(image) + "next picture");
    TZLIBBitmap loaded;
    loaded.ReadData(input);
    EXPECT_EQ(input.readAll(), QByteArray("next picture"));
}

TEST(ZbmLoadFromStream, ReadsBothFormsAndFallsBackToTheDefaultFilter)
{
    TZLIBBitmap source;
    static_cast<Dib&>(source) = patternImage(PixelFormat::Bits8, 9, 4);
    source.setFilter(ZbmFilter::up);
    const QByteArray zbm = written(source);
    const QByteArray plain = toBytes(source.bitmapFile());

    // LoadFromStream accepts both forms. Even the stream written with Up leaves the filter at
    // Paeth, unlike ReadData in the round trip, and the next write then uses Paeth.
    for (const QByteArray& bytes : { zbm, plain }) {
        TZLIBBitmap loaded;
        ByteStream input(bytes);
        loaded.LoadFromStream(input);
        expectSameImage(loaded, source);
        EXPECT_EQ(loaded.filter(), ZbmFilter::paeth);
        EXPECT_EQ(static_cast<std::uint8_t>(written(loaded)[8]), ZbmFilter::paeth);
    }
}

TEST(ZbmSaveToStream, WritesAPlainBitmapUnlessToldToCompress)
{
    TZLIBBitmap loaded;
    {
        TZLIBBitmap source;
        static_cast<Dib&>(source) = patternImage(PixelFormat::Bits4, 6, 3);
        ByteStream input(written(source));
        loaded.LoadFromStream(input);
    }
    // Loading, even from a ZBM stream, leaves saveCompressed false, so SaveToStream writes a plain
    // bitmap file until setSaveCompressed(true) is called.
    ASSERT_FALSE(loaded.saveCompressed());
    QBuffer plain;
    plain.open(QIODevice::WriteOnly);
    loaded.SaveToStream(plain);
    EXPECT_EQ(fromBytes(plain.data()), loaded.bitmapFile());

    loaded.setSaveCompressed(true);
    QBuffer compressed;
    compressed.open(QIODevice::WriteOnly);
    loaded.SaveToStream(compressed);
    EXPECT_TRUE(compressed.data().startsWith(QByteArray("\xD5ZBM\r\n\x1A\n", 8)));
}

TEST(ZbmReadData, RefusesDamagedStreamsAndKeepsTheImage)
{
    const Dib picture = patternImage(PixelFormat::Bits24, 7, 5);
    const std::vector<std::uint8_t> file = picture.bitmapFile();
    const auto raw = static_cast<std::uint32_t>(file.size());
    const std::vector<std::uint8_t> deflated = compress(file);
    std::vector<std::uint8_t> badZlibHeader = deflated;
    // Flipping a bit in the second zlib header byte breaks that header's check value, which zlib
    // reports as an incorrect header check.
    badZlibHeader[1] ^= 0x01;
    std::vector<std::uint8_t> noRows = file;
    // Bytes 22 to 25 of a bitmap file hold the height in its info header; zeroing them describes a
    // bitmap with no rows.
    noRows[22] = noRows[23] = noRows[24] = noRows[25] = 0;
    // Dropping the last 3 bytes makes the pixel data end early.
    const std::vector<std::uint8_t> shortFile(file.begin(), file.end() - 3);

    struct Case {
        const char* name;
        QByteArray stream;
        const char* reason;
        bool zlibError = false;
    };
    // raw is the file's size. 7 pixels of 3 bytes pad to 24 per row, 5 rows make 120, and the 54
    // header bytes bring it to the 174 named in one message. "header cut short" keeps 11 of the 13
    // header bytes, and "zlib stream cut short" drops the last 5 bytes.
    const Case cases[] = {
        { "plain bitmap", toBytes(file), "Invalid ZBM signature!" },
        { "nothing", QByteArray(), "Invalid ZBM signature!" },
        { "header cut short", zbmStream(1, raw, deflated).left(11), "ends inside its header" },
        { "raw size 0", zbmStream(1, 0, deflated), "raw size 0" },
        { "raw size above the limit", zbmStream(1, 0x10000001, deflated), "above the limit" },
        { "raw size beyond what the bitmap describes", zbmStream(1, raw + 1, compress(file)),
            "larger than the 174 bytes" },
        { "raw size short of the content", zbmStream(1, raw - 1, deflated), "longer than" },
        { "bitmap without rows", zbmStream(1, raw, compress(noRows)), "no rows" },
        { "bitmap cut short", zbmStream(1, raw - 3, compress(shortFile)), "ends inside its pixels" },
        { "zlib stream cut short", zbmStream(1, raw, deflated).chopped(5), "unexpected end", true },
        { "damaged zlib header", zbmStream(1, raw, badZlibHeader), "incorrect header check", true },
    };
    TZLIBBitmap original;
    static_cast<Dib&>(original) = patternImage(PixelFormat::Bits8, 3, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a copy of the same small image and must leave it equal to the
        // original, so a failed read must not replace the image.
        TZLIBBitmap image = original;
        ByteStream input(c.stream);
        try {
            image.ReadData(input);
            ADD_FAILURE() << "read";
        } catch (const EInvalidGraphic& e) {
            EXPECT_FALSE(c.zlibError) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        } catch (const EZlibError& e) {
            EXPECT_TRUE(c.zlibError) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        expectSameImage(image, original);
    }
}

TEST(ZbmLoadFromStream, ReadsAStreamWithoutTheSignatureAsAPlainBitmap)
{
    TZLIBBitmap image;
    ByteStream input(QByteArray("\xD5ZBM not quite a signature"));
    try {
        image.LoadFromStream(input);
        ADD_FAILURE() << "loaded";
    } catch (const EInvalidGraphic& e) {
        // This message comes from the plain bitmap reader, so the near-miss signature was not
        // treated as ZBM.
        EXPECT_STREQ(e.what(), "Invalid bitmap: no \"BM\" signature");
    }
}
