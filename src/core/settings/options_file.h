#pragma once

#include <string>
#include <vector>

// Our own options, which the five settings files of the design do not
// have, in "Config/KirvoOptions.lst": one name=value per line, CR LF. A
// missing or unreadable file, an unknown name or a bad value gives the
// default and never an error; lines it does not know are kept when the file
// is written back, so an older program leaves a newer one's options alone.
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

    void setInteger(const std::string& name, int value);
    void setFlag(const std::string& name, bool value);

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
// Lines the log view keeps (the latest ones); the log file keeps every line.
inline constexpr const char* LogLines = "LogLines";
} // namespace Option
