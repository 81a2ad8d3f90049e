// The configuration files seen from the main window: the save buttons and
// the save question.
#include "gui/kirvoUnit1.h"

#include "core/settings/config_store.h"
#include "gui/widgets/message_boxes.h"

void TForm1::AskSaveChanges()
{
    if (configStore_->hasUnsavedChanges() && askYesNo(this, "Save task", "Save Changes ?"))
        SaveAllSettings();
}

void TForm1::SaveAllSettings()
{
    configStore_->SaveAllSettings();
}

void TForm1::SaveExceptionFilter()
{
    configStore_->SaveExceptionFilter();
}

void TForm1::SaveMailSettings()
{
    configStore_->SaveMailSettings();
}
