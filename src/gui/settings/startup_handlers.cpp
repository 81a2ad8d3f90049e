// "Add to startup" and "Remove from startup" of the Options panel.
#include "gui/kirvoUnit1.h"

#include "core/settings/startup_registration.h"
#include "gui/widgets/guarded_slot.h"
#include "gui/widgets/message_boxes.h"
#include "gui/widgets/qt_text.h"
#include "platform/process_table.h"

#include <unistd.h>

namespace {

const std::string StartupValueName = "Kirvo2";

// Tells the user what was done: a change in the status line, and an entry
// that still starts the program, or one that could not be written, in an
// error box as well.
void reportStartupChange(TForm1& form, int mode, const StartupEntryChange& change)
{
    const std::string text = describeStartupChange(mode, change);
    form.StatusBar1->showMessage(textOf(text));
    if (!change.notRemoved.empty() || (mode == 1 && change.written.empty()))
        showErrorBox(&form, "Start at login", text);
}

} // namespace

void TForm1::connectStartupHandlers()
{
    connect(dxButton41, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton41Click));
    connect(dxButton42, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton42Click));
}

void TForm1::dxButton41Click()
{
    reportStartupChange(
        *this, 1, SetStartupEntry(1, StartupValueName, startupCommandLine(readProcess(::getpid()).executable)));
}

void TForm1::dxButton42Click()
{
    reportStartupChange(*this, 0, SetStartupEntry(0, StartupValueName, std::string()));
}
