/*
 * Reads and writes ZBM pictures: a 13-byte header (signature, filter number, little-endian raw
 * size) followed by a zlib stream of a whole bitmap file whose pixel rows went through a
 * prediction filter. Reading checks the header and inflates through Content only as far as the
 * size checks allow. It then hands the inflated file to the plain bitmap reader and undoes the
 * filter on the loaded rows. Writing filters a copy of the rows, compresses its bitmap file, and
 * writes the header and then the data.
 */
#include "core/bitmap/zlibbmp.h"

#include "core/bitmap/picture_formats.h"
#include "platform/zlib_stream.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// Predicts a byte from its left (a), upper (b) and upper-left (c) neighbours; filter numbers
// outside 1 to 4 predict 0.
std::uint8_t predictor(std::uint8_t filter, int a, int b, int c)
{
    switch (filter) {
    case ZbmFilter::sub:
        return static_cast<std::uint8_t>(a);
    case ZbmFilter::up:
        return static_cast<std::uint8_t>(b);
    case ZbmFilter::average:
        return static_cast<std::uint8_t>((a + b) / 2);
    // Paeth picks the neighbour closest to a + b - c, preferring a and then b on ties: a 10, b 20
    // and c 15 give p 15 and distances 5, 5 and 0, so c is predicted.
    case ZbmFilter::paeth: {
        const int p = a + b - c;
        const int pa = std::abs(p - a);
        const int pb = std::abs(p - b);
        const int pc = std::abs(p - c);
        if (pa <= pb && pa <= pc)
            return static_cast<std::uint8_t>(a);
        return static_cast<std::uint8_t>(pb <= pc ? b : c);
    }
    default:
        return 0;
    }
}

bool changesRows(std::uint8_t filter)
{
    return filter >= ZbmFilter::paeth && filter <= ZbmFilter::average;
}

// a, b and c of one byte: left, above and above-left, 0 outside the image.
struct Neighbours {
    int a, b, c;
};

Neighbours neighbours(const std::uint8_t* row, const std::uint8_t* above, std::size_t i, std::size_t bpp)
{
    // The left neighbour sits bpp bytes back, so for 24 bits byte 4 takes a from byte 1; the first
    // pixel of a row and the whole top row see 0 there.
    const bool left = i >= bpp;
    return { left ? row[i - bpp] : 0, above != nullptr ? above[i] : 0, left && above != nullptr ? above[i - bpp] : 0 };
}

[[noreturn]] void invalidZbm(const std::string& reason)
{
    throw EInvalidGraphic("Invalid ZBM: " + reason);
}

