/*
 * Follows the setup controller through its life: showing the window, handing off to the companion
 * panel when settings open, coming back, and ending with an outcome. The fixture replaces the
 * desktop with fields and closures, and time with a virtual clock, so a test changes a field,
 * advances the clock or calls an activation method and then looks at the controller and its
 * checklist together. Some effects arrive only through the event loop, which is why several tests
 * process events before their last expectation or before they end.
 */
#include "KivoPermissions/CompanionPanel.h"
#include "KivoPermissions/PermissionChecklistView.h"
#include "KivoPermissions/PermissionSetupController.h"
#include "PermissionTestItems.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

using namespace kivo;
using namespace std::chrono_literals;

namespace {

// A controller over the onboarding items with a desktop the test sets.
struct ControllerFixture {
    // The order of the members matters. The list is made from f, and the controller refers to
    // both, so f has to be built first and, since members are destroyed in reverse, goes last.
    test::SetupFixture f;
    std::unique_ptr<PermissionChecklist> list = f.make(f.onboardingItems());
    std::vector<PermissionSetupOutcome> outcomes;
    int presents = 0, dismisses = 0;
    // Equal to the class given in settingsClasses below, so a hand-off starts with the settings
    // window in front.
    std::optional<std::string> frontmost = "Gnome-control-center";
    std::unique_ptr<PermissionSetupController> controller;

    ControllerFixture()
    {
        CompanionPanel::Dependencies d;
        // Read from the field at each call, so a test can switch applications midway by assigning
        // frontmost.
        d.frontmostApplication = [this] { return frontmost; };
        d.geometry = [] { return SettingsWindowGeometry::Geometry { { 100, 25, 800, 600 }, { 0, 0, 1440, 875 } }; };
        d.mainVisibleFrame = [] { return QRectF(0, 0, 1440, 875); };
        d.settingsRunning = [] { return true; };
        d.present = [](QWidget*) {};
        d.dismiss = [](QWidget*) {};
        d.clock = &f.clock;
        d.settingsClasses = { "Gnome-control-center" };
        controller = std::make_unique<PermissionSetupController>(
            *list,
            [this](PermissionSetupController& setup) {
                // Both buttons lead back to finish on the controller that asked for the content,
                // so the tests can call finish directly in place of a click.
                PermissionChecklistView::Content content;
                content.title = "Set up Kivo Vesk";
                content.onDone = [&setup] { setup.finish(PermissionSetupOutcome::done); };
                content.onLater = [&setup] { setup.finish(PermissionSetupOutcome::later); };
                return new PermissionChecklistView(*list, content);
            },
            "Kivo Vesk Setup", [this](PermissionSetupOutcome outcome) { outcomes.push_back(outcome); },
            [this](QWidget* window) {
                ++presents;
                window->show();
            },
            [this](QWidget* window) {
                ++dismisses;
                window->hide();
            },
            d);
    }
};

// The keyboard goes to another application, as the desktop moves it there:
// no window of this process keeps the focus. (The offscreen platform leaves
// it on a hidden window otherwise, once any earlier test activated one.) A
// window of the test's own takes it and goes, which clears it.
void focusGoesToAnotherApplication()
{
    QWindow other;
    other.show();
    other.requestActivate();
    // Activation is only a request until events are processed, so this has to run while the window
    // still exists.
    QApplication::processEvents();
}

}

TEST(PermissionSetupController, ShowFocusesAndLaterEndsOnce)
{
    ControllerFixture c;
    c.controller->show("notifications");
    ASSERT_TRUE(c.controller->window());
    EXPECT_EQ(c.controller->window()->windowTitle(), QStringLiteral("Kivo Vesk Setup"));
    // The focused item is kept in the defaults as well as in the list. Ending the setup must clear
    // the stored value, which is checked further down.
    EXPECT_EQ(c.f.defaults->stringValue("permissions.focus"), "notifications");
    EXPECT_EQ(c.list->focusedItemID(), "notifications");
    EXPECT_TRUE(c.list->isMonitoring());
    EXPECT_EQ(c.list->monitoringInterval(), 1500ms);
    // With no answers set, each item is missing, so done is refused: no outcome is reported and
    // the window stays. Later has no such condition and ends the setup.
    c.controller->finish(PermissionSetupOutcome::done);
    EXPECT_TRUE(c.outcomes.empty()) << "required items still missing";
    EXPECT_TRUE(c.controller->window());
    c.controller->finish(PermissionSetupOutcome::later);
    EXPECT_EQ(c.outcomes, std::vector<PermissionSetupOutcome> { PermissionSetupOutcome::later });
    EXPECT_FALSE(c.f.defaults->stringValue("permissions.focus"));
    EXPECT_FALSE(c.controller->window());
    EXPECT_FALSE(c.list->isMonitoring());
}

TEST(PermissionSetupController, ClosingTheWindowIsLater)
{
    ControllerFixture c;
    c.controller->show("camera");
    QWidget* window = c.controller->window();
    window->close();
    EXPECT_EQ(c.outcomes, std::vector<PermissionSetupOutcome> { PermissionSetupOutcome::later });
    EXPECT_FALSE(c.f.defaults->stringValue("permissions.focus"));
    // The window's own close has already reported later, so closing the controller afterwards must
    // not add a second outcome.
    c.controller->close();
    EXPECT_EQ(c.outcomes.size(), 1u);
}

