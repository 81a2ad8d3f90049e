#include "core/watch/action_worker.h"

#include "common/text_helpers.h"
#include "core/actions/action_executor.h"
#include "core/notify/mail_message.h"
#include "core/notify/mail_outbox.h"
#include "core/notify/mail_sender.h"
#include "core/watch/log_text.h"
#include "core/watch/monitor_settings.h"
#include "core/watch/time_stamp.h"

#include <QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Thrown out of a list that was cancelled, to end it between rows.
struct Cancelled { };

} // namespace

// What the owner and the thread share. Events posted to the owner's thread
// hold it too, until they have run or been dropped with the owner.
struct ActionWorker::Shared : std::enable_shared_from_this<ActionWorker::Shared> {
    std::mutex mutex;
    std::condition_variable wake;
    // Lists given and not started yet, in order.
    std::deque<ActionJob> jobs;
    bool quit = false;
    bool running = false;
    std::atomic<bool> cancelled { false };
    // Where events go; null once the owner is gone.
    QPointer<QObject> owner;
    SteadyClock steady;
    WallClock wall;
    std::string mailLogDirectory;
    int mailTimeoutMs = 15000;
    std::shared_ptr<WrittenFiles> written;
    std::shared_ptr<MailOutbox> outbox;

    // Events told but not yet run on the owner's thread, in order.
    std::vector<std::function<void()>> told;

    // Runs `f` on the owner's thread, unless the owner is gone. Events told
    // while the owner has not run the earlier ones yet go with them: a busy
    // list wakes the owner's thread once per batch, not once per line.
    void post(std::function<void()> f)
    {
        const std::lock_guard lock(mutex);
        if (!owner)
            return;
        told.push_back(std::move(f));
        if (told.size() > 1)
            return;
        QMetaObject::invokeMethod(
            owner.data(), [self = shared_from_this()] { self->runTold(); }, Qt::QueuedConnection);
    }
    void runTold()
    {
        std::vector<std::function<void()>> events;
        {
            const std::lock_guard lock(mutex);
            events.swap(told);
        }
        for (const std::function<void()>& event : events)
            event();
    }
    // Tells the owner `event` with `args`, when the owner listens to it.
    template <typename Event, typename... Args> void tell(const Event& event, Args... args)
    {
        if (event)
            post([event, args...] { event(args...); });
    }
};

namespace {

// The executor's view of one job on the worker's thread.
class JobHost : public ExecutorHost, public MailSendEvents {
public:
    JobHost(ActionWorker::Shared& shared, const ActionJob& job, MailSender& mail, std::string& lastBody,
        const ActionWorkerEvents& events, std::shared_ptr<WrittenFiles> written)
        : shared_(shared)
        , job_(job)
        , mail_(mail)
        , body_(lastBody)
        , events_(events)
        , logLines_(job.logLines)
        , written_(std::move(written))
    {
    }

