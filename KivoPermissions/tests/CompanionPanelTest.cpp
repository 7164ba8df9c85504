/*
 * Checks where the companion panel stands, when it shows, hides and closes, and which instructions
 * it gives. The placement tests call the layout and window choice directly with plain rectangles.
 * The panel tests replace the desktop with settable fields and move a test clock, so each timed
 * look happens exactly when the test advances it. The content tests look up the built widgets by
 * object name.
 */
#include "KivoPermissions/CompanionContent.h"
#include "KivoPermissions/CompanionLayout.h"
#include "KivoPermissions/CompanionPanel.h"
#include "PermissionTestItems.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QAbstractButton>

#include <gtest/gtest.h>

using namespace kivo;
using namespace std::chrono_literals;

TEST(CompanionLayout, BesideTheWindowInsideTheScreen)
{
    // Screen 1440 x 875 from the top; panel 300 x 420.
    const QRectF screen(0, 0, 1440, 875);
    const QSizeF panel(300, 420);
    struct Case {
        QRectF window;
        QSizeF size;
        QRectF expected;
    };
    // The gap is 12. To the right of the first window: 100 + 800 + 12 = 912. In the second case
    // that side would end at 700 + 700 + 12 + 300 = 1712, past 1440, so the panel goes to 700 - 12
    // - 300 = 388. In the third, 1140 + 300 is exactly 1440 and still fits. The low window's panel
    // moves up to 875 - 420 = 455.
    const Case cases[] = {
        { { 100, 25, 800, 600 }, panel, { 912, 25, 300, 420 } },    // right of the window, tops level
        { { 700, 25, 700, 600 }, panel, { 388, 25, 300, 420 } },    // no room on the right: left
        { { 100, 25, 1028, 600 }, panel, { 1140, 25, 300, 420 } },  // ends exactly at the edge: still right
        { { 0, 0, 1440, 875 }, panel, { 0, 0, 300, 420 } },         // neither side: clamped over the window
        { { 100, 25, 800, 600 }, { 300, 1000 }, { 912, 0, 300, 875 } }, // too tall: the screen's height
        { { 100, 700, 800, 600 }, panel, { 912, 455, 300, 420 } },  // low window: kept on screen
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompanionLayout::frame(c.window, screen, c.size, 12), c.expected) << c.window.x() << "," << c.window.width();
    // Without a window the panel stands at the right edge, 1440 - 12 - 300 = 1128, centred
    // vertically at (875 - 420) / 2 = 227.5.
    EXPECT_EQ(CompanionLayout::fallbackFrame(screen, panel, 12), QRectF(1128, 227.5, 300, 420));
}

TEST(SettingsWindowGeometry, LargestSettingsWindowOnTheScreenShowingMostOfIt)
{
    const std::vector<std::string> classes { "gnome-control-center", "Gnome-control-center" };
    // The two available areas differ, the first losing 32 points at the top, so the visible frame
    // in a result tells which screen was chosen.
    const std::vector<SettingsWindowGeometry::Screen> screens { { { 0, 0, 1920, 1080 }, { 0, 32, 1920, 1048 } },
        { { 1920, 0, 1920, 1080 }, { 1920, 0, 1920, 1080 } } };
    const auto window = [](std::string cls, QRectF frame, bool onScreen = true) {
        // The instance name "x" is in no list, so these windows can match by their class only.
        return DesktopClientWindow { "x", std::move(cls), frame, onScreen };
    };
    EXPECT_FALSE(SettingsWindowGeometry::choose({ window("Firefox", { 0, 0, 800, 600 }) }, classes, screens));
    EXPECT_FALSE(SettingsWindowGeometry::choose({ window("Gnome-control-center", { 0, 0, 800, 600 }, false) }, classes, screens));
    EXPECT_FALSE(SettingsWindowGeometry::choose({ window("Gnome-control-center", { 0, 0, 0, 600 }) }, classes, screens));
    // The larger window is listed second, that is, further back: size counts before stacking
    // order.
    const auto larger = SettingsWindowGeometry::choose({ window("Gnome-control-center", { 10, 10, 600, 400 }),
        window("Gnome-control-center", { 20, 20, 800, 600 }) }, classes, screens);
    ASSERT_TRUE(larger);
    EXPECT_EQ(larger->frame, QRectF(20, 20, 800, 600));
    EXPECT_EQ(larger->visibleFrame, QRectF(0, 32, 1920, 1048));
    const auto first = SettingsWindowGeometry::choose({ window("Gnome-control-center", { 10, 10, 800, 600 }),
        window("Gnome-control-center", { 30, 30, 600, 800 }) }, classes, screens);
    EXPECT_EQ(first->frame, QRectF(10, 10, 800, 600)) << "of equal areas the frontmost";
    // The window spans 1680 to 2480, so 240 points of its width lie on the first screen and 560 on
    // the second.
    const auto straddling = SettingsWindowGeometry::choose({ window("Gnome-control-center", { 1680, 100, 800, 600 }) }, classes, screens);
    EXPECT_EQ(straddling->visibleFrame, QRectF(1920, 0, 1920, 1080));
    EXPECT_FALSE(SettingsWindowGeometry::choose({ window("Gnome-control-center", { 0, 0, 800, 600 }) }, classes, {}));
}

