/*
 * Checks both ways of showing a recording in its folder: a ShowItems call to the file manager on
 * the session bus, and xdg-open when nobody owns that bus name. A recording launcher takes the
 * place of real process starts, and a mock process plays the file manager. The order matters: the
 * fallback runs while the name is still free, then the mock claims it.
 */
#include "KivoVeskApp/Review/RecordingFileReveal.h"
#include "Platform/ProcessLauncher.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"

#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtTest/QTest>
#include <QtDBus/QDBusConnectionInterface>

namespace kivo::test {
namespace {

// Records what would have been started instead of starting it.
class FileRevealLauncher final : public ProcessLauncher {
public:
    void start(const std::string&, const std::string& program, const std::vector<std::string>& arguments, EndHandler) override
    {
        started.push_back({ program, arguments });
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
};

// Calls the mock from a separate gdbus process and returns what it printed. The arguments begin
// with the full method name; a failed call shows only in the text.
QString fileRevealMockCall(const QStringList& arguments)
{
    const HelperRun run = runHelperProcess(QStringLiteral("gdbus"),
        QStringList { "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
            "/org/freedesktop/FileManager1", "--method" } + arguments);
    return QString::fromStdString(run.output);
}

TEST(RecordingFileReveal, AsksTheFileManagerOverDBusAndOpensTheFolderWithoutOne)
{
    const bool haveBus = QDBusConnection::sessionBus().isConnected();
    SKIP_OR_FAIL_WITHOUT_PEER(haveBus && programIsAvailable("/usr/bin/python3") && programIsAvailable("gdbus"),
        "a session bus, python3-dbusmock and gdbus");
    const std::filesystem::path file = "/tmp/some folder/Kivo Vesk Recording 2026-01-02 at 03.04.05.mp4";

    // No file manager on the bus: the folder opens with xdg-open, as an argument.
    {
        FileRevealLauncher launcher;
        // A real file manager owning the name would answer instead of the fallback, so the test
        // stops here.
        ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.FileManager1"));
        RecordingFileReveal::reveal(file, QDBusConnection::sessionBus(), launcher);
        ASSERT_TRUE(waitWithEvents([&] { return !launcher.started.empty(); }, 10000));
        ASSERT_EQ(launcher.started.size(), 1u);
        EXPECT_EQ(launcher.started[0].first, "xdg-open");
        EXPECT_EQ(launcher.started[0].second, std::vector<std::string> { "/tmp/some folder" });
    }

    // A file manager (python3-dbusmock): it is asked to show the file's URI.
    QProcess mock;
    // The system Python carries python3-dbusmock.
    mock.start(QStringLiteral("/usr/bin/python3"), { "-m", "dbusmock", "--session", "org.freedesktop.FileManager1",
                                               "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1" });
    ASSERT_TRUE(mock.waitForStarted(10000));
    // A started process has not yet claimed its bus name; calls sent before that would miss the
    // mock.
    ASSERT_TRUE(waitWithEvents([] {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.FileManager1").value();
    }, 15000)) << mock.readAllStandardError().toStdString();
    // The method must exist before the reveal asks for it. The signature "ass" is an array of
    // strings, the URIs, then one string, the startup id.
    fileRevealMockCall({ "org.freedesktop.DBus.Mock.AddMethod", "", "ShowItems", "ass", "", "" });
    FileRevealLauncher launcher;
    RecordingFileReveal::reveal(file, QDBusConnection::sessionBus(), launcher);
    QString calls;
    ASSERT_TRUE(waitWithEvents([&] {
        calls = fileRevealMockCall({ "org.freedesktop.DBus.Mock.GetCalls" });
        return calls.contains("ShowItems");
    }, 10000));
    const QString uri = QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded);
    EXPECT_TRUE(calls.contains(uri)) << calls.toStdString();
    // An absence cannot be waited for, so a late fallback gets 300 ms to appear.
    QTest::qWait(300);
    EXPECT_TRUE(launcher.started.empty()) << "the file manager answered: no folder opened";
    mock.kill();
    mock.waitForFinished(5000);
}

}
}
