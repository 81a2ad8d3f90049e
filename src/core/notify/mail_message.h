#pragma once

#include <QDateTime>

#include <string>
#include <vector>

// The notification mail as text (RFC 5322 with a MIME text/plain body in
// UTF-8), composed from the mail parameters. Header values never carry a
// line break: CR and LF are removed from every value that goes into a
// header or an SMTP command, so a file name or a setting cannot add headers
// or commands.

// One entry of a recipient list: "addr", "Name <addr>" or "\"Name\" <addr>".
struct MailAddress {
    std::string displayName; // without quotes; empty when none was given
    std::string address; // what goes into RCPT TO
};

// The entries of a comma-separated list; commas inside double quotes or
// angle brackets do not separate. Blank entries are dropped, so an empty or
// all-blank text gives none.
std::vector<MailAddress> parseRecipientList(const std::string& list);

struct MailContent {
    std::string subject;
    std::string fromName;
    std::string fromAddress;
    std::vector<MailAddress> recipients;
    std::string body; // lines separated by LF or CR LF
};

// The whole message: Subject, From, To, Date, Message-ID, MIME-Version,
// Content-Type and Content-Transfer-Encoding, an empty line, the body; every
// line ended by CR LF. Non-ASCII header texts become RFC 2047 words; a body
// with a line longer than SMTP allows is sent quoted-printable.
std::string composeMail(const MailContent& content, const QDateTime& date, const std::string& messageId);

// "<unique@host>": unique per call within a process and across processes.
std::string newMessageId(const std::string& hostName);

// `subject` with its first "%%1" replaced by the file name part (no folder)
// of `filePath`.
std::string subjectForFile(const std::string& subject, const std::string& filePath);

// `text` without CR and LF.
std::string withoutLineBreaks(const std::string& text);

// The subject after the mail page's "File" button: " New File : %%1"
// appended unless the subject already holds "%%1".
std::string subjectWithFileName(const std::string& subject);

// Whether something (a file, or a folder, which then fails to read) is at
// the body file's path.
bool bodyFileExists(const std::string& path);

// The whole body file. Raises EFOpenError naming the file and the system's
// reason when it cannot be read, a folder included.
std::string readBodyFile(const std::string& path);