// QIODevice::read may return fewer bytes than asked, so this loops until size bytes arrive or a
// read returns 0 or -1.
std::size_t readUpTo(QIODevice& stream, std::uint8_t* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const qint64 got = stream.read(reinterpret_cast<char*>(buffer + done), static_cast<qint64>(size - done));
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// The signature fills bytes 0 to 7, the filter byte 8, and rawSize bytes 9 to 12 little-endian, so
// 0x12345 is stored as 45 23 01 00.
std::array<std::uint8_t, ZbmHeaderSize> headerBytes(const ZbmHeader& header)
{
    std::array<std::uint8_t, ZbmHeaderSize> bytes {};
    std::copy(header.signature.begin(), header.signature.end(), bytes.begin());
    bytes[8] = header.filter;
    for (int i = 0; i < 4; ++i)
        bytes[9 + i] = static_cast<std::uint8_t>(header.rawSize >> (8 * i));
    return bytes;
}

// The bitmap file inside a ZBM stream, inflated only as far as it is asked
// for, so that a header cannot make us allocate what the data does not hold.
class Content {
public:
    Content(QIODevice& stream, std::uint32_t rawSize)
        : inflater_([&stream](std::uint8_t* buffer, std::size_t capacity) {
            const qint64 got = stream.read(reinterpret_cast<char*>(buffer), static_cast<qint64>(capacity));
            return got > 0 ? static_cast<std::size_t>(got) : std::size_t { 0 };
        })
        , rawSize_(rawSize)
    {
    }

    // Makes the first `size` bytes available.
    void inflateTo(std::size_t size)
    {
        // Growing in 1 MiB pieces keeps memory close to what the data really yields: with 14 bytes
        // present and size 3,000,000, bytes_ grows to 1,048,590, then 2,097,166, then 3,000,000.
        constexpr std::size_t piece = 1024 * 1024;
        while (bytes_.size() < size) {
            const std::size_t done = bytes_.size();
            bytes_.resize(std::min(size, done + piece));
            if (inflater_.read(bytes_.data() + done, bytes_.size() - done) != bytes_.size() - done)
                invalidZbm("the compressed content holds fewer than " + std::to_string(rawSize_) + " bytes");
        }
    }

    bool readNext(std::uint8_t* buffer, std::size_t size)
    {
        // A read past rawSize returns false without inflating, so the bitmap header reader sees
        // the content end where the ZBM header says.
        if (position_ + size > rawSize_)
            return false;
        inflateTo(position_ + size);
        std::copy_n(bytes_.data() + position_, size, buffer);
        position_ += size;
        return true;
    }

    // Inflates the rest and checks that the zlib stream ends right there.
    void finish()
    {
        inflateTo(rawSize_);
        std::uint8_t extra = 0;
        if (inflater_.read(&extra, 1) != 0)
            invalidZbm("the compressed content is longer than " + std::to_string(rawSize_) + " bytes");
    }

    // The count of input bytes the inflater took from the stream beyond the end of the zlib data;
    // ReadData seeks back by this amount.
    std::size_t unusedInput() const { return inflater_.unusedInput(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    ZlibDecompressor inflater_;
    std::uint32_t rawSize_;
    std::size_t position_ = 0;
    std::vector<std::uint8_t> bytes_;
};

} // namespace

int filterBytesPerPixel(PixelFormat format)
{
    switch (format) {
    case PixelFormat::Bits15:
    case PixelFormat::Bits16:
        return 2;
    case PixelFormat::Bits24:
        return 3;
    case PixelFormat::Bits32:
        return 4;
    default:
        return 1;
    }
}

// Only whole bytes count: a 13-pixel 1-bit row gives 1, so its last partial byte and the row
// padding stay unfiltered.
std::size_t filteredBytesPerRow(const Dib& image)
{
    const auto width = static_cast<std::size_t>(image.width());
    switch (image.pixelFormat()) {
    case PixelFormat::Bits1:
        return width / 8;
    case PixelFormat::Bits4:
        return width / 2;
    default:
        return width * static_cast<std::size_t>(filterBytesPerPixel(image.pixelFormat()));
    }
}

void filterPixelRows(const Dib& image, Dib& target, std::uint8_t filter)
{
    const std::size_t length = filteredBytesPerRow(image);
    const auto bpp = static_cast<std::size_t>(filterBytesPerPixel(image.pixelFormat()));
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = image.scanLine(y);
        const std::uint8_t* above = y > 0 ? image.scanLine(y - 1) : nullptr;
        std::uint8_t* out = target.scanLine(y);
        // The whole stride is copied first so that padding and trailing bytes reach target
        // unchanged; the loop then overwrites the first length bytes.
        std::copy_n(row, image.rowStride(), out);
        if (!changesRows(filter))
            continue;
        for (std::size_t i = 0; i < length; ++i) {
            // Neighbours come from the unfiltered image, not from out, because unfiltering
            // predicts from the restored bytes.
            const Neighbours n = neighbours(row, above, i, bpp);
            // The subtraction wraps modulo 256: byte 5 with prediction 200 is stored as 61, and
            // unfiltering adds 200 to get 5 back.
            out[i] = static_cast<std::uint8_t>(row[i] - predictor(filter, n.a, n.b, n.c));
        }
    }
}

void unfilterPixelRows(Dib& image, std::uint8_t filter)
{
    if (!changesRows(filter))
        return;
    const std::size_t length = filteredBytesPerRow(image);
    const auto bpp = static_cast<std::size_t>(filterBytesPerPixel(image.pixelFormat()));
    // Left to right and top down, so that a, b and c are already restored.
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t* row = image.scanLine(y);
        const std::uint8_t* above = y > 0 ? image.scanLine(y - 1) : nullptr;
        for (std::size_t i = 0; i < length; ++i) {
            const Neighbours n = neighbours(row, above, i, bpp);
            row[i] = static_cast<std::uint8_t>(row[i] + predictor(filter, n.a, n.b, n.c));
        }
    }
}

TZLIBBitmap::TZLIBBitmap()
{
    header_.filter = ZbmDefaultFilter;
}

