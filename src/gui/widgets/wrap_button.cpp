/*
 * Paints a push button with its icon, at most 16 by 16 pixels, on the left and its caption
 * word-wrapped and centred in the rest. iconArea places the icon, textArea takes the space to its
 * right, and paintEvent has the style draw only the bare button before painting both itself.
 */
#include "gui/widgets/wrap_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

QRect WrapButton::iconArea() const
{
    if (icon().isNull())
        return QRect();
    // Contents keep 3 pixels from the sides and 2 from top and bottom.
    const QRect area = rect().adjusted(3, 2, -3, -2);
    const QSize size = iconSize().boundedTo(QSize(16, 16));
    return QRect(area.left(), area.center().y() - size.height() / 2 + 1, size.width(), size.height());
}

QRect WrapButton::textArea() const
{
    QRect area = rect().adjusted(3, 2, -3, -2);
    if (const QRect glyph = iconArea(); glyph.isValid())
        area.setLeft(glyph.right() + 3);
    return area;
}

void WrapButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Without text and icon the style draws only the button itself, so neither is drawn twice.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);

    // A pressed button shifts icon and caption one pixel right and down.
    const QPoint pressed = isDown() ? QPoint(1, 1) : QPoint();
    if (const QRect glyph = iconArea(); glyph.isValid())
        icon().paint(
            &painter, glyph.translated(pressed), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(textArea().translated(pressed), Qt::AlignCenter | Qt::TextWordWrap, text());
}
