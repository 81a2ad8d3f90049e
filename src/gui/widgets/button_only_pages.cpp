#include "gui/widgets/button_only_pages.h"

#include <QKeyEvent>
#include <QTabWidget>

ButtonOnlyPages::ButtonOnlyPages(QTabWidget& pages)
    : QObject(&pages)
{
    pages.installEventFilter(this);
}

bool ButtonOnlyPages::eventFilter(QObject*, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // The page control turns its pages on these keys when they reach it
    // unused by the page's own controls.
    return (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
        && key->modifiers().testFlag(Qt::ControlModifier);
}
