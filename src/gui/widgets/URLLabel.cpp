/*
 * Draws a label as a link. Entering it sets the enter colour and, when enabled, an underline and a
 * box frame. Leaving it restores the exit colour, clears the underline and puts back the frame
 * shape that setLinkBorderstyle saved. A left release inside the label emits clicked().
 */
#include "gui/widgets/URLLabel.h"

#include <QMouseEvent>

TURLLabel::TURLLabel(QWidget* parent)
    : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    // The label starts in the exit colour because the mouse is not over it yet.
    setFontColor(colorOnExit_);
}

void TURLLabel::setColorOnExit(const QColor& color)
{
    colorOnExit_ = color;
    setFontColor(color);
}

void TURLLabel::setURL(const QString& url)
{
    url_ = url;
    setToolTip(url);
}

void TURLLabel::setLinkBorderstyle(bool on)
{
    linkBorderStyle_ = on;
    savedShape_ = frameShape();
}

void TURLLabel::enterEvent(QEnterEvent* event)
{
    setFontColor(colorOnEnter_);
    if (linkUnderline_) {
        QFont f = font();
        f.setUnderline(true);
        setFont(f);
    }
    if (linkBorderStyle_)
        setFrameShape(QFrame::Box);
    QLabel::enterEvent(event);
}

void TURLLabel::leaveEvent(QEvent* event)
{
    setFontColor(colorOnExit_);
    QFont f = font();
    f.setUnderline(false);
    setFont(f);
    setFrameShape(savedShape_);
    QLabel::leaveEvent(event);
}

void TURLLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A release after dragging off the label does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void TURLLabel::setFontColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}
