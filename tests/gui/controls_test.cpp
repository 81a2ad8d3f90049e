/*
 * Checks two custom widgets. A link label turns red and underlined with a box frame while the
 * pointer is over it, and goes back to its earlier look when the pointer leaves. A hint window
 * must size itself from its text, and the global hint timing must read back as set.
 */
#include "gui/widgets/URLLabel.h"
#include "gui/widgets/unthint.h"

#include <QApplication>
#include <QEnterEvent>
#include <gtest/gtest.h>

namespace {

TEST(TURLLabel, EnterAndLeaveRestoreTheExitLook)
{
    TURLLabel label;
    EXPECT_EQ(label.ColorOnenter(), QColor(Qt::red));
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::blue));
    label.setURL("https://kirvo2.example.org/");
    EXPECT_EQ(label.toolTip(), "https://kirvo2.example.org/");
    label.setFrameShape(QFrame::Panel);
    label.setLinkBorderstyle(true); // saves the current border style
    label.setLinkUnderline(true);

    // sendEvent delivers the event synchronously, so no real pointer or running event loop is
    // needed.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&label, &enter);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_TRUE(label.font().underline());
    EXPECT_EQ(label.frameShape(), QFrame::Box);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&label, &leave);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_FALSE(label.font().underline());
    EXPECT_EQ(label.frameShape(), QFrame::Panel);
}

TEST(TAppHintWindow, RectangleHasItsMarginsAndAmpersandsStay)
{
    TAppHintWindow hint;
    const QString text = "Copy & Move";
    const QRect plain = hint.fontMetrics().boundingRect(QRect(0, 0, 400, 10000), Qt::TextWordWrap, text);
    const QRect r = hint.CalcHintRect(400, text);
    // The hint rectangle is the word-wrapped text bounds plus 2+12 pixels in width and 2+6 in
    // height; the widths only match because the ampersand is measured as a literal character
    // rather than a mnemonic.
    EXPECT_EQ(r.width(), plain.width() + 2 + 12);
    EXPECT_EQ(r.height(), plain.height() + 2 + 6);
    hint.activateHint(QPoint(10, 10), text, 30000);
    EXPECT_EQ(hint.hint(), text);
    // Hint timing is global, set once and read back through its two getters.
    setApplicationHintTiming(50, 30000);
    EXPECT_EQ(applicationHintPause(), 50);
    EXPECT_EQ(applicationHintHidePause(), 30000);
}

} // namespace
