#pragma once

#include "core/bitmap/dib.h"

#include <QBuffer>
#include <QByteArray>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Images and byte helpers shared by the bitmap tests.

// An image whose every byte, padding and the unused bits of a last partial
// byte included, follows a fixed pseudo-random sequence, so that any byte a
// writer or filter loses or moves shows.
inline Dib patternImage(PixelFormat format, int width, int height, bool topDown = false)
{
    Dib image;
    image.setFormat(format, width, height);
    image.setTopDown(topDown);
    std::uint32_t state = 0x2545F491u + static_cast<std::uint32_t>(width * 31 + height);
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(state >> 24);
    };
    for (std::size_t i = 0; i < image.colorTable().size(); ++i)
        image.setColorEntry(static_cast<int>(i), { next(), next(), next(), 0 });
    for (int y = 0; y < height; ++y)
        for (std::size_t i = 0; i < image.rowStride(); ++i)
            image.scanLine(y)[i] = next();
    return image;
}

inline std::vector<std::uint8_t> rowBytes(const Dib& image, int row)
{
    return { image.scanLine(row), image.scanLine(row) + image.rowStride() };
}

inline void expectSameImage(const Dib& actual, const Dib& expected)
{
    ASSERT_EQ(actual.pixelFormat(), expected.pixelFormat());
    ASSERT_EQ(actual.width(), expected.width());
    ASSERT_EQ(actual.height(), expected.height());
    EXPECT_EQ(actual.topDown(), expected.topDown());
    EXPECT_EQ(actual.colorTable(), expected.colorTable());
    for (int y = 0; y < expected.height(); ++y)
        ASSERT_EQ(rowBytes(actual, y), rowBytes(expected, y)) << "row " << y;
}

inline QByteArray toBytes(const std::vector<std::uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

inline std::vector<std::uint8_t> fromBytes(const QByteArray& bytes)
{
    return { reinterpret_cast<const std::uint8_t*>(bytes.data()),
        reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size() };
}

// A read-only stream over a copy of the bytes.
class ByteStream : public QBuffer {
public:
    explicit ByteStream(const QByteArray& bytes)
        : bytes_(bytes)
    {
        setBuffer(&bytes_);
        open(QIODevice::ReadOnly);
    }

private:
    QByteArray bytes_;
};

inline void putLe(std::vector<std::uint8_t>& out, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
