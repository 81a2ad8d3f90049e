/*
 * Keeps mails that could not reach the relay yet as files in a folder, and a thread of its own
 * sends them again, oldest first. The constructor reads what the folder and its held subfolder
 * hold, then starts run(). run() loops under mutex_ in a fixed order: it composes posted mails,
 * sends a digest once its period is over, writes mails kept only in memory, and tries the oldest
 * name with a pause that doubles on each failure. Callers come in through add(), post() and
 * holdForDigest(), and they pair claimSend() with endSend() so that sending_ keeps one send at a
 * time on the relay. The lock is dropped around every disk write, relay exchange and report, and
 * wake_ is notified after each change to the queue.
 */
#include "core/notify/mail_outbox.h"

#include "common/errors.h"
#include "common/text_helpers.h"
#include "core/notify/mail_message.h"
#include "platform/atomic_file.h"
#include "platform/directory_listing.h"
#include "platform/file_system.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace {

constexpr const char* FileMagic = "Kirvo2 outbox mail";
constexpr const char* MailLogName = "Kirvo2Mail.log";

bool isOutboxName(const std::string& name)
{
    // The name needs at least one character before ".mail" and must not start with a dot, so
    // "x.mail" passes while ".mail" and ".x.mail" do not; a temporary "….mail.tmp-…" file does not
    // end in ".mail" and never matches.
    return name.size() > 5 && name.ends_with(".mail") && name.front() != '.';
}

// The time stamp an outbox file's name begins with.
std::int64_t keyOf(const std::string& name)
{
    std::int64_t key = 0;
    // Parses only the leading digits and stops at the "-" before the pid, so
    // "0001700000000000-42.mail" gives 1700000000000; a name with no leading digits leaves 0.
    std::from_chars(name.data(), name.data() + name.size(), key);
    return key;
}

constexpr const char* HeldMagic = "Kirvo2 held mail";

std::string heldText(const std::string& filePath, const MailParameters& mail)
{
    // Each header value goes through withoutLineBreaks so it stays on one line and cannot make an
    // early blank line; the body follows the first blank line unchanged.
    return std::string(HeldMagic) + "\r\nFile: " + withoutLineBreaks(filePath)
        + "\r\nHost: " + withoutLineBreaks(mail.host) + "\r\nSubject: " + withoutLineBreaks(mail.subject)
        + "\r\nTo: " + withoutLineBreaks(mail.recipient) + "\r\nFromName: " + withoutLineBreaks(mail.fromName)
        + "\r\nFrom: " + withoutLineBreaks(mail.fromAddress) + "\r\n\r\n" + mail.body;
}

// The file path and the mail of a held file; false for a text that is none.
bool parseHeld(const std::string& text, std::string& filePath, MailParameters& mail)
{
    // Only the first blank line counts, so the body may hold blank lines of its own.
    const std::size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos || !text.starts_with(std::string(HeldMagic) + "\r\n"))
        return false;
    // Lines without ": " and unknown names are skipped; a name given twice keeps its last value.
    for (const std::string& line : SplitLines(text.substr(0, end))) {
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        const std::string name = line.substr(0, colon);
        const std::string value = line.substr(colon + 2);
        if (name == "File")
            filePath = value;
        else if (name == "Host")
            mail.host = value;
        else if (name == "Subject")
            mail.subject = value;
        else if (name == "To")
            mail.recipient = value;
        else if (name == "FromName")
            mail.fromName = value;
        else if (name == "From")
            mail.fromAddress = value;
    }
    mail.body = text.substr(end + 4);
    // A held file without a recipient counts as none, and the constructor leaves it out.
    return !mail.recipient.empty();
}

std::string waitingText(std::size_t n)
{
    // For example, 1 gives "1 mail waits" and 3 gives "3 mails wait".
    return std::to_string(n) + (n == 1 ? " mail waits" : " mails wait");
}

std::string mailsText(std::size_t n)
{
    return std::to_string(n) + (n == 1 ? " mail" : " mails");
}

