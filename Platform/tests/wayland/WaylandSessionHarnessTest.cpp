// scripts/wayland-session itself, run from outside as CI runs it: the command
// inside sees a headless GNOME session whose Screenshot portal answers, on a
// private runtime folder, as a user of its own when run as root; once the
// command ends nothing of the session is left: no process of that user, no
// user, no runtime folder.

#include "testsupport/PeerRequirement.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace kivo {
namespace {

// The processes whose real user is `uid`, by their ids.
std::vector<int> waylandHarnessProcessesOf(uid_t uid)
{
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("Uid:", 0) == 0) {
                if (std::stoul(line.substr(4)) == uid)
                    found.push_back(std::stoi(name));
                break;
            }
    }
    return found;
}

TEST(WaylandSessionHarness, StartsTheSessionForTheCommandAndLeavesNothingBehind)
{
    // What the command reports, one fact a line.
    const QString report = QStringLiteral(
        "echo \"session=${KIVO_WAYLAND_SESSION:-none}\"; echo \"uid=$(id -u)\"; echo \"runtime=$XDG_RUNTIME_DIR\"; "
        "echo \"mode=$(stat -c %a \"$XDG_RUNTIME_DIR\")\"; "
        "test -S \"$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY\" && echo compositor=up; "
        "gdbus call --session -d org.freedesktop.portal.Desktop -o /org/freedesktop/portal/desktop "
        "-m org.freedesktop.DBus.Properties.Get org.freedesktop.portal.Screenshot version >/dev/null && echo portal=answers; "
        "echo \"desktop=$XDG_CURRENT_DESKTOP type=$XDG_SESSION_TYPE\"");
    QProcess session;
    session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    session.start(QStringLiteral(KIVO_SOURCE_DIR "/scripts/wayland-session"), { "/bin/sh", "-c", report });
    ASSERT_TRUE(session.waitForStarted(10000));
    ASSERT_TRUE(session.waitForFinished(240000)) << "the session never ended";
    const QString out = QString::fromUtf8(session.readAllStandardOutput());
    SKIP_OR_FAIL_WITHOUT_PEER(!out.contains("session=none"), "gnome-shell, xdg-desktop-portal-gnome, PipeWire (scripts/install-deps)");
    ASSERT_EQ(session.exitCode(), 0) << out.toStdString();

    const auto value = [&](const QString& key) {
        for (const QString& line : out.split('\n'))
            if (line.startsWith(key + "="))
                return line.mid(key.size() + 1);
        return QString();
    };
    EXPECT_EQ(value("session"), "1");
    EXPECT_EQ(value("compositor"), "up");
    EXPECT_EQ(value("portal"), "answers");
    EXPECT_EQ(value("mode"), "700") << "the runtime folder is private";
    EXPECT_TRUE(out.contains("desktop=GNOME type=wayland")) << out.toStdString();

    const uid_t uid = value("uid").toUInt();
    EXPECT_FALSE(std::filesystem::exists(value("runtime").toStdString())) << "the runtime folder is left";
    if (::getuid() == 0) {
        EXPECT_NE(uid, 0u) << "GNOME ran as root";
        EXPECT_EQ(waylandHarnessProcessesOf(uid), std::vector<int>()) << "processes of the session's user are left";
        EXPECT_EQ(::getpwuid(uid), nullptr) << "the session's user is left";
    }
}

}
}
