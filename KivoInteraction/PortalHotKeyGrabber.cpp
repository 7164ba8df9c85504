/*
 * Turns the set of wanted hot keys into portal sessions and passes the desktop's signals back as
 * key presses. grab() and ungrab() edit m_wanted and share one timer; when it fires, bindNow()
 * gives the worker a job that closes the old session, creates a new one and binds the keys.
 * finishBind() then takes the answer into the members, and m_generation tells a current answer
 * from an outdated one. Between bindNow() and finishBind() m_session is empty, so activated()
 * drops every signal in that time.
 */
#include "KivoInteraction/PortalHotKeyGrabber.h"

#include "KivoInteraction/HotKeyTriggerText.h"
#include "Platform/Log.h"
#include "Platform/MainThread.h"
#include "Platform/PortalRequest.h"
#include "Platform/SerialExecutor.h"

#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCall>

#include <chrono>
#include <utility>

namespace kivo {

namespace {

// One entry of the portal's a(sa{sv}) shortcut lists.
struct PortalShortcutEntry {
    QString id;
    QVariantMap properties;
};

}

}

// The macro has to stand at global scope, so the namespaces are closed before it and opened again
// after it.
Q_DECLARE_METATYPE(kivo::PortalShortcutEntry)

namespace kivo {

namespace {

// Field order and the structure brackets define the D-Bus signature (sa{sv}) that Qt derives for
// the type; changing them changes what the portal receives.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcutEntry& entry)
{
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcutEntry& entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

const Logger& portalHotKeyLog()
{
    static const Logger logger("org.kivo.KivoInteraction", "PortalHotKeys");
    return logger;
}

constexpr auto portalHotKeyPatience = std::chrono::minutes(2); // the desktop may ask the user first
// In milliseconds. A key taken back within this time leaves the session as it was.
constexpr int portalHotKeyReleasePause = 2000;
constexpr const char* portalHotKeyDesktopPath = "/org/freedesktop/portal/desktop";

// Both the entry and its list need registering, as the list is what travels in BindShortcuts. The
// static runs this once, however many grabbers are made.
void registerPortalShortcutTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcutEntry>();
        qDBusRegisterMetaType<QList<PortalShortcutEntry>>();
        return true;
    }();
    (void)registered;
}

// A name looks up the connection the constructor opened; it does not open one.
QDBusConnection portalHotKeyBus(const QString& connectionName)
{
    return connectionName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(connectionName);
}

// Ends a portal session: its shortcuts are the desktop's to give to others again.
void portalHotKeyCloseSession(const QString& connectionName, const QString& session, bool wait)
{
    const QDBusMessage close = QDBusMessage::createMethodCall(PortalRequest::desktopService, session,
        QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close"));
    // The blocking form waits at most 5 seconds. finishBind() uses the other form so that it does
    // not hold up its caller.
    if (wait)
        portalHotKeyBus(connectionName).call(close, QDBus::Block, 5000);
    else
        portalHotKeyBus(connectionName).asyncCall(close);
}

// Id128 gives 32 hex digits without braces or hyphens, which keeps the token valid as part of an
// object path.
QString portalHotKeyToken()
{
    return QStringLiteral("kivo_vesk_") + QUuid::createUuid().toString(QUuid::Id128);
}

QString portalHotKeyDescription(const HotKey& key)
{
    return QStringLiteral("Kivo Vesk shortcut ") + QString::fromStdString(key.displayString());
}

}

// What the worker's job hands to finishBind(). An empty session with ok true means that no keys
// were wanted.
struct PortalHotKeyGrabber::BindResult {
    unsigned generation = 0;
    bool ok = false;
    QString session;
    std::map<HotKey, std::string> bound;
};

bool PortalHotKeyGrabber::isOffered(const QString& busAddress)
{
    return PortalRequest::interfaceVersion(portalInterface, busAddress).has_value();
}

PortalHotKeyGrabber::PortalHotKeyGrabber(QString busAddress)
    : m_busAddress(std::move(busAddress))
    , m_worker(std::make_unique<SerialExecutor>("PortalHotKeys"))
    , m_alive(std::make_shared<bool>(true))
{
    // Comes before any bind, since the entries cannot be marshalled until their types are
    // registered.
    registerPortalShortcutTypes();
    m_bindTimer.setSingleShot(true);
    connect(&m_bindTimer, &QTimer::timeout, this, &PortalHotKeyGrabber::bindNow);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!m_busAddress.isEmpty()) {
        // A fresh name for each grabber keeps two of them from sharing, and then disconnecting,
        // the same connection.
        m_connectionName = QStringLiteral("kivo-portal-hotkeys-") + QUuid::createUuid().toString(QUuid::Id128);
        bus = QDBusConnection::connectToBus(m_busAddress, m_connectionName);
    }
    bus.connect(PortalRequest::desktopService, portalHotKeyDesktopPath, portalInterface, QStringLiteral("Activated"), this,
        SLOT(activated(QDBusMessage)));
}

