/*
 * Drives ServiceCatalog against a private system bus and checks what it reports through its
 * listReady and detailsReady signals. The fixture collects every emitted list and every details
 * pair into vectors. Each test then polls the event loop until the expected count arrives, so a
 * result is seen only after the call that asked for it has returned. The tests cover the line
 * format, requests that pile up while a read is under way, a hung or absent service manager, and
 * recovery once a manager appears.
 */
#include "core/services/service_catalog.h"
#include "support/poll.h"
#include "support/private_system_bus.h"

#include <gtest/gtest.h>

namespace {

// Units with no active field, like cron, and failed ones, like atd, both come out as STOPPED in
// the list.
const char* const Units = R"([
  {"name": "ssh.service", "description": "Secure shell", "active": "active", "exec": ["/usr/sbin/sshd", "-D"]},
  {"name": "cron.service", "description": "Cron"},
  {"name": "atd.service", "description": "At", "active": "failed"}
])";

class ServiceCatalogTest : public ::testing::Test {
protected:
    ServiceCatalogTest()
    {
        QObject::connect(
            catalog.get(), &ServiceCatalog::listReady, [this](const ServiceList& l) { lists.push_back(l); });
        QObject::connect(catalog.get(), &ServiceCatalog::detailsReady,
            [this](const std::string& name, const TNTServerServiceInfo& info) { details.emplace_back(name, info); });
    }

    int listCalls()
    {
        const std::vector<std::string> calls = bus.calls();
        // Counts the ListUnits calls the bus has recorded, which shows how many reads the catalog
        // really made.
        return static_cast<int>(std::count(calls.begin(), calls.end(), "ListUnits"));
    }

    // Members are built in declaration order, so the bus is up before the catalog is made and is
    // destroyed after it.
    PrivateSystemBus bus { Units };
    std::unique_ptr<ServiceCatalog> catalog = std::make_unique<ServiceCatalog>(nullptr, 500);
    std::vector<ServiceList> lists;
    std::vector<std::pair<std::string, TNTServerServiceInfo>> details;
};

TEST_F(ServiceCatalogTest, TheListComesLaterAsASignal)
{
    catalog->requestList();
    EXPECT_TRUE(lists.empty()) << "nothing is read on the caller's thread";
    ASSERT_TRUE(pollUntil([&] { return lists.size() == 1; }, 10000));
    EXPECT_EQ(lists[0].lines,
        (std::vector<std::string> {
            "ssh.service;Secure shell;RUNNING", "cron.service;Cron;STOPPED", "atd.service;At;STOPPED" }));
    EXPECT_EQ(lists[0].error, "");
}

TEST_F(ServiceCatalogTest, RequestsWhileAListIsOnItsWayMakeOneMore)
{
    for (int i = 0; i < 4; ++i)
        catalog->requestList();
    ASSERT_TRUE(pollUntil([&] { return lists.size() == 2; }, 10000));
    // The first request starts a read, and the three that come while it is on its way merge into a
    // single further read: two lists and two calls.
    EXPECT_EQ(listCalls(), 2);
    EXPECT_EQ(lists[1].lines.size(), 3u);
}

TEST_F(ServiceCatalogTest, AManagerThatDoesNotAnswerGivesItsReason)
{
    catalog->requestList();
    ASSERT_TRUE(pollUntil([&] { return lists.size() == 1; }, 10000));
    // Hung only after a first list has succeeded, so the error seen next comes from the unanswered
    // call.
    bus.hang("ListUnits");
    catalog->requestList();
    ASSERT_TRUE(pollUntil([&] { return lists.size() == 2; }, 10000));
    EXPECT_TRUE(lists[1].lines.empty());
    EXPECT_NE(lists[1].error.find("org.freedesktop.DBus.Error.NoReply"), std::string::npos) << lists[1].error;
}

TEST_F(ServiceCatalogTest, OnlyTheLatestWaitingDetailsAreRead)
{
    for (const char* name : { "ssh.service", "cron.service", "atd.service", "nothing.service" })
        catalog->requestDetails(name);
    EXPECT_TRUE(details.empty());
    // ssh.service is read at once. cron and atd are replaced while they wait, so only the latest,
    // nothing.service, follows, with an empty Status since no such unit exists.
    ASSERT_TRUE(pollUntil([&] { return details.size() == 2; }, 10000));
    EXPECT_EQ(details[0].first, "ssh.service");
    EXPECT_EQ(details[0].second.Status, "RUNNING");
    EXPECT_EQ(details[0].second.BinaryPath, "/usr/sbin/sshd -D");
    EXPECT_EQ(details[1].first, "nothing.service");
    EXPECT_EQ(details[1].second.Status, "");
}

TEST(ServiceCatalogWithoutManagerTest, SaysWhyAndListsOnceTheManagerIsThere)
{
    std::vector<ServiceList> lists;
    PrivateSystemBus lonelyBus("[]", false);
    ServiceCatalog catalog(nullptr, 500);
    QObject::connect(&catalog, &ServiceCatalog::listReady, [&lists](const ServiceList& l) { lists.push_back(l); });
    catalog.requestList();
    ASSERT_TRUE(pollUntil([&] { return lists.size() == 1; }, 10000));
    EXPECT_TRUE(lists[0].lines.empty());
    EXPECT_NE(lists[0].error.find("org.freedesktop.systemd1"), std::string::npos) << lists[0].error;

    // The same catalog lists once a bus with a manager is there, so the earlier failure is not
    // kept.
    PrivateSystemBus bus(Units);
    catalog.requestList();
    ASSERT_TRUE(pollUntil([&] { return lists.size() == 2; }, 10000));
    EXPECT_EQ(lists[1].lines.size(), 3u);
    EXPECT_EQ(lists[1].error, "");
}

} // namespace
