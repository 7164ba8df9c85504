/*
 * Builds a throwaway desktop session around a temporary home folder, installs the program into it
 * and drives that program from outside with command-line tools. The constructor fills
 * m_environment, starts the bus, adds the bus address and only then runs the install script. run()
 * and startApp() hand that same environment to what they launch, so a change to it reaches later
 * processes only. Questions about the bus name and the windows go through run() to gdbus or
 * xdotool, and the waits poll those answers. Teardown finds leftover processes by the HOME value
 * they inherited, so that entry ties the session together.
 */
#include "ShellSession.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>

#include <csignal>

#include <sys/stat.h>

namespace kivo::test {

namespace {

// The condition is tested before the deadline, so one that already holds succeeds even with a
// timeout of 0, and one that comes true during the last sleep still counts. A slow condition is
// not interrupted: when it runs gdbus or xdotool, the wait can last longer than timeoutMs.
bool shellWaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // QProcess learns of output and exits through events, so without this call a condition on
        // state() or canReadLine() might never change.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(40);
    }
    return true;
}

}

// A failed step stores its reason in m_problem and returns with m_ready still false; callers must
// check ready() before using the session.
ShellSession::ShellSession()
{
    const QString home = m_home.path();
    m_environment = QProcessEnvironment::systemEnvironment();
    const std::pair<const char*, const char*> folders[] = {
        { "XDG_CONFIG_HOME", ".config" },
        { "XDG_DATA_HOME", ".local/share" },
        { "XDG_CACHE_HOME", ".cache" },
        { "XDG_STATE_HOME", ".local/state" },
        { "XDG_RUNTIME_DIR", "run" },
    };
    for (const auto& [name, relative] : folders) {
        const QString path = home + "/" + relative;
        // mkpath creates folders with the permissions the umask leaves, hence the explicit 0700
        // afterwards. Only the last folder of a path such as .local/share gets it.
        QDir().mkpath(path);
        ::chmod(QFile::encodeName(path).constData(), 0700);
        m_environment.insert(name, path);
    }
    m_environment.insert("HOME", home);
    QDir(home).mkpath("Downloads"); // as a desktop account has it: the quick-save folder
    m_environment.insert("KIVO_BIN_DIR", home + "/bin");
    // xdotool sees X11 windows only, so the app must not choose another platform such as Wayland.
    m_environment.insert("QT_QPA_PLATFORM", "xcb");
    m_environment.insert("XDG_CURRENT_DESKTOP", "openbox");
    m_environment.remove("XDG_DATA_DIRS");
    m_environment.insert("XDG_DATA_DIRS", home + "/.local/share:/usr/local/share:/usr/share");
    m_environment.insert("XDG_CONFIG_DIRS", "/etc/xdg");

    m_bus = std::make_unique<QProcess>();
    // Services the bus starts inherit this environment, including HOME, which is how sessionPids()
    // finds them later.
    m_bus->setProcessEnvironment(m_environment);
    // With --nofork the daemon stays this QProcess's own child, so killing m_bus really ends it.
    // The address arrives as one line on standard output.
    m_bus->start("dbus-daemon", { "--session", "--nofork", "--print-address=1" });
    if (!m_bus->waitForStarted(10'000) || !shellWaitUntil([this] { return m_bus->canReadLine(); }, 10'000)) {
        m_problem = "dbus-daemon did not start";
        return;
    }
    // This must come before the first run(): each process gets a copy of m_environment when it
    // starts. The line's newline is trimmed off, as it would become part of the address.
    m_environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(m_bus->readLine()).trimmed());

    QString installed;
    const QString script = QStringLiteral(KIVO_SOURCE_DIR "/scripts/install-user");
    if (run(script, { QStringLiteral(KIVO_BUILD_DIR) }, &installed, 60'000) != 0) {
        m_problem = "scripts/install-user failed: " + installed;
        return;
    }
    // The script's last output line is taken as the program's path. Trimming first matters:
    // "done\n/x/app\n" would otherwise split into a last element that is empty.
    m_program = installed.trimmed().split('\n').last();
    m_ready = true;
}

ShellSession::~ShellSession()
{
    for (const qint64 pid : m_adopted)
        ::kill(pid_t(pid), SIGKILL);
    if (m_app && m_app->state() != QProcess::NotRunning) {
        m_app->kill();
        m_app->waitForFinished(5000);
    }
    if (m_bus) {
        m_bus->kill();
        m_bus->waitForFinished(5000);
    }
    // What else the session started lives on without its bus: services the bus
    // started for the app (the document portal), a relaunched instance, a
    // helper of the app. Left running they write into the home folder after it
    // is removed (the portal makes its mount point again), and it stays behind
    // in the temporary folder. They go before the folder does.
    stopSessionProcesses();
}

