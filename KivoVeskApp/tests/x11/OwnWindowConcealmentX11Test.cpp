// Our windows kept away while a shared screen records, on the real X server
// of scripts/test-session: a window of the app shown while they are away
// (Settings asked for, the launcher of a second start) goes too, whether
// another was shown when the recording began or none, and comes back with
// them; the recording's own marks, kept above every window, stay.

#include "KivoVeskApp/CaptureFlow/OwnWindowConcealment.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/PeerRequirement.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using namespace kivo;

TEST(OwnWindowConcealmentX11, AWindowShownWhileARecordingKeepsThemAwayGoesTooAndComesBack)
{
    SKIP_OR_FAIL_WITHOUT_PEER(qGuiApp && QGuiApplication::platformName() == "xcb", "an X display (DISPLAY unset)");
    for (const bool launcherOpen : { true, false }) {
        SCOPED_TRACE(launcherOpen ? "the launcher open" : "no window open");
        QWidget launcher;
        launcher.setWindowTitle(QStringLiteral("Kivo Vesk"));
        launcher.resize(300, 200);
        if (launcherOpen) {
            launcher.show();
            ASSERT_TRUE(test::waitWithEvents([&] { return launcher.windowHandle()->isExposed(); }, 10000));
        }
        OwnWindowConcealment concealment;
        bool concealed = false;
        concealment.conceal([&] { concealed = true; }, OwnWindowConcealment::Reach::everyShown);
        ASSERT_TRUE(test::waitWithEvents([&] { return concealed; }, 10000));
        EXPECT_FALSE(launcher.isVisible());

        QWidget settings;
        settings.setWindowTitle(QStringLiteral("Settings"));
        settings.resize(300, 200);
        QWidget mark(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        mark.resize(100, 40);
        settings.show();
        mark.show();
        EXPECT_TRUE(test::waitWithEvents([&] { return !settings.isVisible(); }, 5000)) << "Settings stayed on the recorded screen";
        test::waitWithEvents([] { return false; }, 200);
        EXPECT_TRUE(mark.isVisible()) << "the recording's own mark was taken away";

        concealment.reveal();
        EXPECT_TRUE(settings.isVisible()) << "Settings did not come back";
        EXPECT_EQ(launcher.isVisible(), launcherOpen);
    }
}
