// Feeds arbitrary bytes to the picture reader that opens "bmp" and "zbm"
// files. Errors are the expected answer to most inputs; a crash, a sanitizer
// report, an allocation beyond the limits or a picture that does not survive
// being written and read again is a finding.
#include "core/bitmap/zlibbmp.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer input(&bytes);
    input.open(QIODevice::ReadOnly);
    TZLIBBitmap image;
    try {
        image.LoadFromStream(input);
    } catch (const std::exception&) {
        return 0;
    }

    QBuffer output;
    output.open(QIODevice::ReadWrite);
    image.WriteData(output);
    output.seek(0);
    TZLIBBitmap again;
    again.ReadData(output);
    if (again.bitmapFile() != image.bitmapFile())
        std::abort();
    return 0;
}
