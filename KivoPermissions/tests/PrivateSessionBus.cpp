/*
 * Runs a dbus-daemon as a child process with its socket in the object's temporary folder, and
 * passes the address it prints to connections and to the environments of other programs. The
 * constructor reports no error. If the daemon does not start, the address stays empty, so check
 * isRunning() before using the rest.
 */
#include "PrivateSessionBus.h"

#include <QtDBus/QDBusConnectionInterface>
#include <QtTest/QTest>

namespace kivo::test {

PrivateSessionBus::PrivateSessionBus()
{
    const auto config = m_folder.write("bus.conf",
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
        "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:dir="
            + m_folder.path().string()
            + "</listen><auth>EXTERNAL</auth>"
              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    m_daemon = std::make_unique<QProcess>();
    m_daemon->start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--config-file=") + QString::fromStdString(config.string()), QStringLiteral("--nofork"),
            QStringLiteral("--print-address=1") });
    if (!m_daemon->waitForStarted(10'000))
        return;
    // Waits for a whole line, so the address is not read in part: up to 100 rounds of 100 ms,
    // about ten seconds.
    for (int i = 0; i < 100 && !m_daemon->canReadLine(); ++i)
        m_daemon->waitForReadyRead(100);
    m_address = QString::fromUtf8(m_daemon->readLine()).trimmed();
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_daemon && m_daemon->state() != QProcess::NotRunning) {
        m_daemon->terminate();
        if (!m_daemon->waitForFinished(5000))
            m_daemon->kill();
        // Collects the process after kill(); returns at once if terminate() was enough.
        m_daemon->waitForFinished(5000);
    }
}

QDBusConnection PrivateSessionBus::connect(const QString& connectionName) const
{
    return QDBusConnection::connectToBus(m_address, connectionName);
}

QProcessEnvironment PrivateSessionBus::environment() const
{
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    return environment;
}

bool PrivateSessionBus::waitForName(const QString& name) const
{
    const QDBusConnection bus = connect(QStringLiteral("kivo-permissions-waiter"));
    for (int i = 0; i < 100; ++i) {
        // interface() is null without a connection, which counts here as "not registered yet".
        if (bus.interface() && bus.interface()->isServiceRegistered(name))
            return true;
        QTest::qWait(100);
    }
    return false;
}

}
