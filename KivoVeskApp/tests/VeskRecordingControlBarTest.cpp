/*
 * Checks the recording control bar and its menus against a real control model whose outside
 * effects are replaced by recording fakes. BarRig builds the model and notes what reaches its
 * callbacks, so a test can click a button or trigger a menu item and then read both the widget and
 * the model. Looks are checked by grabbing the bar into an image and searching small rectangles
 * for a colour. Menus are built from the state at that moment, so tests that change a choice build
 * the menu again before looking at its ticks. The last test holds back the answers of window list
 * reloads to finish them in a chosen order.
 */
#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Recording/VeskRecordingControlBar.h"
#include "KivoVeskApp/Recording/VeskRecordingControlModel.h"
#include "KivoVeskApp/Recording/VeskRecordingInputToggle.h"
#include "KivoVeskApp/Recording/VeskRecordingMenuButton.h"
#include "KivoVeskApp/Recording/VeskRecordingMicrophoneMenu.h"
#include "KivoVeskApp/Recording/VeskRecordingMicrophonePermission.h"
#include "KivoVeskApp/Recording/VeskRecordingOptionsMenu.h"
#include "KivoVeskApp/Recording/VeskRecordingWindowMenu.h"
#include "PlissaCore/PlissaAppearance.h"
#include "Platform/VirtualClock.h"

#include <QtTest/QTest>
#include <QtWidgets/QMenu>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace kivo;
using Model = VeskRecordingControlModel;

namespace {

// The callbacks write into this object and the model keeps the clock's address, so the rig must
// not move, and the clock is declared before the model to outlive it.
struct BarRig {
    VirtualClock clock;
    int records = 0;
    int cancels = 0;
    std::vector<Model::TargetKind> chosen;
    std::vector<RecordingOptions> persisted;
    std::unique_ptr<Model> model;

    // The default 3 is the answer that counts as granted, so the microphone can be wanted without
    // a prompt.
    explicit BarRig(int systemMicrophone = 3)
    {
        Model::Setup setup;
        setup.capabilities.supportsMicrophone = true;
        setup.capabilities.supportsClickHighlight = true;
        // Left off on purpose for the options menu test, which needs a codec item that is present
        // but disabled.
        setup.capabilities.supportsHEVC = false;
        setup.permission = std::make_shared<VeskRecordingMicrophonePermission>(
            [systemMicrophone] { return systemMicrophone; }, [](std::function<void(bool)> done) { done(false); });
        setup.persist = [this](const RecordingOptions& options) { persisted.push_back(options); };
        // The system reports the camera as denied. No camera request function is set, so a camera
        // click has to end in the denied path without asking.
        setup.refreshCamera = [] { return std::optional<bool>(false); };
        setup.clock = &clock;
        model = std::make_unique<Model>(std::move(setup));
        model->record = [this] { ++records; };
        model->cancel = [this] { ++cancels; };
        model->chooseTarget = [this](Model::TargetKind kind) { chosen.push_back(kind); };
    }
};

// Renders the bar without showing it. With KIVO_SCREENSHOT_DIR set the picture is also saved there
// under the given name; the checks use the returned image either way.
QImage barShot(VeskRecordingControlBar& bar, const char* name)
{
    bar.resize(bar.size());
    const QImage shot = bar.grab().toImage();
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR"))
        shot.save(QString(folder) + "/" + name);
    return shot;
}

// Whether some pixel of the widget's rectangle is close to the colour.
bool barShows(const QImage& shot, const QRect& area, const QColor& colour)
{
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    // A grab has device pixels while the rectangles are in widget units. A 708 wide bar grabbed at
    // 1416 pixels gives a scale of 2, so x 100 is looked up at pixel 200.
    const double scale = double(image.width()) / VeskRecordingControlBar::barWidth;
    const QRect pixels(int(area.x() * scale), int(area.y() * scale), int(area.width() * scale), int(area.height() * scale));
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
    // inclusive comparisons.
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel may differ by up to 23, which allows for blended edges: against a red
            // of 184, a value of 207 still matches and 208 does not.
            if (std::abs(c.red() - colour.red()) < 24 && std::abs(c.green() - colour.green()) < 24 && std::abs(c.blue() - colour.blue()) < 24)
                return true;
        }
    return false;
}