// The order matters: m_alive goes false first, so an answer delivered later does not touch this
// object. The worker ends before the connection its job looks up by name is closed, and Close is
// sent blocking so that it is through before the disconnect.
PortalHotKeyGrabber::~PortalHotKeyGrabber()
{
    *m_alive = false;
    m_worker.reset(); // finishes a bind under way; its answer is dropped
    if (!m_session.isEmpty())
        portalHotKeyCloseSession(m_connectionName, m_session, true);
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

QString PortalHotKeyGrabber::shortcutId(const HotKey& key)
{
    return QStringLiteral("hotkey-%1-%2").arg(key.keyCode).arg(key.modifiers);
}

// The reverse of shortcutId(): "hotkey-38-0" gives key code 38 without modifiers. Text that does
// not split into exactly three parts, such as "hotkey--1-0" with its four, or modifier bits
// outside the mask give nullopt.
std::optional<HotKey> PortalHotKeyGrabber::keyOfShortcutId(const QString& id)
{
    const QStringList parts = id.split(QLatin1Char('-'));
    if (parts.size() != 3 || parts[0] != QLatin1String("hotkey"))
        return std::nullopt;
    bool codeOk = false;
    bool modifiersOk = false;
    const uint code = parts[1].toUInt(&codeOk);
    const uint modifiers = parts[2].toUInt(&modifiersOk);
    if (!codeOk || !modifiersOk || (modifiers & ~HotKey::modifierMask) != 0)
        return std::nullopt;
    return HotKey { code, modifiers };
}

bool PortalHotKeyGrabber::grab(const HotKey& key)
{
    if (HotKeyTriggerText::portalTrigger(key).empty())
        return false; // a key the desktop's trigger text cannot name
    // A key that is already wanted inserts nothing and so starts no new bind.
    if (m_wanted.insert(key).second)
        scheduleBind(0);
    return true;
}

void PortalHotKeyGrabber::ungrab(const HotKey& key)
{
    // The key leaves m_wanted now, and activated() checks that set, so its presses stop while the
    // desktop still has it bound.
    if (m_wanted.erase(key) != 0)
        scheduleBind(portalHotKeyReleasePause);
}

// Several grabs in one turn of the event loop (the app registers its keys one
// after the other) make one request.
void PortalHotKeyGrabber::scheduleBind(int delayMilliseconds)
{
    // The sooner deadline wins. After an ungrab (2000 ms), a grab 500 ms later finds 1500 left,
    // more than 0, and restarts the timer at 0; an ungrab while a 0 ms timer is pending leaves it
    // alone and goes out with it.
    if (!m_bindTimer.isActive() || m_bindTimer.remainingTime() > delayMilliseconds)
        m_bindTimer.start(delayMilliseconds);
}

void PortalHotKeyGrabber::bindNow()
{
    if (!m_session.isEmpty() && m_wanted == m_sessionKeys)
        return; // the desktop holds exactly these already
    QList<PortalShortcutEntry> entries;
    for (const auto& key : m_wanted) {
        QVariantMap properties;
        properties.insert(QStringLiteral("description"), portalHotKeyDescription(key));
        properties.insert(QStringLiteral("preferred_trigger"), QString::fromStdString(HotKeyTriggerText::portalTrigger(key)));
        entries.push_back({ shortcutId(key), properties });
    }
    // The old session moves into the job, which closes it, and m_pendingKeys keeps what was asked
    // for, as m_wanted may change before the answer.
    const unsigned generation = ++m_generation;
    const QString oldSession = std::exchange(m_session, QString());
    m_sessionKeys.clear();
    m_pendingKeys = m_wanted;
    const QString address = m_busAddress;
    const QString connectionName = m_connectionName;
    // Runs on the worker thread, so it captures copies and reads no members.
    std::function<BindResult()> job = [generation, oldSession, address, connectionName, entries]() {
        BindResult result { generation, false, {}, {} };
        // Closed with a wait, so the old session's keys are released before the new one asks for
        // them.
        if (!oldSession.isEmpty())
            portalHotKeyCloseSession(connectionName, oldSession, true);
        if (entries.isEmpty()) {
            result.ok = true;
            return result;
        }
        try {
            PortalRequest create(portalInterface, QStringLiteral("CreateSession"), {},
                { { QStringLiteral("session_handle_token"), portalHotKeyToken() } });
            create.setBusAddress(address);
            const PortalResponse created = create.run(portalHotKeyPatience);
            const QVariant handle = created.results.value(QStringLiteral("session_handle"));
            // The handle is accepted as an object path or as a plain string.
            result.session = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path() : handle.toString();
            if (created.outcome != PortalResponse::Outcome::answered || result.session.isEmpty())
                return result;
            PortalRequest bind(portalInterface, QStringLiteral("BindShortcuts"),
                { QVariant::fromValue(QDBusObjectPath(result.session)), QVariant::fromValue(entries), QString() });
            bind.setBusAddress(address);
            const PortalResponse bound = bind.run(portalHotKeyPatience);
            if (bound.outcome != PortalResponse::Outcome::answered)
                return result;
            QList<PortalShortcutEntry> given;
            qvariant_cast<QDBusArgument>(bound.results.value(QStringLiteral("shortcuts"))) >> given;
            // Identifiers that do not parse are skipped; an entry without a trigger description is
            // stored with an empty text.
            for (const auto& entry : given)
                if (const auto key = keyOfShortcutId(entry.id))
                    result.bound[*key] = entry.properties.value(QStringLiteral("trigger_description")).toString().toStdString();
            // Reached after both requests were answered; an earlier return or a PortalRequestError
            // leaves ok false.
            result.ok = true;
        } catch (const PortalRequestError& error) {
            portalHotKeyLog().error(std::string("global shortcuts not bound: ") + error.what());
        }
        return result;
    };
    m_worker->run<BindResult>(std::move(job), [this, alive = m_alive](BindResult result) {
        if (*alive)
            finishBind(result);
    });
}

void PortalHotKeyGrabber::finishBind(const BindResult& result)
{
    // If bind 3 starts while bind 2 runs, answer 2 arrives with m_generation at 3. Bind 3 was
    // given no old session, since m_session was already empty, so session 2 has to be closed here.
    if (result.generation != m_generation) {
        // A later bind replaces this one: its session is closed unused.
        if (!result.session.isEmpty())
            portalHotKeyCloseSession(m_connectionName, result.session, false);
        return;
    }
    m_session = result.session;
    // Holds the keys asked for, not those the desktop granted, so a refused key is not asked for
    // again until the set changes. After a failure it is empty, and the next scheduled bind tries
    // again.
    m_sessionKeys = result.ok ? m_pendingKeys : std::set<HotKey> {};
    m_bound = result.bound;
    if (m_boundHandler)
        m_boundHandler(result.ok);
}

void PortalHotKeyGrabber::activated(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || m_session.isEmpty())
        return;
    // Only presses of our session's shortcuts: the signal may reach every client.
    if (arguments[0].value<QDBusObjectPath>().path() != m_session)
        return;
    // A key given back may still be bound in the session during the release pause; the m_wanted
    // check drops its presses.
    const auto key = keyOfShortcutId(arguments[1].toString());
    if (key && m_wanted.count(*key) != 0 && m_handler)
        m_handler(*key);
}

}
