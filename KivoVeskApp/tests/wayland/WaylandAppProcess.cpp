/*
 * Runs the app as a separate process with a throwaway home and watches it from outside, through
 * its output and the desktop's accessibility bus. The constructor picks the program and writes the
 * settings, start() launches it and waits for its bus name, and run() then starts the same program
 * again in the same environment to pass on a request. A problem found by the constructor stays in
 * m_failure and makes start() return false. The window functions keep no state and walk the tree
 * afresh at each call.
 */
#include "WaylandAppProcess.h"

#include "KivoVeskApp/Recording/VeskRecordingPreferences.h"
#include "testsupport/AccessibleTree.h"
#include "testsupport/EventLoopWait.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QString>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace kivo::test {

namespace {

// Fit for polling: a gdbus that cannot start, takes over 10 s or answers without "true" counts as
// not owned.
bool appBusNameOwned()
{
    QProcess call;
    call.start("gdbus", { "call", "--session", "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus", "-m",
                            "org.freedesktop.DBus.NameHasOwner", "dev.kivo.KivoVesk" });
    return call.waitForFinished(10000) && call.readAllStandardOutput().contains("true");
}

}

QString activeAccessibleWindow(AccessibleTree& tree)
{
    for (const AccessibleObject& application : tree.applications())
        for (const AccessibleObject& window : tree.children(application))
            if (AccessibleTree::has(tree.states(window), AccessibleTree::active))
                return tree.name(window);
    return {};
}

QStringList shownAccessibleWindows(AccessibleTree& tree)
{
    QStringList titles;
    for (const AccessibleObject& application : tree.applications())
        for (const AccessibleObject& window : tree.children(application))
            if (AccessibleTree::has(tree.states(window), AccessibleTree::showing))
                titles << tree.name(window);
    return titles;
}

bool accessibleWindowShown(AccessibleTree& tree, const QString& titleStart, bool whole)
{
    const QStringList titles = shownAccessibleWindows(tree);
    return std::any_of(titles.begin(), titles.end(), [&](QString title) {
        title.remove(QRegularExpression(QStringLiteral("[\\x{2066}-\\x{2069}]")));
        // For "Kivo Vesk", `whole` accepts "Kivo Vesk" and "Kivo Vesk — 0:05" but not "Kivo Vesk
        // Settings"; without it all three match.
        return whole ? title == titleStart || title.startsWith(titleStart + QStringLiteral(" \u2014 ")) : title.startsWith(titleStart);
    });
}

WaylandAppProcess::WaylandAppProcess()
{
    const char* extra = std::getenv("KIVO_WAYLAND_EXTRA_PROGRAMS");
    // The variable is a colon-separated list: "/a/app:/b/tool" gives "/a/app", and unset gives an
    // empty program.
    m_program = extra ? QString::fromUtf8(extra).section(':', 0, 0).toStdString() : std::string();
    if (m_program.empty())
        m_failure = "KIVO_WAYLAND_EXTRA_PROGRAMS names no program (the test's CMake entry sets it)";
    else if (::access(m_program.c_str(), X_OK) != 0)
        m_failure = m_program + " cannot be run by this session's user";

    // The app's own home: its settings, its quick saves, its recordings.
    std::filesystem::create_directories(m_home.path() / "Downloads");
    std::filesystem::create_directories(m_home.path() / ".config" / "kivo");
    std::filesystem::permissions(m_home.path() / ".config" / "kivo", std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    // The temporary stream closes with this statement, so the file is complete before start() can
    // launch the app. Each raw piece ends with the quote that opens the next key.
    std::ofstream(m_home.path() / ".config" / "kivo" / "dev.kivo.KivoVesk.json")
        << R"({"vesk.onboarding.shortcutsAcknowledged": true, ")" << VeskRecordingPreferences::systemAudioKey << R"(": false, ")"
        << VeskRecordingPreferences::microphoneKey << R"(": false, ")" << VeskRecordingPreferences::cameraKey << R"(": false})";
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert("HOME", QString::fromStdString(m_home.path().string()));
    // XDG variables inherited from the session would win over HOME, so they must point below
    // m_home too; .config has to match the folder written above.
    for (const auto& [name, below] : { std::pair("XDG_CONFIG_HOME", ".config"), std::pair("XDG_CACHE_HOME", ".cache"),
             std::pair("XDG_DATA_HOME", ".local/share"), std::pair("XDG_STATE_HOME", ".local/state") })
        m_environment.insert(name, QString::fromStdString((m_home.path() / below).string()));
    m_environment.insert("QT_QPA_PLATFORM", "wayland");
    m_environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"); // its windows readable, as a screen reader reads them
}

WaylandAppProcess::~WaylandAppProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Asked to end first and killed only after 10 s; the waits come before m_home is destroyed.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool WaylandAppProcess::start()
{
    if (!m_failure.empty())
        return false;
    m_process.setProcessEnvironment(m_environment);
    // log() reads standard output only, so error output has to be merged into it.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QString::fromStdString(m_program), {});
    if (!m_process.waitForStarted(10000)) {
        m_failure = "the app did not start";
        return false;
    }
    if (!waitWithEvents([] { return appBusNameOwned(); }, 60000)) {
        m_failure = "the app did not take its bus name: " + log().toStdString();
        return false;
    }
    return true;
}

bool WaylandAppProcess::run(const QStringList& arguments) const
{
    QProcess second;
    second.setProcessEnvironment(m_environment);
    second.start(QString::fromStdString(m_program), arguments);
    // False on a failed start, a timeout or a non-zero exit code.
    return second.waitForFinished(30000) && second.exitCode() == 0;
}

const QByteArray& WaylandAppProcess::log()
{
    // readAll() drains the process's buffer, so the text is gathered in m_log; count() therefore
    // covers the whole run, and a new event shows as a rise over an earlier count.
    m_log += m_process.readAll();
    return m_log;
}

}