// Gives the child's rectangle in the bar's coordinates, also for a child nested in a container;
// mapTo() needs the bar to be one of its ancestors.
QRect barRectOf(QWidget* child, QWidget* bar)
{
    return QRect(child->mapTo(bar, QPoint(0, 0)), child->size());
}

}

TEST(VeskRecordingControlBar, ShowsTheModelLightAndDarkWithTheRecordDot)
{
    for (const auto appearance : { AppearanceMatch::light, AppearanceMatch::dark }) {
        // The override outlives the bar and the rig, so it is reset after the loop to keep later
        // tests from running dark. The checks inside the loop are EXPECT, which do not leave the
        // test before that reset.
        PlissaAppearance::setOverride(appearance);
        BarRig rig;
        RecordingOptions options = rig.model->options();
        options.systemAudio = true;
        rig.model->setOptions(options);
        rig.model->setMicrophoneWantedFlag(true);
        // The bar is created after the options are set, so this covers its first state and not an
        // update.
        VeskRecordingControlBar bar(*rig.model);
        const QImage shot = barShot(bar, appearance == AppearanceMatch::light ? "recording-control-bar-light.png" : "recording-control-bar-dark.png");
        EXPECT_EQ(bar.size(), QSize(708, 60));
        // The red dot of Record, in the danger colour of the appearance.
        const QColor danger = appearance == AppearanceMatch::light ? QColor(184, 59, 50) : QColor(255, 154, 142);
        EXPECT_TRUE(barShows(shot, barRectOf(bar.recordButton(), &bar), danger));
        // The on inputs carry the accent dot; the off ones do not.
        const QColor accent = appearance == AppearanceMatch::light ? QColor(43, 75, 255) : QColor(141, 180, 255);
        const QRect systemAudio = barRectOf(bar.systemAudioToggle(), &bar);
        // Looks at a patch of 5 by 5 units around the horizontal centre, from 7 to 3 units above
        // the toggle's last row, where the dot is drawn. A wider area could match other accent
        // coloured parts.
        EXPECT_TRUE(barShows(shot, QRect(systemAudio.center().x() - 2, systemAudio.bottom() - 7, 5, 5), accent));
        const QRect clicks = barRectOf(bar.clicksToggle(), &bar);
        // Click highlighting was not switched on, so the same patch under that toggle must lack
        // the accent.
        EXPECT_FALSE(barShows(shot, QRect(clicks.center().x() - 2, clicks.bottom() - 7, 5, 5), accent));
        // Every control lies inside the bar.
        for (QWidget* child : { static_cast<QWidget*>(bar.areaButton()), static_cast<QWidget*>(bar.cancelButton()) })
            EXPECT_TRUE(QRect(0, 0, 708, 60).contains(barRectOf(child, &bar))) << child->accessibleName().toStdString();
        // The controls sit in the middle of the capsule, not against its left end.
        const int leftGap = barRectOf(bar.areaButton(), &bar).left();
        // The last column of the bar is 707 and right() is the last column of the button, so a
        // button ending at column 699 leaves a gap of 8.
        const int rightGap = 708 - 1 - barRectOf(bar.cancelButton(), &bar).right();
        // An odd remainder cannot be split evenly, so one unit of difference is accepted.
        EXPECT_NEAR(leftGap, rightGap, 1);
        EXPECT_GE(leftGap, 8);
    }
    PlissaAppearance::setOverride(std::nullopt);
}

TEST(VeskRecordingControlBar, TargetKindPrimaryAndTheNoticeTakesTheTooltips)
{
    BarRig rig;
    VeskRecordingControlBar bar(*rig.model);
    EXPECT_TRUE(bar.areaButton()->primary()); // no target: area
    EXPECT_FALSE(bar.fullScreenButton()->primary());
    EXPECT_FALSE(bar.windowButton()->primary());
    CapturableWindow window;
    window.id = 4;
    window.title = "Notes";
    // The window list goes along with the target because the model takes the title from it; id 4
    // finds "Notes", which the button then gives as its accessible value.
    rig.model->selectTarget(RecordingTarget::window(4), { window });
    EXPECT_TRUE(bar.windowButton()->primary());
    EXPECT_FALSE(bar.areaButton()->primary());
    EXPECT_EQ(bar.windowButton()->property("accessibleValue").toString(), QStringLiteral("Notes"));

    rig.model->showNotice("The window is gone.");
    EXPECT_TRUE(bar.noticePresented());
    EXPECT_EQ(bar.areaButton()->toolTip(), QStringLiteral("The window is gone."));
    // The notice replaces the tooltip on buttons it has nothing to do with, so the pointer finds
    // it wherever it rests.
    EXPECT_EQ(bar.fullScreenButton()->toolTip(), QStringLiteral("The window is gone."));
    EXPECT_EQ(bar.accessibleDescription(), QStringLiteral("The window is gone."));
    // Moves the model's virtual clock to the moment the notice expires, with no real waiting; the
    // bar then has to restore each button's own tooltip.
    rig.clock.advance(std::chrono::seconds(4));
    EXPECT_FALSE(bar.noticePresented());
    EXPECT_EQ(bar.areaButton()->toolTip(), QStringLiteral("Area"));
    EXPECT_EQ(bar.windowButton()->toolTip(), QStringLiteral("Choose an application and window"));
}

