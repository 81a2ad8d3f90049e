// Turns an image into a ZBM picture with a colour table, for the pictures
// the program keeps in that form:
//   make_zbm <image> <out.zbm> <bits: 4 or 8> <background #rrggbb>
// Transparent parts are painted over the background, since a bitmap has no
// transparency.
#include "core/bitmap/zlibbmp.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Builds the colour table in first-seen order: each new colour takes the next free index and every
// pixel stores its colour's index. It throws once the picture needs more than 2^bits colours (16
// for 4 bits, 256 for 8).
TZLIBBitmap indexedPicture(const QImage& flat, int bits)
{
    TZLIBBitmap picture;
    picture.setFormat(bits == 4 ? PixelFormat::Bits4 : PixelFormat::Bits8, flat.width(), flat.height());
    const int capacity = 1 << bits;
    // Every slot up to capacity gets an empty entry first, so slots that no colour reaches stay
    // filled.
    for (int i = 0; i < capacity; ++i)
        picture.setColorEntry(i, {});
    std::vector<QRgb> colors;
    for (int y = 0; y < flat.height(); ++y) {
        for (int x = 0; x < flat.width(); ++x) {
            const QRgb rgb = flat.pixel(x, y);
            // A linear search is enough, since the list never grows past capacity entries.
            auto found = std::find(colors.begin(), colors.end(), rgb);
            if (found == colors.end()) {
                if (static_cast<int>(colors.size()) == capacity)
                    throw std::runtime_error("more than " + std::to_string(capacity) + " colours");
                // Each entry is stored in blue, green, red order, followed by a zero byte.
                picture.setColorEntry(static_cast<int>(colors.size()),
                    { static_cast<std::uint8_t>(qBlue(rgb)), static_cast<std::uint8_t>(qGreen(rgb)),
                        static_cast<std::uint8_t>(qRed(rgb)), 0 });
                found = colors.insert(colors.end(), rgb);
            }
            const auto index = static_cast<std::uint8_t>(found - colors.begin());
            std::uint8_t* row = picture.scanLine(y);
            // In 4-bit rows two pixels share a byte, with the even x in the high half, so x = 2
            // with index 5 ORs 0x50 into row[1].
            if (bits == 8)
                row[x] = index;
            else
                row[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? index << 4 : index);
        }
    }
    return picture;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 means bad usage, and 1 means any later failure.
    if (argc != 5 || (std::string(argv[3]) != "4" && std::string(argv[3]) != "8")) {
        std::fprintf(stderr, "usage: make_zbm <image> <out.zbm> <4|8> <background #rrggbb>\n");
        return 2;
    }
    // The offscreen platform lets Qt paint without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    try {
        const QImage source(QString::fromLocal8Bit(argv[1]));
        if (source.isNull())
            throw std::runtime_error(std::string("cannot read ") + argv[1]);
        // The source is painted onto an opaque RGB32 image filled with the background, which
        // removes transparency before colours are counted.
        QImage flat(source.size(), QImage::Format_RGB32);
        flat.fill(QColor(QString::fromLatin1(argv[4])));
        QPainter painter(&flat);
        painter.drawImage(0, 0, source);
        painter.end();
        // argv[3] has already been checked to be 4 or 8.
        TZLIBBitmap picture = indexedPicture(flat, std::stoi(argv[3]));
        picture.setSaveCompressed(true);
        picture.SaveToFile(argv[2]);
        std::printf("%s: %d x %d, %d bits, raw size %u\n", argv[2], picture.width(), picture.height(),
            bitsPerPixel(picture.pixelFormat()), picture.header().rawSize);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_zbm: %s\n", e.what());
        return 1;
    }
    return 0;
}
