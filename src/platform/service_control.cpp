/*
 * Talks to systemd's service manager over the system bus through Qt D-Bus. Each SystemdManager
 * owns a Bus that holds a privately named connection, opened in its constructor and closed in its
 * destructor; single-call methods go through Bus::call, which turns an unconnected bus or a
 * non-reply message into ServiceControlError. Structured replies are decoded from a QDBusArgument
 * only after its signature matches the one the extraction code expects. loadUnitStates and
 * freezerStates use pipelined to keep up to CallsInFlight calls outstanding and record failures as
 * nullopt or empty entries instead of raising.
 */
#include "platform/service_control.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QVariantMap>

#include <atomic>
#include <cstdlib>

namespace {

const QString Service = QStringLiteral("org.freedesktop.systemd1");
const QString ManagerPath = QStringLiteral("/org/freedesktop/systemd1");
const QString ManagerInterface = QStringLiteral("org.freedesktop.systemd1.Manager");
const QString UnitInterface = QStringLiteral("org.freedesktop.systemd1.Unit");
const QString ServiceInterface = QStringLiteral("org.freedesktop.systemd1.Service");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// The bus refuses a connection more than 128 calls waiting for replies (its
// default limit on system buses), so batches stay below that.
constexpr int CallsInFlight = 64;

QString systemBusAddress()
{
    // A set, non-empty DBUS_SYSTEM_BUS_ADDRESS wins over the standard socket path.
    if (const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); address != nullptr && *address != '\0')
        return QString::fromUtf8(address);
    return QStringLiteral("unix:path=/var/run/dbus/system_bus_socket");
}

// Each manager object has a connection of its own, so it can be closed
// with the object and a new one reads the bus address again.
QString newConnectionName()
{
    static std::atomic<int> counter { 0 };
    // Qt hands back the existing connection for a name already in use, so each call yields a fresh
    // name ("kirvo-systemd-1", "kirvo-systemd-2", ...); the atomic counter keeps names distinct
    // across threads.
    return QStringLiteral("kirvo-systemd-%1").arg(++counter);
}

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

QString qtext(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QDBusMessage managerCall(const QString& method)
{
    return QDBusMessage::createMethodCall(Service, ManagerPath, ManagerInterface, method);
}

QDBusMessage getAllCall(const std::string& objectPath, const QString& interface)
{
    QDBusMessage m = QDBusMessage::createMethodCall(Service, qtext(objectPath), PropertiesInterface, "GetAll");
    // GetAll takes the interface whose properties are wanted.
    m << interface;
    return m;
}

QDBusMessage getCall(const std::string& objectPath, const QString& interface, const QString& property)
{
    QDBusMessage m = QDBusMessage::createMethodCall(Service, qtext(objectPath), PropertiesInterface, "Get");
    m << interface << property;
    return m;
}

ServiceControlError errorOf(const QDBusMessage& reply, const char* operation)
{
    return ServiceControlError(operation, utf8(reply.errorName()), utf8(reply.errorMessage()));
}

// The first argument of a reply as the demarshalling stream it comes in,
// when it has the expected signature.
std::optional<QDBusArgument> firstArgument(const QDBusMessage& reply, const char* signature)
{
    // Structured values arrive as QDBusArgument; a plain value fails canConvert and gives nullopt.
    const QVariantList arguments = reply.arguments();
    if (arguments.isEmpty() || !arguments.front().canConvert<QDBusArgument>())
        return std::nullopt;
    QDBusArgument arg = arguments.front().value<QDBusArgument>();
    // The later >> extraction reads fields in a fixed order, so a reply of any other shape is
    // refused here rather than read wrongly.
    if (arg.currentSignature() != QLatin1String(signature))
        return std::nullopt;
    return arg;
}

QVariantMap propertyMap(const QDBusMessage& reply, const char* operation)
{
    const std::optional<QDBusArgument> arg = firstArgument(reply, "a{sv}");
    if (!arg)
        throw ServiceControlError(operation, "", "the reply is not a property list");
    return qdbus_cast<QVariantMap>(*arg);
}

std::string textProperty(const QVariantMap& map, const char* name)
{
    // A missing property gives an invalid QVariant, whose text is empty.
    return utf8(map.value(QLatin1String(name)).toString());
}

// Job is a (uo) structure; a job id of 0 means no job is queued, so only a nonzero id counts as
// pending.
bool jobPending(const QVariant& job)
{
    if (!job.canConvert<QDBusArgument>())
        return false;
    const QDBusArgument arg = job.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("(uo)"))
        return false;
    quint32 id = 0;
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> id >> path;
    arg.endStructure();
    return id != 0;
}