TEST(VeskRecordingControlBar, KeysAndButtonsCallTheModel)
{
    BarRig rig;
    VeskRecordingControlBar bar(*rig.model);
    QTest::keyClick(&bar, Qt::Key_Return);
    // Qt reports the keypad's Enter as a key of its own, so it is tried apart from Return;
    // together they make the two recordings counted below.
    QTest::keyClick(&bar, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(&bar, Qt::Key_Escape);
    EXPECT_EQ(rig.records, 2);
    EXPECT_EQ(rig.cancels, 1);
    bar.fullScreenButton()->click();
    bar.areaButton()->click();
    // The buttons ask for a target through chooseTarget, in click order; the full screen button's
    // kind is display.
    EXPECT_EQ(rig.chosen, (std::vector<Model::TargetKind> { Model::TargetKind::display, Model::TargetKind::area }));
    bar.cursorToggle()->click();
    EXPECT_FALSE(rig.model->options().showsCursor);
    // The toggle must follow the model after the click, so both are checked along with the value
    // given to assistive tools.
    EXPECT_FALSE(bar.cursorToggle()->isOn());
    EXPECT_EQ(bar.cursorToggle()->property("accessibleValue").toString(), QStringLiteral("Off"));
}

TEST(VeskRecordingControlBar, ABlockedCameraShowsItsBadgeAndOpensItsPopover)
{
    BarRig rig;
    VeskRecordingControlBar bar(*rig.model);
    bar.cameraToggle()->click(); // refresh says denied: no prompt, the notice is asked for
    EXPECT_TRUE(bar.cameraPermissionPresented());
    EXPECT_TRUE(bar.cameraToggle()->permissionRequired());
    // The click did not leave the toggle selected: a denied camera shows its badge, not an on
    // state.
    EXPECT_FALSE(bar.cameraToggle()->selectedState());
    EXPECT_EQ(bar.cameraToggle()->property("accessibleValue").toString(), QStringLiteral("Permission required"));
    EXPECT_EQ(bar.cameraToggle()->toolTip(), QStringLiteral("Permission required. Open for details."));
}

TEST(VeskRecordingOptionsMenu, TicksTheModelAndPicksActOnIt)
{
    BarRig rig;
    RecordingOptions options = rig.model->options();
    options.frameRate = RecordingFrameRate::fps60;
    options.resolution = RecordingResolution::native;
    rig.model->setOptions(options);
    // setOptions() saves as well, so the list is emptied to make the later check see only what the
    // menu does.
    rig.persisted.clear();
    auto menu = std::make_unique<VeskRecordingOptionsMenu>(*rig.model);
    std::vector<std::string> ticked;
    QAction* hevc = nullptr;
    QAction* countdown = nullptr;
    QAction* fps30 = nullptr;
    // A std::function rather than a plain lambda, since the walk calls itself by name for
    // submenus. It visits items from top to bottom, so the ticks are collected in menu order.
    std::function<void(QMenu*)> walk = [&](QMenu* m) {
        for (QAction* action : m->actions()) {
            if (action->menu())
                walk(action->menu());
            if (action->isChecked())
                ticked.push_back(action->text().toStdString());
            if (action->text() == "HEVC")
                hevc = action;
            if (action->text() == "3-second countdown")
                countdown = action;
            if (action->text() == "30 fps")
                fps30 = action;
        }
    };
    walk(menu.get());
    EXPECT_EQ(ticked, (std::vector<std::string> { "H.264", "60 fps", "HiDPI", "3-second countdown" }));
    ASSERT_TRUE(hevc && countdown && fps30);
    EXPECT_FALSE(hevc->isEnabled()); // no HEVC encoder here
    // Triggering a disabled action does nothing in Qt, so the choice is handed over directly to
    // show that the menu itself refuses it too.
    menu->selectChoice(hevc);
    EXPECT_TRUE(rig.persisted.empty());
    // The countdown starts ticked, so two triggers switch it off and on again and end where they
    // began.
    countdown->trigger();
    countdown->trigger();
    EXPECT_TRUE(rig.model->countdownEnabled());
    fps30->trigger();
    EXPECT_EQ(rig.model->options().frameRate, RecordingFrameRate::fps30);
    rig.model.reset(); // the preparation ended while the menu was open
    // The check here is that the trigger returns: the menu outlives its model and must notice that
    // it is gone.
    fps30->trigger();
}

TEST(VeskRecordingMicrophoneMenu, SystemDefaultAndDevicesWithTheStoredOneTicked)
{
    BarRig rig;
    VeskRecordingMicrophoneDevices devices;
    devices.devices = [] { return std::vector<VeskRecordingMicrophoneDevices::Device> { { "desk", "Desk Mic" }, { "head", "Headset" } }; };
    // The factory gives back a function that builds a new menu on each call, and the caller owns
    // the result. Reopening is therefore how a test sees changed ticks.
    auto open = VeskRecordingMicrophoneMenu::factory(*rig.model, devices);
    std::unique_ptr<QMenu> menu(open());
    ASSERT_EQ(menu->actions().size(), 4); // default, separator, two devices
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    // Index 0 is the default, 1 the separator, 2 "Desk Mic" and 3 "Headset", whose id is "head".
    menu->actions()[3]->trigger();
    EXPECT_EQ(rig.model->options().microphoneDeviceID, std::optional<std::string>("head"));
    EXPECT_EQ(rig.persisted.back().microphoneDeviceID, std::optional<std::string>("head"));
    menu.reset(open());
    EXPECT_FALSE(menu->actions()[0]->isChecked());
    EXPECT_TRUE(menu->actions()[3]->isChecked());
    // The default is stored as no id at all, not as the id of some device.
    menu->actions()[0]->trigger();
    EXPECT_FALSE(rig.model->options().microphoneDeviceID.has_value());

    // A stored device that is not plugged in leaves every item unticked, the default included,
    // because the stored choice is still a particular device.
    rig.model->setMicrophoneDevice("unplugged");
    menu.reset(open());
    for (QAction* action : menu->actions())
        EXPECT_FALSE(action->isChecked()) << action->text().toStdString();
    VeskRecordingMicrophoneDevices none;
    none.devices = [] { return std::vector<VeskRecordingMicrophoneDevices::Device> {}; };
    menu.reset(VeskRecordingMicrophoneMenu::factory(*rig.model, none)());
    EXPECT_EQ(menu->actions().size(), 1); // "System Default" alone, no separator
}

TEST(VeskRecordingWindowMenu, OneWindowAppsAreItemsOthersSubmenus)
{
    VeskRecordingWindowProvider::ApplicationGroup notes { "Notes", "notes", 10, {} };
    // The blank title has to show as "Untitled", and the width 799.6 has to be rounded to 800, not
    // cut to 799.
    notes.windows.push_back({ 1, "  ", "Notes", QRectF(0, 0, 799.6, 600), 0 });
    VeskRecordingWindowProvider::ApplicationGroup draw { "Draw", "draw", 11, {} };
    for (std::uint32_t id : { 2u, 3u, 4u })
        draw.windows.push_back({ id, "Sheet " + std::to_string(id), "Draw", QRectF(0, 0, 1440, 900), 0 });
    std::vector<std::uint32_t> chosen;
    std::unique_ptr<QMenu> menu(VeskRecordingWindowMenu::make({ notes, draw }, false, [&](const CapturableWindow& w) { chosen.push_back(w.id); }));
    ASSERT_EQ(menu->actions().size(), 2);
    // Qt puts the part of an action's text after a tab in the column for shortcuts, which lines
    // the sizes up on the right.
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Notes \u2014 Untitled\t800 \u00D7 600"));
    ASSERT_TRUE(menu->actions()[1]->menu());
    EXPECT_EQ(menu->actions()[1]->menu()->actions().size(), 3);
    EXPECT_EQ(menu->actions()[1]->menu()->actions()[0]->toolTip(), QStringLiteral("Sheet 2 \u00B7 1440 \u00D7 900"));
    // The submenu holds windows 2, 3 and 4, so index 2 is window 4; with window 1 triggered next,
    // the order is 4, 1.
    menu->actions()[1]->menu()->actions()[2]->trigger();
    menu->actions()[0]->trigger();
    EXPECT_EQ(chosen, (std::vector<std::uint32_t> { 4, 1 }));

    // With the second argument true the same window is listed but disabled.
    std::unique_ptr<QMenu> recording(VeskRecordingWindowMenu::make({ notes }, true, [&](const CapturableWindow& w) { chosen.push_back(w.id); }));
    EXPECT_FALSE(recording->actions()[0]->isEnabled());
    // Calls the handler directly, since a disabled action would not trigger. The count stays at
    // the two earlier choices.
    static_cast<VeskRecordingWindowMenu*>(recording.get())->selectWindow(recording->actions()[0]);
    EXPECT_EQ(chosen.size(), 2u);
    // An empty list gives one disabled line, and the empty callback is accepted because nothing
    // can be chosen.
    std::unique_ptr<QMenu> empty(VeskRecordingWindowMenu::make({}, false, {}));
    ASSERT_EQ(empty->actions().size(), 1);
    EXPECT_EQ(empty->actions()[0]->text(), QStringLiteral("No windows available"));
    EXPECT_FALSE(empty->actions()[0]->isEnabled());
}

TEST(VeskRecordingWindowMenu, OnlyTheNewestReloadIsAppliedAndAFailureKeepsTheItems)
{
    using Groups = std::vector<VeskRecordingWindowProvider::ApplicationGroup>;
    // Each reload's completion is kept here instead of being called, so the test decides which one
    // ends first.
    std::vector<VeskAsync<Groups>> loads;
    int refreshed = 0;
    std::vector<std::string> errors;
    VeskRecordingWindowProvider::ApplicationGroup first { "First", "first", 1, { { 1, "A", "First", QRectF(0, 0, 10, 10), 0 } } };
    VeskRecordingWindowMenuSession session({ first }, [&](VeskAsync<Groups> done) { loads.push_back(std::move(done)); },
        [&](std::vector<CapturableWindow>) { ++refreshed; },
        [&](std::exception_ptr error) {
            // An exception_ptr cannot be read directly; rethrowing it is the way to reach its
            // message.
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                errors.push_back(e.what());
            }
        },
        {});
    ASSERT_EQ(session.menu()->actions().size(), 1);
    session.menuNeedsUpdate();
    session.menuNeedsUpdate(); // one menu-started reload at a time
    ASSERT_EQ(loads.size(), 1u);
    // Unlike a second request from the menu, this one starts although a reload is still running,
    // and it becomes the newest.
    session.refresh([](auto, auto) { }); // the overlay's, newer
    ASSERT_EQ(loads.size(), 2u);
    VeskRecordingWindowProvider::ApplicationGroup second { "Second", "second", 2, { { 2, "B", "Second", QRectF(0, 0, 10, 10), 0 } } };
    // The newest reload ends first and is applied. The older one ends after it with a different
    // list, and applying that would bring "First" back and raise the counter to 2.
    loads[1](Groups { second }, nullptr);
    loads[0](Groups { first, second }, nullptr); // started first, ends last: dropped
    EXPECT_EQ(refreshed, 1);
    ASSERT_EQ(session.menu()->actions().size(), 1);
    EXPECT_TRUE(session.menu()->actions()[0]->text().startsWith("Second"));
    EXPECT_FALSE(session.refreshing());

    // Also shows that the dropped reload left nothing blocked: the menu can start another one,
    // which becomes loads[2].
    session.menuNeedsUpdate();
    loads[2](std::nullopt, std::make_exception_ptr(std::runtime_error("no list")));
    EXPECT_EQ(errors, (std::vector<std::string> { "no list" }));
    // A failed reload reports its error and leaves the last good list in the menu.
    EXPECT_TRUE(session.menu()->actions()[0]->text().startsWith("Second"));
}
