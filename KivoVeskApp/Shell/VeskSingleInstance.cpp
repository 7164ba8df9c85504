/*
 * Uses ownership of one D-Bus name to decide which process serves requests. The owner gets there
 * through claim(), which exports an object and takes the name; calls that arrive run the adaptor's
 * handlers, which pass them on as this class's signals. A process that finds the name taken can
 * send its request with forward(), as a method call on org.freedesktop.Application. m_exported and
 * m_ownsName are kept apart because releaseName() gives up the name while the object stays
 * exported until destruction.
 */
#include "KivoVeskApp/Shell/VeskSingleInstance.h"

#include "KivoVeskApp/Shell/VeskAppInfo.h"
#include "KivoVeskApp/Shell/VeskApplicationAdaptor.h"

#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>

namespace kivo {

VeskSingleInstance::VeskSingleInstance(QDBusConnection connection, QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
{
}

VeskSingleInstance::~VeskSingleInstance()
{
    if (m_exported)
        m_connection.unregisterObject(QString::fromLatin1(VeskAppInfo::objectPath));
    // Does nothing when the name was already given back, as before a relaunch.
    releaseName();
}

VeskSingleInstance::Claim VeskSingleInstance::claim()
{
    if (!m_connection.isConnected() || !m_connection.interface())
        return Claim::noBus;
    const QString name = QString::fromLatin1(VeskAppInfo::applicationID);
    // Once the export has succeeded, a further claim(), say after releaseName(), skips this and
    // only asks for the name again, so the adaptor is not set up twice.
    if (!m_exported) {
        VeskApplicationAdaptor::Handlers handlers;
        handlers.activate = [this] { emit activateRequested(); };
        handlers.open = [this](const QStringList& uris) { emit openRequested(uris); };
        handlers.activateAction = [this](const QString& name) { emit actionRequested(name); };
        handlers.platformData = [this](const QVariantMap& data) {
            // Only the activation token is passed on; a startup id that comes in the same map is
            // not read here.
            const QString token = data.value(QString::fromLatin1(VeskShellVerbs::activationTokenKey)).toString();
            if (!token.isEmpty())
                emit activationTokenReceived(token);
        };
        new VeskApplicationAdaptor(this, std::move(handlers));
        // The object is exported before the name is taken, so that a call
        // arriving the moment the name is ours finds it.
        m_exported = m_connection.registerObject(QString::fromLatin1(VeskAppInfo::objectPath), this);
    }
    const auto reply = m_connection.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_ownsName = true;
        return Claim::owner;
    }
    return Claim::taken;
}

void VeskSingleInstance::releaseName()
{
    if (!m_ownsName)
        return;
    m_ownsName = false;
    if (m_connection.isConnected() && m_connection.interface())
        m_connection.interface()->unregisterService(QString::fromLatin1(VeskAppInfo::applicationID));
}

bool VeskSingleInstance::isRunning(QDBusConnection connection)
{
    // A missing bus and a failed query both count as not running.
    if (!connection.isConnected() || !connection.interface())
        return false;
    const auto reply = connection.interface()->isServiceRegistered(QString::fromLatin1(VeskAppInfo::applicationID));
    return reply.isValid() && reply.value();
}

QVariantMap VeskSingleInstance::platformData(const VeskShellVerbs::PlatformData& data)
{
    QVariantMap map;
    for (const auto& [key, value] : data)
        map.insert(QString::fromStdString(key), QString::fromStdString(value));
    return map;
}

bool VeskSingleInstance::forward(QDBusConnection connection, const VeskShellRequest& request, const QVariantMap& platformData,
    QString* error)
{
    const QString name = QString::fromLatin1(VeskAppInfo::applicationID);
    const QString path = QString::fromLatin1(VeskAppInfo::objectPath);
    const QString interface = QStringLiteral("org.freedesktop.Application");
    QDBusMessage call;
    switch (request.kind) {
    case VeskShellRequest::Kind::open:
        call = QDBusMessage::createMethodCall(name, path, interface, QStringLiteral("Open"));
        call << request.uris << platformData;
        break;
    case VeskShellRequest::Kind::action:
        call = QDBusMessage::createMethodCall(name, path, interface, QStringLiteral("ActivateAction"));
        // The empty list fills the method's parameter argument: the action goes by its name alone,
        // but the signature still needs a list in this place.
        call << request.action << QVariantList() << platformData;
        break;
    default:
        call = QDBusMessage::createMethodCall(name, path, interface, QStringLiteral("Activate"));
        call << platformData;
        break;
    }
    // Blocks the caller until the owner answers or forwardTimeoutMs, 10 seconds, runs out. A
    // timeout comes back as an error message too, so it takes the same path as a refused call and
    // returns false.
    const QDBusMessage reply = connection.call(call, QDBus::Block, VeskShellVerbs::forwardTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (error)
            *error = reply.errorMessage();
        return false;
    }
    return true;
}

}