void TZLIBBitmap::ReadData(QIODevice& stream)
{
    std::array<std::uint8_t, ZbmHeaderSize> bytes {};
    const std::size_t got = readUpTo(stream, bytes.data(), bytes.size());
    if (got < ZbmSignature.size() || !std::equal(ZbmSignature.begin(), ZbmSignature.end(), bytes.begin()))
        throw EInvalidGraphic("Invalid ZBM signature!");
    if (got < bytes.size())
        invalidZbm("the stream ends inside its header");
    ZbmHeader header;
    std::copy_n(bytes.begin(), header.signature.size(), header.signature.begin());
    header.filter = bytes[8];
    for (int i = 0; i < 4; ++i)
        header.rawSize |= std::uint32_t { bytes[9 + i] } << (8 * i);
    if (header.rawSize == 0)
        invalidZbm("raw size 0");
    // Both limits are checked before Content exists, so nothing is inflated for a header that asks
    // for no bytes or too many.
    if (header.rawSize > maxPixelBytes)
        invalidZbm("raw size " + std::to_string(header.rawSize) + " is above the limit of "
            + std::to_string(maxPixelBytes) + " bytes");

    Content content(stream, header.rawSize);
    // Only the bitmap headers are inflated here; the file size they describe caps rawSize before
    // the rest is inflated.
    const BitmapFileLayout layout = readBitmapHeaders(
        [&content](std::uint8_t* buffer, std::size_t size) { return content.readNext(buffer, size); });
    if (header.rawSize > layout.fileSize())
        invalidZbm("raw size " + std::to_string(header.rawSize) + " is larger than the "
            + std::to_string(layout.fileSize()) + " bytes its bitmap can have");
    content.finish();
    // Input read ahead past the end of the zlib stream goes back to the
    // stream, for whatever follows the picture.
    if (!stream.isSequential() && content.unusedInput() > 0)
        stream.seek(stream.pos() - static_cast<qint64>(content.unusedInput()));

    // fromRawData does not copy, so buffer reads straight from content's bytes, which live until
    // this method returns.
    QByteArray view = QByteArray::fromRawData(
        reinterpret_cast<const char*>(content.bytes().data()), static_cast<qsizetype>(content.bytes().size()));
    QBuffer buffer(&view);
    buffer.open(QIODevice::ReadOnly);
    Dib::LoadFromStream(buffer);
    unfilterPixelRows(*this, header.filter);
    // header_ changes only once everything has succeeded; an exception above leaves the previous
    // header in place.
    header_ = header;
}

void TZLIBBitmap::WriteData(QIODevice& stream)
{
    std::vector<std::uint8_t> file;
    if (header_.filter == ZbmFilter::none) {
        file = bitmapFile();
    } else {
        Dib filtered = *this;
        filterPixelRows(*this, filtered, header_.filter);
        file = filtered.bitmapFile();
    }
    ZlibCompressor compressor(ZbmCompressionLevel);
    compressor.write(file.data(), file.size());
    ZbmHeader header;
    header.signature = ZbmSignature;
    header.filter = header_.filter;
    header.rawSize = static_cast<std::uint32_t>(compressor.bytesIn());
    const std::vector<std::uint8_t> compressed = compressor.finish();
    const auto bytes = headerBytes(header);
    writeExactly(stream, bytes.data(), bytes.size());
    writeExactly(stream, compressed.data(), compressed.size());
    header_ = header;
}

void TZLIBBitmap::LoadFromStream(QIODevice& stream)
{
    // peek leaves the bytes in the stream, so either reader sees the file from its first byte;
    // fewer bytes than the signature length mean a plain bitmap.
    const QByteArray start = stream.peek(static_cast<qint64>(ZbmHeaderSize));
    const bool compressed = start.size() >= static_cast<qsizetype>(ZbmSignature.size())
        && std::equal(ZbmSignature.begin(), ZbmSignature.end(), reinterpret_cast<const std::uint8_t*>(start.data()));
    if (compressed)
        ReadData(stream);
    else
        Dib::LoadFromStream(stream);
    header_.filter = ZbmDefaultFilter;
}

void TZLIBBitmap::SaveToStream(QIODevice& stream)
{
    if (saveCompressed_)
        WriteData(stream);
    else
        Dib::SaveToStream(stream);
}

ZlibBitmapRegistration::ZlibBitmapRegistration(PictureFormatRegistry& registry)
    : registry_(registry)
{
    // Removing the plain class clears every extension it served before this class takes "bmp" and
    // "zbm".
    registry_.unregisterGraphicClass<Dib>();
    registry_.registerFileFormat<TZLIBBitmap>("bmp", "Windows Bitmaps (TZLIBBitmap)");
    registry_.registerFileFormat<TZLIBBitmap>("zbm", "ZLIB Compressed Bitmap");
}

ZlibBitmapRegistration::ZlibBitmapRegistration()
    : ZlibBitmapRegistration(pictureFormats())
{
}

ZlibBitmapRegistration::~ZlibBitmapRegistration()
{
    // Only "bmp" goes back to the plain class; "zbm" is left without a class.
    registry_.unregisterGraphicClass<TZLIBBitmap>();
    registry_.registerFileFormat<Dib>("bmp", "Windows Bitmaps");
}
