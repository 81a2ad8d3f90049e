#pragma once

#include "core/notify/mail_sender.h"

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Mails the relay could not take yet, one file each in a folder of their
// own, sent again by a thread of the outbox with growing pauses, oldest
// first. A mail is on disk (written whole, flushed, renamed into place)
// before anyone hears that it was queued, so a kill loses none, and the
// next outbox over the same folder sends what an earlier one left. A mail
// the relay refuses for good (5xx) moves into the folder's "failed/"
// subfolder and is not tried again. With a digest, the mails of a period
// wait in "held/" until it ends.
//
// A mail that cannot be written (a full disk) is kept in memory instead, in
// its place among the others, up to MaxUnwrittenMails or MaxUnwrittenBytes;
// the outbox's thread writes it once the folder takes it again, tried every
// RetryWriteMs, or sends it from memory when the relay takes it first. Only
// those mails are lost by a kill.
//
// Queued mails go to the relay named by the latest settings, so a host or a
// certificate put right reaches the mails that waited for it. Nothing is
// sent before the first settings arrive.
class MailOutbox {
public:
    struct Settings {
        MailRelay relay;
        // The first pause after a failed try; each further failure doubles
        // it, up to MaxPauseMs.
        int basePauseMs = 30000;
        // Per-reply time of a send.
        int timeoutMs = 15000;
        // At most one mail of the action lists per this time; 0: no digest.
        int digestMs = 0;
    };
    static constexpr int DefaultBasePauseSeconds = 30;
    static constexpr int MaxPauseMs = 30 * 60 * 1000;
    static constexpr const char* FailedFolder = "failed/";
    static constexpr const char* HeldFolder = "held/";
    // Mails kept in memory while the folder cannot be written, at most.
    static constexpr std::size_t MaxUnwrittenMails = 1000;
    static constexpr std::size_t MaxUnwrittenBytes = 32u << 20;
    // How often the outbox tries to write the mails kept in memory.
    static constexpr int RetryWriteMs = 2000;

    // What the outbox did, as activity log lines; called on the outbox's
    // thread, or on a caller's when add() reaches the memory bound; must not
    // throw.
    using Report = std::function<void(const std::string& line)>;

    // `folder` ends with "/" and is made when a mail is first kept; the
    // mail log goes to `mailLogDirectory` (ending with "/"). Reads the mails
    // the folder holds.
    MailOutbox(std::string folder, std::string mailLogDirectory, Report report,
        std::function<QDateTime()> clock = &QDateTime::currentDateTime);
    // Gives up a send under way and ends the thread; the mails stay on disk.
    ~MailOutbox();
    MailOutbox(const MailOutbox&) = delete;
    MailOutbox& operator=(const MailOutbox&) = delete;

    void setSettings(const Settings& settings);

    // Mails waiting, the one being sent included.
    std::size_t waiting() const;
    // Of them, the mails kept in memory only.
    std::size_t unwritten() const;
    // Writes `mail` into the outbox and gives its file's name; it is on
    // disk when this returns. `tried`: a send has just failed, so the next
    // try waits out the pause; otherwise it goes as soon as no pause runs.
    // When the file cannot be written the mail is kept in memory, the
    // reason goes to `unwrittenReason` (empty when the mail is on disk) and
    // the name is given all the same; EFCreateError is raised only when the
    // memory holds as many mails as it may.
    std::string add(const ComposedMail& mail, bool tried, std::string* unwrittenReason = nullptr);
    // Composes `mail` on the outbox's thread, keeps it and sends it as soon
    // as no pause runs; returns at once, without touching the disk.
    void post(const MailParameters& mail);
    // With a digest: false when `mail` (for the new file `filePath`) may go
    // now, which starts a digest period; otherwise it is kept on disk and
    // true is returned. Once the period is over, the mails kept meanwhile go
    // as one, whose subject says how many files and whose body lists them,
    // then the body of the latest. Raises EFCreateError when it cannot be
    // kept.
    bool holdForDigest(const MailParameters& mail, const std::string& filePath);
    // Mails kept for the next digest.
    std::size_t held() const;