UnitState unitStateOf(const QVariantMap& map)
{
    UnitState s;
    s.id = textProperty(map, "Id");
    s.description = textProperty(map, "Description");
    s.loadState = textProperty(map, "LoadState");
    s.activeState = textProperty(map, "ActiveState");
    s.freezerState = textProperty(map, "FreezerState");
    s.unitFileState = textProperty(map, "UnitFileState");
    s.failureAction = textProperty(map, "FailureAction");
    // A missing CanStop or CanFreeze reads as false.
    s.canStop = map.value(QStringLiteral("CanStop")).toBool();
    s.canFreeze = map.value(QStringLiteral("CanFreeze")).toBool();
    s.jobPending = jobPending(map.value(QStringLiteral("Job")));
    return s;
}

// Only the first ExecStart entry's words are kept, but every entry is still read so the stream
// reaches its end before endArray.
std::vector<std::string> firstExecStart(const QVariant& value)
{
    std::vector<std::string> argv;
    if (!value.canConvert<QDBusArgument>())
        return argv;
    const QDBusArgument arg = value.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("a(sasbttttuii)"))
        return argv;
    arg.beginArray();
    bool first = true;
    while (!arg.atEnd()) {
        QString path;
        QStringList args;
        bool ignoreFailure = false;
        quint64 startRealtime = 0, startMonotonic = 0, exitRealtime = 0, exitMonotonic = 0;
        quint32 pid = 0;
        qint32 code = 0, status = 0;
        arg.beginStructure();
        arg >> path >> args >> ignoreFailure >> startRealtime >> startMonotonic >> exitRealtime >> exitMonotonic >> pid
            >> code >> status;
        arg.endStructure();
        if (first) {
            for (const QString& a : args)
                argv.push_back(utf8(a));
            // An entry with no argument words falls back to its program path: args [] and path
            // "/usr/bin/x" give ["/usr/bin/x"].
            if (argv.empty())
                argv.push_back(utf8(path));
            first = false;
        }
    }
    arg.endArray();
    return argv;
}

std::string objectPathOf(const QDBusMessage& reply)
{
    if (reply.arguments().isEmpty())
        return {};
    // A first argument that is not an object path converts to an empty path, so the result is
    // empty.
    return utf8(reply.arguments().front().value<QDBusObjectPath>().path());
}

// Sends the calls `make` builds for items [begin, end) without waiting for
// each answer, then hands every answer to `take`, in order.
template <typename Make, typename Take>
void pipelined(QDBusConnection& connection, int timeoutMs, std::size_t count, Make make, Take take)
{
    // Calls go out in batches: count 150 gives [0,64), [64,128) and [128,150). A batch is sent
    // whole, then its answers are awaited in index order, so no more than 64 wait at once; take
    // receives error replies too and decides what to do with them.
    for (std::size_t begin = 0; begin < count; begin += CallsInFlight) {
        const std::size_t end = std::min(count, begin + CallsInFlight);
        std::vector<QDBusPendingCall> pending;
        pending.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i)
            pending.push_back(connection.asyncCall(make(i), timeoutMs));
        for (std::size_t i = begin; i < end; ++i) {
            QDBusPendingCall& p = pending[i - begin];
            p.waitForFinished();
            take(i, p.reply());
        }
    }
}

} // namespace