// Entries in /proc/<pid>/environ are separated by NUL bytes and compared whole, so a home of
// /tmp/a does not match a process whose home is /tmp/ab. Processes whose environment can't be read
// are passed over.
QList<qint64> ShellSession::sessionPids() const
{
    const QByteArray home = "HOME=" + QFile::encodeName(m_home.path());
    QList<qint64> pids;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == QCoreApplication::applicationPid())
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(home))
            pids << pid;
    }
    return pids;
}

// Runs from the destructor's body, while m_home still exists; the member's own destructor removes
// the folder afterwards.
void ShellSession::stopSessionProcesses()
{
    QList<qint64> pids = sessionPids();
    for (const qint64 pid : pids)
        ::kill(pid_t(pid), SIGKILL);
    // Killed processes of this one are reaped by Qt; the others by whoever adopted them.
    QDeadlineTimer deadline(10'000);
    // SIGKILL takes effect asynchronously, so the list is polled until it is empty, for at most
    // ten seconds.
    while (!pids.isEmpty() && !deadline.hasExpired()) {
        QThread::msleep(20);
        // The state letter follows the parenthesised name in the stat line, as in "123 (sleep) Z
        // 1", which is why the search includes the bracket.
        pids.removeIf([](qint64 pid) {
            QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
            // Gone, or a zombie waiting to be reaped: it writes nothing any more.
            return !status.open(QIODevice::ReadOnly) || status.readAll().contains(") Z ");
        });
    }
    // The document portal, started by the bus, mounts its file system in the
    // session's runtime folder, and the mount outlives it.
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (!mounts.open(QIODevice::ReadOnly))
        return;
    // The closing slash limits the match to mounts inside this home and keeps out a sibling folder
    // whose name merely begins the same.
    const QByteArray below = QFile::encodeName(m_home.path()) + "/";
    for (const QByteArray& line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 1 && fields[1].startsWith(below)) {
            const QString point = QFile::decodeName(fields[1]);
            // Both commands detach lazily, so a mount that is still busy leaves the folder tree
            // too; umount is tried only when fusermount3 fails or is not there.
            if (run("fusermount3", { "-u", "-z", point }, nullptr, 5000) != 0)
                run("umount", { "-l", point }, nullptr, 5000);
        }
    }
}

std::filesystem::path ShellSession::dataHome() const
{
    return std::filesystem::path(m_environment.value("XDG_DATA_HOME").toStdString());
}

// moreEntries holds finished JSON members without a leading comma or braces, such as the result of
// recordingKeyEntry(). WriteOnly truncates the file, so a second call replaces the entries of the
// first.
void ShellSession::skipOnboarding(const QByteArray& moreEntries)
{
    const QString folder = m_environment.value("XDG_CONFIG_HOME") + "/kivo";
    QDir().mkpath(folder);
    // The preferences folder is refused when others may read it.
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    QFile file(folder + "/dev.kivo.KivoVesk.json");
    file.open(QIODevice::WriteOnly);
    file.write(R"({"vesk.onboarding.shortcutsAcknowledged": true)" + (moreEntries.isEmpty() ? QByteArray() : ", " + moreEntries) + "}");
}

// The key is stored as base64 of a small JSON object: keyCode 36 with modifiers 0 is
// {"keyCode":36,"modifiers":0} before encoding. The shortcut name is inserted unescaped, so it
// must not contain quotes.
QByteArray ShellSession::recordingKeyEntry(const char* shortcut, int keyCode, int modifiers)
{
    const QByteArray key = QStringLiteral(R"({"keyCode":%1,"modifiers":%2})").arg(keyCode).arg(modifiers).toUtf8();
    return QByteArray(R"("vesk.hotkey.)") + shortcut + R"(": {"$data": ")" + key.toBase64() + R"("})";
}

bool ShellSession::waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    return shellWaitUntil(condition, timeoutMs);
}

void ShellSession::setEnvironment(const QString& name, const QString& value)
{
    if (value.isEmpty())
        m_environment.remove(name);
    else
        m_environment.insert(name, value);
}

QString ShellSession::sender() const
{
    return QFileInfo(m_program).dir().filePath(QStringLiteral("kivo-vesk-send"));
}

