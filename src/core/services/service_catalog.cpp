/*
 * Serves the Services page by posting each read to a ServiceThread and sending the answer back as
 * a queued call on this object's thread, where the busy flags live. At most one list read and one
 * details read are on their way at a time; a request made meanwhile is kept as a flag or a name
 * and read when the answer arrives.
 */
#include "core/services/service_catalog.h"

#include "core/services/service_thread.h"

ServiceCatalog::ServiceCatalog(QObject* parent, int callTimeoutMs)
    : QObject(parent)
    , thread_(std::make_unique<ServiceThread>(
          [callTimeoutMs] { return std::make_unique<TNTServerServices>("", callTimeoutMs); }))
{
}

ServiceCatalog::~ServiceCatalog()
{
    // Ends the thread here, waiting for a task under way, since such a task reaches the manager
    // through `this`.
    thread_.reset();
}

void ServiceCatalog::requestList()
{
    if (listBusy_) {
        listAgain_ = true;
        return;
    }
    listBusy_ = true;
    readList();
}

void ServiceCatalog::readList()
{
    thread_->post([this] {
        TNTServerServices& manager = thread_->manager();
        ServiceList list;
        manager.GetServiceList(list.lines, slServiceName | slDisplayName | slState, 0, 2);
        list.error = manager.LastError;
        QMetaObject::invokeMethod(
            this,
            [this, list] {
                // A request made meanwhile starts the next read before this answer goes out,
                // keeping listBusy_ set; several such requests give one more read.
                if (listAgain_)
                    readList();
                else
                    listBusy_ = false;
                listAgain_ = false;
                emit listReady(list);
            },
            Qt::QueuedConnection);
    });
}

void ServiceCatalog::requestDetails(const std::string& shortName)
{
    if (detailsBusy_) {
        detailsNext_ = shortName;
        return;
    }
    detailsBusy_ = true;
    readDetails(shortName);
}

void ServiceCatalog::readDetails(const std::string& shortName)
{
    thread_->post([this, shortName] {
        TNTServerServices& manager = thread_->manager();
        manager.QueryService(shortName);
        QMetaObject::invokeMethod(
            this,
            [this, shortName, info = manager.Info] {
                // Only the latest name asked for meanwhile is read next; detailsBusy_ stays set
                // until a read ends with none waiting.
                if (detailsNext_) {
                    readDetails(*detailsNext_);
                    detailsNext_.reset();
                } else {
                    detailsBusy_ = false;
                }
                emit detailsReady(shortName, info);
            },
            Qt::QueuedConnection);
    });
}
