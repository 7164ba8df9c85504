/*
 * Starts a private D-Bus session bus and a gnome-keyring daemon in a temporary home, and points
 * the test process at that bus. The constructor works in a fixed order: folders, bus, bus address,
 * keyring, then a wait for the secrets name. A step that fails is reported as a test failure and
 * leaves isReady() false.
 */
#include "KeyringSession.h"

#include <gtest/gtest.h>

#include <QProcessEnvironment>

#include <cstdlib>

namespace kivo::test {

KeyringSession& KeyringSession::shared()
{
    // Built on the first call and kept, even when the start failed, so it is not tried again. The
    // static is a plain pointer, which the exit handler can still read when it deletes the
    // session.
    static KeyringSession* session = [] {
        auto* made = new KeyringSession();
        // Ended by the process's exit handlers so the daemons never outlive the tests.
        std::atexit([] { delete &shared(); });
        return made;
    }();
    return *session;
}

KeyringSession::KeyringSession()
{
    std::filesystem::create_directories(m_home / "data");
    std::filesystem::create_directories(m_home / "config");
    std::filesystem::create_directories(m_home / "runtime");
    // The XDG rules require the runtime folder to be accessible to its owner alone.
    std::filesystem::permissions(m_home / "runtime", std::filesystem::perms::owner_all);

    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(m_home.path().string()));
    environment.insert("XDG_DATA_HOME", QString::fromStdString((m_home / "data").string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((m_home / "config").string()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((m_home / "runtime").string()));

    m_bus.setProcessEnvironment(environment);
    // With --nofork the daemon stays our child, so the destructor can end it; the address is
    // printed on standard output.
    m_bus.start("dbus-daemon", { "--session", "--nofork", "--print-address=1" });
    // Also ends when the daemon exits early, in which case the address below is empty.
    while (!m_bus.canReadLine() && m_bus.state() != QProcess::NotRunning)
        m_bus.waitForReadyRead(10'000);
    QString address = QString::fromUtf8(m_bus.readLine()).trimmed();
    if (address.isEmpty()) {
        ADD_FAILURE() << "no private session bus";
        return;
    }
    // Sets the address for this process; the copied environment needs it separately for the child
    // processes.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8().constData(), 1);
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address);

    m_keyring.setProcessEnvironment(environment);
    m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_keyring.setStandardOutputFile(QProcess::nullDevice());
    m_keyring.start("gnome-keyring-daemon", { "--foreground", "--unlock", "--components=secrets" });
    m_keyring.waitForStarted();
    // gnome-keyring makes no login keyring for an empty password (the default
    // collection would be missing), so the throwaway keyring gets a throwaway one.
    m_keyring.write("kivo-test-keyring");
    m_keyring.waitForBytesWritten(5000);
    // The end of input tells the daemon that the password is complete.
    m_keyring.closeWriteChannel();

    QProcess wait;
    wait.setProcessEnvironment(environment);
    wait.start("gdbus", { "wait", "--session", "--timeout", "30", "org.freedesktop.secrets" });
    // The outer limit is longer than gdbus's own 30 seconds, so gdbus can time out by itself and
    // report it through its exit code.
    wait.waitForFinished(40'000);
    m_ready = wait.exitCode() == 0;
    if (!m_ready)
        ADD_FAILURE() << "the keyring daemon did not appear on the bus";
}

KeyringSession::~KeyringSession()
{
    // The keyring goes first because it is a client of the bus. A process that ignores the polite
    // request for 3 seconds is killed, and the last wait collects it.
    for (QProcess* process : { &m_keyring, &m_bus }) {
        process->terminate();
        if (!process->waitForFinished(3000))
            process->kill();
        process->waitForFinished(3000);
    }
}

}
