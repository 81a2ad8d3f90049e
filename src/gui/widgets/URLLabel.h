#pragma once

#include <QColor>
#include <QLabel>

// A static text that looks like a hyperlink: it changes colour (and, when
// asked, underline and border) while the mouse is over it. What a click does
// is up to the owner's handler of clicked().
class TURLLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QColor ColorOnenter READ ColorOnenter WRITE setColorOnenter)
    Q_PROPERTY(QColor ColorOnExit READ ColorOnExit WRITE setColorOnExit)
    Q_PROPERTY(QString URL READ URL WRITE setURL)
    Q_PROPERTY(bool LinkUnderline READ LinkUnderline WRITE setLinkUnderline)
    Q_PROPERTY(bool LinkBorderstyle READ LinkBorderstyle WRITE setLinkBorderstyle)
public:
    explicit TURLLabel(QWidget* parent = nullptr);

    QColor ColorOnenter() const { return colorOnEnter_; }
    void setColorOnenter(const QColor& color) { colorOnEnter_ = color; }
    QColor ColorOnExit() const { return colorOnExit_; }
    void setColorOnExit(const QColor& color);
    QString URL() const { return url_; }
    void setURL(const QString& url);
    bool LinkUnderline() const { return linkUnderline_; }
    void setLinkUnderline(bool on) { linkUnderline_ = on; }
    bool LinkBorderstyle() const { return linkBorderStyle_; }
    void setLinkBorderstyle(bool on);

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setFontColor(const QColor& color);

    QColor colorOnEnter_ = Qt::red;
    QColor colorOnExit_ = Qt::blue;
    QString url_;
    bool linkUnderline_ = false;
    bool linkBorderStyle_ = false;
    QFrame::Shape savedShape_ = QFrame::NoFrame;
};
