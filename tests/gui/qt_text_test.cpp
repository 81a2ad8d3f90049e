#include "gui/widgets/qt_text.h"

#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

// Paths must keep every byte through the window's text fields, also names
// written in another encoding than UTF-8.
TEST(QtText, EveryByteSurvivesARoundTripThroughAWidget)
{
    const std::string cases[] = {
        "/srv/in/report.txt",
        "/srv/Bericht \xC3\xBC"
        "ber.txt", // valid UTF-8
        "/srv/latin1-\xFC\xE9.txt", // Latin-1 bytes, not UTF-8
        "/srv/\xC3", // a sequence cut short
        "/srv/\xED\xA0\x80", // an encoded surrogate
        "/srv/\xC0\xAF", // an overlong "/"
        "\xF0\x9F\x98\x80 emoji",
        std::string("nul\0inside", 10),
    };
    for (const std::string& bytes : cases) {
        QLineEdit edit;
        edit.setText(textOf(bytes));
        EXPECT_EQ(bytesOf(edit.text()), bytes);
    }
    EXPECT_EQ(textOf("\xC3\xBC"), QString::fromUtf8("\xC3\xBC"));
}

} // namespace