// The connection of one manager object.
struct SystemdManager::Bus {
    // Member initialisers run in declaration order, so connectionName is set before connectToBus
    // uses it. connectToBus does not raise; a failure shows later as isConnected() being false.
    explicit Bus(int timeout)
        : timeoutMs(timeout)
        , connectionName(newConnectionName())
        , connection(QDBusConnection::connectToBus(systemBusAddress(), connectionName))
    {
    }
    // Dropping the name lets the next manager open a new connection that reads the bus address
    // again.
    ~Bus() { QDBusConnection::disconnectFromBus(connectionName); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    QDBusMessage call(const QDBusMessage& message, const char* operation)
    {
        // A connection that never came up raises with its last error instead of sending.
        if (!connection.isConnected())
            throw ServiceControlError(
                operation, utf8(connection.lastError().name()), utf8(connection.lastError().message()));
        // Blocks up to timeoutMs; a time-out or refusal comes back as an error message, which the
        // type check turns into an exception.
        QDBusMessage reply = connection.call(message, QDBus::Block, timeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage)
            throw errorOf(reply, operation);
        return reply;
    }

    int timeoutMs;
    QString connectionName;
    QDBusConnection connection;
};

// what() reads e.g. "StartUnit failed: org.freedesktop.DBus.Error.AccessDenied: ...", or
// "ListUnits failed: the reply is not a unit list" when errorName is empty.
ServiceControlError::ServiceControlError(
    const std::string& operation, const std::string& errorName, const std::string& message)
    : std::runtime_error(operation + " failed: " + (errorName.empty() ? "" : errorName + ": ") + message)
    , errorName_(errorName)
    , message_(message)
{
}

SystemdManager::SystemdManager(int timeoutMs)
    : bus_(std::make_unique<Bus>(timeoutMs))
{
}

SystemdManager::~SystemdManager() = default;

bool SystemdManager::connected() const
{
    return bus_->connection.isConnected();
}

std::string SystemdManager::version()
{
    const QDBusMessage reply = bus_->call(getCall(utf8(ManagerPath), ManagerInterface, "Version"), "Version");
    // Get returns the value wrapped in a variant, which is unwrapped before conversion.
    return utf8(reply.arguments().value(0).value<QDBusVariant>().variant().toString());
}

std::vector<ListedUnit> SystemdManager::listUnits()
{
    const QDBusMessage reply = bus_->call(managerCall("ListUnits"), "ListUnits");
    // Each unit row has ten fields; all must be extracted to stay aligned, though only five are
    // kept.
    const std::optional<QDBusArgument> arg = firstArgument(reply, "a(ssssssouso)");
    if (!arg)
        throw ServiceControlError("ListUnits", "", "the reply is not a unit list");
    std::vector<ListedUnit> units;
    arg->beginArray();
    while (!arg->atEnd()) {
        QString name, description, loadState, activeState, subState, following, jobType;
        QDBusObjectPath unitPath, jobPath;
        quint32 jobId = 0;
        arg->beginStructure();
        *arg >> name >> description >> loadState >> activeState >> subState >> following >> unitPath >> jobId >> jobType
            >> jobPath;
        arg->endStructure();
        units.push_back({ utf8(name), utf8(description), utf8(loadState), utf8(activeState), utf8(unitPath.path()) });
    }
    arg->endArray();
    return units;
}

std::vector<UnitFileEntry> SystemdManager::listUnitFiles()
{
    const QDBusMessage reply = bus_->call(managerCall("ListUnitFiles"), "ListUnitFiles");
    const std::optional<QDBusArgument> arg = firstArgument(reply, "a(ss)");
    if (!arg)
        throw ServiceControlError("ListUnitFiles", "", "the reply is not a unit file list");
    std::vector<UnitFileEntry> files;
    arg->beginArray();
    while (!arg->atEnd()) {
        QString path, state;
        arg->beginStructure();
        *arg >> path >> state;
        arg->endStructure();
        // Only the file name is kept: "/etc/systemd/system/foo.service" gives "foo.service"; with
        // no slash lastIndexOf is -1 and the whole path stays.
        files.push_back({ utf8(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)), utf8(state) });
    }
    arg->endArray();
    return files;
}

