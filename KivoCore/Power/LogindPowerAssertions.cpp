/*
 * Keeps the machine awake over D-Bus by holding two separate things: a logind inhibitor lock in
 * the form of an open file descriptor, and a cookie from the session's screen saver service.
 * apply() compares the wanted level with what m_sleepLock and m_displayCookie say is held, so
 * repeating a level takes nothing twice. The destructor gives back both and then closes the
 * private bus connections that the constructor opened.
 */
#include "KivoCore/Power/PowerAssertions.h"

#include <QtCore/QUuid>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>
#include <QtDBus/QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

namespace kivo {

namespace {

QDBusConnection busNamed(const std::string& name, QDBusConnection::BusType fallback)
{
    if (name.empty())
        return fallback == QDBusConnection::SystemBus ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
    return QDBusConnection(QString::fromStdString(name));
}

std::string connectTo(const std::optional<std::string>& address, const char* kind)
{
    // busNamed() reads the empty name as the shared bus, and the destructor reads it as having no
    // connection of its own to close.
    if (!address)
        return {};
    // QtDBus finds connections by name throughout the process, so a fresh UUID keeps two instances
    // from sharing one.
    std::string name = std::string("kivo-awake-") + kind + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    QDBusConnection::connectToBus(QString::fromStdString(*address), QString::fromStdString(name));
    return name;
}

}

LogindPowerAssertions::LogindPowerAssertions(std::optional<std::string> systemBusAddress, std::optional<std::string> sessionBusAddress)
    : m_systemConnection(connectTo(systemBusAddress, "system")), m_sessionConnection(connectTo(sessionBusAddress, "session"))
{
}

LogindPowerAssertions::~LogindPowerAssertions()
{
    // An exception leaving a destructor would end the program, and the lock and connections below
    // must still be released.
    try {
        releaseDisplayInhibit();
    } catch (...) {
    }
    releaseSleepLock();
    // The connections go last, because releaseDisplayInhibit() sends its call over the session
    // one.
    for (const std::string& name : { m_systemConnection, m_sessionConnection }) {
        if (!name.empty())
            QDBusConnection::disconnectFromBus(QString::fromStdString(name));
    }
}

void LogindPowerAssertions::takeSleepLock()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // "idle" keeps the machine from going to sleep for want of activity, as
    // the idle-sleep assertion does, and leaves a suspend the user asks for
    // alone; "sleep" would block that too.
    call << QStringLiteral("idle") << QString::fromLatin1(assertionName) << QStringLiteral("Keeping the computer awake") << QStringLiteral("block");
    QDBusReply<QDBusUnixFileDescriptor> reply = busNamed(m_systemConnection, QDBusConnection::SystemBus).call(call);
    if (!reply.isValid() || !reply.value().isValid())
        throw AwakeError(reply.error().message().toStdString());
    // The reply owns its descriptor; the lock lasts as long as our own copy stays open.
    int lock = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (lock < 0)
        throw AwakeError("cannot keep the inhibitor lock");
    m_sleepLock = lock;
}

void LogindPowerAssertions::releaseSleepLock()
{
    if (m_sleepLock >= 0) {
        ::close(m_sleepLock);
        // Without this reset a second release would close the same number again, which by then may
        // belong to another open file.
        m_sleepLock = -1;
    }
}

void LogindPowerAssertions::takeDisplayInhibit()
{
    QDBusConnection session = busNamed(m_sessionConnection, QDBusConnection::SessionBus);
    const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
    if (!session.isConnected() || !session.interface()->isServiceRegistered(service).value())
        return; // a session without a screen saver has nothing to hold
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/ScreenSaver"), service, QStringLiteral("Inhibit"));
    call << QString::fromLatin1(assertionName) << QStringLiteral("Keeping the display on");
    QDBusReply<unsigned> reply = session.call(call);
    if (!reply.isValid())
        throw AwakeError(reply.error().message().toStdString());
    // UnInhibit needs this same cookie to end the hold.
    m_displayCookie = reply.value();
}

void LogindPowerAssertions::releaseDisplayInhibit()
{
    if (!m_displayCookie)
        return;
    const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/ScreenSaver"), service, QStringLiteral("UnInhibit"));
    call << *m_displayCookie;
    QDBusMessage reply = busNamed(m_sessionConnection, QDBusConnection::SessionBus).call(call);
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw AwakeError(reply.errorMessage().toStdString()); // the cookie stays; a later call tries again
    m_displayCookie.reset();
}

void LogindPowerAssertions::apply(std::optional<AwakeAssertionLevel> level)
{
    // Both levels need the lock, so going from system to systemAndDisplay keeps the one already
    // held.
    if (level && m_sleepLock < 0)
        takeSleepLock();
    if (level == AwakeAssertionLevel::systemAndDisplay) {
        if (!m_displayCookie)
            takeDisplayInhibit();
        return;
    }
    // A failed UnInhibit is kept until the sleep lock has been dealt with, so that
    // apply(std::nullopt) still closes the lock before the caller hears of the failure. The system
    // level comes this way too: it drops the display hold and keeps the lock.
    std::optional<AwakeError> displayFailure;
    try {
        releaseDisplayInhibit();
    } catch (const AwakeError& error) {
        displayFailure = error;
    }
    if (!level)
        releaseSleepLock();
    if (displayFailure)
        throw *displayFailure;
}

}
