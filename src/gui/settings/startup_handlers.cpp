// "Add to startup" and "Remove from startup" of the Options panel.
#include "gui/kirvoUnit1.h"

#include "core/settings/startup_registration.h"
#include "gui/widgets/guarded_slot.h"
#include "platform/process_table.h"

#include <unistd.h>

namespace {

const std::string StartupValueName = "Kirvo2";

} // namespace

void TForm1::connectStartupHandlers()
{
    connect(dxButton41, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton41Click));
    connect(dxButton42, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton42Click));
}

void TForm1::dxButton41Click()
{
    SetStartupEntry(1, StartupValueName, startupCommandLine(readProcess(::getpid()).executable));
}

void TForm1::dxButton42Click()
{
    SetStartupEntry(0, StartupValueName, std::string());
}
