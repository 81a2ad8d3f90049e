#pragma once

#include <QTimer>
#include <QWidget>

class QApplication;

// The program's hint window: pale yellow, Tahoma, the text word-wrapped with
// a margin; ampersands are shown as they are.
class TAppHintWindow : public QWidget {
    Q_OBJECT
public:
    TAppHintWindow();

    // The rectangle a hint needs: the plain text rectangle within maxWidth,
    // enlarged by 6 pixels left and right and 3 pixels top and bottom.
    QRect CalcHintRect(int maxWidth, const QString& hint) const;
    void activateHint(const QPoint& at, const QString& hint, int hidePauseMs);
    QString hint() const { return hint_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString hint_;
    QTimer hideTimer_;
};

// Makes TAppHintWindow the window of every hint of the application.
void installAppHintWindow(QApplication& app);

// A hint shows `pauseMs` after the mouse comes to rest and stays `hidePauseMs`.
void setApplicationHintTiming(int pauseMs, int hidePauseMs);
int applicationHintPause();
int applicationHintHidePause();