std::string SystemdManager::loadUnit(const std::string& name)
{
    QDBusMessage m = managerCall("LoadUnit");
    m << qtext(name);
    // An error reply raises in call; a reply without an object path gives an empty string.
    return objectPathOf(bus_->call(m, "LoadUnit"));
}

UnitState SystemdManager::unitState(const std::string& objectPath)
{
    // The same operation name labels both a failed call and a reply that is not a property list.
    return unitStateOf(
        propertyMap(bus_->call(getAllCall(objectPath, UnitInterface), "Unit properties"), "Unit properties"));
}

ServiceSettings SystemdManager::serviceSettings(const std::string& objectPath)
{
    const QVariantMap map
        = propertyMap(bus_->call(getAllCall(objectPath, ServiceInterface), "Service properties"), "Service properties");
    // A missing ExecMainStatus reads as 0.
    return { firstExecStart(map.value(QStringLiteral("ExecStart"))), textProperty(map, "User"),
        textProperty(map, "Result"), map.value(QStringLiteral("ExecMainStatus")).toInt() };
}

std::vector<std::optional<std::pair<std::string, UnitState>>> SystemdManager::loadUnitStates(
    const std::vector<std::string>& names)
{
    // Every entry starts as nullopt; without a connection the all-nullopt vector is returned and
    // nothing raises.
    std::vector<std::optional<std::pair<std::string, UnitState>>> result(names.size());
    if (!connected())
        return result;
    std::vector<std::string> paths(names.size());
    // First pass: LoadUnit for every name; a failed reply leaves that path empty.
    pipelined(
        bus_->connection, bus_->timeoutMs, names.size(),
        [&](std::size_t i) {
            QDBusMessage m = managerCall("LoadUnit");
            m << qtext(names[i]);
            return m;
        },
        [&](std::size_t i, const QDBusMessage& reply) {
            if (reply.type() == QDBusMessage::ReplyMessage)
                paths[i] = objectPathOf(reply);
        });
    // loaded maps second-pass positions back to name indexes: for names a, b, c with b failing,
    // loaded is {0, 2} and k = 1 refers to c.
    std::vector<std::size_t> loaded;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!paths[i].empty())
            loaded.push_back(i);
    pipelined(
        bus_->connection, bus_->timeoutMs, loaded.size(),
        [&](std::size_t k) { return getAllCall(paths[loaded[k]], UnitInterface); },
        [&](std::size_t k, const QDBusMessage& reply) {
            // An error reply or a reply that is not a property list leaves the entry nullopt.
            if (reply.type() != QDBusMessage::ReplyMessage)
                return;
            const std::optional<QDBusArgument> arg = firstArgument(reply, "a{sv}");
            if (!arg)
                return;
            result[loaded[k]] = std::make_pair(paths[loaded[k]], unitStateOf(qdbus_cast<QVariantMap>(*arg)));
        });
    return result;
}

std::vector<std::string> SystemdManager::freezerStates(const std::vector<std::string>& objectPaths)
{
    // Each state starts empty and stays so when its call fails or the bus is not connected.
    std::vector<std::string> states(objectPaths.size());
    if (!connected())
        return states;
    pipelined(
        bus_->connection, bus_->timeoutMs, objectPaths.size(),
        [&](std::size_t i) { return getCall(objectPaths[i], UnitInterface, "FreezerState"); },
        [&](std::size_t i, const QDBusMessage& reply) {
            if (reply.type() == QDBusMessage::ReplyMessage)
                states[i] = utf8(reply.arguments().value(0).value<QDBusVariant>().variant().toString());
        });
    return states;
}

void SystemdManager::startUnit(const std::string& name, const std::string& mode)
{
    QDBusMessage m = managerCall("StartUnit");
    m << qtext(name) << qtext(mode);
    // The reply (the queued job) is not used; an error reply raises from call.
    bus_->call(m, "StartUnit");
}