// A second call replaces m_app, and destroying the old QProcess kills its process if it still
// runs. Text already gathered in m_appOutput is kept.
bool ShellSession::startApp(const QStringList& arguments, const QString& through)
{
    m_app = std::make_unique<QProcess>();
    m_app->setProcessEnvironment(m_environment);
    m_app->setProcessChannelMode(QProcess::MergedChannels);
    m_app->start(through.isEmpty() ? m_program : through, arguments);
    if (!m_app->waitForStarted(10'000))
        return false;
    // The wait also ends when the process exits, so an early crash is reported at once instead of
    // after 30 seconds; the state check then turns that case into false.
    return shellWaitUntil([this] { return nameHasOwner() || m_app->state() == QProcess::NotRunning; }, 30'000)
        && m_app->state() == QProcess::Running;
}

qint64 ShellSession::appPid() const
{
    return m_app ? m_app->processId() : 0;
}

QString ShellSession::appOutput()
{
    if (m_app) {
        // The pipe is read by the event loop, which this test thread does not run.
        m_app->waitForReadyRead(50);
        // readAll() empties the pipe, so the text is accumulated and each call returns everything
        // read so far.
        m_appOutput += QString::fromUtf8(m_app->readAll());
    }
    return m_appOutput;
}

// Returns -1 for a program that did not start, ran out of time or crashed. Output mixes both
// channels and is also filled on a timeout, with what had arrived by then; it stays untouched when
// the start failed.
int ShellSession::run(const QString& program, const QStringList& arguments, QString* output, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10'000))
        return -1;
    const bool finished = shellWaitUntil([&process] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (output)
        *output = QString::fromUtf8(process.readAll());
    if (!finished) {
        process.kill();
        process.waitForFinished(2000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The question goes to the bus daemon itself, not to the app's name, so asking cannot start the
// app.
bool ShellSession::nameHasOwner()
{
    QString output;
    run("gdbus", { "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                     "--method", "org.freedesktop.DBus.NameHasOwner", "dev.kivo.KivoVesk" },
        &output, 5000);
    return output.contains("true");
}

// This can differ from appPid() when a process other than m_app has taken over the name.
qint64 ShellSession::nameOwnerPid()
{
    QString output;
    run("gdbus", { "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                     "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", "dev.kivo.KivoVesk" },
        &output, 5000);
    // "(uint32 1234,)", or an error when the name has no owner.
    const auto match = QRegularExpression(QStringLiteral("^\\(uint32 (\\d+),\\)")).match(output.trimmed());
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

QList<qint64> ShellSession::programPids() const
{
    // A program replaced on disk while it runs reads "... (deleted)".
    QList<qint64> pids;
    // The exe links in /proc hold resolved paths, so the home is made canonical too; otherwise a
    // temporary folder reached through a symlink would match nothing. Comparing only the beginning
    // tolerates the "(deleted)" suffix.
    const QString home = QFileInfo(m_home.path()).canonicalFilePath() + "/";
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget().startsWith(home))
            pids << pid;
    }
    return pids;
}

void ShellSession::adoptProcess(qint64 pid)
{
    // The check for a positive pid matters because the destructor passes these to kill(), where 0
    // means the caller's own process group and -1 nearly every process.
    if (pid > 0 && !m_adopted.contains(pid))
        m_adopted << pid;
}

QStringList ShellSession::appWindows(const QString& title)
{
    return windowsOf(appPid(), title);
}

QStringList ShellSession::windowsOf(qint64 pid, const QString& title)
{
    QString output;
    // --all makes xdotool require both the pid and the name; without it, a window matching either
    // one would be listed.
    QStringList arguments { "search", "--all", "--onlyvisible", "--pid", QString::number(pid) };
    // xdotool reads the title as an extended regular expression.
    QString pattern;
    // Special characters are escaped so that a title is matched literally: "a.b" becomes "a\.b"
    // and no longer finds "axb".
    for (const QChar c : title)
        pattern += QStringLiteral(".[]()*+?{}|^$\\").contains(c) ? QString('\\') + c : QString(c);
    arguments << "--name" << (title.isEmpty() ? QStringLiteral(".") : pattern);
    run("xdotool", arguments, &output, 5000);
    // Only the ids: a window that goes while xdotool reads it makes it print an
    // X error on the merged channel, which must not count as a window.
    QStringList ids;
    static const QRegularExpression windowId(QStringLiteral("^\\d+$"));
    for (const QString& line : output.split('\n', Qt::SkipEmptyParts))
        if (windowId.match(line.trimmed()).hasMatch())
            ids << line.trimmed();
    return ids;
}

QString ShellSession::activeWindow()
{
    QString output;
    run("xdotool", { "getactivewindow" }, &output, 5000);
    return output.trimmed();
}

bool ShellSession::waitForAppWindow(const QString& title, int timeoutMs)
{
    return shellWaitUntil([this, &title] { return !appWindows(title).isEmpty(); }, timeoutMs);
}

bool ShellSession::waitForAppExit(int timeoutMs)
{
    // With no app ever started this holds at once, so the wait succeeds.
    return shellWaitUntil([this] { return !m_app || m_app->state() == QProcess::NotRunning; }, timeoutMs);
}

}
