#include "app/folder_claim.h"
#include "app/kirvo_application.h"
#include "app/large_blocks.h"
#include "app/program_end.h"
#include "app/signal_watch.h"
#include "core/bitmap/zlibbmp.h"
#include "gui/kirvoUnit1.h"
#include "gui/widgets/message_boxes.h"
#include "gui/widgets/program_look.h"
#include "platform/file_system.h"
#include "platform/mail_transport.h"

#include <QScreen>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

const char* const usage = "Usage: kirvo2 [MONITOR]\n"
                          "       kirvo2 --help | --version\n"
                          "\n"
                          "Watches folders for new files and runs an action list for each.\n"
                          "\n"
                          "  MONITOR    start monitoring with the saved settings at once and hide\n"
                          "             the window to the tray, once (any letter case)\n"
                          "  --help     print this text and exit\n"
                          "  --version  print the version and exit\n"
                          "\n"
                          "Settings (Config/) and the activity log (Kirvo2.log) are kept beside the\n"
                          "executable when that folder can be written, else in $XDG_CONFIG_HOME/kirvo2/\n"
                          "(by default ~/.config/kirvo2/). Without a display the program runs on Qt's\n"
                          "offscreen platform; kirvo2d is the same monitor without a window.\n"
                          "See kirvo2(1).\n";

// Another program holds the settings folder: says who, offers to show that
// one's window when it is the window program, and gives the exit status.
int refuseSecondProgram(const FolderLock& lock, const std::string& directory)
{
    const FolderLock::Holder& holder = lock.holder();
    const std::string text = folderInUseText(lock, directory);
    if (holder.confirmed && holder.program == "kirvo2") {
        BoxRequest question;
        question.icon = BoxIcon::Question;
        question.caption = "Kirvo2";
        question.text = text + "\n\nShow its window?";
        question.yesNo = true;
        // SIGUSR1 asks the window program to show and raise its window.
        if (showMessageBox(nullptr, question) == BoxAnswer::Yes)
            ::kill(holder.pid, SIGUSR1);
    } else {
        showErrorBox(nullptr, "Kirvo2", text + "\n\nEnd that program first to use this one.");
    }
    return FolderInUseStatus;
}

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

    // A second program that asks this one to show its window must not end
    // it before the signal watch below handles the request.
    std::signal(SIGUSR1, SIG_IGN);
    // Before a setting is read or a line logged: a second program on the
    // same settings folder touches neither.
    const std::string directory = DataDirectory();
    FolderLock folderLock;
    const FolderLock::Result claim = claimSettingsFolder(folderLock, directory, "kirvo2");
    if (claim == FolderLock::Result::Held)
        return refuseSecondProgram(folderLock, directory);

    // Before any window loads its pictures, which are compressed bitmaps.
    const ZlibBitmapRegistration zbmFormat;
    TForm1 form(directory, QApplication::arguments());
    form.setObjectName(QStringLiteral("Form1"));
    if (claim == FolderLock::Result::Failed) {
        std::fprintf(stderr, "kirvo2: %s\n", folderNotLockedText(folderLock, directory).c_str());
        form.AddToLog(folderNotLockedText(folderLock, directory));
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        form.move(screen->availableGeometry().center() - form.rect().center());
    // "END Kirvo2" has stopped monitoring with its line already; the tray's
    // "Exit Kirvo2" ends a run without one.
    form.endProgram = [&form] { QCoreApplication::exit(leaveProgram(form.monitor(), EndLine::None)); };
    // A logout or a service manager ends the program with SIGTERM: monitoring
    // stops as with "Stop Monitor", and the queue's journal keeps what waits.
    SignalWatch signalWatch([&form](int number) {
        if (number == SIGUSR1) {
            form.Show1Click();
            return;
        }
        QCoreApplication::exit(leaveProgram(form.monitor(), EndLine::Stopped));
    });
    signalWatch.alsoWatch(SIGUSR1);
    // Shown after the signals are watched: started with MONITOR, showing
    // starts monitoring, and a signal during a long start must end the
    // program cleanly once it has started.
    form.showMinimized();
    return QApplication::exec();
}
