#pragma once

#include <QImage>
#include <QPixmap>

#include <string>

class Dib;

// The picture in 32-bit RGB for the widgets.
QImage toQImage(const Dib& picture);

// Reads a picture file (a Qt resource path works too) with the class the
// program's picture-format registry names for its extension. Raises as the
// registry and the reader do.
QPixmap loadPicturePixmap(const std::string& path);
