#pragma once

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <filesystem>
#include <functional>
#include <memory>

namespace kivo::test {

// A private desktop session for the installed program: a home folder with its
// own XDG folders, a session bus of its own (dbus-daemon), the test session's
// X display, and the program installed there by scripts/install-user, as a
// user would have it. Everything it starts stops with it.
class ShellSession {
public:
    ShellSession();
    ~ShellSession();

    bool ready() const { return m_ready; }
    const QString& problem() const { return m_problem; }
    const QProcessEnvironment& environment() const { return m_environment; }
    QString home() const { return m_home.path(); }
    std::filesystem::path dataHome() const;
    QString program() const { return m_program; }

    // Marks the first-run onboarding as done (what "Get Started" records).
    void skipOnboarding(const QByteArray& moreEntries = {});
    // A stored key of the recording flow, as the settings write it ("record",
    // "stop"): an entry for skipOnboarding.
    static QByteArray recordingKeyEntry(const char* shortcut, int keyCode, int modifiers);
    // Polls `condition` (running this thread's events) until it holds or the time is up.
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20'000);
    // Changes the environment of what starts from now on (empty value: unset).
    void setEnvironment(const QString& name, const QString& value);
    // Starts the tray app and waits until it owns its bus name; through
    // `through` (another installed program that becomes the app, the
    // shortcuts' sender) when given.
    bool startApp(const QStringList& arguments = {}, const QString& through = {});
    // The shortcuts' sender installed beside the program.
    QString sender() const;
    QProcess& app() { return *m_app; }
    qint64 appPid() const;
    QString appOutput();

    // Runs a program in the session; exit status, or -1 when it did not finish.
    int run(const QString& program, const QStringList& arguments, QString* output = nullptr, int timeoutMs = 30'000);
    bool nameHasOwner();
    // The process that owns the app's bus name now; 0 when none does.
    qint64 nameOwnerPid();
    // Every running process whose executable lies in this session's home
    // (the installed program, also after it was replaced on disk).
    QList<qint64> programPids() const;
    // A process of the program that this session did not start itself (a
    // relaunched instance): stopped with the session.
    void adoptProcess(qint64 pid);
    // Visible X windows of the app whose title contains `title` (any when empty).
    QStringList appWindows(const QString& title = {});
    QStringList windowsOf(qint64 pid, const QString& title = {});
    // The window manager's active window, as xdotool names it (decimal id).
    QString activeWindow();
    bool waitForAppWindow(const QString& title, int timeoutMs = 20'000);
    bool waitForAppExit(int timeoutMs = 20'000);

private:
    // Every process whose home is this session's (started in it), this one aside.
    QList<qint64> sessionPids() const;
    void stopSessionProcesses();

    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_app;
    QString m_program;
    QString m_appOutput;
    QList<qint64> m_adopted;
    bool m_ready = false;
    QString m_problem;
};

}
