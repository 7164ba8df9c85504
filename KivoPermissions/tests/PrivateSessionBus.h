#pragma once

#include "testsupport/TemporaryFolder.h"

#include <QtCore/QProcess>
#include <QtDBus/QDBusConnection>

#include <memory>
#include <string>

namespace kivo::test {

// A dbus-daemon of the test's own, with no activatable services, so nothing
// answers on it but what the test starts. Stopped with the object.
class PrivateSessionBus {
public:
    // The system's interpreter, which has python3-dbusmock and python3-dbus: a
    // python3 earlier on PATH (pyenv, a virtualenv) may not.
    static inline const QString python = QStringLiteral("/usr/bin/python3");

    PrivateSessionBus();
    ~PrivateSessionBus();

    bool isRunning() const { return !m_address.isEmpty(); }
    const QString& address() const { return m_address; }
    // A connection of this process to the bus, under a name of its own.
    QDBusConnection connect(const QString& connectionName) const;
    // The environment of a program that should use this bus as its session bus.
    QProcessEnvironment environment() const;
    // Waits (at most ten seconds, with the event loop running) until `name` has an owner.
    bool waitForName(const QString& name) const;

private:
    TemporaryFolder m_folder;
    std::unique_ptr<QProcess> m_daemon;
    QString m_address;
};

}
