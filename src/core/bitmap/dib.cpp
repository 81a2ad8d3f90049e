/*
 * Reads and writes Windows bitmap files for a Dib, which keeps its rows top row first in memory.
 * readBitmapHeaders parses and checks the headers through an ExactReader into a BitmapFileLayout.
 * LoadFromStream then reads the colour table, skips to the pixels and reads the rows in bounded
 * pieces into a new Dib. That Dib is moved into *this only at the end, so an error leaves the old
 * image. Writing goes through bitmapFile, which always emits a 40-byte information header;
 * ReadData and WriteData put a 32-bit length in front of the same file.
 */
#include "core/bitmap/dib.h"

#include "common/errors.h"
#include "platform/atomic_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QIODevice>

#include <array>

namespace {

constexpr std::uint32_t fileHeaderSize = 14;
constexpr std::uint32_t infoHeaderSize = 40;
constexpr std::uint32_t coreHeaderSize = 12;
// Largest information header accepted; it sizes the header buffer in readBitmapHeaders.
constexpr std::uint32_t largestInfoHeader = 124;
constexpr std::uint32_t compressionRgb = 0;
constexpr std::uint32_t compressionBitfields = 3;

struct Masks {
    std::uint32_t red, green, blue;
    bool operator==(const Masks&) const = default;
};
constexpr Masks masks555 { 0x7C00, 0x03E0, 0x001F };
constexpr Masks masks565 { 0xF800, 0x07E0, 0x001F };
constexpr Masks masks888 { 0xFF0000, 0x00FF00, 0x0000FF };

// Bitmap fields are little-endian, low byte first.
std::uint16_t get16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t get32(const std::uint8_t* p)
{
    return std::uint32_t { p[0] } | std::uint32_t { p[1] } << 8 | std::uint32_t { p[2] } << 16
        | std::uint32_t { p[3] } << 24;
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

[[noreturn]] void invalid(const std::string& reason)
{
    throw EInvalidGraphic("Invalid bitmap: " + reason);
}

// Rounds a row up to whole 32-bit words and returns bytes. Example: width 3 at 24 bits is 72 bits,
// and (72 + 31) / 32 = 3 words, which is 12 bytes.
std::uint64_t strideFor(std::uint64_t width, int bits)
{
    return (width * static_cast<unsigned>(bits) + 31) / 32 * 4;
}

// Accepts only uncompressed and bitfield images, with bitfields only at 16 and 32 bits. Plain
// 16-bit counts as 5-5-5 and plain 32-bit as 8-8-8.
PixelFormat formatFor(std::uint32_t bits, std::uint32_t compression, const Masks& masks)
{
    if (compression != compressionRgb && compression != compressionBitfields)
        invalid("compression method " + std::to_string(compression) + " is not supported");
    if (compression == compressionBitfields && bits != 16 && bits != 32)
        invalid("colour masks with " + std::to_string(bits) + " bits per pixel");
    switch (bits) {
    case 1:
        return PixelFormat::Bits1;
    case 4:
        return PixelFormat::Bits4;
    case 8:
        return PixelFormat::Bits8;
    case 24:
        return PixelFormat::Bits24;
    case 16:
        if (compression == compressionRgb || masks == masks555)
            return PixelFormat::Bits15;
        if (masks == masks565)
            return PixelFormat::Bits16;
        // invalid never returns, so control does not fall into case 32.
        invalid("16-bit colour masks other than 5-5-5 and 5-6-5 are not supported");
    case 32:
        if (compression == compressionRgb || masks == masks888)
            return PixelFormat::Bits32;
        invalid("32-bit colour masks other than 8-8-8 are not supported");
    default:
        invalid(std::to_string(bits) + " bits per pixel");
    }
}

// Widens 5 bits to 8 by repeating the top bits below: 31 gives 255, 16 gives 132. expand6 does the
// same with 6 bits, so 63 gives 255.
std::uint8_t expand5(unsigned v)
{
    return static_cast<std::uint8_t>(v << 3 | v >> 2);
}
std::uint8_t expand6(unsigned v)
{
    return static_cast<std::uint8_t>(v << 2 | v >> 4);
}

// Reads `size` bytes in pieces, so that memory grows with the data that is
// really there rather than with what a header claims.
bool readGrowing(QIODevice& stream, std::vector<std::uint8_t>& out, std::size_t size)
{
    constexpr std::size_t piece = 1024 * 1024;
    out.clear();
    while (out.size() < size) {
        const std::size_t done = out.size();
        out.resize(std::min(size, done + piece));
        if (!readExactly(stream, out.data() + done, out.size() - done))
            return false;
    }
    return true;
}

} // namespace

// Bits15 and Bits16 both occupy 16 bits per pixel; the 0 is reached only for a value outside the
// enumerators.
int bitsPerPixel(PixelFormat format)
{
    switch (format) {
    case PixelFormat::Bits1:
        return 1;
    case PixelFormat::Bits4:
        return 4;
    case PixelFormat::Bits8:
        return 8;
    case PixelFormat::Bits15:
    case PixelFormat::Bits16:
        return 16;
    case PixelFormat::Bits24:
        return 24;
    case PixelFormat::Bits32:
        return 32;
    }
    return 0;
}

// Loops because read may return fewer bytes than asked; 0 or -1 counts as the end of the data.
bool readExactly(QIODevice& stream, std::uint8_t* buffer, std::size_t size)
{
    while (size > 0) {
        const qint64 got = stream.read(reinterpret_cast<char*>(buffer), static_cast<qint64>(size));
        if (got <= 0)
            return false;
        buffer += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

void writeExactly(QIODevice& stream, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const qint64 done = stream.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
        if (done <= 0)
            throw EStreamError("Stream write error: " + stream.errorString().toStdString());
        data += done;
        size -= static_cast<std::size_t>(done);
    }
}

BitmapFileLayout readBitmapHeaders(const ExactReader& read)
{
    std::array<std::uint8_t, fileHeaderSize + largestInfoHeader + 12> bytes {};
    // The first 18 bytes are the file header plus the information header's size field, which says
    // how much more to read.
    if (!read(bytes.data(), fileHeaderSize + 4))
        invalid("the file ends inside its header");
    if (bytes[0] != 'B' || bytes[1] != 'M')
        invalid("no \"BM\" signature");
    BitmapFileLayout layout;
    layout.pixelOffset = get32(&bytes[10]);
    const std::uint32_t headerSize = get32(&bytes[14]);
    // Accepts the 12-byte core header or any size from 40 to 124.
    if (headerSize != coreHeaderSize && (headerSize < infoHeaderSize || headerSize > largestInfoHeader))
        invalid("information header of " + std::to_string(headerSize) + " bytes");
    std::uint8_t* info = &bytes[fileHeaderSize];
    // Reads the rest of the information header after the 4 size bytes already read.
    if (!read(info + 4, headerSize - 4))
        invalid("the file ends inside its header");

    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t bits = 0;
    std::uint32_t compression = compressionRgb;
    std::uint32_t colorsUsed = 0;
    Masks masks {};
    std::uint32_t headersEnd = fileHeaderSize + headerSize;
    // The core header has unsigned 16-bit sizes, so its height is never negative, and it uses
    // 3-byte table entries.
    if (headerSize == coreHeaderSize) {
        width = get16(info + 4);
        height = get16(info + 6);
        bits = get16(info + 10);
        if (bits > 8 && bits != 24)
            invalid(std::to_string(bits) + " bits per pixel in the old header format");
        layout.tableEntrySize = 3;
    } else {
        // Signed 32-bit fields; a negative height marks rows stored top-down.
        width = static_cast<std::int32_t>(get32(info + 4));
        height = static_cast<std::int32_t>(get32(info + 8));
        bits = get16(info + 14);
        compression = get32(info + 16);
        colorsUsed = get32(info + 32);
        if (compression == compressionBitfields) {
            // After a 40-byte header the masks follow it and are counted into headersEnd. Larger
            // headers hold the masks at the same offsets inside the header.
            if (headerSize == infoHeaderSize) {
                if (!read(info + headerSize, 12))
                    invalid("the file ends inside its colour masks");
                headersEnd += 12;
            }
            masks = { get32(info + 40), get32(info + 44), get32(info + 48) };
        }
    }
    layout.format = formatFor(bits, compression, masks);
    if (width <= 0)
        invalid("width " + std::to_string(width));
    if (height == 0)
        invalid("the image has no rows");
    layout.topDown = height < 0;
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(height < 0 ? -height : height);
    layout.headersEnd = headersEnd;
    layout.rowStride = strideFor(static_cast<std::uint64_t>(layout.width), static_cast<int>(bits));
    // Both factors fit in 31 bits, so the 64-bit product cannot overflow. Example: 10000 x 10000
    // at 24 bits is stride 30000, giving 300,000,000 bytes, which is above 268,435,456 and
    // refused.
    if (layout.rowStride * static_cast<std::uint64_t>(layout.height) > maxPixelBytes)
        invalid("more than " + std::to_string(maxPixelBytes) + " bytes of pixels");
    // A count of 0 means a full table of 2^bits entries. Above 8 bits the stated entries are still
    // counted, so that pixelStart skips past them.
    if (bits <= 8) {
        const std::uint32_t fullTable = 1u << bits;
        if (colorsUsed > fullTable)
            invalid(std::to_string(colorsUsed) + " colours for " + std::to_string(bits) + " bits per pixel");
        layout.tableEntries = colorsUsed == 0 ? fullTable : colorsUsed;
    } else {
        layout.tableEntries = colorsUsed;
    }
    return layout;
}

// A zero width or height is allowed and gives an empty image; topDown_ keeps its value. The grey
// table uses i * 255 / (count - 1), so 4 bits gives 0, 17, ..., 255.
void Dib::setFormat(PixelFormat format, int width, int height)
{
    if (width < 0 || height < 0)
        throw EInvalidGraphic("Invalid bitmap size " + std::to_string(width) + " x " + std::to_string(height));
    const int bits = bitsPerPixel(format);
    const std::uint64_t stride = strideFor(static_cast<std::uint64_t>(width), bits);
    if (stride * static_cast<std::uint64_t>(height) > maxPixelBytes)
        invalid("more than " + std::to_string(maxPixelBytes) + " bytes of pixels");
    format_ = format;
    width_ = width;
    height_ = height;
    rowStride_ = static_cast<std::size_t>(stride);
    pixels_.assign(rowStride_ * static_cast<std::size_t>(height), 0);
    colorTable_.clear();
    if (bits <= 8) {
        const int count = 1 << bits;
        for (int i = 0; i < count; ++i) {
            const auto grey = static_cast<std::uint8_t>(i * 255 / (count - 1));
            colorTable_.push_back({ grey, grey, grey, 0 });
        }
    }
}

void Dib::setColorEntry(int index, ColorEntry color)
{
    // at() raises std::out_of_range for an index outside the table.
    colorTable_.at(static_cast<std::size_t>(index)) = color;
}

// The caller keeps x and y inside the image. Rows are read from memory, top row first.
ColorEntry Dib::pixel(int x, int y) const
{
    const std::uint8_t* row = scanLine(y);
    switch (format_) {
    case PixelFormat::Bits1:
        // The leftmost pixel is the high bit. Example: x = 10 reads byte 1 shifted right by 5.
        return colorTable_[(row[x / 8] >> (7 - x % 8)) & 1];
    case PixelFormat::Bits4:
        // An even x is the high nibble.
        return colorTable_[(row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F];
    case PixelFormat::Bits8:
        return colorTable_[row[x]];
    case PixelFormat::Bits15: {
        const unsigned v = get16(row + 2 * x);
        // Blue is in the low bits, matching ColorEntry's blue, green, red order.
        return { expand5(v & 31), expand5(v >> 5 & 31), expand5(v >> 10 & 31), 0 };
    }
    case PixelFormat::Bits16: {
        const unsigned v = get16(row + 2 * x);
        return { expand5(v & 31), expand6(v >> 5 & 63), expand5(v >> 11 & 31), 0 };
    }
    case PixelFormat::Bits24:
        // The bytes are already blue, green, red; the fourth byte of a 32-bit pixel is dropped.
        return { row[3 * x], row[3 * x + 1], row[3 * x + 2], 0 };
    case PixelFormat::Bits32:
        return { row[4 * x], row[4 * x + 1], row[4 * x + 2], 0 };
    }
    return {};
}

std::vector<std::uint8_t> Dib::bitmapFile() const
{
    if (empty())
        throw EInvalidGraphic("Cannot write an empty bitmap");
    // Only 5-6-5 needs masks, because a reader takes plain 16-bit as 5-5-5.
    const bool withMasks = format_ == PixelFormat::Bits16;
    // Example: 8-bit pixels give 14 + 40 + 256 * 4 = 1078.
    const auto pixelOffset
        = static_cast<std::uint32_t>(fileHeaderSize + infoHeaderSize + (withMasks ? 12 : 0) + 4 * colorTable_.size());
    const auto imageSize = static_cast<std::uint32_t>(pixels_.size());
    std::vector<std::uint8_t> out;
    out.reserve(pixelOffset + imageSize);
    out.push_back('B');
    out.push_back('M');
    put32(out, pixelOffset + imageSize);
    put32(out, 0);
    put32(out, pixelOffset);
    put32(out, infoHeaderSize);
    put32(out, static_cast<std::uint32_t>(width_));
    // A negative height tells readers that the rows are stored top-down.
    put32(out, static_cast<std::uint32_t>(topDown_ ? -height_ : height_));
    put16(out, 1);
    put16(out, static_cast<std::uint32_t>(bitsPerPixel(format_)));
    put32(out, withMasks ? compressionBitfields : compressionRgb);
    put32(out, imageSize);
    // Zero colours used means a full table, which is what is written.
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    if (withMasks) {
        put32(out, masks565.red);
        put32(out, masks565.green);
        put32(out, masks565.blue);
    }
    for (const ColorEntry& c : colorTable_)
        out.insert(out.end(), { c.blue, c.green, c.red, c.reserved });
    // Memory holds the top row first; the file is bottom-up unless topDown_ is set.
    for (int i = 0; i < height_; ++i) {
        const std::uint8_t* row = scanLine(topDown_ ? i : height_ - 1 - i);
        out.insert(out.end(), row, row + rowStride_);
    }
    return out;
}

void Dib::LoadFromStream(QIODevice& stream)
{
    const BitmapFileLayout layout = readBitmapHeaders(
        [&stream](std::uint8_t* buffer, std::size_t size) { return readExactly(stream, buffer, size); });
    std::uint64_t position = layout.headersEnd;

    std::vector<ColorEntry> table;
    if (bitsPerPixel(layout.format) <= 8) {
        std::array<std::uint8_t, 256 * 4> bytes {};
        // At most 256 entries of at most 4 bytes, so the fixed buffer always holds the table.
        if (!readExactly(stream, bytes.data(), layout.tableEntries * layout.tableEntrySize))
            invalid("the file ends inside its colour table");
        for (std::uint32_t i = 0; i < layout.tableEntries; ++i) {
            const std::uint8_t* e = &bytes[i * layout.tableEntrySize];
            table.push_back({ e[0], e[1], e[2], layout.tableEntrySize == 4 ? e[3] : std::uint8_t { 0 } });
        }
        // Pads a short table with black entries, so every index found in the pixels is inside it.
        table.resize(std::size_t { 1 } << bitsPerPixel(layout.format));
        position = layout.tableEnd();
    }
    // pixelStart is never below tableEnd; the stream only ever skips forward.
    if (layout.pixelStart() > position) {
        const auto gap = static_cast<qint64>(layout.pixelStart() - position);
        if (stream.skip(gap) != gap)
            invalid("the file ends before its pixels");
    }

    std::vector<std::uint8_t> fileRows;
    // The size is already capped at maxPixelBytes by readBitmapHeaders.
    if (!readGrowing(stream, fileRows, static_cast<std::size_t>(layout.rowStride * layout.height)))
        invalid("the file ends inside its pixels");

    Dib image;
    // setFormat computes the same stride as the layout; its grey table is replaced next.
    image.setFormat(layout.format, layout.width, layout.height);
    image.topDown_ = layout.topDown;
    image.colorTable_ = std::move(table);
    // Top-down file rows are already in memory order, so the buffer is taken whole; otherwise the
    // rows are reversed.
    if (layout.topDown) {
        image.pixels_ = std::move(fileRows);
    } else {
        for (int i = 0; i < layout.height; ++i)
            std::copy_n(fileRows.data() + static_cast<std::size_t>(i) * image.rowStride_, image.rowStride_,
                image.scanLine(layout.height - 1 - i));
    }
    // Assigned only after every read succeeded.
    Dib::operator=(std::move(image));
}

void Dib::SaveToStream(QIODevice& stream)
{
    const std::vector<std::uint8_t> file = bitmapFile();
    writeExactly(stream, file.data(), file.size());
}

// The four size bytes are read past; the headers decide how much follows.
void Dib::ReadData(QIODevice& stream)
{
    std::uint8_t size[4];
    if (!readExactly(stream, size, sizeof size))
        invalid("the data ends before the size of the bitmap");
    LoadFromStream(stream);
}

void Dib::WriteData(QIODevice& stream)
{
    const std::vector<std::uint8_t> file = bitmapFile();
    std::vector<std::uint8_t> size;
    // The length is little-endian like the rest of the file.
    put32(size, static_cast<std::uint32_t>(file.size()));
    writeExactly(stream, size.data(), size.size());
    writeExactly(stream, file.data(), file.size());
}

void Dib::LoadFromFile(const std::string& path)
{
    QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError("Cannot open file \"" + path + "\". " + file.errorString().toStdString());
    LoadFromStream(file);
}

// The whole file is built in memory first, so an error in bitmapFile leaves the target file
// untouched.
void Dib::SaveToFile(const std::string& path)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        SaveToStream(buffer);
    }
    writeFileAtomically(path, bytes.toStdString());
}
