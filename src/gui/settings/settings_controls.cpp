/*
 * Gives the settings host one place that maps each Flag and Text value to its checkbox or line
 * edit in the generated form. flag, setFlag, text and setText look up the widget through box() and
 * edit(), then convert between std::string and QString with bytesOf and textOf. The three lists
 * are kept in two list widgets and in the action list, which ActionList reads and writes as lines.
 */
#include "gui/settings/settings_controls.h"

#include "gui/actions/action_list.h"
#include "gui/widgets/qt_text.h"
#include "ui_kirvoUnit1.h"

#include <QFile>

QCheckBox* SettingsControls::box(Flag which) const
{
    switch (which) {
    case Flag::OnFileCreation:
        return ui_.dxCheckbox1;
    case Flag::AdvancedChecker:
        return ui_.dxCheckbox3;
    case Flag::MonitorShellActivity:
        return ui_.dxCheckbox4;
    case Flag::SizeBelow:
        return ui_.ProcessFS1;
    case Flag::SizeAbove:
        return ui_.ProcessFS2;
    case Flag::ExtensionIn:
        return ui_.ProcessFE1;
    case Flag::ExtensionNotIn:
        return ui_.ProcessFE2;
    case Flag::NameContains:
        return ui_.ProcessFN1;
    case Flag::NameNotContains:
        return ui_.ProcessFN2;
    case Flag::MailLogAsBody:
        return ui_.SMdxCheckbox2;
    case Flag::MailUseExceptionFilter:
        return ui_.SMdxCheckbox1;
    }
    // Returned only for a value that no case names; flag() and setFlag() use the pointer without a
    // check, so they need a named Flag.
    return nullptr;
}

QLineEdit* SettingsControls::edit(Text which) const
{
    switch (which) {
    case Text::SizeBelowLimit:
        return ui_.Edit3;
    case Text::SizeAboveLimit:
        return ui_.Edit4;
    case Text::ExtensionInList:
        return ui_.Edit5;
    case Text::ExtensionNotInList:
        return ui_.Edit6;
    case Text::NameContainsText:
        return ui_.Edit7;
    case Text::NameNotContainsText:
        return ui_.Edit8;
    case Text::MailRecipientText:
        return ui_.SMEdit1;
    case Text::MailSubjectText:
        return ui_.SMedit2;
    case Text::MailFromAddressText:
        return ui_.SMedit3;
    case Text::MailHostText:
        return ui_.SMEdit4;
    case Text::MailBodyFile:
        return ui_.SMEdit5;
    case Text::MailFromNameText:
        return ui_.SMEdit6;
    }
    // Returned only for a value that no case names; text() and setText() use the pointer without a
    // check.
    return nullptr;
}

bool SettingsControls::flag(Flag which) const
{
    return box(which)->isChecked();
}

void SettingsControls::setFlag(Flag which, bool value)
{
    box(which)->setChecked(value);
}

std::string SettingsControls::text(Text which) const
{
    return bytesOf(edit(which)->text());
}

void SettingsControls::setText(Text which, const std::string& value)
{
    edit(which)->setText(textOf(value));
}

std::vector<std::string> SettingsControls::list(List which) const
{
    // A List value that no case names leaves this empty.
    std::vector<std::string> items;
    switch (which) {
    case List::MonitoredDirectories:
        for (int i = 0; i < ui_.Mondirs->count(); ++i)
            items.push_back(bytesOf(ui_.Mondirs->item(i)->text()));
        break;
    case List::ActionRows:
        // Action rows pass through ActionList rather than item texts, so their line format is set
        // there.
        items = ActionList::lines(*ui_.VLEDIT1);
        break;
    case List::WatchedServices:
        for (int i = 0; i < ui_.ListBox4->count(); ++i)
            items.push_back(bytesOf(ui_.ListBox4->item(i)->text()));
        break;
    }
    return items;
}

void SettingsControls::setList(List which, const std::vector<std::string>& items)
{
    switch (which) {
    case List::MonitoredDirectories:
        // Replaces what the list held rather than merging; an empty vector leaves it empty.
        ui_.Mondirs->clear();
        for (const std::string& item : items)
            ui_.Mondirs->addItem(textOf(item));
        break;
    case List::ActionRows:
        ActionList::setLines(*ui_.VLEDIT1, items);
        break;
    case List::WatchedServices:
        ui_.ListBox4->clear();
        for (const std::string& item : items)
            ui_.ListBox4->addItem(textOf(item));
        break;
    }
}
