/*
 * Every event is dispatched inside a try block: a std::exception escaping a handler is shown in an
 * error box over the active window, and that event counts as unhandled.
 */
#include "app/kirvo_application.h"

#include "gui/widgets/message_boxes.h"

KirvoApplication::KirvoApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Kirvo2"));
    // Closing the last window does not end the program; it ends only through an explicit exit.
    setQuitOnLastWindowClosed(false);
}

bool KirvoApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showErrorBox(activeWindow(), "Kirvo2", e.what());
    }
    return false;
}
