#pragma once

#include <QObject>

#include <string>

class QLabel;
class QListWidget;
class QTableWidget;
class ServiceCatalog;
struct ServiceList;
struct TNTServerServiceInfo;

// The Services page's grid of all services and its details tooltip. The
// manager is asked on a thread of the catalog's, so the window never waits
// for it; the rows come back through the event loop. The grid sorts by the
// heading the user clicks (the display name at first), its columns fit
// their texts, the selected service stays selected across a refresh, and a
// label in the grid says why there is no list when the manager gave none.
class ServicesPageView : public QObject {
    Q_OBJECT
public:
    // `workingList` receives the service lines before they go into the grid.
    ServicesPageView(QTableWidget& grid, QListWidget& workingList, QObject* parent);
    ~ServicesPageView() override;

    // Asks for the list again; the grid changes when it arrives.
    void refresh();
    // Asks for the service's details; they become the grid's tooltip when
    // they arrive and the service is still the selected one.
    void showDetailsOf(const std::string& shortName);
    // The short name in the grid's selected row; empty when there is none.
    std::string selectedShortName() const;
    // Says why the grid is empty; hidden while there is nothing to say.
    const QLabel& reasonLabel() const { return *reason_; }

signals:
    void rowsShown();
    void detailsShown();

private:
    void showList(const ServiceList& list);
    void showDetails(const std::string& shortName, const TNTServerServiceInfo& info);
    void fitColumns();
    void say(const QString& text);

    QTableWidget& grid_;
    QListWidget& workingList_;
    QLabel* reason_;
    ServiceCatalog* catalog_;
};
