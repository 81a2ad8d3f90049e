/*
 * Replaces Qt's tool tips with one custom hint window. A proxy style sets the wake-up pause. An
 * application-wide event filter catches each tool-tip event and shows the widget's text in its own
 * TAppHintWindow. That window sizes itself to the text, keeps inside the screen and hides itself
 * after a pause. Both pauses are globals read on each use, so setApplicationHintTiming affects
 * later hints.
 */
#include "gui/widgets/unthint.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>

namespace {

int hintPauseMs = 700;
int hintHidePauseMs = 10000;

// Qt raises its tool-tip event after the style's wake-up delay; the proxy
// makes that delay the hint pause.
class HintTimingStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(
        StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return hintPauseMs;
        // With no fall-asleep delay, a hint that follows another one closely still waits the full
        // pause.
        if (hint == SH_ToolTip_FallAsleepDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QFont hintFont()
{
    QFont f = QApplication::font("QToolTip");
    f.setFamily(QStringLiteral("Tahoma"));
    return f;
}

// Shows every tool tip in the one TAppHintWindow and hides it again when the
// mouse leaves or a key or button is pressed.
class HintFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ToolTip: {
            auto* widget = qobject_cast<QWidget*>(watched);
            auto* help = static_cast<QHelpEvent*>(event);
            if (widget == nullptr)
                return false;
            const QString text = widget->toolTip();
            // A widget without a tip hides any hint still showing and leaves the event to Qt.
            if (text.isEmpty()) {
                window_.hide();
                return false;
            }
            window_.activateHint(help->globalPos() + QPoint(2, 20), text, hintHidePauseMs);
            // Consuming the event keeps Qt's own tool tip from appearing.
            return true;
        }
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::Wheel:
            // These events arrive for every object in the application, so only a visible hint is
            // hidden; returning false lets their normal handling go on.
            if (window_.isVisible())
                window_.hide();
            break;
        default:
            break;
        }
        return false;
    }

private:
    TAppHintWindow window_;
};

} // namespace

TAppHintWindow::TAppHintWindow()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint)
{
    // The hint shows without taking focus from the window under the mouse.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(hintFont());
    hideTimer_.setSingleShot(true);
    connect(&hideTimer_, &QTimer::timeout, this, &QWidget::hide);
}

QRect TAppHintWindow::CalcHintRect(int maxWidth, const QString& hint) const
{
    const QRect text = fontMetrics().boundingRect(QRect(0, 0, maxWidth, 10000), Qt::TextWordWrap, hint);
    // Adds the frame and text margins: for text of 100 by 13 the rectangle is 102 by 15, which
    // grows by 6 and 3 on each side to 114 by 21 and is then shifted back to the origin.
    return QRect(0, 0, text.width() + 2, text.height() + 2).adjusted(-6, -3, 6, 3).translated(6, 3);
}

void TAppHintWindow::activateHint(const QPoint& at, const QString& hint, int hidePauseMs)
{
    hint_ = hint;
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    // The lines a text gives stand, up to the screen's width; a text of one
    // line wraps at a word's end within a readable width.
    const QRect avail = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    const QRect r = CalcHintRect(hint.contains(QLatin1Char('\n')) ? avail.width() - 16 : 400, hint);
    QPoint position = at;
    // The hint is pushed left to fit the screen's right edge but never past its left edge;
    // vertically only the bottom is limited.
    position.setX(std::max(avail.left(), std::min(position.x(), avail.right() - r.width())));
    position.setY(std::min(position.y(), avail.bottom() - r.height()));
    setGeometry(QRect(position, r.size()));
    update();
    show();
    raise();
    hideTimer_.start(hidePauseMs);
}

void TAppHintWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xFF, 0xFF, 0xEA));
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setFont(font());
    painter.setPen(Qt::black);
    // Plain drawText shows ampersands as they are.
    painter.drawText(rect().adjusted(7, 5, 0, 0), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, hint_);
}

void installAppHintWindow(QApplication& app)
{
    // Wrapping the current style's name keeps the program's look while the proxy overrides only
    // the tool-tip delays.
    app.setStyle(new HintTimingStyle(app.style()->name()));
    // The filter and its hint window are created once, so a second call does not stack filters.
    static HintFilter* filter = nullptr;
    if (filter == nullptr) {
        filter = new HintFilter;
        filter->setParent(&app);
        app.installEventFilter(filter);
    }
}

void setApplicationHintTiming(int pauseMs, int hidePauseMs)
{
    hintPauseMs = pauseMs;
    hintHidePauseMs = hidePauseMs;
}

int applicationHintPause()
{
    return hintPauseMs;
}

int applicationHintHidePause()
{
    return hintHidePauseMs;
}