    // Writes `mail` into the failed folder with `reason`; gives its path.
    std::string keepAside(const ComposedMail& mail, const std::string& reason);
    // The outbox's sends and a caller's never run at once (they share the
    // mail log, and mails go out oldest first), yet no lock is held while
    // one talks to the relay, so a cancel or the outbox's end always reaches
    // a waiting thread. A caller claims the relay for one send: when no mail
    // waits and no send runs, the claim holds and 0 is returned, and the
    // caller gives the relay back with endSend(). Otherwise nothing is
    // claimed and the number of mails ahead is returned (the one being sent
    // included); the caller's mail joins them. The outbox's thread waits for
    // a caller's send to end before it sends.
    std::size_t claimSend();
    void endSend();
    // A caller holds the relay.
    bool callerSending() const;

    const std::string& folder() const { return folder_; }

    // The text of an outbox file and back; nullopt for a text that is none.
    static std::string fileText(const ComposedMail& mail, const std::string& reason = {});
    static std::optional<ComposedMail> parseFileText(const std::string& text);

private:
    using SteadyTime = std::chrono::steady_clock::time_point;
    struct Held {
        std::string name; // its file in the held folder
        std::string filePath;
        MailParameters mail;
    };
    void run();
    // Makes the digest of the held mails and queues it.
    void sendDigest(MailSender& sender, std::vector<Held> held);
    void tell(const std::string& line);
    std::string newName();
    std::string makeFolders(const std::string& subfolder);
    // Writes `mail` as `name`; the reason it could not, or an empty text.
    std::string tryWrite(const std::string& name, const ComposedMail& mail);
    struct Unwritten {
        ComposedMail mail;
        // A digest's held files, removed once it is written or sent.
        std::vector<std::string> heldFiles;
    };
    // Writes `mail` into the outbox, or keeps it in memory when it cannot
    // be written, and queues it; see add(). `untried`: its success is no
    // "sent later".
    std::string queue(Unwritten mail, bool tried, bool untried, std::string* unwrittenReason);
    // Keeps `mail` in memory as `name`; false, with one report per spell
    // left in `boundReport`, when the memory is full. The lock is held.
    bool keepUnwritten(const std::string& name, Unwritten&& mail, std::string& boundReport);
    // Drops the memory's copy of `name`, if any, and gives the held files
    // it leaves to remove. The lock is held.
    std::vector<std::string> forgetUnwritten(const std::string& name);
    void removeHeld(const std::vector<std::string>& heldFiles);
    // Writes the mails kept in memory, oldest first, until one fails; the
    // lock is held on entry and on return.
    void writeUnwritten(std::unique_lock<std::mutex>& lock);
    void moveAside(const std::string& name);

    std::string folder_;
    std::string mailLogDirectory_;
    Report report_;
    std::function<QDateTime()> clock_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> names_; // oldest first, those in memory too
    // The mails not on disk, by name.
    std::map<std::string, Unwritten> unwritten_;
    std::size_t unwrittenBytes_ = 0;
    std::size_t writtenLate_ = 0; // in this spell
    SteadyTime nextWrite_ {};
    // The memory bound was reported in this spell of unwritten mails.
    bool boundReported_ = false;
    std::vector<MailParameters> posted_;
    std::vector<Held> held_; // oldest first
    // When the last mail of a list went, for the digest; unset: none yet.
    std::optional<SteadyTime> lastMail_;
    // Posted mails not tried yet: their success is no "sent later".
    std::vector<std::string> untried_;
    std::optional<Settings> settings_;
    int pauseMs_ = 0; // 0: no pause runs
    SteadyTime nextTry_ {};
    std::int64_t lastKey_ = 0;
    std::atomic<bool> quit_ { false };
    // A send to the relay runs: the outbox's own, or a caller's.
    bool sending_ = false;
    bool callerSending_ = false;
    std::thread thread_;
};
