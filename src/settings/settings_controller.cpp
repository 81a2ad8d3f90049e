// The configuration files seen from the main window: which control holds
// which setting, the save buttons and the save question.
#include "settings/settings_controller.h"
#include "ui/message_boxes.h"
#include "ui/qt_text.h"

#include <QFile>

namespace {

} // namespace

// dxCheckbox4 is the MonitorShellActivity box that the watch handlers test, and dxCheckbox1 is the
// OnFileCreation box. A value outside the listed cases gets nullptr.
QCheckBox* TForm1::SettingsControls::box(Flag which) const
{
    switch (which) {
    case Flag::OnFileCreation:
        return f.dxCheckbox1;
    case Flag::AdvancedChecker:
        return f.dxCheckbox3;
    case Flag::MonitorShellActivity:
        return f.dxCheckbox4;
    case Flag::SizeBelow:
        return f.ProcessFS1;
    case Flag::SizeAbove:
        return f.ProcessFS2;
    case Flag::ExtensionIn:
        return f.ProcessFE1;
    case Flag::ExtensionNotIn:
        return f.ProcessFE2;
    case Flag::NameContains:
        return f.ProcessFN1;
    case Flag::NameNotContains:
        return f.ProcessFN2;
    case Flag::MailLogAsBody:
        return f.SMdxCheckbox2;
    case Flag::MailUseExceptionFilter:
        return f.SMdxCheckbox1;
    }
    return nullptr;
}

// Each Text id names one line edit. A value outside the listed cases gets nullptr.
QLineEdit* TForm1::SettingsControls::edit(Text which) const
{
    switch (which) {
    case Text::SizeBelowLimit:
        return f.Edit3;
    case Text::SizeAboveLimit:
        return f.Edit4;
    case Text::ExtensionInList:
        return f.Edit5;
    case Text::ExtensionNotInList:
        return f.Edit6;
    case Text::NameContainsText:
        return f.Edit7;
    case Text::NameNotContainsText:
        return f.Edit8;
    case Text::MailRecipient:
        return f.SMEdit1;
    case Text::MailSubject:
        return f.SMedit2;
    case Text::MailFromAddress:
        return f.SMedit3;
    case Text::MailHost:
        return f.SMEdit4;
    case Text::MailBodyFile:
        return f.SMEdit5;
    case Text::MailFromName:
        return f.SMEdit6;
    }
    return nullptr;
}

// ConfigStore reads and writes every setting through these six overrides, so the files always
// mirror the controls' current state.
bool TForm1::SettingsControls::flag(Flag which) const
{
    return box(which)->isChecked();
}

void TForm1::SettingsControls::setFlag(Flag which, bool value)
{
    box(which)->setChecked(value);
}

std::string TForm1::SettingsControls::text(Text which) const
{
    return bytesOf(edit(which)->text());
}

void TForm1::SettingsControls::setText(Text which, const std::string& value)
{
    edit(which)->setText(textOf(value));
}

// Folder paths go through QFile::encodeName, the local file-name encoding, so the strings are the
// bytes the file system uses. Other lists use bytesOf.
std::vector<std::string> TForm1::SettingsControls::list(List which) const
{
    std::vector<std::string> items;
    switch (which) {
    case List::MonitoredDirectories:
        for (int i = 0; i < f.Mondirs->count(); ++i)
            items.push_back(QFile::encodeName(f.Mondirs->item(i)->text()).toStdString());
        break;
    case List::ActionRows:
        // Action rows are kept by the form itself, so this case just forwards to it.
        items = f.actionRowLines();
        break;
    case List::WatchedServices:
        for (int i = 0; i < f.ListBox4->count(); ++i)
            items.push_back(bytesOf(f.ListBox4->item(i)->text()));
        break;
    }
    return items;
}

// Each case replaces the whole content: it clears the control, then adds the items in order.
void TForm1::SettingsControls::setList(List which, const std::vector<std::string>& items)
{
    switch (which) {
    case List::MonitoredDirectories:
        f.Mondirs->clear();
        for (const std::string& item : items)
            f.Mondirs->addItem(QFile::decodeName(QByteArray::fromStdString(item)));
        break;
    case List::ActionRows:
        f.setActionRowLines(items);
        break;
    case List::WatchedServices:
        f.ListBox4->clear();
        for (const std::string& item : items)
            f.ListBox4->addItem(textOf(item));
        break;
    }
}

// The controls object is made first, because ConfigStore is given a reference to it.
void TForm1::createSettingsComponents()
{
    settingsControls_ = std::make_unique<SettingsControls>(*this);
    configStore_ = std::make_unique<ConfigStore>(*settingsControls_, applicationDirectory_);
}

// Asks only when the store reports unsaved changes. Answering no leaves the store as it is.
void TForm1::AskSaveChanges()
{
    if (configStore_->hasUnsavedChanges() && askYesNo(this, "Save task", "Save Changes ?"))
        SaveAllSettings();
}

// The three Save methods only forward to ConfigStore, which does the writing.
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
