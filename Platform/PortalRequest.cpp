/*
 * Makes one desktop portal call and turns its later D-Bus signal into an ordinary return value. A
 * run picks the bus, works out the Request's path from a fresh token, subscribes a receiver there
 * and only then sends the call. It then spins a local event loop until the receiver stores a
 * response or a timer ends the wait. Failures along the way leave as PortalRequestError, whereas a
 * cancelled dialog is a normal response with its own outcome. The version query uses the same bus
 * wrapper but needs a plain reply only.
 */
#include "Platform/PortalRequest.h"

#include <QtCore/QAtomicInteger>
#include <QtCore/QEventLoop>
#include <QtCore/QObject>
#include <QtCore/QRandomGenerator>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusReply>
#include <QtDBus/QDBusVariant>

namespace kivo {

namespace {

constexpr const char* portalRequestInterface = "org.freedesktop.portal.Request";

// The bus a request travels on: the session bus, or a private one by address
// (each such connection has a name of its own and goes when the request ends).
class PortalRequestBus {
public:
    // The name must be ready before the bus is opened with it, which holds because m_name is
    // declared ahead of m_bus. It is empty for the session bus, and the destructor relies on that
    // to leave the shared connection open.
    explicit PortalRequestBus(const QString& address)
        : m_name(address.isEmpty() ? QString() : QStringLiteral("kivo-portal-%1").arg(QUuid::createUuid().toString(QUuid::Id128)))
        , m_bus(address.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection::connectToBus(address, m_name))
    {
    }
    ~PortalRequestBus()
    {
        if (!m_name.isEmpty())
            QDBusConnection::disconnectFromBus(m_name);
    }
    QDBusConnection& bus() { return m_bus; }

private:
    QString m_name;
    QDBusConnection m_bus;
};

// Takes the Request's Response signal into the waiting thread's event loop.
class PortalResponseReceiver : public QObject {
    Q_OBJECT
public:
    std::optional<PortalResponse> response;
    QEventLoop loop;

public slots:
    void respond(uint code, const QVariantMap& results)
    {
        // The first response wins; a repeated signal must not overwrite the one the waiting run is
        // about to return.
        if (response)
            return;
        PortalResponse answer;
        answer.code = code;
        answer.outcome = PortalResponse::outcomeOf(code);
        answer.results = results;
        response = std::move(answer);
        loop.quit();
    }
};

// Gives a token such as kivo123_0, then kivo456_1. The counter keeps tokens distinct within the
// process, even when several threads ask at once, and the random part sets them apart from those
// of an earlier run. Letters, digits and underscores are all that a D-Bus path element allows.
QString portalRequestToken()
{
    static QAtomicInteger<quint32> counter;
    return QStringLiteral("kivo%1_%2").arg(QRandomGenerator::global()->generate()).arg(counter.fetchAndAddRelaxed(1));
}

// The arguments must be the same for connecting and disconnecting, or the old subscription would
// stay, so both directions live here.
bool portalRequestSubscribe(QDBusConnection& bus, const QString& path, PortalResponseReceiver& receiver, bool subscribe)
{
    // Any sender: the Request object belongs to the portal's unique name,
    // which the well-known name stands for.
    if (subscribe)
        return bus.connect(QString(), path, portalRequestInterface, QStringLiteral("Response"), &receiver,
            SLOT(respond(uint, QVariantMap)));
    return bus.disconnect(QString(), path, portalRequestInterface, QStringLiteral("Response"), &receiver,
        SLOT(respond(uint, QVariantMap)));
}

}

// Unknown codes count as failed, so a code of 7 is treated like 2; the raw number remains in the
// response.
PortalResponse::Outcome PortalResponse::outcomeOf(unsigned code)
{
    switch (code) {
    case 0:
        return Outcome::answered;
    case 1:
        return Outcome::cancelledByUser;
    default:
        return Outcome::failed;
    }
}

PortalRequest::PortalRequest(QString interface, QString method, QVariantList arguments, QVariantMap options)
    : m_interface(std::move(interface))
    , m_method(std::move(method))
    , m_arguments(std::move(arguments))
    , m_options(std::move(options))
{
}

// For ":1.42" and "kivo5_0" the path ends in "/request/1_42/kivo5_0". A name without the leading
// colon is taken whole.
QString PortalRequest::requestPath(const QString& uniqueName, const QString& token)
{
    QString sender = uniqueName.startsWith(QLatin1Char(':')) ? uniqueName.mid(1) : uniqueName;
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

PortalResponse PortalRequest::run(std::chrono::milliseconds timeLimit) const
{
    PortalRequestBus connection(m_busAddress);
    QDBusConnection& bus = connection.bus();
    if (!bus.isConnected())
        throw PortalRequestError(PortalRequestError::Kind::noPortal, "The desktop's session bus cannot be reached.");

    // The token is made anew on each run, so one PortalRequest can be run repeatedly without its
    // answers mixing.
    const QString token = portalRequestToken();
    QString path = requestPath(bus.baseService(), token);
    PortalResponseReceiver receiver;
    if (!portalRequestSubscribe(bus, path, receiver, true))
        throw PortalRequestError(PortalRequestError::Kind::callFailed, "The desktop portal's answer cannot be waited for.");

    // Works on copies because run is const. Inserting replaces any handle_token the caller put in
    // the options: the path subscribed to above depends on ours.
    QVariantMap options = m_options;
    options.insert(QStringLiteral("handle_token"), token);
    QDBusMessage call = QDBusMessage::createMethodCall(desktopService, desktopPath, m_interface, m_method);
    QVariantList arguments = m_arguments;
    arguments << options;
    call.setArguments(arguments);
    // This wait is capped at two minutes: a limit of 300000 ms gives the call 120000 ms, while the
    // event loop below still gets the full 300000. A call that runs out of time comes back as an
    // error message and so ends as callFailed, not timedOut.
    const QDBusMessage reply = bus.call(call, QDBus::Block, static_cast<int>(std::min<std::chrono::milliseconds::rep>(timeLimit.count(), 120000)));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        portalRequestSubscribe(bus, path, receiver, false);
        // These errors mean that no service, interface or method is there to answer, which callers
        // can tell from a portal that is present but turned the call down.
        const bool missing = reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
            || reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")
            || reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface");
        throw PortalRequestError(missing ? PortalRequestError::Kind::noPortal : PortalRequestError::Kind::callFailed,
            "The desktop portal refused the request: " + reply.errorMessage().toStdString());
    }
    // Empty when the reply carries no object path; the predicted path is then kept.
    const QString handed = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (!handed.isEmpty() && handed != path && !receiver.response) {
        // An older portal names the Request itself: follow it there.
        portalRequestSubscribe(bus, path, receiver, false);
        path = handed;
        portalRequestSubscribe(bus, path, receiver, true);
    }

    // The limit starts afresh here, apart from the time the call took. Either the receiver or the
    // timer quits the loop, so afterwards only the presence of a response tells which it was.
    if (!receiver.response) {
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &receiver.loop, &QEventLoop::quit);
        limit.start(timeLimit);
        receiver.loop.exec();
    }
    // Comes before the timeout check so that both ways out drop the subscription; path is by now
    // the one actually followed.
    portalRequestSubscribe(bus, path, receiver, false);
    if (!receiver.response) {
        // Nobody answered in time: close the request so no dialog waits on.
        bus.call(QDBusMessage::createMethodCall(desktopService, path, portalRequestInterface, QStringLiteral("Close")),
            QDBus::Block, 5000);
        throw PortalRequestError(PortalRequestError::Kind::timedOut, "The desktop portal did not answer in time.");
    }
    return *receiver.response;
}

std::optional<unsigned> PortalRequest::interfaceVersion(const QString& interface, const QString& busAddress)
{
    PortalRequestBus connection(busAddress);
    if (!connection.bus().isConnected())
        return std::nullopt;
    QDBusMessage get = QDBusMessage::createMethodCall(desktopService, desktopPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({ interface, QStringLiteral("version") });
    const QDBusMessage reply = connection.bus().call(get, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    // Properties.Get wraps the value in a variant, which has to be opened before the conversion. A
    // value that is no number clears ok and gives none instead of a misleading 0.
    const unsigned version = reply.arguments().front().value<QDBusVariant>().variant().toUInt(&ok);
    return ok ? std::optional<unsigned>(version) : std::nullopt;
}

}

#include "PortalRequest.moc"