namespace {

// A desktop the test sets: what is in front, where the settings window stands.
struct CompanionDesktop {
    std::optional<std::string> frontmost = "Gnome-control-center";
    std::optional<SettingsWindowGeometry::Geometry> geometry = SettingsWindowGeometry::Geometry { { 100, 25, 800, 600 }, { 0, 0, 1440, 875 } };
    std::optional<QRectF> mainVisible = QRectF(0, 0, 1440, 875);
    bool running = true;
    int presented = 0, dismissed = 0;

    // The functions read the fields at each call, so a test changes the desktop by assigning to a
    // field. They hold this object's address, so it must outlive the panel; the tests declare it
    // first.
    CompanionPanel::Dependencies dependencies(Clock& clock)
    {
        CompanionPanel::Dependencies d;
        d.frontmostApplication = [this] { return frontmost; };
        d.geometry = [this] { return geometry; };
        d.mainVisibleFrame = [this] { return mainVisible; };
        d.settingsRunning = [this] { return running; };
        d.present = [this](QWidget*) { ++presented; };
        d.dismiss = [this](QWidget*) { ++dismissed; };
        d.clock = &clock;
        d.settingsClasses = { "gnome-control-center", "Gnome-control-center" };
        return d;
    }
};

}

TEST(CompanionPanel, StandsBesideTheSettingsWindowAndFollowsIt)
{
    test::SetupFixture f;
    auto list = f.make(f.onboardingItems());
    CompanionDesktop desktop;
    std::vector<bool> visibility;
    CompanionPanel companion(*list, list->items()[1], [] {}, [&](bool shown) { visibility.push_back(shown); },
        desktop.dependencies(f.clock));
    companion.start();
    // The second start changes nothing: visibility is reported once, and the count of
    // presentations at the end has no room for another.
    companion.start();
    ASSERT_TRUE(companion.panel());
    EXPECT_TRUE(companion.isShowing());
    EXPECT_EQ(companion.preferredSize().width(), CompanionContent::width + 2) << "the content in its one-point line";
    const QRect first = companion.panel()->geometry();
    EXPECT_EQ(first.left(), 912);
    EXPECT_EQ(first.top(), 25);
    // The right side still fits, at 300 + 800 + 12 = 1112. The panel follows at the next look, 200
    // ms later, without another visibility report.
    desktop.geometry->frame.moveTo(300, 100);
    f.clock.advance(200ms);
    EXPECT_EQ(companion.panel()->geometry().topLeft(), QPoint(1112, 100));
    EXPECT_EQ(visibility, std::vector<bool> { true });

    // Another app in front: hidden, and looked at less often; back in front: shown again.
    desktop.frontmost = "Firefox-esr";
    f.clock.advance(200ms);
    EXPECT_FALSE(companion.isShowing());
    desktop.frontmost = "Gnome-control-center";
    // The look that hid the panel set the next one 500 ms ahead. After 400 ms the settings window
    // is in front again but not yet noticed; the remaining 100 ms bring the look.
    f.clock.advance(400ms);
    EXPECT_FALSE(companion.isShowing()) << "the next look comes 0.5 s after the last";
    f.clock.advance(100ms);
    EXPECT_TRUE(companion.isShowing());
    EXPECT_EQ(visibility, (std::vector<bool> { true, false, true }));
    // One presentation for the start and one for the return; moving along with the window adds
    // none.
    EXPECT_EQ(desktop.presented, 2);
    EXPECT_EQ(desktop.dismissed, 1);
}

TEST(CompanionPanel, FallsBackToTheScreenEdgeAndHidesWithoutAScreen)
{
    test::SetupFixture f;
    auto list = f.make(f.onboardingItems());
    CompanionDesktop desktop;
    // No settings window can be found, so the panel falls back to the right edge of the main
    // screen, with the same gap of 12.
    desktop.geometry.reset();
    CompanionPanel companion(*list, list->items()[1], [] {}, [](bool) {}, desktop.dependencies(f.clock));
    companion.start();
    const QSizeF size = companion.preferredSize();
    EXPECT_EQ(companion.panel()->geometry().left(), qRound(1440 - 12 - size.width()));
    desktop.mainVisible.reset();
    // With no window and no screen there is nowhere to stand. The panel hides but keeps the short
    // interval, unlike when another app is in front.
    EXPECT_EQ(companion.updatePosition(), std::chrono::milliseconds(200));
    EXPECT_FALSE(companion.isShowing());
}