// What a mail kept in memory takes, near enough.
std::size_t bytesOf(const ComposedMail& mail)
{
    // Counts only the string contents and ignores container overhead, which is enough for the
    // MaxUnwrittenBytes bound.
    std::size_t bytes = mail.subject.size() + mail.sender.size() + mail.message.size();
    for (const std::string& recipient : mail.recipients)
        bytes += recipient.size();
    return bytes;
}

} // namespace

// The layout is the magic line, Subject, From, one To line per recipient, an optional Reason line,
// a blank line, then the message; the reason is stripped of line breaks so it stays a single
// header line that parseFileText skips.
std::string MailOutbox::fileText(const ComposedMail& mail, const std::string& reason)
{
    std::string text = std::string(FileMagic) + "\r\nSubject: " + mail.subject + "\r\nFrom: " + mail.sender + "\r\n";
    for (const std::string& recipient : mail.recipients)
        text += "To: " + recipient + "\r\n";
    if (!reason.empty())
        text += "Reason: " + withoutLineBreaks(reason) + "\r\n";
    return text + "\r\n" + mail.message;
}

// Reads back what fileText writes: a Reason line or any unknown line is ignored, and a text
// without a recipient or a message is no mail.
std::optional<ComposedMail> MailOutbox::parseFileText(const std::string& text)
{
    const std::size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos)
        return std::nullopt;
    std::size_t at = 0;
    ComposedMail mail;
    bool first = true;
    // Header lines are read up to the blank line: the last one ends at `end`, which moves `at` to
    // end + 2 and stops the loop, so the separator itself is never read as a line.
    while (at < end + 2) {
        const std::size_t lineEnd = text.find("\r\n", at);
        const std::string line = text.substr(at, lineEnd - at);
        at = lineEnd + 2;
        if (first) {
            // The first line must match the magic exactly; anything else marks a file that is no
            // outbox mail.
            if (line != FileMagic)
                return std::nullopt;
            first = false;
        } else if (line.starts_with("Subject: ")) {
            mail.subject = line.substr(9);
        } else if (line.starts_with("From: ")) {
            mail.sender = line.substr(6);
        } else if (line.starts_with("To: ")) {
            mail.recipients.push_back(line.substr(4));
        }
    }
    mail.message = text.substr(end + 4);
    if (mail.recipients.empty() || mail.message.empty())
        return std::nullopt;
    return mail;
}

MailOutbox::MailOutbox(
    std::string folder, std::string mailLogDirectory, Report report, std::function<QDateTime()> clock)
    : folder_(std::move(folder))
    , mailLogDirectory_(std::move(mailLogDirectory))
    , report_(std::move(report))
    , clock_(std::move(clock))
{
    // A mail is read only from the outbox's own folders and never through a
    // link: what a link names could be any file of the machine.
    const auto listing = [](const std::string& path) {
        // A folder that is itself a link reads as empty.
        return isSymbolicLink(ExcludeTrailingSlash(path)) ? std::vector<DirectoryEntry>() : ListDirectory(path);
    };
    for (const DirectoryEntry& entry : listing(folder_)) {
        // Only plain files count; a link inside the folder is skipped as well.
        if (entry.kind != EntryKind::RegularFile || entry.symlink)
            continue;
        if (isOutboxName(entry.name)) {
            names_.push_back(entry.name);
            // lastKey_ rises to the newest stamp on disk, so newName() never gives out a name that
            // is already there.
            lastKey_ = std::max(lastKey_, keyOf(entry.name));
        } else if (entry.name.find(".mail.tmp-") != std::string::npos) {
            // A write cut off by a kill, before the mail was reported
            // queued: its send failed as part of a list that runs again.
            removeFile(folder_ + entry.name);
        }
    }
    // The names begin with a zero-padded 16-digit stamp, so sorting them by text also sorts them
    // by age.
    std::sort(names_.begin(), names_.end());
    for (const DirectoryEntry& entry : listing(folder_ + HeldFolder)) {
        Held held { entry.name, {}, {} };
        std::string text;
        // A held file that cannot be read or parsed stays on disk but is left out of held_.
        if (entry.kind != EntryKind::RegularFile || entry.symlink || !isOutboxName(entry.name)
            || readWholeFile(folder_ + HeldFolder + entry.name, text) != 0
            || !parseHeld(text, held.filePath, held.mail))
            continue;
        lastKey_ = std::max(lastKey_, keyOf(entry.name));
        held_.push_back(std::move(held));
    }
    std::sort(held_.begin(), held_.end(), [](const Held& a, const Held& b) { return a.name < b.name; });
    // The thread starts last, once names_, held_ and lastKey_ are filled, because run() reads them
    // at once.
    thread_ = std::thread([this] { run(); });
}