    void addToLog(const std::string& message) override
    {
        // The log a mail may carry grows with the lines of this list; a job
        // whose mails do not carry the log has none to grow.
        if (!logLines_.empty())
            logLines_.push_back(LogLine(shared_.wall(), EscapeLogText(message)));
        shared_.tell(events_.addToLog, message);
    }
    void removeFirstQueueEntry() override { }
    int actionRowCount() override { return static_cast<int>(job_.rows.size()); }
    std::string actionRowLine(int index) override
    {
        if (shared_.cancelled)
            throw Cancelled {};
        return job_.rows.at(static_cast<std::size_t>(index));
    }
    ExceptionFilterSettings exceptionFilter() override { return job_.filter; }
    void waitInPause(int maxWaitMs) override
    {
        std::unique_lock lock(shared_.mutex);
        shared_.wake.wait_for(lock, std::chrono::milliseconds(std::max(0, maxWaitMs)),
            [this] { return shared_.cancelled.load() || shared_.quit; });
        if (shared_.cancelled)
            throw Cancelled {};
    }
    std::int64_t monotonicMilliseconds() override { return shared_.steady(); }
    void clearScanBusy() override { }
    void prepareMail(const std::string& filePath) override
    {
        const MailPageValues& page = job_.mail;
        mailParameters_ = addressedMail(page, job_.mailSecurity, job_.mailCaFile);
        mailParameters_.subject = subjectForFile(page.subject, filePath);
        if (page.logAsBody) {
            std::string text;
            for (const std::string& line : logLines_)
                text += line + '\n';
            body_ = asBody(text);
        } else if (bodyFileExists(page.bodyFile)) {
            body_ = asBody(readBodyFile(page.bodyFile));
        }
        // Otherwise the body of the last mail stays, as the frame kept it.
        mailParameters_.body = body_;
    }
    std::string mailRecipientText() override { return job_.mail.recipient; }
    WrittenFiles* writtenFiles() override { return written_.get(); }
    int firstRow() override { return job_.firstRow; }
    void rowsDone(int nextRow) override { shared_.tell(events_.rowsDone, job_.path, nextRow); }
    void sendPreparedMail() override
    {
        if (holdForDigest())
            return;
        shared_.tell(events_.mailStarted);
        const MailOutcome outcome = mail_.deliver(mailParameters_, "Kirvo2Mail.log", this, shared_.outbox.get());
        shared_.tell(events_.mailEnded);
        // The reason stands below the row's line, as for a failed copy.
        using Kind = MailOutcome::Kind;
        // Told apart: a kill loses a mail only the memory holds.
        const std::string inMemory = outcome.unwritten.empty()
            ? std::string()
            : "; kept in memory until the outbox can be written : " + outcome.unwritten;
        if (outcome.kind == Kind::Queued && !outcome.tried) {
            addToLog("  Mail queued, sent later : " + outcome.reason + inMemory);
            return;
        }
        if (outcome.kind != Kind::Sent)
            addToLog("  Mail not sent : " + outcome.reason);
        if (outcome.kind == Kind::Queued)
            addToLog("  Mail queued, sent later" + inMemory);
        else if (outcome.kind == Kind::KeptAside)
            addToLog("  Refused by the relay, not sent again; kept in " + outcome.file);
    }

    // With a digest, a mail within the period is kept for the next one.
    bool holdForDigest()
    {
        MailOutbox* outbox = shared_.outbox.get();
        // A mail that cannot go fails now, with its reason.
        if (outbox == nullptr || Trim(mailParameters_.host).empty()
            || !recipientProblem(mailParameters_.recipient).empty())
            return false;
        try {
            if (!outbox->holdForDigest(mailParameters_, job_.path))
                return false;
        } catch (const std::exception& e) {
            addToLog(std::string("  Mail not kept for the digest : ") + e.what());
            return false;
        }
        addToLog("  Mail kept for the digest, sent when its period ends");
        return true;
    }

    void mailStatus(const std::string& text) override { shared_.tell(events_.mailStatus, text); }
    void mailProgress(std::int64_t count, std::int64_t total) override
    {
        shared_.tell(events_.mailProgress, count, total);
    }

private:
    // The body as the mail frame's memo held it: lines without CR, and no
    // empty line after a final line break.
    static std::string asBody(std::string text)
    {
        std::erase(text, '\r');
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    ActionWorker::Shared& shared_;
    const ActionJob& job_;
    MailSender& mail_;
    std::string& body_;
    const ActionWorkerEvents& events_;
    std::vector<std::string> logLines_;
    MailParameters mailParameters_;
    std::shared_ptr<WrittenFiles> written_;
};

void runThread(std::shared_ptr<ActionWorker::Shared> shared, ActionWorkerEvents events)
{
    MailSender mail(shared->mailLogDirectory, shared->wall);
    mail.cancel = &shared->cancelled;
    // The body a mail has before any is set, as the mail frame shows it.
    std::string lastBody = "No Text";
    for (;;) {
        ActionJob job;
        std::shared_ptr<WrittenFiles> written;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->quit || !shared->jobs.empty(); });
            if (shared->quit)
                return;
            job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
            shared->running = true;
            mail.connectTimeoutMs = shared->mailTimeoutMs;
            written = shared->written;
        }
        bool completed = !shared->cancelled;
        std::string error;
        if (completed) {
            try {
                JobHost host(*shared, job, mail, lastBody, events, written);
                ActionExecutor(host).RunActions(job.path);
            } catch (const Cancelled&) {
                completed = false;
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
        shared->tell(events.finished, job.path, completed, error);
        {
            const std::lock_guard lock(shared->mutex);
            shared->running = false;
        }
        shared->wake.notify_all();
    }
}

} // namespace

