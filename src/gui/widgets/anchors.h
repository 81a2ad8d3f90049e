#pragma once

#include <QObject>
#include <QPointer>
#include <vector>

class QWidget;

// Keeps widgets at their distance from the right edge of their parent when
// the parent's width changes: a widget anchored left and right stretches, one
// anchored right only moves.
class RightAnchors : public QObject {
public:
    using QObject::QObject;
    // `parentWidth` is the width of the parent the widget was placed in.
    void stretch(QWidget* widget, int parentWidth) { add(widget, true, parentWidth); }
    void follow(QWidget* widget, int parentWidth) { add(widget, false, parentWidth); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Anchor {
        QPointer<QWidget> widget;
        int rightMargin;
        bool stretches;
    };
    void add(QWidget* widget, bool stretches, int parentWidth);
    void apply(const Anchor& anchor) const;

    std::vector<Anchor> anchors_;
};
