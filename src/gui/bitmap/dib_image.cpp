/*
 * Turns the program's Dib pictures into Qt images by copying each pixel's red, green and blue into
 * an opaque 32-bit RGB pixel. Loading a file goes through the picture-format registry first and
 * then through this conversion.
 */
#include "gui/bitmap/dib_image.h"

#include "core/bitmap/dib.h"
#include "core/bitmap/picture_formats.h"

QImage toQImage(const Dib& picture)
{
    QImage image(picture.width(), picture.height(), QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const ColorEntry c = picture.pixel(x, y);
            line[x] = qRgb(c.red, c.green, c.blue);
        }
    }
    return image;
}

QPixmap loadPicturePixmap(const std::string& path)
{
    return QPixmap::fromImage(toQImage(*pictureFormats().loadFromFile(path)));
}
