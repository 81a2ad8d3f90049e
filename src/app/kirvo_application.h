#pragma once

#include <QApplication>

// The application object. An error that escapes an event handler ends that
// handler and is shown in the error box with its message; the program runs on.
class KirvoApplication : public QApplication {
public:
    KirvoApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
