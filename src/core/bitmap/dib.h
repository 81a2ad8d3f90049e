#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

class QIODevice;

// A picture that cannot be read or written: a damaged or unsupported file, or
// an image without pixels.
class EInvalidGraphic : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class PixelFormat { Bits1, Bits4, Bits8, Bits15, Bits16, Bits24, Bits32 };

int bitsPerPixel(PixelFormat format);

// One colour of a colour table, in the byte order of the bitmap file.
struct ColorEntry {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;
    bool operator==(const ColorEntry&) const = default;
};

// The largest pixel area any bitmap may have; headers that ask for more are
// refused before anything is allocated.
inline constexpr std::uint64_t maxPixelBytes = 256 * 1024 * 1024;

// What the headers at the start of a Windows bitmap file say about it.
struct BitmapFileLayout {
    PixelFormat format = PixelFormat::Bits24;
    int width = 0;
    int height = 0; // number of rows, whatever their order
    bool topDown = false;
    std::uint32_t headersEnd = 0; // file header, information header and colour masks
    std::uint32_t tableEntries = 0;
    std::uint32_t tableEntrySize = 4; // 3 in the old core format
    std::uint32_t pixelOffset = 0; // where the file header says the rows start
    std::uint64_t rowStride = 0;

    std::uint64_t tableEnd() const { return headersEnd + std::uint64_t { tableEntries } * tableEntrySize; }
    // Rows start at the stated offset, or right after the colour table when
    // the offset points into the headers.
    std::uint64_t pixelStart() const { return std::max<std::uint64_t>(pixelOffset, tableEnd()); }
    std::uint64_t fileSize() const { return pixelStart() + rowStride * static_cast<std::uint64_t>(height); }
};

// Fills the buffer with exactly `size` bytes, or returns false at the end of
// the data.
using ExactReader = std::function<bool(std::uint8_t* buffer, std::size_t size)>;

// Reads and checks the file header, the information header and the colour
// masks. Raises EInvalidGraphic for anything this reader cannot load,
// including an image without rows or with more than maxPixelBytes of pixels.
BitmapFileLayout readBitmapHeaders(const ExactReader& read);

// A device-independent bitmap: pixel format, size, colour table and rows.
// Rows are held top row first, padded to 4 bytes like the rows of the file;
// `topDown` only says in which order the file stores them.
class Dib {
public:
    Dib() = default;
    virtual ~Dib() = default;
    Dib(const Dib&) = default;
    Dib& operator=(const Dib&) = default;
    Dib(Dib&&) = default;
    Dib& operator=(Dib&&) = default;

    // Replaces the image by one of the given format and size with every
    // pixel byte 0; formats up to 8 bits get a full grey colour table.
    void setFormat(PixelFormat format, int width, int height);

    PixelFormat pixelFormat() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    bool topDown() const { return topDown_; }
    void setTopDown(bool topDown) { topDown_ = topDown; }

    // 2, 16 or 256 entries for the indexed formats, none otherwise.
    const std::vector<ColorEntry>& colorTable() const { return colorTable_; }
    void setColorEntry(int index, ColorEntry color);

    std::size_t rowStride() const { return rowStride_; }
    // Row 0 is the top row.
    std::uint8_t* scanLine(int row) { return pixels_.data() + static_cast<std::size_t>(row) * rowStride_; }
    const std::uint8_t* scanLine(int row) const { return pixels_.data() + static_cast<std::size_t>(row) * rowStride_; }
    ColorEntry pixel(int x, int y) const;

    // The image as a Windows bitmap file: a 40-byte information header,
    // colour masks for 16-bit pixels, the full colour table, rows in the
    // order `topDown` says.
    std::vector<std::uint8_t> bitmapFile() const;

    // A Windows bitmap file. On failure the image is unchanged.
    virtual void LoadFromStream(QIODevice& stream);
    virtual void SaveToStream(QIODevice& stream);
    // The picture as kept inside other data: the size of the bitmap file as
    // a 32-bit number, then the file.
    virtual void ReadData(QIODevice& stream);
    virtual void WriteData(QIODevice& stream);

    void LoadFromFile(const std::string& path);
    // Replaces the file atomically.
    void SaveToFile(const std::string& path);

private:
    PixelFormat format_ = PixelFormat::Bits24;
    int width_ = 0;
    int height_ = 0;
    bool topDown_ = false;
    std::size_t rowStride_ = 0;
    std::vector<ColorEntry> colorTable_;
    std::vector<std::uint8_t> pixels_;
};

// Reads exactly `size` bytes; false when the stream ends first.
bool readExactly(QIODevice& stream, std::uint8_t* buffer, std::size_t size);
// Writes all bytes or raises EStreamError with the device's reason.
void writeExactly(QIODevice& stream, const std::uint8_t* data, std::size_t size);
