#pragma once

#include <string>
#include <vector>

// Our own options, which the five settings files of the design do not
// have, in "Config/KirvoOptions.lst": one name=value per line, CR LF. A
// missing or unreadable file, an unknown name or a bad value gives the
// default and never an error here (ConfigStore::loadSettings reports a file
// that is there but cannot be read); lines it does not know are kept when
// the file is written back, so an older program leaves a newer one's
// options alone.
class OptionsFile {
public:
    static constexpr const char* FileName = "KirvoOptions.lst";

    explicit OptionsFile(std::string path);

    const std::string& path() const { return path_; }

    // Reads the file; what cannot be read counts as absent.
    void load();
    // Writes every line atomically; raises EFCreateError naming the file.
    void save() const;

    // The number stored under `name` when it is an integer within
    // [minimum, maximum], else `fallback`.
    int integer(const std::string& name, int fallback, int minimum, int maximum) const;
    // "1" is true, "0" false; anything else gives `fallback`.
    bool flag(const std::string& name, bool fallback) const;
    // The text stored under `name`, trimmed; `fallback` when there is none.
    std::string text(const std::string& name, const std::string& fallback) const;

    void setInteger(const std::string& name, int value);
    void setFlag(const std::string& name, bool value);
    void setText(const std::string& name, const std::string& value);

private:
    const std::string* valueOf(const std::string& name) const;
    void set(const std::string& name, const std::string& value);

    std::string path_;
    struct Line {
        std::string name;
        std::string value;
        bool hasValue = true; // false: a line without "=", kept as it stands
    };
    std::vector<Line> lines_; // in file order
};

// The option names.
namespace Option {
inline constexpr const char* WriteWaitMinutes = "WriteWaitMinutes";
inline constexpr const char* WorkThroughQueue = "WorkThroughQueue";
inline constexpr const char* EachFileOnce = "EachFileOnce";
inline constexpr const char* ActAtOnce = "ActAtOnce";
// After a clean Stop, the first scan also takes the files that arrived
// while monitoring was off (after a kill or a crash it always does).
inline constexpr const char* CatchUpAfterStop = "CatchUpAfterStop";
// Seconds a file must stay unchanged after its last close before it is
// handled; 0 hands it on at its close.
inline constexpr const char* SettleSeconds = "SettleSeconds";
// Seconds a file must stay unchanged where no writer can be seen (another
// user's writer, a network file system).
inline constexpr const char* UnseenWriterSeconds = "UnseenWriterSeconds";
// Names that programs write a file under before they rename it to its final
// name, separated by ";", with "*" and "?" as wildcards: files under them are
// never acted on while they keep that name. An empty value names none.
inline constexpr const char* TemporaryNames = "TemporaryNames";
// rsync's hidden ".name.XXXXXX", downloads and uploads in progress, editors'
// backups.
inline constexpr const char* DefaultTemporaryNames = ".*.??????;*.part;*.crdownload;*.tmp;*~";
// How mail reaches the relay: "none", "starttls" or "tls" (from the start).
inline constexpr const char* MailSecurity = "MailSecurity";
// A PEM file of the authorities trusted for the relay's certificate; empty:
// the system's store.
inline constexpr const char* MailCaFile = "MailCaFile";
// The first pause before a mail the relay could not take is tried again;
// it doubles with each failure up to 30 minutes.
inline constexpr const char* MailRetrySeconds = "MailRetrySeconds";
// At most one mail of the action lists per this many minutes; the mails due
// meanwhile go as one. 0: each mail goes at once.
inline constexpr const char* MailDigestMinutes = "MailDigestMinutes";
// Lines the log view keeps (the latest ones); the log file keeps every line.
inline constexpr const char* LogLines = "LogLines";
} // namespace Option
