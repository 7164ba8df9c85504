/*
 * Shows a recording in the desktop's file manager, or at least opens its folder. The two-argument
 * work is split in time: without a bus connection the folder opens at once, otherwise an
 * asynchronous D-Bus call is sent and its finished handler decides whether the folder has to be
 * opened instead.
 */
#include "KivoVeskApp/Review/RecordingFileReveal.h"

#include "Platform/Log.h"
#include "Platform/ProcessLauncher.h"

#include <QtCore/QUrl>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

namespace kivo {

namespace RecordingFileReveal {

namespace {

const Logger& fileRevealLog()
{
    static const Logger logger("dev.kivo.KivoVesk", "review");
    return logger;
}

void fileRevealOpenFolder(const std::filesystem::path& folder, ProcessLauncher& launcher)
{
    // The launcher's standard exceptions end here as a log line, since the reply's handler has no
    // caller to pass them to.
    try {
        launcher.start("xdg-open", "xdg-open", { folder.string() }, {});
    } catch (const std::exception& error) {
        fileRevealLog().error(std::string("cannot open the folder: ") + error.what());
    }
}

}

void reveal(const std::filesystem::path& file, const QDBusConnection& bus, ProcessLauncher& launcher)
{
    const std::filesystem::path folder = file.parent_path();
    if (!bus.isConnected())
        return fileRevealOpenFolder(folder, launcher);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded) }
         << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, fileManagerTimeoutMilliseconds));
    // The handler keeps its own copy of the folder but only a reference to the launcher, which
    // must therefore live until the answer or the timeout.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder, &launcher] {
        // The watcher has no parent and frees itself, later rather than now because its own signal
        // is still running.
        watcher->deleteLater();
        if (watcher->isError())
            fileRevealOpenFolder(folder, launcher);
    });
}

void reveal(const std::filesystem::path& file)
{
    reveal(file, QDBusConnection::sessionBus(), ProcessLauncher::system());
}

}

}
