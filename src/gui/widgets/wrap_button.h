#pragma once

#include <QPushButton>

// A push button whose caption wraps onto several lines, with its glyph on the
// left, so that the narrow navigation buttons show their whole caption.
class WrapButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    // Where the caption is drawn, word-wrapped and centred.
    QRect textArea() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect iconArea() const;
};
