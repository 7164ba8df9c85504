/*
 * Negotiates a screen share over D-Bus in a fixed order: a session is created, its sources are
 * selected, it is started, and then a PipeWire descriptor can be fetched for it. The three
 * negotiating steps go through one helper that waits for the portal's answer and throws on
 * anything but success; property reads and the descriptor call are plain blocking D-Bus calls. The
 * handle from the first step ties the later ones together and is what the destructor closes.
 * Stream descriptions and the restore token are filled in from the Start results before the object
 * is handed out.
 */
#include "KivoVesk/Capture/ScreenCastSession.h"

#include "KivoVesk/Capture/CaptureService.h"
#include "Platform/PortalRequest.h"

#include <QtCore/QUuid>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusUnixFileDescriptor>
#include <QtDBus/QDBusVariant>

#include <fcntl.h>

namespace kivo {

namespace {

constexpr const char* screenCastInterface = "org.freedesktop.portal.ScreenCast";
// Kept until the user revokes it in the desktop's settings.
constexpr std::uint32_t screenCastPersistUntilRevoked = 2;

// Runs one request of the share and turns what the portal said into the
// capture service's errors.
QVariantMap screenCastAsk(const char* method, QVariantList arguments, QVariantMap options, std::chrono::milliseconds limit)
{
    PortalResponse response;
    try {
        response = PortalRequest(screenCastInterface, method, std::move(arguments), std::move(options)).run(limit);
    } catch (const PortalRequestError& error) {
        // A missing portal keeps its own error kind, so a caller can tell a desktop that cannot
        // share from a share that went wrong.
        if (error.kind() == PortalRequestError::Kind::noPortal)
            throw CaptureServiceError(CaptureServiceError::unavailable, "The desktop offers no screen sharing: " + std::string(error.what()));
        throw CaptureServiceError(CaptureServiceError::failed, std::string("Screen sharing: ") + error.what());
    }
    switch (response.outcome) {
    case PortalResponse::Outcome::answered:
        return response.results;
    case PortalResponse::Outcome::cancelledByUser:
        throw CaptureServiceError(CaptureServiceError::userDeclined, "The screen share was refused.");
    // Leaves the switch for the shared throw below, which names the method, so the three steps can
    // be told apart in the message.
    case PortalResponse::Outcome::failed:
        break;
    }
    throw CaptureServiceError(CaptureServiceError::failed, std::string("The desktop could not share the screen (") + method + ").");
}

// Builds a rectangle from two integer pairs among a stream's properties. The size decides: without
// one, or with a side of zero or less, there is no rectangle, while a missing position counts as
// the origin. Position (1920, 0) with size (2560, 1440) gives a 2560x1440 area at x 1920; the same
// size alone gives it at (0, 0).
std::optional<QRect> screenCastPair(const QVariantMap& properties, const char* positionKey, const char* sizeKey)
{
    auto pair = [&](const char* key) -> std::optional<QPoint> {
        if (!properties.contains(QLatin1String(key)))
            return std::nullopt;
        const QDBusArgument argument = properties.value(QLatin1String(key)).value<QDBusArgument>();
        int first = 0;
        int second = 0;
        argument.beginStructure();
        argument >> first >> second;
        argument.endStructure();
        return QPoint(first, second);
    };
    const auto position = pair(positionKey);
    const auto size = pair(sizeKey);
    if (!size || size->x() <= 0 || size->y() <= 0)
        return std::nullopt;
    return QRect(position.value_or(QPoint(0, 0)), QSize(size->x(), size->y()));
}

std::vector<ScreenCastStreamInfo> screenCastStreams(const QVariantMap& results)
{
    std::vector<ScreenCastStreamInfo> streams;
    // A missing key gives a default argument that is not an array, so the result is an empty list,
    // which open turns into an error.
    const QDBusArgument argument = results.value(QStringLiteral("streams")).value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::ArrayType)
        return streams;
    argument.beginArray();
    while (!argument.atEnd()) {
        ScreenCastStreamInfo stream;
        QVariantMap properties;
        argument.beginStructure();
        // Demarshalling is sequential: the node id has to be read before the property map, inside
        // the structure that holds both.
        argument >> stream.node >> properties;
        argument.endStructure();
        if (properties.contains(QStringLiteral("source_type")))
            stream.sourceType = properties.value(QStringLiteral("source_type")).toUInt();
        stream.logicalArea = screenCastPair(properties, "position", "size");
        streams.push_back(stream);
    }
    argument.endArray();
    return streams;
}

// Reads one property of the portal interface. A failed call gives an invalid variant instead of an
// exception, so callers see the conversion's default.
QVariant screenCastProperty(const char* name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(PortalRequest::desktopService, PortalRequest::desktopPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({ QString::fromLatin1(screenCastInterface), QString::fromLatin1(name) });
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Get wraps the value in a D-Bus variant of its own, hence the second unwrapping.
    return reply.arguments().front().value<QDBusVariant>().variant();
}

}

std::uint32_t ScreenCastSession::availablePointerModes()
{
    // A failed read becomes 0, the same as a desktop that offers no mode, and open then falls back
    // to a hidden pointer.
    return screenCastProperty("AvailableCursorModes").toUInt();
}

std::unique_ptr<ScreenCastSession> ScreenCastSession::open(const ScreenCastRequest& request, std::chrono::milliseconds answerLimit)
{
    // Steps that need no user get at most 30 seconds: a limit of 120000 ms gives 30000 here, one
    // of 5000 ms stays 5000. It applies to each request separately.
    const auto quick = std::min(answerLimit, std::chrono::milliseconds(30000));
    // The token becomes part of an object path, so the UUID is written as bare hex digits without
    // braces or hyphens.
    QVariantMap created = screenCastAsk("CreateSession", {},
        { { QStringLiteral("session_handle_token"), QStringLiteral("kivo%1").arg(QUuid::createUuid().toString(QUuid::Id128)) } }, quick);
    const QString handle = created.value(QStringLiteral("session_handle")).toString();
    if (handle.isEmpty())
        throw CaptureServiceError(CaptureServiceError::failed, "The desktop opened no screen share.");
    // From here on the session is owned, so any throw below also closes it on the desktop. The
    // constructor is private, which rules out make_unique.
    std::unique_ptr<ScreenCastSession> session(new ScreenCastSession(handle));
    const QDBusObjectPath path(handle);

    // A pointer mode the desktop does not offer is refused outright: then the
    // share goes without the pointer.
    std::uint32_t pointer = static_cast<std::uint32_t>(request.pointer);
    // The modes are bits: an offered mask of 3 has no bit in common with metadata (4), so the
    // pointer is hidden; a mask of 7 keeps metadata.
    if (!(availablePointerModes() & pointer))
        pointer = static_cast<std::uint32_t>(ScreenCastRequest::Pointer::hidden);
    // The portal expects unsigned 32-bit values for these options, and the variant's type decides
    // what goes over the bus, so the numbers are wrapped explicitly as uint.
    QVariantMap selection {
        { QStringLiteral("types"), QVariant::fromValue<uint>(static_cast<uint>(request.source)) },
        { QStringLiteral("multiple"), false },
        { QStringLiteral("cursor_mode"), QVariant::fromValue<uint>(pointer) },
    };
    if (request.remembered)
        selection.insert(QStringLiteral("persist_mode"), QVariant::fromValue<uint>(screenCastPersistUntilRevoked));
    // Independent of the flag above: an earlier token is sent even when this share is not to be
    // remembered.
    if (request.restoreToken && !request.restoreToken->empty())
        selection.insert(QStringLiteral("restore_token"), QString::fromStdString(*request.restoreToken));
    screenCastAsk("SelectSources", { QVariant::fromValue(path) }, selection, quick);

    // The desktop's dialog waits for the user: the whole limit is theirs.
    const QVariantMap started = screenCastAsk("Start", { QVariant::fromValue(path), QString() }, {}, answerLimit);
    session->m_streams = screenCastStreams(started);
    if (session->m_streams.empty())
        throw CaptureServiceError(CaptureServiceError::failed, "The desktop shared no screen.");
    const QString token = started.value(QStringLiteral("restore_token")).toString();
    if (!token.isEmpty())
        session->m_restoreToken = token.toStdString();
    return session;
}

ScreenCastSession::ScreenCastSession(QString handle)
    : m_handle(std::move(handle))
{
}

ScreenCastSession::~ScreenCastSession()
{
    QDBusMessage close = QDBusMessage::createMethodCall(PortalRequest::desktopService, m_handle,
        QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close"));
    // The reply is ignored, as a destructor has nobody to report to, but the call can hold up the
    // destroying thread for as long as 5 seconds.
    QDBusConnection::sessionBus().call(close, QDBus::Block, 5000);
}

int ScreenCastSession::openPipeWireRemote() const
{
    QDBusMessage call = QDBusMessage::createMethodCall(PortalRequest::desktopService, PortalRequest::desktopPath,
        QString::fromLatin1(screenCastInterface), QStringLiteral("OpenPipeWireRemote"));
    call.setArguments({ QVariant::fromValue(QDBusObjectPath(m_handle)), QVariantMap() });
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        throw CaptureServiceError(CaptureServiceError::failed, "The desktop gave no stream of the shared screen: "
                + reply.errorMessage().toStdString());
    const auto descriptor = reply.arguments().front().value<QDBusUnixFileDescriptor>();
    // Qt closes its own copy with the message; the caller gets one of its own.
    const int fd = descriptor.isValid() ? ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 3) : -1;
    if (fd < 0)
        throw CaptureServiceError(CaptureServiceError::failed, "The desktop gave no stream of the shared screen.");
    return fd;
}

}
