#include "support/private_system_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>

#include <sys/prctl.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace {

const QString StandInService = QStringLiteral("org.freedesktop.systemd1");

std::string readLine(QProcess& process, const char* what)
{
    // Each wait for more output may take 10 s; running out throws with the process's stderr and
    // its error text.
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(10000))
            throw std::runtime_error(std::string(what) + " did not start: "
                + process.readAllStandardError().toStdString() + process.errorString().toStdString());
    }
    return process.readLine().trimmed().toStdString();
}

// A helper process must not outlive a test program that crashes.
void dieWithParent(QProcess& process)
{
    // Runs in the child before exec, asking the kernel to send it SIGKILL when its parent dies.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // QProcess::kill sends SIGKILL, and the wait then reaps the child.
    process.kill();
    process.waitForFinished(5000);
}

} // namespace

PrivateSystemBus::PrivateSystemBus(const std::string& unitsJson, bool withManager)
{
    // Remembers whether the variable was set at all, so the destructor can tell unset apart from
    // set to empty.
    hadAddress_ = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
    previousAddress_ = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    dieWithParent(daemon_);
    daemon_.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--config-file=" KIRVO_TEST_SUPPORT_DIR "/private_system_bus.conf"),
            QStringLiteral("--address=unix:path=") + QString::fromStdString(dir_.file("bus")),
            QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
    // --print-address=1 makes the daemon print its bus address on stdout, and that is read here as
    // the first line.
    address_ = readLine(daemon_, "dbus-daemon");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", QByteArray::fromStdString(address_));
    if (!withManager)
        return;
    writeFile(dir_.file("units.json"), unitsJson);
    dieWithParent(standIn_);
    standIn_.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(KIRVO_TEST_SUPPORT_DIR "/systemd_stand_in.py"),
            QString::fromStdString(dir_.file("units.json")) });
    const std::string ready = readLine(standIn_, "the stand-in manager");
    if (ready != "ready")
        throw std::runtime_error("the stand-in manager said " + ready);
}

PrivateSystemBus::~PrivateSystemBus()
{
    stop(standIn_);
    stop(daemon_);
    if (hadAddress_)
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", previousAddress_);
    else
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

void PrivateSystemBus::control(const char* method, const QVariantList& arguments, QVariantList* results)
{
    static std::atomic<int> counter { 0 };
    // A new name for every call: connectToBus with a name already in use returns that existing
    // connection, so the counter gives each call a fresh one that disconnectFromBus can drop
    // afterwards.
    const QString name = QStringLiteral("kirvo-test-control-%1").arg(++counter);
    QVariantList answer;
    {
        // The connection and messages live in this block, so they are destroyed before
        // disconnectFromBus releases the named connection.
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address_), name);
        QDBusMessage m = QDBusMessage::createMethodCall(StandInService, QStringLiteral("/org/freedesktop/systemd1"),
            QStringLiteral("org.kirvo.StandIn"), QString::fromLatin1(method));
        m.setArguments(arguments);
        // Blocks up to 10 s; an error reply or a timeout throws with its message.
        const QDBusMessage reply = bus.call(m, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            throw std::runtime_error("stand-in " + std::string(method) + ": " + reply.errorMessage().toStdString());
        answer = reply.arguments();
    }
    QDBusConnection::disconnectFromBus(name);
    if (results != nullptr)
        *results = answer;
}

void PrivateSystemBus::setUnit(const std::string& json)
{
    control("SetUnit", { QString::fromStdString(json) });
}

std::vector<std::string> PrivateSystemBus::calls()
{
    QVariantList results;
    control("Calls", {}, &results);
    std::vector<std::string> calls;
    // The reply carries the call list as its first argument; a reply with no argument gives an
    // empty list.
    for (const QString& c : results.value(0).toStringList())
        calls.push_back(c.toStdString());
    return calls;
}

void PrivateSystemBus::clearCalls()
{
    control("ClearCalls", {});
}

void PrivateSystemBus::hang(const std::string& method)
{
    control("Hang", { QString::fromStdString(method) });
}

std::string manyUnitsJson(int count, const std::string& prefix)
{
    std::string json = "[";
    for (int i = 0; i < count; ++i) {
        // For example, 0 is loaded and inactive, 1 is loaded and active, 2 is not loaded and has
        // listed false, and 5 is odd but not loaded, so it is inactive.
        const bool loaded = i % 3 != 2;
        char name[64];
        // The number is zero-padded to four digits: prefix "unit" and i = 7 give unit0007.service.
        std::snprintf(name, sizeof name, "%s%04d.service", prefix.c_str(), i);
        json += std::string(i ? "," : "") + R"({"name":")" + name + R"(","description":"Service number )"
            + std::to_string(i) + R"(","active":")" + (i % 2 && loaded ? "active" : "inactive") + R"(","listed":)"
            + (loaded ? "true" : "false") + "}";
    }
    return json + "]";
}
