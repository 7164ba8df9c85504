/*
 * Gives tests a bus of their own: the constructor starts a daemon, reads the address it prints and
 * connects to it, and startMock then launches Python peers pointed at that address. Each wait goes
 * through a time limit, and a constructor that stops early leaves the address empty, which
 * isRunning reports as false.
 */
#include "DBusMockBus.h"

#include "testsupport/HelperProcess.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtCore/QUuid>
#include <QtDBus/QDBusConnectionInterface>

namespace kivo::test {

namespace {
// The Debian package installs dbusmock for the system's interpreter, which a
// python3 earlier on PATH (pyenv, a virtualenv) may not see.
const char* const systemPython = "/usr/bin/python3";
}

bool DBusMockBus::dbusmockAvailable()
{
    return runHelperProcess(systemPython, { "-c", "import dbusmock" }).succeeded;
}

// The condition is tested before the clock, so one that already holds succeeds without processing
// events. Events are processed between tests because replies and process output may arrive through
// them.
bool DBusMockBus::waitUntil(const std::function<bool()>& condition, int patienceMilliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > patienceMilliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

DBusMockBus::DBusMockBus()
{
    if (!dbusmockAvailable())
        return;
    m_daemon.start("dbus-daemon", { "--session", "--nofork", "--print-address=1" });
    if (!m_daemon.waitForStarted(10000) || !waitUntil([&] { return m_daemon.canReadLine(); }))
        return;
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed().toStdString();
    // Qt keeps connections by name for the whole process, so a fresh name stops two buses from
    // sharing one connection.
    m_connectionName = "kivo-mock-bus-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusConnection::connectToBus(QString::fromStdString(m_address), m_connectionName);
}

DBusMockBus::~DBusMockBus()
{
    for (auto& mock : m_mocks) {
        mock->kill();
        mock->waitForFinished(5000);
    }
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

QDBusConnection DBusMockBus::connection() const
{
    return QDBusConnection(m_connectionName);
}

bool DBusMockBus::startMock(const QStringList& arguments, const QString& busName)
{
    auto mock = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both variables name the same daemon, so a peer lands here whichever bus it asks for.
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", QString::fromStdString(m_address));
    environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(m_address));
    mock->setProcessEnvironment(environment);
    mock->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mock->start(systemPython, QStringList { "-m", "dbusmock" } + arguments);
    if (!mock->waitForStarted(10000))
        return false;
    // Stored before the wait, so the destructor stops the peer even if its name never appears.
    m_mocks.push_back(std::move(mock));
    QDBusConnection bus = connection();
    return waitUntil([&] { return bus.interface()->isServiceRegistered(busName).value(); }, 20000);
}

}
