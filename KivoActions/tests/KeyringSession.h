#pragma once

#include "testsupport/TemporaryFolder.h"

#include <QProcess>

#include <memory>

namespace kivo::test {

// A private session bus with a gnome-keyring daemon on it, its login keyring
// unlocked with an empty password in a temporary home. The test process talks
// to it through DBUS_SESSION_BUS_ADDRESS, set before any secret call is made;
// one session serves the whole test process and ends with it.
class KeyringSession {
public:
    static KeyringSession& shared();
    ~KeyringSession();
    bool isReady() const { return m_ready; }

private:
    KeyringSession();
    TemporaryFolder m_home;
    QProcess m_bus;
    QProcess m_keyring;
    bool m_ready = false;
};

}
