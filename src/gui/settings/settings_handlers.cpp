// The configuration files seen from the main window: the save buttons and
// the save question.
#include "gui/kirvoUnit1.h"

#include "core/settings/config_store.h"
#include "core/settings/options_file.h"
#include "core/watch/monitor_settings.h"
#include "core/watch/write_wait.h"
#include "gui/watch/log_memo.h"
#include "gui/widgets/message_boxes.h"

void TForm1::AskSaveChanges()
{
    // Asks only while the store reports unsaved changes; answering no leaves them unsaved and in
    // place.
    if (configStore_->hasUnsavedChanges() && askYesNo(this, "Save task", "Save Changes ?"))
        SaveAllSettings();
}

void TForm1::SaveAllSettings()
{
    // Each save here hands the work to configStore_, which knows which files hold what.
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

// Our own options: read into their controls at start, written back as soon
// as one changes.
void TForm1::loadOptions()
{
    // Loads first, so the values read below come from the file and not from defaults.
    options_->load();
    // Setting the value would otherwise fire valueChanged, whose handler writes the options file
    // back while it is being read.
    const QSignalBlocker block(OptWriteWaitMinutes);
    OptWriteWaitMinutes->setValue(
        options_->integer(Option::WriteWaitMinutes, WriteWait::DefaultLimitMinutes, 0, OptWriteWaitMinutes->maximum()));
    const QSignalBlocker blockQueue(OptWorkThroughQueue);
    OptWorkThroughQueue->setChecked(options_->flag(Option::WorkThroughQueue, false));
    const QSignalBlocker blockOnce(OptEachFileOnce);
    OptEachFileOnce->setChecked(options_->flag(Option::EachFileOnce, false));
    const QSignalBlocker blockAtOnce(OptActAtOnce);
    OptActAtOnce->setChecked(options_->flag(Option::ActAtOnce, false));
    memoLog_->setLineLimit(static_cast<std::size_t>(logLinesOf(*options_)));
}

void TForm1::OptActAtOnceClick()
{
    options_->setFlag(Option::ActAtOnce, OptActAtOnce->isChecked());
    // Saved at every click, so an option survives an exit that skips the save question.
    options_->save();
}

void TForm1::OptWorkThroughQueueClick()
{
    options_->setFlag(Option::WorkThroughQueue, OptWorkThroughQueue->isChecked());
    options_->save();
}

void TForm1::OptEachFileOnceClick()
{
    options_->setFlag(Option::EachFileOnce, OptEachFileOnce->isChecked());
    options_->save();
}

void TForm1::OptWriteWaitMinutesChange()
{
    options_->setInteger(Option::WriteWaitMinutes, OptWriteWaitMinutes->value());
    options_->save();
}
