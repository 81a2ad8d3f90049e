#pragma once

#include <QObject>

class QTabWidget;

// Keeps a page control whose tabs are hidden from turning its pages on the
// keyboard (Ctrl+Tab, Ctrl+Shift+Tab), so that pages change only through the
// window's buttons, which are the ones that monitoring locks.
class ButtonOnlyPages : public QObject {
public:
    explicit ButtonOnlyPages(QTabWidget& pages);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
