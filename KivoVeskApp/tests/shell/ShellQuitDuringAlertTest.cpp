// A quit asked while a save alert is already up (the user closed an editor or
// a review window, and the alert asks) is never lost: it waits for that alert,
// and the answer the user gives there answers the quit too. Each case drives
// the installed program: the window closed as the window manager's close
// button does, `quit` over D-Bus, then the alert's default button (Save).

#include "ShellSession.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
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

    void focus(const QString& window)
    {
        for (int i = 0; i < 100 && session->activeWindow() != window; ++i)
            QThread::msleep(50);
    }

    // Opens the window's Save As panel, asks to quit while it is up, and
    // answers the panel with `panelKey`: the quit must not have gone yet.
    void quitWhileSaveAsIsUp(const QString& window, const char* panelKey, const QString& typedName = {})
    {
        focus(window);
        const QStringList withWindow = session->appWindows();
        ASSERT_EQ(session->run("xdotool", { "key", "ctrl+shift+s" }), 0);
        const QString panel = newWindow(withWindow);
        ASSERT_FALSE(panel.isEmpty()) << "no Save As panel";
        ASSERT_EQ(quit(), 0);
        QThread::msleep(300);
        EXPECT_EQ(session->app().state(), QProcess::Running) << "the panel is not answered yet";
        focus(panel);
        if (!typedName.isEmpty())
            ASSERT_EQ(session->run("xdotool", { "key", "ctrl+a", "type", typedName }), 0);
        ASSERT_EQ(session->run("xdotool", { "key", panelKey }), 0);
    }

    // Cancelling the panel brings the unsaved question; its Cancel keeps the
    // app running, and a later quit asks again and saves with Save.
    void cancelPanelThenQuestionThenQuitAgain(const QString& window)
    {
        const QStringList withWindow = session->appWindows();
        ASSERT_NO_FATAL_FAILURE(quitWhileSaveAsIsUp(window, "Escape"));
        QThread::msleep(300);
        QString alert = newWindow(withWindow);
        ASSERT_FALSE(alert.isEmpty()) << "the quit was lost with the panel";
        focus(alert);
        ASSERT_EQ(session->run("xdotool", { "key", "Escape" }), 0); // Cancel
        QThread::msleep(1000);
        ASSERT_EQ(session->app().state(), QProcess::Running) << "Cancel did not keep the app";
        ASSERT_EQ(quit(), 0);
        alert = newWindow(withWindow);
        ASSERT_FALSE(alert.isEmpty()) << "a later quit did not ask";
        focus(alert);
        ASSERT_EQ(session->run("xdotool", { "key", "Return" }), 0); // Save
        EXPECT_TRUE(session->waitForAppExit()) << "the later quit was lost";
    }

    QString openEditor()
    {
        const QStringList before = session->appWindows();
        if (session->run("gdbus", { "call", "--session", "--dest", "dev.kivo.KivoVesk", "--object-path",
                "/dev/kivo/KivoVesk", "--method", "org.freedesktop.Application.ActivateAction", "capture-fullscreen",
                "[]", "{}" }))
            return {};
        return newWindow(before); // a capture counts as unsaved from the start
    }

    // A movie of the user's, edited (its start moved to 1 s) so it asks.
    QString openEditedReview()
    {
        const QString movie = session->home() + "/clip.mp4";
        QString output;
        if (session->run("ffmpeg", { "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=3",
                "-c:v", "libx264", "-pix_fmt", "yuv420p", movie }, &output, 60'000))
            return {};
        const QStringList before = session->appWindows();
        if (session->run(session->program(), { movie }) || !session->waitForAppWindow("clip"))
            return {};
        const QString review = newWindow(before);
        focus(review);
        session->run("xdotool", { "key", "Right", "key", "i" });
        QThread::msleep(300);
        return review;
    }

    QStringList savedAnywhere(const QString& pattern)
    {
        QStringList found;
        QDirIterator files(session->home(), { pattern }, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            found << files.next();
        return found;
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

TEST_F(ShellQuitDuringAlert, AQuitAskedWhileAnEditorsSaveAsPanelIsUpWaitsForItsSave)
{
    const QString editor = openEditor();
    ASSERT_FALSE(editor.isEmpty());
    ASSERT_NO_FATAL_FAILURE(quitWhileSaveAsIsUp(editor, "Return"));
    EXPECT_TRUE(session->waitForAppExit()) << "the quit was lost";
    EXPECT_EQ(savedAnywhere("*.png").size(), 1);
}

TEST_F(ShellQuitDuringAlert, AQuitAskedWhileAReviewWindowsSaveAsPanelIsUpWaitsForItsSave)
{
    const QString review = openEditedReview();
    ASSERT_FALSE(review.isEmpty());
    const QString copy = session->home() + "/copy.mp4";
    ASSERT_NO_FATAL_FAILURE(quitWhileSaveAsIsUp(review, "Return", copy));
    EXPECT_TRUE(session->waitForAppExit()) << "the quit was lost";
    EXPECT_GT(QFileInfo(copy).size(), 0) << "the quit did not wait for the write";
}

TEST_F(ShellQuitDuringAlert, AnEditorsSaveAsPanelCancelledDuringAQuitAsksTheUnsavedQuestion)
{
    const QString editor = openEditor();
    ASSERT_FALSE(editor.isEmpty());
    ASSERT_NO_FATAL_FAILURE(cancelPanelThenQuestionThenQuitAgain(editor));
    EXPECT_EQ(saved("*.png").size(), 1);
}

TEST_F(ShellQuitDuringAlert, AReviewWindowsSaveAsPanelCancelledDuringAQuitAsksTheUnsavedQuestion)
{
    const QString review = openEditedReview();
    ASSERT_FALSE(review.isEmpty());
    ASSERT_NO_FATAL_FAILURE(cancelPanelThenQuestionThenQuitAgain(review));
    EXPECT_EQ(saved("*.mp4").size(), 1);
}
