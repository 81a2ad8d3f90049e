#pragma once

#include "core/actions/exception_filter.h"

#include <string>
#include <vector>

// The window's controls that the configuration files fill and are written
// from. Settings live in the controls; the store only moves them to and from
// the five files.
class SettingsHost {
public:
    enum class Flag {
        OnFileCreation,
        AdvancedChecker,
        MonitorShellActivity, // watch settings
        SizeBelow,
        SizeAbove,
        ExtensionIn,
        ExtensionNotIn,
        NameContains,
        NameNotContains, // exception filter
        MailLogAsBody,
        MailUseExceptionFilter, // mail
    };
    enum class Text {
        SizeBelowLimit,
        SizeAboveLimit,
        ExtensionInList,
        ExtensionNotInList,
        NameContainsText,
        NameNotContainsText,
        MailRecipientText,
        MailSubjectText,
        MailFromAddressText,
        MailHostText,
        MailBodyFile,
        MailFromNameText,
    };
    enum class List { MonitoredDirectories, ActionRows, WatchedServices };

    virtual ~SettingsHost() = default;
    virtual bool flag(Flag which) const = 0;
    virtual void setFlag(Flag which, bool value) = 0;
    virtual std::string text(Text which) const = 0;
    virtual void setText(Text which, const std::string& value) = 0;
    // Action rows are whole lines, key "=" display text.
    virtual std::vector<std::string> list(List which) const = 0;
    virtual void setList(List which, const std::vector<std::string>& items) = 0;
};

// Which setting sits on which line of its file, in one place: the filter
// file holds the six switches and then the six texts; the mail file the
// log-as-body switch, the six texts, then the exception-filter switch.
namespace SettingsLines {
inline constexpr SettingsHost::Flag FilterFlags[]
    = { SettingsHost::Flag::SizeBelow, SettingsHost::Flag::SizeAbove, SettingsHost::Flag::ExtensionIn,
          SettingsHost::Flag::ExtensionNotIn, SettingsHost::Flag::NameContains, SettingsHost::Flag::NameNotContains };
inline constexpr SettingsHost::Text FilterTexts[] = { SettingsHost::Text::SizeBelowLimit,
    SettingsHost::Text::SizeAboveLimit, SettingsHost::Text::ExtensionInList, SettingsHost::Text::ExtensionNotInList,
    SettingsHost::Text::NameContainsText, SettingsHost::Text::NameNotContainsText };
inline constexpr SettingsHost::Text MailTexts[] = { SettingsHost::Text::MailRecipientText,
    SettingsHost::Text::MailSubjectText, SettingsHost::Text::MailFromAddressText, SettingsHost::Text::MailHostText,
    SettingsHost::Text::MailBodyFile, SettingsHost::Text::MailFromNameText };
} // namespace SettingsLines

// The exception filter as the controls hold it at this moment.
ExceptionFilterSettings exceptionFilterOf(const SettingsHost& settings);

// The mail page's values as the controls hold them at this moment.
struct MailPageValues {
    std::string recipient;
    std::string subject;
    std::string fromAddress;
    std::string host;
    std::string bodyFile;
    std::string fromName;
    bool logAsBody = false;
};
MailPageValues mailPageValuesOf(const SettingsHost& settings);