TEST(CompanionPanel, ClosesASecondAfterTheGrantUnlessItGoesBack)
{
    test::SetupFixture f;
    auto list = f.make(f.onboardingItems());
    list->refresh();
    CompanionDesktop desktop;
    std::vector<bool> visibility;
    CompanionPanel companion(*list, list->items()[1], [] {}, [&](bool shown) { visibility.push_back(shown); },
        desktop.dependencies(f.clock));
    companion.start();
    f.answers["globalShortcuts"] = PermissionStatus::granted;
    list->refresh();
    // The first grant would close the panel at 1.0 s. It is withdrawn at 0.5 s, and by 1.5 s the
    // panel is still open, so the withdrawal cancelled the closing.
    f.clock.advance(500ms);
    f.answers["globalShortcuts"] = PermissionStatus::missing;
    list->refresh();
    f.clock.advance(1s);
    EXPECT_FALSE(companion.isFinished()) << "granted and back within the second";
    // A new grant waits a full second of its own.
    f.answers["globalShortcuts"] = PermissionStatus::granted;
    list->refresh();
    f.clock.advance(1s);
    EXPECT_TRUE(companion.isFinished());
    EXPECT_FALSE(companion.panel());
    EXPECT_EQ(visibility, (std::vector<bool> { true, false }));
    companion.close("again");
    companion.start();
    EXPECT_FALSE(companion.panel()) << "a finished companion never starts again";
    // A finished companion no longer positions anything and answers with the longer interval.
    EXPECT_EQ(companion.updatePosition(), std::chrono::milliseconds(500));
}

TEST(CompanionPanel, ClosesWhenTheSettingsProgramQuits)
{
    test::SetupFixture f;
    auto list = f.make(f.onboardingItems());
    CompanionDesktop desktop;
    CompanionPanel companion(*list, list->items()[1], [] {}, [](bool) {}, desktop.dependencies(f.clock));
    companion.start();
    // The settings window is still reported as frontmost and in place, so what ends the companion
    // at the next look is the program's absence alone.
    desktop.running = false;
    f.clock.advance(200ms);
    EXPECT_TRUE(companion.isFinished());
}

TEST(CompanionContent, InstructionsFollowTheDestination)
{
    test::SetupFixture f;
    auto items = f.onboardingItems();
    auto list = f.make(items);
    f.answers["camera"] = PermissionStatus::denied;
    list->refresh();
    // Builds the content for one item; besides the install location the setup keeps its defaults,
    // so differences between two results come from the item, the location or the state of the
    // list.
    const auto content = [&](const PermissionItem& item, AppInstallLocation location) {
        CompanionContent::Setup setup;
        setup.installLocation = location;
        return std::make_unique<CompanionContent>(*list, item, setup);
    };
    const auto has = [](QWidget& widget, const char* name) { return widget.findChild<QWidget*>(QString::fromLatin1(name)) != nullptr; };

    auto camera = content(items[4], AppInstallLocation::normal);
    EXPECT_EQ(camera->findChild<QLabel*>("headline")->text(), QStringLiteral("Turn on Kivo Vesk"));
    EXPECT_EQ(camera->findChild<QLabel*>("step1")->text(), QStringLiteral("1. Find Kivo Vesk in the list and turn it on."));
    EXPECT_FALSE(has(*camera, "step2")) << "no Linux settings list takes a dragged app";
    EXPECT_FALSE(has(*camera, "restart"));
    EXPECT_TRUE(has(*camera, "managedHint"));
    EXPECT_EQ(camera->findChild<QAbstractButton*>("back")->text(), QStringLiteral("Back to Kivo Vesk"));

    // Same item as before, only the location differs: the hint to move the app and the button to
    // show it depend on where the app is installed.
    auto moved = content(items[4], AppInstallLocation::readOnlyVolume);
    EXPECT_TRUE(has(*moved, "moveHint"));
    EXPECT_TRUE(has(*moved, "showInFiles"));

    // The restart hint was missing for this item above. It appears once the user has been sent to
    // the settings and come back with the permission still denied.
    list->openSettings("camera");
    list->handleReturnFromSettings();
    auto returned = content(items[4], AppInstallLocation::normal);
    EXPECT_TRUE(has(*returned, "restart"));

    // This item leads to a place without a list of apps to switch on, so one sentence replaces the
    // numbered steps. The camera's trip to the settings does not bring a restart hint here.
    auto keys = content(items[1], AppInstallLocation::normal);
    EXPECT_EQ(keys->findChild<QLabel*>("review")->text(), QStringLiteral("Review this setting, then return to Kivo Vesk."));
    EXPECT_FALSE(has(*keys, "step1"));
    EXPECT_FALSE(has(*keys, "restart"));
}
