#include "app/kirvo_application.h"
#include "app/signal_watch.h"
#include "core/bitmap/zlibbmp.h"
#include "gui/kirvoUnit1.h"
#include "gui/widgets/program_look.h"
#include "platform/file_system.h"

#include <QScreen>

int main(int argc, char** argv)
{
    // With no display the program runs on Qt's offscreen platform, so that a
    // machine without a desktop can still monitor.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    KirvoApplication app(argc, argv);
    setUpProgramLook(app);

    // Before any window loads its pictures, which are compressed bitmaps.
    const ZlibBitmapRegistration zbmFormat;
    TForm1 form(DataDirectory(), QApplication::arguments());
    form.setObjectName(QStringLiteral("Form1"));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        form.move(screen->availableGeometry().center() - form.rect().center());
    form.showMinimized();
    // A logout or a service manager ends the program with SIGTERM: monitoring
    // stops as with "Stop Monitor", and the queue's journal keeps what waits.
    const SignalWatch signalWatch([&form](int) {
        if (form.Monitoring())
            form.StopMonitor();
        form.monitor().waitForActions(1500);
        QCoreApplication::exit(0);
    });
    return QApplication::exec();
}
