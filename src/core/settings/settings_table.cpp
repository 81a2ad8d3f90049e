/*
 * Copies the exception-filter switches and texts, and the mail page's texts and log-as-body
 * switch, out of any SettingsHost into plain value structs. Code outside the window then reads a
 * snapshot instead of the controls. Both functions only read the host, so a later change to the
 * controls does not reach a struct that was already returned.
 */
#include "core/settings/settings_table.h"

ExceptionFilterSettings exceptionFilterOf(const SettingsHost& settings)
{
    using Flag = SettingsHost::Flag;
    using Text = SettingsHost::Text;
    ExceptionFilterSettings filter;
    filter.sizeBelow = settings.flag(Flag::SizeBelow);
    filter.sizeAbove = settings.flag(Flag::SizeAbove);
    filter.extensionIn = settings.flag(Flag::ExtensionIn);
    filter.extensionNotIn = settings.flag(Flag::ExtensionNotIn);
    filter.nameContains = settings.flag(Flag::NameContains);
    filter.nameNotContains = settings.flag(Flag::NameNotContains);
    filter.sizeBelowLimit = settings.text(Text::SizeBelowLimit);
    filter.sizeAboveLimit = settings.text(Text::SizeAboveLimit);
    filter.extensionInList = settings.text(Text::ExtensionInList);
    filter.extensionNotInList = settings.text(Text::ExtensionNotInList);
    filter.nameContainsText = settings.text(Text::NameContainsText);
    filter.nameNotContainsText = settings.text(Text::NameNotContainsText);
    return filter;
}

MailPageValues mailPageValuesOf(const SettingsHost& settings)
{
    using Text = SettingsHost::Text;
    MailPageValues mail;
    mail.recipient = settings.text(Text::MailRecipientText);
    mail.subject = settings.text(Text::MailSubjectText);
    mail.fromAddress = settings.text(Text::MailFromAddressText);
    mail.host = settings.text(Text::MailHostText);
    mail.bodyFile = settings.text(Text::MailBodyFile);
    mail.fromName = settings.text(Text::MailFromNameText);
    // The mail page's use-exception-filter switch is not part of MailPageValues; log-as-body is
    // the only switch copied here.
    mail.logAsBody = settings.flag(SettingsHost::Flag::MailLogAsBody);
    return mail;
}
