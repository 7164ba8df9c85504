// The editor's road on GNOME Wayland from the command line, the app already
// running: `kivo-vesk capture fullscreen` opens the editor on the whole
// screen (Wayland tells no client where the pointer is, and the screen under
// it must still be found), Ctrl+Shift+S opens Save As, `kivo-vesk quit`
// waits for that panel, Escape on it brings the unsaved question, whose
// Cancel keeps the app, and Save there, at the next quit, saves and quits.

#include "KivoVesk/tests/RecordingTestSupport.h"
#include "WaylandAppProcess.h"
#include "testsupport/AccessibleTree.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/GnomeRemoteInput.h"
#include "testsupport/WaylandTestSession.h"

#include <QtCore/QDir>

#include <gtest/gtest.h>

namespace kivo {
namespace {

using Keys = test::GnomeRemoteInput;

TEST(EditorQuitWayland, AFullScreenCaptureFromTheCommandLineAndAQuitWhileItsSaveAsPanelIsUp)
{
    SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION();
    ASSERT_TRUE(test::setWaylandScreenshotPermission("yes"));
    test::GnomeRemoteInput input;
    ASSERT_TRUE(input.started()) << input.failure();
    test::AccessibleTree tree;
    ASSERT_TRUE(tree.connected()) << tree.failure();
    test::WaylandAppProcess app;
    ASSERT_TRUE(app.start()) << app.failure();
    const auto active = [&] { return test::activeAccessibleWindow(tree); };

    ASSERT_TRUE(app.run({ "capture", "fullscreen" }));
    ASSERT_TRUE(test::waitWithEvents([&] { return app.said("Editor presented") || app.said("Capture failed"); }, 30000))
        << app.log().toStdString();
    ASSERT_FALSE(app.said("Capture failed")) << app.log().toStdString();
    // The editor's title marks the capture unsaved from the start.
    const QString editor = QStringLiteral("Kivo Vesk*");
    ASSERT_TRUE(test::waitWithEvents([&] { return active() == editor; }, 15000)) << active().toStdString();

    // Ctrl+Shift+S, pressed again until the panel has the keyboard.
    ASSERT_TRUE(test::waitWithEvents([&] {
        EXPECT_TRUE(input.press({ Keys::controlKey, Keys::shiftKey, 0x73 })) << input.failure();
        return test::waitWithEvents([&] { return active() == "Save As"; }, 2000);
    }, 15000)) << "no Save As panel; in front: " << active().toStdString();
    ASSERT_TRUE(app.run({ "quit" }));
    recordingtest::runFor(1.0);
    EXPECT_EQ(app.process().state(), QProcess::Running) << "the quit did not wait for the panel";
    EXPECT_EQ(active(), "Save As");

    EXPECT_TRUE(input.press({ Keys::escapeKey }));
    ASSERT_TRUE(test::waitWithEvents([&] { return active() == "Kivo Vesk"; }, 10000))
        << "no unsaved question once the panel was cancelled; in front: " << active().toStdString();
    EXPECT_TRUE(input.press({ Keys::escapeKey })); // its Cancel
    ASSERT_TRUE(test::waitWithEvents([&] { return active() == editor; }, 10000)) << active().toStdString();
    EXPECT_EQ(app.process().state(), QProcess::Running) << "Cancel did not keep the app";

    ASSERT_TRUE(app.run({ "quit" }));
    ASSERT_TRUE(test::waitWithEvents([&] { return active() == "Kivo Vesk"; }, 10000)) << "a later quit did not ask";
    EXPECT_TRUE(input.press({ Keys::returnKey })); // Save
    EXPECT_TRUE(test::waitWithEvents([&] { return app.process().state() == QProcess::NotRunning; }, 15000)) << "the quit was lost";
    EXPECT_EQ(QDir(QString::fromStdString((app.home().path() / "Downloads").string())).entryList({ "*.png" }, QDir::Files).size(), 1);
}

}
}
