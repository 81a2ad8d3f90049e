#include "app/kirvo_application.h"
#include "app/large_blocks.h"
#include "app/signal_watch.h"
#include "core/bitmap/zlibbmp.h"
#include "gui/kirvoUnit1.h"
#include "gui/widgets/program_look.h"
#include "platform/file_system.h"
#include "platform/mail_transport.h"

#include <QScreen>

#include <cstdio>
#include <cstring>

namespace {

const char* const usage = "Usage: kirvo2 [MONITOR]\n"
                          "       kirvo2 --help | --version\n"
                          "\n"
                          "Watches folders for new files and runs an action list for each.\n"
                          "\n"
                          "  MONITOR    start monitoring with the saved settings at once and hide\n"
                          "             the window to the tray (any letter case)\n"
                          "  --help     print this text and exit\n"
                          "  --version  print the version and exit\n"
                          "\n"
                          "Settings (Config/) and the activity log (Kirvo2.log) are kept beside the\n"
                          "executable when that folder can be written, else in $XDG_CONFIG_HOME/kirvo2/\n"
                          "(by default ~/.config/kirvo2/). Without a display the program runs on Qt's\n"
                          "offscreen platform; kirvo2d is the same monitor without a window.\n"
                          "See kirvo2(1).\n";

} // namespace

int main(int argc, char** argv)
{
    MapLargeBlocksApart();
    const MailLibrary mailLibrary; // cleaned up last, after every send
    // Answered before the application object exists, so that they need no
    // display and open no window.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("kirvo2 " KIRVO_VERSION "\n", stdout);
            return 0;
        }
    }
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
