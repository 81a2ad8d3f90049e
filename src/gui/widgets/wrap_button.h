#pragma once

#include <QPushButton>

// A push button whose caption wraps onto several lines, with its glyph on the
// left, so that the narrow navigation buttons show their whole caption.
class WrapButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};
