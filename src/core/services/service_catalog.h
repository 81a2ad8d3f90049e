#pragma once

#include "core/services/Services.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class ServiceThread;

// The manager's list of services as the Services page shows it.
struct ServiceList {
    // "short name;display name;state word", in the manager's order.
    std::vector<std::string> lines;
    // Why there is no list (the manager cannot be reached, refuses, or does
    // not answer in time); empty when the list came.
    std::string error;
};

// Reads the list of services and one service's details for the Services
// page, on a thread of its own, so a slow or absent manager never stalls
// the window. Answers arrive as signals on the thread that made the object.
class ServiceCatalog : public QObject {
    Q_OBJECT
public:
    explicit ServiceCatalog(QObject* parent = nullptr, int callTimeoutMs = 5000);
    ~ServiceCatalog() override;

    // Asks for every service; listReady follows. Asked while a list is on
    // its way, one more list is read after it.
    void requestList();
    // Asks for one service's details; detailsReady follows. Of the requests
    // made while one is on its way, only the latest is kept.
    void requestDetails(const std::string& shortName);

signals:
    void listReady(const ServiceList& list);
    void detailsReady(const std::string& shortName, const TNTServerServiceInfo& info);

private:
    void readList();
    void readDetails(const std::string& shortName);

    bool listBusy_ = false;
    bool listAgain_ = false;
    bool detailsBusy_ = false;
    std::optional<std::string> detailsNext_;
    std::unique_ptr<ServiceThread> thread_;
};
