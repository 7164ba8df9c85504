// The permission checklist in a headless GNOME Wayland session: the screen row
// says what the desktop's permission store holds for this app's screenshots,
// as the portal itself reads it, and its "Ask Again" puts a refusal back.

#include "KivoPermissions/PermissionChecklistView.h"
#include "KivoPermissions/PermissionItems.h"
#include "KivoPermissions/PermissionPresentationRules.h"
#include "KivoPermissions/PermissionRow.h"
#include "KivoPermissions/PermissionStatusLabel.h"
#include "KivoPermissions/PermissionStrings.h"
#include "KivoPermissions/tests/PermissionTestItems.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/WaylandTestSession.h"

#include <QtCore/QDir>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace kivo {
namespace {

// One table entry: the value put in the store before a checklist is built, then the status, title
// and button expected from it.
struct WaylandScreenshotRowCase {
    const char* stored; // what the store holds; none: no entry at all
    PermissionStatus status;
    const char* text;
    PermissionCTA cta;
};

class PermissionChecklistWayland : public ::testing::Test {
protected:
    // A skip or fatal failure raised here keeps the test body from running; googletest still calls
    // TearDown.
    void SetUp() override { SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION(); }
    // Also runs after a failed ASSERT, which only returns from the test body, so a "no" stored by
    // one test does not carry over to the next.
    void TearDown() override { test::setWaylandScreenshotPermission("yes"); } // as the session began

    // Builds a new list with the screen item alone and refreshes it once, so a test has to set the
    // store before calling this.
    std::unique_ptr<PermissionChecklist> checklist()
    {
        auto list = std::make_unique<PermissionChecklist>("Kivo Vesk", PermissionStrings("en"),
            std::vector<PermissionItem> { PermissionItems::waylandScreenshots(
                "Lets Kivo Vesk capture your screen through the desktop.", PermissionRequirement::required, PermissionStrings("en")) },
            m_fixture.defaults, m_fixture.opener(), m_fixture.relauncher, m_fixture.clock);
        list->refresh();
        return list;
    }

    // googletest creates a new fixture object for each test, while the cases looped over inside
    // one test share this one.
    test::SetupFixture m_fixture;
};

TEST_F(PermissionChecklistWayland, TheScreenshotsRowReadsThePermissionStore)
{
    // Only "no" counts as missing and offers a button. "yes" and "ask" are both granted, so the
    // title is what tells them apart; a store without an entry must read exactly like "ask".
    const std::vector<WaylandScreenshotRowCase> cases = {
        { "yes", PermissionStatus::granted, "Allowed", PermissionCTA::none },
        { "no", PermissionStatus::missing, "Refused", PermissionCTA::request },
        { "ask", PermissionStatus::granted, "Asks once", PermissionCTA::none },
        { nullptr, PermissionStatus::granted, "Asks once", PermissionCTA::none },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "no entry");
        // The store outlives each turn of the loop, so every case first replaces what the previous
        // one left. A failed write ends the whole test, not just this case.
        if (c.stored)
            ASSERT_TRUE(test::setWaylandScreenshotPermission(c.stored));
        else
            test::forgetWaylandScreenshotPermissions();
        auto list = checklist();
        EXPECT_EQ(list->status("screenCapture"), c.status);
        EXPECT_EQ(PermissionPresentationRules::statusTitle(*list, *list->item("screenCapture")), QString(c.text));
        EXPECT_EQ(list->cta("screenCapture"), c.cta);
    }
}

TEST_F(PermissionChecklistWayland, AskAgainTurnsARefusalBackToAskingAndTheRowShowsIt)
{
    ASSERT_TRUE(test::setWaylandScreenshotPermission("no"));
    auto list = checklist();
    PermissionChecklistView::Content content;
    content.title = QStringLiteral("Set up Kivo Vesk");
    PermissionChecklistView view(*list, content);
    view.show();
    // The row is looked up by object name below, so the rows are built first, and the size hint is
    // taken after that.
    view.rebuildNow();
    view.resize(view.sizeHint());
    QApplication::processEvents();
    auto* row = view.findChild<PermissionRow*>(QStringLiteral("row:screenCapture"));
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->findChild<PermissionStatusLabel*>());
    EXPECT_EQ(row->findChild<PermissionStatusLabel*>()->title(), QStringLiteral("Refused"));
    auto* button = row->findChild<QAbstractButton*>(QStringLiteral("cta"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("Ask Again"));
    if (const QByteArray folder = qgetenv("KIVO_WAYLAND_SHOTS"); !folder.isEmpty())
        view.grab().toImage().save(QDir(QString::fromLocal8Bit(folder)).filePath("checklist-refused.png"));

    bool done = false;
    // The action is asked of the list directly; the button above is checked for its text but not
    // clicked. Completion arrives through the callback, so events are run until it sets the flag.
    list->performAction("screenCapture", [&] { done = true; });
    ASSERT_TRUE(test::waitWithEvents([&] { return done; }));
    list->refresh();
    ASSERT_TRUE(test::waitWithEvents([&] { return !list->isRefreshing(); }));
    // Read past the checklist, so a row that merely changed its own words would not pass.
    EXPECT_EQ(PortalPermissionStore::screenshotPermission(), ScreenshotPermission::asksOnce) << "the store itself was put back";
    EXPECT_EQ(list->status("screenCapture"), PermissionStatus::granted);
    view.rebuildNow();
    QApplication::processEvents();
    // Looked up afresh, since the rebuild may have replaced the row found earlier.
    row = view.findChild<PermissionRow*>(QStringLiteral("row:screenCapture"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->findChild<PermissionStatusLabel*>()->title(), QStringLiteral("Asks once"));
    if (const QByteArray folder = qgetenv("KIVO_WAYLAND_SHOTS"); !folder.isEmpty())
        view.grab().toImage().save(QDir(QString::fromLocal8Bit(folder)).filePath("checklist-asks-once.png"));
}

}
}