ActionWorker::ActionWorker(ActionWorkerEvents events, std::string mailLogDirectory, SteadyClock steady, WallClock wall,
    std::shared_ptr<MailOutbox> outbox, QObject* parent)
    : QObject(parent)
    , shared_(std::make_shared<Shared>())
    , events_(std::move(events))
{
    shared_->owner = this;
    shared_->steady = std::move(steady);
    shared_->wall = std::move(wall);
    shared_->mailLogDirectory = std::move(mailLogDirectory);
    shared_->outbox = std::move(outbox);
    // The finished event reaches the owner through this wrapper, which
    // marks the worker idle before the owner hears of it.
    ActionWorkerEvents threadEvents = events_;
    threadEvents.finished = [this](const std::string& path, bool completed, const std::string& error) {
        --outstanding_;
        if (events_.finished)
            events_.finished(path, completed, error);
    };
    for (auto* f : { &threadEvents.mailStarted, &threadEvents.mailEnded })
        if (!*f)
            *f = [] {};
    if (!threadEvents.mailStatus)
        threadEvents.mailStatus = [](const std::string&) {};
    if (!threadEvents.mailProgress)
        threadEvents.mailProgress = [](std::int64_t, std::int64_t) {};
    if (!threadEvents.addToLog)
        threadEvents.addToLog = [](const std::string&) {};
    thread_ = std::thread(runThread, shared_, std::move(threadEvents));
}

ActionWorker::~ActionWorker()
{
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->owner = nullptr;
        shared_->quit = true;
        shared_->cancelled = true;
    }
    shared_->wake.notify_all();
    // The running list ends at its next row, its pause or its mail send at
    // once; what it tells from now on is dropped.
    thread_.join();
}

void ActionWorker::run(ActionJob job)
{
    {
        const std::lock_guard lock(shared_->mutex);
        // A cancel holds until the list it ended has told so.
        if (outstanding_ == 0)
            shared_->cancelled = false;
        shared_->jobs.push_back(std::move(job));
    }
    ++outstanding_;
    shared_->wake.notify_all();
}

int ActionWorker::cancel()
{
    int dropped = 0;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->cancelled = true;
        dropped = static_cast<int>(shared_->jobs.size());
        shared_->jobs.clear();
    }
    outstanding_ -= dropped;
    shared_->wake.notify_all();
    return dropped;
}

bool ActionWorker::waitUntilIdle(int ms)
{
    std::unique_lock lock(shared_->mutex);
    return shared_->wake.wait_for(
        lock, std::chrono::milliseconds(ms), [this] { return !shared_->running && shared_->jobs.empty(); });
}

void ActionWorker::deliverTold()
{
    shared_->runTold();
}

void ActionWorker::setWrittenFiles(std::shared_ptr<WrittenFiles> written)
{
    const std::lock_guard lock(shared_->mutex);
    shared_->written = std::move(written);
}

void ActionWorker::setMailTimeoutMs(int ms)
{
    const std::lock_guard lock(shared_->mutex);
    shared_->mailTimeoutMs = ms;
}