MailOutbox::~MailOutbox()
{
    {
        const std::lock_guard lock(mutex_);
        // quit_ is set under the mutex so a run() about to wait cannot miss it; the MailSender
        // also reads it as its cancel flag and gives up a send under way.
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // A last chance for the mails that only the memory holds.
    std::unique_lock lock(mutex_);
    // Runs after join(), so no send runs any more; one last try at writing what only the memory
    // holds.
    writeUnwritten(lock);
}

void MailOutbox::tell(const std::string& line)
{
    // report_ may be empty, and then nothing is told.
    if (report_)
        report_(line);
}

void MailOutbox::setSettings(const Settings& settings)
{
    {
        const std::lock_guard lock(mutex_);
        const bool first = !settings_.has_value();
        settings_ = settings;
        // Only the first settings wake the thread, since run() cannot send without settings; later
        // ones simply replace them and are copied at the next send.
        if (!first)
            return;
    }
    wake_.notify_all();
}

std::size_t MailOutbox::waiting() const
{
    const std::lock_guard lock(mutex_);
    // names_ includes the mails kept in memory; posted_ holds mails not yet composed.
    return names_.size() + posted_.size();
}

std::size_t MailOutbox::unwritten() const
{
    const std::lock_guard lock(mutex_);
    return unwritten_.size();
}

std::size_t MailOutbox::claimSend()
{
    const std::lock_guard lock(mutex_);
    // A caller's send under way counts as one mail ahead.
    const std::size_t ahead = names_.size() + posted_.size() + (callerSending_ ? 1 : 0);
    if (ahead > 0 || sending_)
        return std::max<std::size_t>(ahead, 1);
    sending_ = true;
    callerSending_ = true;
    return 0;
}

bool MailOutbox::callerSending() const
{
    const std::lock_guard lock(mutex_);
    return callerSending_;
}

void MailOutbox::endSend()
{
    {
        const std::lock_guard lock(mutex_);
        sending_ = false;
        callerSending_ = false;
    }
    // Wakes run(), which skips sending while sending_ is set.
    wake_.notify_all();
}

std::string MailOutbox::newName()
{
    const std::lock_guard lock(mutex_);
    // Names sort by age, even when the clock goes back.
    lastKey_ = std::max<std::int64_t>(clock_().toMSecsSinceEpoch(), lastKey_ + 1);
    char name[64];
    // The pid tells apart programs that share the folder in the same millisecond; the format
    // gives, for example, "0001700000000000-42.mail".
    std::snprintf(name, sizeof name, "%016lld-%d.mail", static_cast<long long>(lastKey_), static_cast<int>(::getpid()));
    return name;
}

std::string MailOutbox::tryWrite(const std::string& name, const ComposedMail& mail)
{
    try {
        // An empty subfolder makes only the outbox folder itself.
        if (const std::string error = makeFolders(""); !error.empty())
            return error;
        writeFileAtomically(folder_ + name, fileText(mail), LinkPolicy::Refuse);
        // The new name itself must be on the disk before the mail counts as
        // kept.
        syncDirectory(folder_);
        return {};
    } catch (const std::exception& e) {
        // Failures come back as text so that queue() can keep the mail in memory instead.
        return e.what();
    }
}

bool MailOutbox::keepUnwritten(const std::string& name, Unwritten&& mail, std::string& boundReport)
{
    const std::size_t bytes = bytesOf(mail.mail);
    // The mail is refused when it would pass either bound: the 1001st mail, or one whose bytes
    // would take the total over 32 MiB.
    if (unwritten_.size() >= MaxUnwrittenMails || unwrittenBytes_ + bytes > MaxUnwrittenBytes) {
        if (!boundReported_) {
            boundReported_ = true;
            // The report is only built here, under the lock; queue() tells it after releasing the
            // lock, once per spell, because boundReported_ stays set until the memory is empty.
            boundReport = "Mail outbox : " + mailsText(unwritten_.size())
                + " kept in memory while the outbox cannot be written, the most it keeps; not kept, so not sent : \""
                + mail.mail.subject + "\", and every further mail until the outbox can be written again";
        }
        return false;
    }
    if (unwritten_.empty()) {
        // A new spell of mails that cannot be written.
        nextWrite_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(RetryWriteMs);
        writtenLate_ = 0;
    }
    unwritten_.emplace(name, std::move(mail));
    unwrittenBytes_ += bytes;
    return true;
}

std::vector<std::string> MailOutbox::forgetUnwritten(const std::string& name)
{
    const auto it = unwritten_.find(name);
    if (it == unwritten_.end())
        return {};
    // The held files are moved out before the entry is erased, so the caller can still remove them
    // afterwards.
    std::vector<std::string> heldFiles = std::move(it->second.heldFiles);
    unwrittenBytes_ -= bytesOf(it->second.mail);
    unwritten_.erase(it);
    if (unwritten_.empty())
        boundReported_ = false;
    return heldFiles;
}

void MailOutbox::removeHeld(const std::vector<std::string>& heldFiles)
{
    if (heldFiles.empty())
        return;
    for (const std::string& held : heldFiles)
        removeFile(folder_ + HeldFolder + held);
    // A single directory sync, after all the removals, makes them durable.
    syncDirectory(folder_ + HeldFolder);
}

void MailOutbox::writeUnwritten(std::unique_lock<std::mutex>& lock)
{
    while (!unwritten_.empty()) {
        // The map's first key is the smallest name, and so the oldest mail.
        const std::string name = unwritten_.begin()->first;
        // Name and mail are copied because the entry may go while the lock is released.
        const ComposedMail mail = unwritten_.begin()->second.mail;
        lock.unlock();
        const std::string error = tryWrite(name, mail);
        lock.lock();
        if (!error.empty()) {
            // The mail stays in memory and in names_; the next write is tried RetryWriteMs later,
            // and writtenLate_ keeps counting for the report.
            nextWrite_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(RetryWriteMs);
            return;
        }
        ++writtenLate_;
        // Once written, only the memory copy is dropped: the name stays in names_, and run() reads
        // the mail from disk from then on.
        const std::vector<std::string> heldFiles = forgetUnwritten(name);
        lock.unlock();
        removeHeld(heldFiles);
        lock.lock();
    }
    // One report per spell, made only once every mail kept in memory is on disk.
    if (const std::size_t written = std::exchange(writtenLate_, 0); written > 0) {
        lock.unlock();
        tell(
            "Mail outbox : " + mailsText(written) + " kept in memory while it could not be written, now in " + folder_);
        lock.lock();
    }
}

std::string MailOutbox::queue(Unwritten mail, bool tried, bool untried, std::string* unwrittenReason)
{
    const std::string name = newName();
    // The file is written before the lock is taken, so other callers are not held up by the disk.
    const std::string error = tryWrite(name, mail.mail);
    if (error.empty())
        removeHeld(mail.heldFiles);
    std::string boundReport;
    bool queued = true;
    {
        const std::lock_guard lock(mutex_);
        if (!error.empty())
            queued = keepUnwritten(name, std::move(mail), boundReport);
        if (queued) {
            // upper_bound keeps names_ sorted, so a name added late still takes its place by age.
            names_.insert(std::upper_bound(names_.begin(), names_.end(), name), name);
            if (untried)
                untried_.push_back(name);
            // Only a mail whose send has just failed starts a pause, and a pause that already runs
            // is kept. For example, with basePauseMs 30000, nextTry_ is set 30 s ahead.
            if (tried && pauseMs_ == 0) {
                pauseMs_ = settings_ ? settings_->basePauseMs : DefaultBasePauseSeconds * 1000;
                nextTry_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(pauseMs_);
            }
        }
    }
    if (!boundReport.empty())
        tell(boundReport);
    // Thrown only after the lock is released and the bound is told; the mail is neither queued nor
    // named.
    if (!queued)
        throw EFCreateError(error + "; no more mails are kept in memory");
    if (unwrittenReason != nullptr)
        *unwrittenReason = error;
    wake_.notify_all();
    return name;
}

std::string MailOutbox::add(const ComposedMail& mail, bool tried, std::string* unwrittenReason)
{
    // Not marked untried, so its success is reported as "sent later".
    return queue({ mail, {} }, tried, false, unwrittenReason);
}

bool MailOutbox::holdForDigest(const MailParameters& mail, const std::string& filePath)
{
    std::unique_lock lock(mutex_);
    if (!settings_ || settings_->digestMs <= 0)
        return false;
    const SteadyTime now = std::chrono::steady_clock::now();
    // With nothing held and the period over, or no mail yet, this mail goes now and starts a new
    // period. For example, with digestMs 60000, a mail 10 s after the last one is held.
    if (held_.empty() && (!lastMail_ || now >= *lastMail_ + std::chrono::milliseconds(settings_->digestMs))) {
        lastMail_ = now;
        return false;
    }
    lock.unlock();
    const std::string name = newName();
    if (const std::string error = makeFolders(HeldFolder); !error.empty())
        throw EFCreateError(error);
    // The file is written with the lock released; newName() and makeFolders() are called outside
    // it as well.
    writeFileAtomically(folder_ + HeldFolder + name, heldText(filePath, mail), LinkPolicy::Refuse);
    syncDirectory(folder_ + HeldFolder);
    lock.lock();
    held_.push_back({ name, filePath, mail });
    lock.unlock();
    // Wakes run() so that it waits for the end of the period that now has mail.
    wake_.notify_all();
    return true;
}

std::size_t MailOutbox::held() const
{
    const std::lock_guard lock(mutex_);
    return held_.size();
}

void MailOutbox::sendDigest(MailSender& sender, std::vector<Held> held)
{
    const std::size_t n = held.size();
    // Host, recipient and sender come from the latest held mail, the last one in the list.
    MailParameters digest = held.back().mail;
    digest.subject = "Kirvo2 : " + std::to_string(n) + (n == 1 ? " new file" : " new files");
    std::string list;
    for (const Held& h : held)
        list += h.filePath + "\n";
    // For three files the body is "3 new files:\n", the three paths one per line, a blank line,
    // then the latest body.
    digest.body = std::to_string(n) + (n == 1 ? " new file:\n" : " new files:\n") + list + "\n" + digest.body;
    // The held files stay until the digest is on disk or sent: a kill
    // while only the memory holds it leaves them for the next run.
    std::vector<std::string> heldFiles;
    for (const Held& h : held)
        heldFiles.push_back(h.name);
    try {
        // untried is set, so success reads "Mail sent"; the held files are removed only once the
        // digest is on disk or sent.
        queue({ sender.compose(digest), std::move(heldFiles) }, false, true, nullptr);
    } catch (const std::exception& e) {
        tell(std::string("Mail not sent : ") + e.what());
        const std::lock_guard lock(mutex_);
        // The mails go back in front of any held meanwhile, keeping held_ oldest first; their
        // files stay on disk.
        held_.insert(held_.begin(), std::make_move_iterator(held.begin()), std::make_move_iterator(held.end()));
    }
}

void MailOutbox::post(const MailParameters& mail)
{
    {
        const std::lock_guard lock(mutex_);
        posted_.push_back(mail);
    }
    wake_.notify_all();
}

std::string MailOutbox::keepAside(const ComposedMail& mail, const std::string& reason)
{
    if (const std::string error = makeFolders(FailedFolder); !error.empty())
        throw EFCreateError(error);
    // newName() gives a fresh name, so a mail set aside never replaces another.
    const std::string path = folder_ + FailedFolder + newName();
    writeFileAtomically(path, fileText(mail, reason), LinkPolicy::Refuse);
    syncDirectory(folder_ + FailedFolder);
    return path;
}

std::string MailOutbox::makeFolders(const std::string& subfolder)
{
    // Made when first needed: a program that never kept a mail has none.
    // Mails go only into folders of the outbox's own, never through a link
    // to some other folder.
    std::vector<std::string> folders { ExcludeTrailingSlash(folder_) };
    if (!subfolder.empty())
        folders.push_back(folder_ + ExcludeTrailingSlash(subfolder));
    for (const std::string& folder : folders) {
        // The folder is made first and then checked, so a link found there is refused before any
        // mail is written through it.
        makeDirectory(folder);
        if (isSymbolicLink(folder))
            return fileCreateMessage(folder, errorText(ESymbolicLink));
    }
    return {};
}

void MailOutbox::moveAside(const std::string& name)
{
    // When the failed folder cannot be made, the file stays in the outbox folder and is read again
    // at the next start.
    if (!makeFolders(FailedFolder).empty())
        return;
    renameReplacing(folder_ + name, folder_ + FailedFolder + name);
    syncDirectory(folder_ + FailedFolder);
    // Two syncs: one for the new name in the failed folder, one for the name that left the outbox
    // folder.
    syncDirectory(folder_);
}

void MailOutbox::run()
{
    // The sender lives on this thread; its cancel flag is quit_, so the destructor stops a send
    // under way.
    MailSender sender(mailLogDirectory_, clock_);
    sender.cancel = &quit_;
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (!posted_.empty()) {
            std::vector<MailParameters> posted;
            // Posted mails are swapped out and composed with the lock released; each one that
            // fails is told and dropped.
            posted.swap(posted_);
            lock.unlock();
            for (const MailParameters& mail : posted) {
                try {
                    queue({ sender.compose(mail), {} }, false, true, nullptr);
                } catch (const std::exception& e) {
                    tell(std::string("Mail not sent : ") + e.what());
                }
            }
            lock.lock();
            continue;
        }
        const SteadyTime now = std::chrono::steady_clock::now();
        std::optional<SteadyTime> wakeAt;
        if (settings_ && !held_.empty()) {
            const int digestMs = settings_->digestMs;
            // A digest that settings have since turned off (digestMs ≤ 0) sends what is held at
            // once.
            if (digestMs <= 0 || !lastMail_ || now >= *lastMail_ + std::chrono::milliseconds(digestMs)) {
                std::vector<Held> held;
                held.swap(held_);
                // Sending the digest starts a new period.
                lastMail_ = now;
                lock.unlock();
                sendDigest(sender, std::move(held));
                lock.lock();
                continue;
            }
            // No digest is due yet: the thread wakes at the end of the period.
            wakeAt = *lastMail_ + std::chrono::milliseconds(digestMs);
        }
        if (!unwritten_.empty()) {
            if (now >= nextWrite_) {
                writeUnwritten(lock);
                continue;
            }
            // The wake time is the earliest of the digest end and the next write.
            wakeAt = wakeAt ? std::min(*wakeAt, nextWrite_) : nextWrite_;
        }
        bool canSend = settings_ && !names_.empty();
        if (canSend && pauseMs_ > 0 && now < nextTry_) {
            wakeAt = wakeAt ? std::min(*wakeAt, nextTry_) : nextTry_;
            canSend = false;
        }
        // A caller's send runs: its endSend() wakes this thread.
        if (sending_)
            canSend = false;
        if (!canSend) {
            if (wakeAt)
                wake_.wait_until(lock, *wakeAt);
            else
                wake_.wait(lock);
            continue;
        }
        const std::string name = names_.front();
        // Settings are copied so that new settings arriving during the send do not change this
        // try.
        const Settings settings = *settings_;
        // Erasing the name tells whether it was still untried; either way it is untried no more.
        const bool wasUntried = std::erase(untried_, name) > 0;
        std::optional<ComposedMail> inMemory;
        if (const auto it = unwritten_.find(name); it != unwritten_.end())
            inMemory = it->second.mail;
        // Set under the lock before it is dropped, so claimSend() reports the mail ahead.
        sending_ = true;
        lock.unlock();

        std::string report;
        std::string text;
        bool done = true;
        std::optional<ComposedMail> mail = inMemory;
        if (!inMemory) {
            // A file that cannot be read leaves `mail` unset and `done` true, so the name simply
            // leaves the queue.
            if (readWholeFile(folder_ + name, text) != 0) {
                // Gone: another program over the same folder sent it.
            } else if (mail = parseFileText(text); !mail) {
                moveAside(name);
                report = "Mail outbox : not a mail, set aside : " + folder_ + FailedFolder + name;
            }
        }
        if (mail) {
            sender.connectTimeoutMs = settings.timeoutMs;
            // Uses the relay of the latest settings, not the one in force when the mail was
            // queued.
            const MailOutcome outcome = sender.resend(*mail, settings.relay, name, MailLogName);
            switch (outcome.kind) {
            case MailOutcome::Kind::Sent:
                if (!inMemory) {
                    // A mail from memory has no file to remove.
                    removeFile(folder_ + name);
                    syncDirectory(folder_);
                }
                report = (wasUntried ? "Mail sent : \"" : "Mail sent later : \"") + mail->subject + "\"";
                break;
            case MailOutcome::Kind::KeptAside: {
                std::string keptIn = "kept in " + folder_ + FailedFolder + name;
                try {
                    if (const std::string error = makeFolders(FailedFolder); !error.empty())
                        throw EFCreateError(error);
                    // The copy in the failed folder carries the relay's reason and is written
                    // before the outbox file goes.
                    writeFileAtomically(
                        folder_ + FailedFolder + name, fileText(*mail, outcome.reason), LinkPolicy::Refuse);
                    syncDirectory(folder_ + FailedFolder);
                    if (!inMemory) {
                        removeFile(folder_ + name);
                        syncDirectory(folder_);
                    }
                } catch (const std::exception& e) {
                    // A memory-only mail that cannot be written there is lost, and the report says
                    // so; a file on disk is moved aside without a reason.
                    if (inMemory)
                        keptIn = std::string("not kept : ") + e.what();
                    else
                        moveAside(name);
                }
                report = "Mail refused by the relay, not sent again : " + outcome.reason + " (" + keptIn + ")";
                break;
            }
            case MailOutcome::Kind::Cancelled:
                lock.lock();
                sending_ = false;
                // A cancel comes only from quit_: the name stays queued and on disk, and the loop
                // ends.
                continue;
            case MailOutcome::Kind::Queued:
            case MailOutcome::Kind::Failed:
                done = false;
                report = outcome.reason;
                break;
            }
        }
        lock.lock();
        sending_ = false;
        if (done) {
            names_.erase(std::remove(names_.begin(), names_.end(), name), names_.end());
            pauseMs_ = 0;
            if (const std::vector<std::string> heldFiles = forgetUnwritten(name); !heldFiles.empty()) {
                lock.unlock();
                removeHeld(heldFiles);
                lock.lock();
            }
        } else {
            // The first failure waits basePauseMs and each further one doubles the pause up to
            // MaxPauseMs: with 30000, that is 30, 60, 120 … up to 1800 s.
            pauseMs_ = pauseMs_ == 0 ? settings.basePauseMs : std::min(pauseMs_ * 2, MaxPauseMs);
            nextTry_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(pauseMs_);
            report = "Mail outbox : " + waitingText(names_.size()) + ", not sent : " + report + "; next try in "
                + std::to_string((pauseMs_ + 999) / 1000) + " s";
        }
        if (!report.empty()) {
            lock.unlock();
            tell(report);
            lock.lock();
        }
    }
}
