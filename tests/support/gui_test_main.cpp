/*
 * Runs the widget tests with a MailLibrary held, Qt defaulting to the offscreen platform before
 * QApplication starts, and the zlib bitmap format registered.
 */
#include "core/bitmap/zlibbmp.h"
#include "platform/mail_transport.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    const MailLibrary mailLibrary;
    // Widget tests never need a display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const ZlibBitmapRegistration zbmFormat;
    return RUN_ALL_TESTS();
}
