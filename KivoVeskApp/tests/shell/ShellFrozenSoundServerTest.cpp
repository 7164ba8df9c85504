// The installed program's review window playing a movie's sound, closed while
// the sound server is frozen (stopped, as one hung or starved of the
// processor): the window goes at once, by its close key or by the window
// manager's close, and the app runs on, opening the movie again at once.

#include "ShellSession.h"

#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/PrivateSoundServer.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using kivo::test::PrivateSoundServer;
using kivo::test::ShellSession;

namespace shellFrozenSoundServerTestLocal {

class ShellFrozenSoundServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_OR_FAIL_WITHOUT_PEER(PrivateSoundServer::toolsAvailable() && kivo::test::programIsAvailable("wmctrl"),
            "pulseaudio, pactl and wmctrl");
        // Before the session, which hands this process's PULSE_SERVER to the app.
        sound = std::make_unique<PrivateSoundServer>(folder.path() / "runtime");
        ASSERT_TRUE(sound->ready());
        ASSERT_TRUE(PrivateSoundServer::pactl({ "set-default-sink", "spk" }));
        session = std::make_unique<ShellSession>();
        ASSERT_TRUE(session->ready()) << session->problem().toStdString();
        session->skipOnboarding();
        // A name in Hebrew and Arabic, as the window's title shows it.
        movie = session->home() + QString::fromUtf8("/\u05e7\u05dc\u05d9\u05e4 \u0645\u0642\u0637\u0639.mp4");
        QString output;
        ASSERT_EQ(session->run("ffmpeg", { "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=6", "-f",
                                             "lavfi", "-i", "sine=frequency=440:duration=6", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                             "-c:a", "aac", "-shortest", movie },
                      &output, 60'000),
            0)
            << output.toStdString();
    }
    void TearDown() override
    {
        if (sound)
            sound->setStalled(false);
        if (HasFailure() && session)
            std::fprintf(stderr, "app output:\n%s\n", session->appOutput().toLocal8Bit().constData());
        session.reset();
        sound.reset();
    }
    bool soundPlays()
    {
        QString streams;
        session->run("pactl", { "list", "short", "sink-inputs" }, &streams, 10'000);
        return !streams.trimmed().isEmpty();
    }

    kivo::test::TemporaryFolder folder;
    std::unique_ptr<PrivateSoundServer> sound;
    std::unique_ptr<ShellSession> session;
    QString movie;
};

}
using namespace shellFrozenSoundServerTestLocal;

TEST_F(ShellFrozenSoundServer, AReviewPlayingSoundClosesAtOnceWhileTheServerIsFrozen)
{
    struct Road {
        const char* name;
        std::function<void(ShellSession&, const QString& window)> close;
    };
    const Road roads[] = {
        { "Ctrl+W", [](ShellSession& session, const QString&) { session.run("xdotool", { "key", "ctrl+w" }); } },
        { "the window manager's close", [](ShellSession& session, const QString& window) { session.run("wmctrl", { "-i", "-c", window }); } },
    };
    ASSERT_TRUE(session->startApp());
    ASSERT_TRUE(session->waitForAppWindow("Kivo Vesk")); // the launcher: no tray host here
    const QString title = QString::fromUtf8("\u05e7\u05dc\u05d9\u05e4");
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        ASSERT_EQ(session->run(session->program(), { movie }), 0);
        ASSERT_TRUE(session->waitForAppWindow(title));
        const QString window = session->appWindows(title).value(0);
        session->run("xdotool", { "windowactivate", "--sync", window });
        ASSERT_EQ(session->run("xdotool", { "key", "space" }), 0);
        ASSERT_TRUE(ShellSession::waitUntil([&] { return soundPlays(); }, 10'000)) << "the movie's sound never reached the server";
        sound->setStalled(true);
        // Long enough for the sound to fill what the server takes and wait on it.
        QThread::msleep(500);
        QElapsedTimer closing;
        closing.start();
        road.close(*session, window);
        const bool closed = ShellSession::waitUntil([&] { return session->appWindows(title).isEmpty(); }, 1500);
        const qint64 closedAfter = closing.elapsed();
        EXPECT_TRUE(closed) << "the review window stood " << closedAfter << " ms with the sound server frozen";
        // The app is not held either: the movie opened again, the server
        // still frozen, shows at once.
        ASSERT_EQ(session->run(session->program(), { movie }), 0);
        EXPECT_TRUE(session->waitForAppWindow(title, 5000)) << "the app stood with the sound server frozen";
        sound->setStalled(false);
        ASSERT_TRUE(session->waitForAppWindow(title));
        session->run("xdotool", { "windowactivate", "--sync", session->appWindows(title).value(0) });
        session->run("xdotool", { "key", "ctrl+w" });
        ASSERT_TRUE(ShellSession::waitUntil([&] { return session->appWindows(title).isEmpty(); }, 10'000));
        EXPECT_EQ(session->app().state(), QProcess::Running);
    }
}
