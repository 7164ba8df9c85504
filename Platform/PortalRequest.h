#pragma once

#include "Platform/Error.h"

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <chrono>
#include <optional>

namespace kivo {

// What a desktop portal answered to one request.
struct PortalResponse {
    // The Request object's response code: 0 answered, 1 the user cancelled
    // the desktop's dialog, 2 (or anything else) the request failed.
    enum class Outcome { answered, cancelledByUser, failed };
    Outcome outcome = Outcome::failed;
    unsigned code = 2;
    QVariantMap results;

    static Outcome outcomeOf(unsigned code);
};

// A request that never got its answer: the portal is missing, the call was
// refused on the bus, or no Response came within the time limit.
class PortalRequestError : public Error {
public:
    enum class Kind { noPortal, callFailed, timedOut };
    PortalRequestError(Kind kind, const std::string& message) : Error(message), m_kind(kind) { }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// One call to an org.freedesktop.portal.* method that answers through a
// Request object (Screenshot, ScreenCast, GlobalShortcuts...). The call
// carries a handle_token of ours, so the Request's path is known before the
// call goes out (/org/freedesktop/portal/desktop/request/SENDER/TOKEN, SENDER
// being our unique bus name without its colon, dots as underscores), and the
// Response signal is subscribed to first: an answer that comes at once is
// never missed. A portal that hands back another path is followed there.
//
// `run` blocks its caller until the answer comes, waiting in a local event
// loop of the calling thread, so it belongs on a worker thread (the capture
// engine's), not on the main thread of a running app. When the time limit
// passes first the request is closed, so no dialog stays open behind it.
class PortalRequest {
public:
    static constexpr const char* desktopService = "org.freedesktop.portal.Desktop";
    static constexpr const char* desktopPath = "/org/freedesktop/portal/desktop";

    // `arguments` go before the options dictionary, which gets the handle_token.
    PortalRequest(QString interface, QString method, QVariantList arguments = {}, QVariantMap options = {});

    // A bus other than the session bus (a test's private bus), by its address.
    void setBusAddress(QString address) { m_busAddress = std::move(address); }

    // Throws PortalRequestError when no answer comes.
    PortalResponse run(std::chrono::milliseconds timeLimit) const;

    // The Request object's path for a sender's unique name and a token.
    static QString requestPath(const QString& uniqueName, const QString& token);

    // The interface's "version" property; none when the portal does not offer
    // the interface (the desktop has no back end for it).
    static std::optional<unsigned> interfaceVersion(const QString& interface, const QString& busAddress = {});

private:
    QString m_interface;
    QString m_method;
    QVariantList m_arguments;
    QVariantMap m_options;
    QString m_busAddress;
};

}
