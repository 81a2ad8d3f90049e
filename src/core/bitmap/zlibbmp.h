#pragma once

#include "core/bitmap/dib.h"

#include <array>
#include <cstddef>
#include <cstdint>

class PictureFormatRegistry;

// A bitmap that also reads and writes the compact "ZBM" form: the Windows
// bitmap file with its rows run through a prediction filter, compressed with
// zlib behind a 13-byte header. Plain bitmap files are read as well.

// Settings of the format; the program never changes them.
inline constexpr bool ZbmSaveCompressed = false;
inline constexpr std::uint8_t ZbmDefaultFilter = 1;
inline constexpr int ZbmCompressionLevel = 9;

// Filter numbers as the header stores them (not the PNG numbering).
namespace ZbmFilter {
inline constexpr std::uint8_t none = 0;
inline constexpr std::uint8_t paeth = 1;
inline constexpr std::uint8_t sub = 2;
inline constexpr std::uint8_t up = 3;
inline constexpr std::uint8_t average = 4;
} // namespace ZbmFilter

inline constexpr std::array<std::uint8_t, 8> ZbmSignature = { 0xD5, 0x5A, 0x42, 0x4D, 0x0D, 0x0A, 0x1A, 0x0A };
inline constexpr std::size_t ZbmHeaderSize = 13;

struct ZbmHeader {
    std::array<std::uint8_t, 8> signature {};
    std::uint8_t filter = 0;
    std::uint32_t rawSize = 0; // bytes of the bitmap file before compression
};

// Bytes that make one pixel for the filters: 2, 3 or 4 for 15/16, 24 and
// 32 bits, 1 for the indexed formats.
int filterBytesPerPixel(PixelFormat format);
// Bytes of a row the filters touch; the rest of the row (a last partial byte,
// the padding) is kept as it is.
std::size_t filteredBytesPerRow(const Dib& image);
// Writes the rows of `image`, filtered, into `target`, which has the same
// format and size. Rows go from the top down; a filter above 4 copies.
void filterPixelRows(const Dib& image, Dib& target, std::uint8_t filter);
// Undoes filterPixelRows in place.
void unfilterPixelRows(Dib& image, std::uint8_t filter);

class TZLIBBitmap : public Dib {
public:
    TZLIBBitmap();

    // Reads a ZBM stream. Raises EInvalidGraphic "Invalid ZBM signature!"
    // when it does not start with the signature, and refuses a raw size of 0,
    // above maxPixelBytes or beyond what the bitmap's headers describe before
    // allocating for it. Zlib and bitmap errors pass through as they are.
    void ReadData(QIODevice& stream) override;
    // Writes a ZBM stream with the current filter, whatever saveCompressed.
    void WriteData(QIODevice& stream) override;
    // A ZBM stream or a plain bitmap file, told apart by the signature;
    // afterwards the filter is ZbmDefaultFilter again.
    void LoadFromStream(QIODevice& stream) override;
    // The ZBM form when saveCompressed, a plain bitmap file otherwise.
    void SaveToStream(QIODevice& stream) override;

    std::uint8_t filter() const { return header_.filter; }
    void setFilter(std::uint8_t filter) { header_.filter = filter; }
    bool saveCompressed() const { return saveCompressed_; }
    void setSaveCompressed(bool saveCompressed) { saveCompressed_ = saveCompressed; }
    // The last header read or written.
    const ZbmHeader& header() const { return header_; }

private:
    bool saveCompressed_ = ZbmSaveCompressed;
    ZbmHeader header_;
};

// While it lives, TZLIBBitmap stands in the picture-format registry for the
// plain bitmap class under "bmp" and also serves "zbm"; afterwards the plain
// class is registered for "bmp" again. Create it before any window loads
// pictures.
class ZlibBitmapRegistration {
public:
    explicit ZlibBitmapRegistration(PictureFormatRegistry& registry);
    ZlibBitmapRegistration();
    ~ZlibBitmapRegistration();
    ZlibBitmapRegistration(const ZlibBitmapRegistration&) = delete;
    ZlibBitmapRegistration& operator=(const ZlibBitmapRegistration&) = delete;

private:
    PictureFormatRegistry& registry_;
};
