#pragma once

#include "core/settings/settings_table.h"

#include <map>

// The settings as plain values, for the program without a window: the
// configuration store loads the files into it as it loads them into the
// window's controls.
class MemorySettings : public SettingsHost {
public:
    // Starts with the values a fresh window shows before any file is read.
    MemorySettings()
    {
        for (const Flag f : { Flag::OnFileCreation, Flag::AdvancedChecker, Flag::MonitorShellActivity,
                 Flag::MailLogAsBody, Flag::MailUseExceptionFilter })
            flags_[f] = true;
        texts_[Text::SizeBelowLimit] = "10";
        texts_[Text::SizeAboveLimit] = "100";
        texts_[Text::ExtensionInList] = ".exe .bat";
        texts_[Text::ExtensionNotInList] = ".exe .bat";
        texts_[Text::NameContainsText] = "Kirvo";
        texts_[Text::NameNotContainsText] = "Kirvo";
        texts_[Text::MailSubjectText] = "Kirvo2 : Notification.";
        texts_[Text::MailBodyFile] = "/home/user/body.txt";
        texts_[Text::MailFromNameText] = "Kirvo2Monitor";
    }

    bool flag(Flag which) const override
    {
        const auto it = flags_.find(which);
        return it != flags_.end() && it->second;
    }
    void setFlag(Flag which, bool value) override { flags_[which] = value; }
    std::string text(Text which) const override
    {
        const auto it = texts_.find(which);
        return it == texts_.end() ? std::string() : it->second;
    }
    void setText(Text which, const std::string& value) override { texts_[which] = value; }
    std::vector<std::string> list(List which) const override
    {
        const auto it = lists_.find(which);
        return it == lists_.end() ? std::vector<std::string>() : it->second;
    }
    void setList(List which, const std::vector<std::string>& items) override { lists_[which] = items; }

private:
    std::map<Flag, bool> flags_;
    std::map<Text, std::string> texts_;
    std::map<List, std::vector<std::string>> lists_;
};
