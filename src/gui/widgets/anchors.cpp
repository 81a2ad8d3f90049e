/*
 * Records each widget's gap to its parent's right edge, then on every resize of that parent
 * stretches or moves the widget so the gap stays the same.
 */
#include "gui/widgets/anchors.h"

#include <QEvent>
#include <QWidget>

void RightAnchors::add(QWidget* widget, bool stretches, int parentWidth)
{
    // right() is the last pixel column, so for a parent 500 wide and a widget whose right() is
    // 449, the margin is 50.
    anchors_.push_back({ widget, parentWidth - widget->geometry().right() - 1, stretches });
    widget->parentWidget()->installEventFilter(this);
}

void RightAnchors::apply(const Anchor& anchor) const
{
    if (!anchor.widget)
        return;
    QWidget* w = anchor.widget;
    const int right = w->parentWidget()->width() - anchor.rightMargin;
    if (anchor.stretches)
        w->resize(std::max(0, right - w->x()), w->height());
    else
        w->move(right - w->width(), w->y());
}

bool RightAnchors::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize)
        for (const Anchor& anchor : anchors_)
            if (anchor.widget && anchor.widget->parentWidget() == watched)
                apply(anchor);
    return false;
}
