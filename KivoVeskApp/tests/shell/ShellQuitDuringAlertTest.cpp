// A quit asked while a save alert is already up (the user closed an editor or
// a review window, and the alert asks) is never lost: it waits for that alert,
// and the answer the user gives there answers the quit too. Each case drives
// the installed program: the window closed as the window manager's close
// button does, `quit` over D-Bus, then the alert's default button (Save).

#include "ShellSession.h"

#include <QtCore/QDir>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <cstdio>

using kivo::test::ShellSession;

namespace shellQuitDuringAlertTestLocal {

class ShellQuitDuringAlert : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = std::make_unique<ShellSession>();
        ASSERT_TRUE(session->ready()) << session->problem().toStdString();
        session->skipOnboarding();
        ASSERT_TRUE(session->startApp());
        ASSERT_TRUE(session->waitForAppWindow("Kivo Vesk")); // the launcher: no tray host here
    }

    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "app output:\n%s\n", session->appOutput().toLocal8Bit().constData());
        session.reset();
    }

    int quit()
    {
        return session->run("gdbus", { "call", "--session", "--dest", "dev.kivo.KivoVesk", "--object-path",
            "/dev/kivo/KivoVesk", "--method", "org.freedesktop.Application.ActivateAction", "quit", "[]", "{}" });
    }

    // The app's window that was not among `before`, once there is one.
    QString newWindow(const QStringList& before)
    {
        for (int i = 0; i < 200; ++i) {
            for (const QString& window : session->appWindows())
                if (!before.contains(window))
                    return window;
            QThread::msleep(100);
        }
        return {};
    }

    // Closes the window as its close button does, waits for the save alert
    // it brings, asks to quit while that alert is up and answers it with its
    // default button: the app ends, having saved once.
    void closeQuitAndSave(const QString& window)
    {
        const QStringList withWindow = session->appWindows();
        ASSERT_EQ(session->run("wmctrl", { "-i", "-c", window }), 0);
        const QString alert = newWindow(withWindow);
        ASSERT_FALSE(alert.isEmpty()) << "closing brought no save alert";
        ASSERT_EQ(quit(), 0);
        QThread::msleep(300); // the quit's request reaches the app while its alert is up
        EXPECT_EQ(session->app().state(), QProcess::Running) << "the alert is not answered yet";
        for (int i = 0; i < 100 && session->activeWindow() != alert; ++i)
            QThread::msleep(50);
        ASSERT_EQ(session->run("xdotool", { "key", "Return" }), 0); // Save
        EXPECT_TRUE(session->waitForAppExit()) << "the quit was lost";
        EXPECT_EQ(session->app().exitCode(), 0);
    }

    QStringList saved(const QString& pattern)
    {
        return QDir(session->home() + "/Downloads").entryList({ pattern }, QDir::Files);
    }

    std::unique_ptr<ShellSession> session;
};

}
using namespace shellQuitDuringAlertTestLocal;

TEST_F(ShellQuitDuringAlert, AnEditorsAlertAnsweredWithSaveSavesAndQuits)
{
    const QStringList before = session->appWindows();
    ASSERT_EQ(session->run("gdbus", { "call", "--session", "--dest", "dev.kivo.KivoVesk", "--object-path",
                  "/dev/kivo/KivoVesk", "--method", "org.freedesktop.Application.ActivateAction", "capture-fullscreen",
                  "[]", "{}" }),
        0);
    const QString editor = newWindow(before); // a capture counts as unsaved from the start
    ASSERT_FALSE(editor.isEmpty());
    ASSERT_NO_FATAL_FAILURE(closeQuitAndSave(editor));
    EXPECT_EQ(saved("*.png").size(), 1);
}

TEST_F(ShellQuitDuringAlert, AReviewWindowsAlertAnsweredWithSaveSavesOnceAndQuits)
{
    const QString movie = session->home() + "/clip.mp4";
    QString output;
    ASSERT_EQ(session->run("ffmpeg", { "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=3",
                  "-c:v", "libx264", "-pix_fmt", "yuv420p", movie }, &output, 60'000),
        0) << output.toStdString();
    const QStringList before = session->appWindows();
    ASSERT_EQ(session->run(session->program(), { movie }), 0);
    ASSERT_TRUE(session->waitForAppWindow("clip"));
    const QString review = newWindow(before);
    ASSERT_FALSE(review.isEmpty());
    // A movie of the user's asks only once edited: its start moved to 1 s.
    for (int i = 0; i < 100 && session->activeWindow() != review; ++i)
        QThread::msleep(50);
    ASSERT_EQ(session->run("xdotool", { "key", "Right", "key", "i" }), 0);
    QThread::msleep(300);
    ASSERT_NO_FATAL_FAILURE(closeQuitAndSave(review));
    EXPECT_EQ(saved("*.mp4").size(), 1);
    EXPECT_TRUE(QFile::exists(movie));
}
