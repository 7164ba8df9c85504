#pragma once

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtDBus/QDBusConnection>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kivo::test {

// A private D-Bus daemon standing in for the system and session buses, with
// python3-dbusmock peers on it. Everything it starts is stopped by its pid
// when it goes.
class DBusMockBus {
public:
    DBusMockBus();
    ~DBusMockBus();

    // False when dbus-daemon or python3-dbusmock is missing here.
    bool isRunning() const { return !m_address.empty(); }
    const std::string& address() const { return m_address; }
    QDBusConnection connection() const;

    // Starts `python3 -m dbusmock <arguments>` and waits until `busName` is owned.
    bool startMock(const QStringList& arguments, const QString& busName);

    static bool dbusmockAvailable();
    // Processes events until the condition holds or the patience runs out.
    static bool waitUntil(const std::function<bool()>& condition, int patienceMilliseconds = 10000);

private:
    QProcess m_daemon;
    std::vector<std::unique_ptr<QProcess>> m_mocks;
    std::string m_address;
    QString m_connectionName;
};

}
