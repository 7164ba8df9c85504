// Videos reach the installed program's review windows: from the command line
// (a second start hands them to the first over D-Bus), one after another, a
// file that is no movie shown as an error without stopping the rest, and a
// quit with the user's movie unedited asks nothing.

#include "ShellSession.h"

#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <cstdio>

using kivo::test::ShellSession;

namespace shellReviewWindowTestLocal {

class ShellReviewWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = std::make_unique<ShellSession>();
        ASSERT_TRUE(session->ready()) << session->problem().toStdString();
        session->skipOnboarding();
    }

    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "app output:\n%s\n", session->appOutput().toLocal8Bit().constData());
        session.reset();
    }

    QString makeMovie(const QString& name)
    {
        const QString path = session->home() + "/" + name;
        QString output;
        const int status = session->run("ffmpeg", { "-v", "error", "-y", "-f", "lavfi", "-i",
            "testsrc2=size=320x240:rate=30:duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", path }, &output, 60'000);
        EXPECT_EQ(status, 0) << output.toStdString();
        return path;
    }

    std::unique_ptr<ShellSession> session;
};

}
using namespace shellReviewWindowTestLocal;

TEST_F(ShellReviewWindow, VideosFromTheCommandLineOpenInReviewWindowsAndQuitLeavesThemAsTheyAre)
{
    ASSERT_TRUE(session->startApp());
    ASSERT_TRUE(session->waitForAppWindow("Kivo Vesk")); // the launcher: no tray host here
    const QString movie = makeMovie("holiday-clip.mp4");
    const QString notAMovie = session->home() + "/notes.mp4";
    {
        QFile text(notAMovie);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a movie\n");
    }
    const int before = session->appWindows().size();
    QString output;
    // The failing file comes first: its error shows and the movie still opens.
    EXPECT_EQ(session->run(session->program(), { notAMovie, movie }, &output), 0) << output.toStdString();
    EXPECT_TRUE(session->waitForAppWindow("holiday-clip"));
    // The error alert of notes.mp4 besides the review window.
    bool alert = false;
    for (int i = 0; i < 100 && !alert; ++i) {
        alert = session->appWindows().size() >= before + 2;
        QThread::msleep(100);
    }
    EXPECT_TRUE(alert);
    session->run("xdotool", { "key", "Return" });
    for (int i = 0; i < 50 && session->appWindows().size() > before + 1; ++i)
        QThread::msleep(100);
    const int withReview = session->appWindows().size();
    EXPECT_EQ(withReview, before + 1);

    // Quit with the user's movie as it was opened asks nothing: it is on disk
    // as it is, and the app ends.
    ASSERT_EQ(session->run("gdbus", { "call", "--session", "--dest", "dev.kivo.KivoVesk", "--object-path",
                  "/dev/kivo/KivoVesk", "--method", "org.freedesktop.Application.ActivateAction", "quit", "[]", "{}" }),
        0);
    // An app that has already ended by now is one the quit did not hold up:
    // waitForFinished answers false for it.
    EXPECT_TRUE(session->app().state() == QProcess::NotRunning || session->app().waitForFinished(20'000)) << "the quit was held up";
    // The user's movie is never the review's to delete.
    EXPECT_TRUE(QFile::exists(movie));
}