TEST(PermissionSetupController, HandOffToTheCompanionAndBack)
{
    ControllerFixture c;
    // Statuses must be known before an action can follow from them, as an item without a status
    // has no call to action. After this, globalShortcuts is missing, has a destination and no
    // request, so its action opens the settings.
    c.list->refresh();
    c.controller->show();
    c.list->performAction("globalShortcuts");
    EXPECT_TRUE(c.controller->isHandedOff());
    EXPECT_FALSE(c.controller->window()->isVisible());
    ASSERT_TRUE(c.controller->companion());
    EXPECT_TRUE(c.controller->isCompanionVisible());
    EXPECT_TRUE(c.list->isMonitoring()) << "the companion is in sight";
    EXPECT_EQ(c.f.opened, std::vector<std::string> { "gnome-control-center keyboard" });

    // Another app in front: the companion hides and the monitoring stops.
    c.frontmost = "Firefox-esr";
    focusGoesToAnotherApplication();
    // The companion notices the change of application by looking again as time passes, so nothing
    // happens until the virtual clock moves.
    c.f.clock.advance(200ms);
    EXPECT_FALSE(c.controller->isCompanionVisible());
    EXPECT_FALSE(c.list->isMonitoring());

    // Back in the app: the companion closes, the window returns, the checklist looks again.
    c.controller->applicationDidBecomeActive();
    EXPECT_FALSE(c.controller->isHandedOff());
    EXPECT_FALSE(c.controller->companion());
    EXPECT_TRUE(c.controller->window()->isVisible());
    EXPECT_TRUE(c.list->isMonitoring());
    // The item is still missing after the trip to the settings. The list marks it as returned
    // without success once the new check has been dealt with.
    QApplication::processEvents();
    EXPECT_TRUE(c.list->returnedWithoutSuccess().count("globalShortcuts"));
}

TEST(PermissionSetupController, ASecondHandOffReplacesTheCompanion)
{
    ControllerFixture c;
    c.f.answers["camera"] = PermissionStatus::denied;
    c.list->refresh();
    c.controller->show();
    c.list->openSettings("globalShortcuts");
    CompanionPanel* first = c.controller->companion();
    c.list->openSettings("camera");
    // The test does not own this pointer, so it reads the replaced panel before any events are
    // processed.
    EXPECT_TRUE(first->isFinished());
    ASSERT_NE(c.controller->companion(), first);
    EXPECT_EQ(c.controller->companion()->item().id, "camera");
    QApplication::processEvents();
}

TEST(PermissionSetupController, AFailedOpenBringsTheWindowBack)
{
    ControllerFixture c;
    c.list->refresh();
    c.controller->show();
    // No settings program on this desktop: the hand-off ends at once.
    PermissionChecklist other("Kivo Vesk", PermissionStrings("en"), c.f.onboardingItems(), c.f.defaults, SettingsOpener {},
        c.f.relauncher, c.f.clock);
    // A separate controller over a list whose opener has nothing set up. It gets no outcome
    // callback and no companion dependencies, and a plain label serves as its content.
    PermissionSetupController setup(other, [&](PermissionSetupController&) { return new QLabel("x"); }, "t", {},
        [](QWidget* w) { w->show(); }, [](QWidget* w) { w->hide(); }, std::nullopt);
    setup.show();
    other.openSettings("globalShortcuts");
    EXPECT_FALSE(setup.isHandedOff());
    EXPECT_FALSE(setup.companion());
    EXPECT_TRUE(setup.window()->isVisible());
    // In place of the companion, the failed open leaves a hint on the item for doing it by hand.
    EXPECT_TRUE(other.manualHint("globalShortcuts"));
    QApplication::processEvents();
}

TEST(PermissionSetupController, DeactivatingTheAppKeepsTheWindow)
{
    ControllerFixture c;
    c.controller->show();
    c.controller->applicationDidResignActive();
    EXPECT_TRUE(c.controller->window()->isVisible()) << "nothing could bring a hidden window back";
    EXPECT_TRUE(c.controller->isVisible());
    EXPECT_TRUE(c.list->isMonitoring());
    // A minimized window is out of sight, so this time losing activation stops the monitoring.
    // Showing the window again resumes it.
    c.controller->window()->showMinimized();
    QApplication::processEvents();
    c.controller->applicationDidResignActive();
    EXPECT_FALSE(c.list->isMonitoring());
    c.controller->show();
    EXPECT_TRUE(c.list->isMonitoring());
}

TEST(PermissionSetupState, VersionsAndDue)
{
    PermissionSetupState state { Defaults::inMemory(), "kivo.setup" };
    EXPECT_EQ(state.completedVersion(), 0);
    EXPECT_FALSE(state.isInProgress());
    state.markInProgress();
    EXPECT_TRUE(state.isInProgress());
    state.markCompleted(3);
    EXPECT_EQ(state.completedVersion(), 3);
    EXPECT_FALSE(state.isInProgress());
    // With version 0 completed and 1 wanted, any one of the three flags makes the setup due, and
    // none of them leaves it alone. Once 1 is completed, even a set flag does not bring it back.
    EXPECT_TRUE(PermissionSetupState::isDue(0, 1, false, true, false));
    EXPECT_TRUE(PermissionSetupState::isDue(0, 1, false, false, true));
    EXPECT_TRUE(PermissionSetupState::isDue(0, 1, true, false, false));
    EXPECT_FALSE(PermissionSetupState::isDue(1, 1, true, false, false));
    EXPECT_FALSE(PermissionSetupState::isDue(0, 1, false, false, false));
}
