#include "core/services/service_thread.h"

#include "core/services/Services.h"

#include <QObject>
#include <QThread>

class ServiceThread::Thread : public QThread {
public:
    explicit Thread(Open open)
        : open_(std::move(open))
        , context_(new QObject)
    {
        context_->moveToThread(this);
    }

    ~Thread() override
    {
        quit();
        wait();
    }

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    TNTServerServices& manager()
    {
        if (!manager_ || !manager_->Connected())
            manager_ = open_();
        return *manager_;
    }

    QObject* context() const { return context_; }

protected:
    void run() override
    {
        exec();
        // What lives on the thread ends on it: the tasks and steps that
        // never ran go with the context, then the bus connection closes.
        delete context_;
        context_ = nullptr;
        manager_.reset();
    }

private:
    Open open_;
    QObject* context_;
    std::unique_ptr<TNTServerServices> manager_;
};

ServiceThread::ServiceThread(Open open)
    : thread_(std::make_unique<Thread>(std::move(open)))
{
    thread_->setObjectName(QStringLiteral("service manager"));
    thread_->start();
}

ServiceThread::~ServiceThread() = default;

void ServiceThread::finish()
{
    thread_->quit();
    thread_->wait();
}

void ServiceThread::post(std::function<void()> task)
{
    // Once the thread has ended its context is gone, and so is the task.
    if (QObject* context = thread_->context())
        QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
}

TNTServerServices& ServiceThread::manager()
{
    return thread_->manager();
}

QObject* ServiceThread::context() const
{
    return thread_->context();
}
