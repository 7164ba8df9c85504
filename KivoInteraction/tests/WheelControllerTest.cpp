// The wheel controller with a scripted desktop: the drag selection, the left
// button, the modifier keys and typed keys are set by the test, and the
// controller's own timers run in the event loop.

#include "KivoCore/Family/WheelCustomization.h"
#include "KivoCore/Family/WheelRecipeOperation.h"
#include "KivoCore/KivoPreferences.h"
#include "KivoCore/Recipes/OperationRegistry.h"
#include "KivoInteraction/Wheel/WheelController.h"
#include "KivoInteraction/Wheel/WheelPresentation.h"
#include "KivoInteraction/tests/WheelTestOperations.h"
#include "Platform/Defaults.h"
#include "Platform/Signpost.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

using namespace kivo;
using kivo::test::wheelTestOperation;
namespace Flag = kivo::ModifierFlag;

namespace wheelControllerTestLocal {

// Both fakes and the clock lambda read this one object by reference, so a test steers the
// controller by changing fields. Buttons, modifier flags and the key count are states that the
// controller samples from its timers, and a change there shows after the event loop has run. Mouse
// events are pushed instead: the test calls the stored handler, which runs at once.
struct WheelScriptedDesktop {
    std::uint32_t buttons = 0;
    std::uint32_t flags = 0;
    std::uint32_t keys = 0;
    QPoint pointer { 500, 400 };
    // Filled through setMouseHandler. The tests call it directly, and an empty std::function would
    // throw, so the controller has to be monitoring by then.
    std::function<void(WheelSystemInput::MouseEvent)> handler;
    // Stands for the drag pasteboard's version. A drag counts as new when this has moved since the
    // last press, which is why dragFiles raises it after sending leftDown.
    std::int64_t changeCount = 1;
    QList<QUrl> offered;
    // Seconds, and they pass only when a test adds to them. The controller's timers fire in real
    // time but measure on this clock, so a slow machine can't make a delay run out early.
    double now = 100;
};

class WheelScriptedInput final : public WheelSystemInput {
public:
    explicit WheelScriptedInput(WheelScriptedDesktop& desktop) : m_desktop(desktop) { }
    std::uint32_t pressedMouseButtons() override { return m_desktop.buttons; }
    std::uint32_t modifierFlags() override { return m_desktop.flags; }
    std::uint32_t keyDownCount() override { return m_desktop.keys; }
    QPoint pointerLocation() override { return m_desktop.pointer; }
    void setMouseHandler(std::function<void(MouseEvent)> handler) override { m_desktop.handler = std::move(handler); }
    // Derived from the handler rather than kept as a flag: handing over an empty function turns
    // monitoring off.
    bool isMonitoring() const override { return static_cast<bool>(m_desktop.handler); }

private:
    WheelScriptedDesktop& m_desktop;
};

class WheelScriptedPasteboard final : public DragPasteboard {
public:
    explicit WheelScriptedPasteboard(WheelScriptedDesktop& desktop) : m_desktop(desktop) { }
    std::int64_t changeCount() override { return m_desktop.changeCount; }
    QList<QUrl> fileUrls() override { return m_desktop.offered; }

private:
    WheelScriptedDesktop& m_desktop;
};

class WheelControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The set gives each filter something to leave out. image.single takes no batch and is
        // missing from a wheel for three files, pdf.merge is missing for a PNG, and the "*" of
        // action.copy-path lets it appear for a text file that nothing else here takes.
        registry = std::make_shared<OperationRegistry>(std::vector<OperationRegistry::Operation> {
            wheelTestOperation("image.to-png", "PNG"),
            wheelTestOperation("image.to-jpeg", "JPEG"),
            wheelTestOperation("image.to-webp", "WebP"),
            wheelTestOperation("image.single", "Single", OperationKind::convert, "png", false),
            wheelTestOperation("image.rotate", "Rotate", OperationKind::tool),
            wheelTestOperation("action.copy-path", "Copy Path", OperationKind::action, "*"),
            wheelTestOperation("pdf.merge", "Merge", OperationKind::tool, "pdf"),
        });
        WheelController::System system { std::make_unique<WheelScriptedInput>(desktop), std::make_unique<WheelScriptedPasteboard>(desktop),
            [this] { return desktop.now; } };
        // Only the operation's id is recorded; the files handed over with it are dropped, as these
        // tests check which segment was submitted.
        controller = std::make_unique<WheelController>(registry, preferences, [this](WheelController::Operation operation, std::vector<FileItem>) {
            submitted.push_back(operation->descriptor().id);
        }, std::move(system));
        controller->start();
    }

    // Each file holds the six bytes of "pixels", whatever its name. That makes three files 18
    // bytes, and it means that a .png and a .txt can be told apart by name only.
    QUrl file(const std::string& name) { return QUrl::fromLocalFile(QString::fromStdString(folder.write(name, "pixels").string())); }

    // Press, then another application's drag takes the selection with these files.
    void dragFiles(const QList<QUrl>& files)
    {
        // The sampled button state has to agree with the pushed leftDown. With 0 here a timer
        // would find the button up, which ends a session.
        desktop.buttons = 1;
        desktop.handler(WheelSystemInput::MouseEvent::leftDown);
        // The order matters: the count moves after the press. A count that was already there at
        // leftDown belongs to an earlier drag and starts nothing.
        desktop.changeCount += 1;
        desktop.offered = files;
        desktop.now += 0.1;
        desktop.handler(WheelSystemInput::MouseEvent::leftDragged);
        // The session is active as soon as the drag event returns, before its files have been
        // read. A failed ASSERT leaves only this helper, and the calling test runs on.
        ASSERT_TRUE(controller->isDragActive());
        // The items arrive through the event loop. Waiting for the full number means that a tap
        // made afterwards acts on the whole selection.
        ASSERT_TRUE(test::waitWithEvents([&] { return controller->items().size() == static_cast<std::size_t>(files.size()); }));
    }

    // Holds the key until the sampler has seen it, then lets go.
    void tap(std::uint32_t flag)
    {
        // Modifiers are sampled, not delivered as events. Setting and clearing the flag without a
        // wait between could fall between two samples, and the tap would never be seen.
        desktop.flags = flag;
        ASSERT_TRUE(test::waitWithEvents([&] { return controller->heldModifiers() == flag; }));
        // Gives the tap a length of 0.1 s on the controller's clock, which would otherwise stand
        // still between press and release.
        desktop.now += 0.1;
        desktop.flags = 0;
        ASSERT_TRUE(test::waitWithEvents([&] { return controller->heldModifiers() == 0; }));
    }

    std::vector<std::string> shownIDs() const
    {
        std::vector<std::string> ids;
        for (const OperationDescriptor& descriptor : controller->panel().presentation().operations())
            ids.push_back(descriptor.id);
        return ids;
    }

    // Declared before the controller, so that destruction in reverse order takes the controller
    // and its fakes first, while the desktop, preferences and registry they use still exist.
    WheelScriptedDesktop desktop;
    // Held in memory and made anew with each test's fixture, so a saved order or shortcut can't
    // carry over into the next test.
    KivoPreferences preferences { Defaults::inMemory() };
    std::shared_ptr<OperationRegistry> registry;
    std::unique_ptr<WheelController> controller;
    std::vector<std::string> submitted;
    test::TemporaryFolder folder;
};

}
using namespace wheelControllerTestLocal;

TEST_F(WheelControllerTest, ConvertTapShowsTheWheelUnderThePointerInTheSavedOrderWithRecipes)
{
    WheelCustomization order;
    // The saved order mixes a registered operation with a recipe, so recipes have to be merged in
    // before the sorting. Operations it doesn't name follow the named ones.
    order.order = { "image.to-webp", "preset.1" };
    order.hidden = { "image.to-jpeg" };
    preferences.setCustomization(order, WheelOperationGroup::imageConvert);
    controller->recipeCandidates = [](OperationKind kind, const std::vector<FileItem>& items) {
        std::vector<std::shared_ptr<WheelRecipeOperation>> list;
        // Answers for exactly three files and the convert kind. The recipes can therefore show up
        // only if the controller passes on the session's own files and the tapped kind.
        if (kind == OperationKind::convert && items.size() == 3) {
            list.push_back(std::make_shared<WheelRecipeOperation>("repeat.last", "Repeat", kind, WorkflowRecipe {}, "PNG"));
            list.push_back(std::make_shared<WheelRecipeOperation>("preset.1", "Web", kind, WorkflowRecipe {}, "WebP"));
        }
        return list;
    };
    dragFiles({ file("a.png"), file("b.png"), file("c.png") });
    EXPECT_FALSE(controller->panel().isVisible()) << "no tap yet";
    tap(Flag::shift);
    ASSERT_TRUE(test::waitWithEvents([&] { return controller->panel().isVisible(); }));
    // Traced: the candidates are PNG, JPEG, WebP, repeat.last and preset.1. The saved order pulls
    // WebP and preset.1 to the front, JPEG is hidden, and PNG and repeat.last follow in the order
    // they came.
    EXPECT_EQ(shownIDs(), (std::vector<std::string> { "image.to-webp", "preset.1", "image.to-png", "repeat.last" }));
    // 184 is half the panel's side of 368, so a pointer at (500, 400) puts the top-left corner at
    // (316, 216) and the wheel's centre under the pointer.
    EXPECT_EQ(controller->panel().geometry().topLeft(), desktop.pointer - QPoint(184, 184));
    // The centre gets the files' size and count once.
    ASSERT_TRUE(test::waitWithEvents([&] { return controller->panel().presentation().centerInfo().countText.has_value(); }));
    EXPECT_EQ(controller->panel().presentation().centerInfo().countText, "3 files");
    // Three files of six bytes each.
    EXPECT_EQ(controller->panel().presentation().centerInfo().sizeText, "18 bytes");
}

TEST_F(WheelControllerTest, ToolsTapSwitchesBetweenToolsAndActionsInPlace)
{
    dragFiles({ file("a.png") });
    tap(Flag::command);
    ASSERT_TRUE(test::waitWithEvents([&] { return controller->panel().isVisible(); }));
    // pdf.merge is a tool too, but it doesn't take a PNG.
    EXPECT_EQ(shownIDs(), (std::vector<std::string> { "image.rotate" }));
    const QPoint place = controller->panel().pos();
    // Moved before the next tap on purpose. Were the panel placed again with each tap, it would
    // jump 200 to the right and the last check would fail.
    desktop.pointer += QPoint(200, 0);
    tap(Flag::command);
    // No further wait is needed: the entries have been exchanged by the time tap has seen the key
    // released.
    EXPECT_EQ(shownIDs(), (std::vector<std::string> { "action.copy-path" }));
    tap(Flag::command);
    EXPECT_EQ(shownIDs(), (std::vector<std::string> { "image.rotate" }));
    EXPECT_EQ(controller->panel().pos(), place) << "a shown wheel keeps its place";
}

TEST_F(WheelControllerTest, ToolsWithoutToolOperationsShowActionsAndMixedFilesHaveNoGroup)
{
    dragFiles({ file("a.txt") });
    tap(Flag::command);
    ASSERT_TRUE(test::waitWithEvents([&] { return controller->panel().isVisible(); }));
    // No tool here takes a .txt, so the first tap goes straight to the actions instead of showing
    // an empty wheel.
    EXPECT_EQ(shownIDs(), (std::vector<std::string> { "action.copy-path" }));
    tap(Flag::shift); // nothing converts a text file: the wheel goes, the session stays
    EXPECT_FALSE(controller->panel().isVisible());
    EXPECT_TRUE(controller->isDragActive());
}

// Both endings close the session but treat the wheel differently: a typed key takes it away
// together with the session, while a released button leaves it up for another 0.3 s.
TEST_F(WheelControllerTest, SessionEndings)
{
    struct WheelSessionEndingCase {
        const char* name;
        std::function<void(WheelScriptedDesktop&)> act;
        bool hiddenAtOnce;
    };
    const WheelSessionEndingCase cases[] = {
        { "a key typed anywhere", [](WheelScriptedDesktop& d) { d.keys += 1; }, true },
        { "the button goes up", [](WheelScriptedDesktop& d) { d.buttons = 0; }, false },
    };
    // The rounds share one controller, so the second starts from what the first left behind. The
    // key count is still raised by then and the new session begins all the same: a change in the
    // count ends a session, not its value.
    for (const WheelSessionEndingCase& item : cases) {
        dragFiles({ file("a.png"), file("b.png") });
        tap(Flag::shift);
        ASSERT_TRUE(test::waitWithEvents([&] { return controller->panel().isVisible(); })) << item.name;
        item.act(desktop);
        ASSERT_TRUE(test::waitWithEvents([&] { return !controller->isDragActive(); })) << item.name;
        // The clock hasn't moved since the act, so the 0.3 s can't have passed however long the
        // wait took. The wheel's state here is due to the ending alone.
        EXPECT_EQ(controller->panel().isVisible(), !item.hiddenAtOnce) << item.name;
        // The button's way: gone once 0.3 s have passed.
        desktop.now += 0.31;
        ASSERT_TRUE(test::waitWithEvents([&] { return !controller->panel().isVisible(); })) << item.name;
        // Hiding also empties the wheel, so the next session doesn't start with the entries of
        // this one.
        EXPECT_TRUE(controller->panel().presentation().operations().empty());
    }
}

TEST_F(WheelControllerTest, TextDragsAndUnchangedSelectionsStartNothing)
{
    desktop.buttons = 1;
    desktop.handler(WheelSystemInput::MouseEvent::leftDown);
    desktop.changeCount += 1; // text only
    // The count has moved but no files are offered yet, as with dragged text. No session starts,
    // though the change is not written off either.
    desktop.handler(WheelSystemInput::MouseEvent::leftDragged);
    EXPECT_FALSE(controller->isDragActive());
    // The same change offering files within the retry window starts the session.
    desktop.offered = { file("late.png") };
    // Still inside the time in which the controller asks again. No new mouse event is sent, so it
    // has to be a timer that finds the late file.
    desktop.now += 1.5;
    ASSERT_TRUE(test::waitWithEvents([&] { return controller->isDragActive(); }));

    // A new press: only a change after it counts.
    desktop.handler(WheelSystemInput::MouseEvent::leftDown);
    // The press by itself ends the running session, before any sampling.
    EXPECT_FALSE(controller->isDragActive());
    // The file is still offered, but the count equals the one at the press. Judging by the files
    // alone would start the old drag again.
    desktop.handler(WheelSystemInput::MouseEvent::leftDragged);
    EXPECT_FALSE(controller->isDragActive()) << "the old drag's files do not count again";
}

namespace {

struct WheelSignpostRecord {
    std::string kind; // begin, end or event
    std::string name;
    std::string id;
    bool operator==(const WheelSignpostRecord&) const = default;
};

// Lets a failed comparison print a record as "begin drag-start #7" instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const WheelSignpostRecord& record)
{
    return out << record.kind << " " << record.name << " #" << record.id;
}

// The "Wheel" signposts among what was written to standard error, in order.
std::vector<WheelSignpostRecord> wheelSignpostRecords(const std::string& written)
{
    // The whole line has to match, so other output and signposts of other categories fall out.
    // Kind, name and id are captured; the time is matched but not kept, as it differs from run to
    // run.
    static const std::regex line(R"re(^org\.kivo\.KivoInteraction\[Wheel\] debug: signpost (begin|end|event) "([a-z-]+)" id=([0-9]+) t=[0-9.]+ms$)re");
    std::vector<WheelSignpostRecord> records;
    std::istringstream lines(written);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (std::regex_match(text, match, line))
            records.push_back({ match[1], match[2], match[3] });
    }
    return records;
}

}

// With the category on, a session that shows the wheel, hovers a segment and
// drops on it records the detection, the read, the classification and the
// show as intervals that close in the order the work ends; a session without a
// tap closes "drag-start" at the button's release. With it off, nothing.
TEST_F(WheelControllerTest, WheelSignpostsMarkTheSessionWhenTheirCategoryIsOn)
{
    // Runs one whole drag and leaves the button up, so that sessions can follow one another within
    // a single capture.
    const auto session = [&](bool showAndDrop) {
        dragFiles({ file("a.png") });
        if (showAndDrop) {
            tap(Flag::shift);
            ASSERT_TRUE(test::waitWithEvents([&] { return controller->panel().isVisible(); }));
            WheelPanel& panel = controller->panel();
            // 110 straight up from the centre lies between the ring's radii of 64 and 160, on
            // segment 0. With no saved order that is PNG.
            const QPointF onFirst(WheelPanel::side / 2.0, WheelPanel::side / 2.0 - 110);
            EXPECT_TRUE(panel.updateHover(onFirst));
            // The panel ignores a destination event whose number isn't its current drag's. Without
            // this line the completed event below would be dropped and the session would stay
            // open.
            panel.destinationSequenceNumber = 1;
            EXPECT_TRUE(panel.performDrop({ file("a.png") }, onFirst));
            panel.handleDestinationEvent(WheelDestinationEvent::completed, 1);
        } else {
            desktop.buttons = 0;
        }
        ASSERT_TRUE(test::waitWithEvents([&] { return !controller->isDragActive(); }));
        // Also needed after a drop, where the button was never let go. The next press then starts
        // from a released button.
        desktop.buttons = 0;
        desktop.handler(WheelSystemInput::MouseEvent::leftUp);
    };

    SignpostLog::setEnabledCategories("Jobs");
    // Google Test allows one stderr capture at a time, so each one is collected before the next
    // begins.
    testing::internal::CaptureStderr();
    session(true);
    EXPECT_TRUE(wheelSignpostRecords(testing::internal::GetCapturedStderr()).empty()) << "the category is off";

    SignpostLog::setEnabledCategories("Jobs,Wheel");
    testing::internal::CaptureStderr();
    session(true);
    session(false);
    const std::vector<WheelSignpostRecord> records = wheelSignpostRecords(testing::internal::GetCapturedStderr());
    // The categories are set for the whole process, so they are cleared before other tests run.
    SignpostLog::setEnabledCategories("");
    // Three sessions ran but two dropped. The first submitted with the category off, so the
    // signposts have no part in the drop itself.
    EXPECT_EQ(submitted, std::vector<std::string>({ "image.to-png", "image.to-png" }));

    // Names and order are compared without the ids, whose values don't matter here. How the ids
    // pair up is checked separately below.
    std::vector<std::string> shape;
    for (const WheelSignpostRecord& record : records)
        shape.push_back(record.kind + " " + record.name);
    EXPECT_EQ(shape, std::vector<std::string>({
                         "event pasteboard-read",
                         "begin drag-start",
                         "begin classification",
                         "end classification",
                         "begin show-operations",
                         "end drag-start", // the wheel's first show ends the detection
                         "end show-operations",
                         // no tap: the release ends the detection
                         "event pasteboard-read",
                         "begin drag-start",
                         "begin classification",
                         "end classification",
                         "end drag-start",
                     }));
    // Fatal, because the checks below index up to 11 and would read past the end of a shorter
    // list.
    ASSERT_EQ(records.size(), 12u);
    // Each interval ends with the identifier it began with; every interval and
    // event has its own.
    EXPECT_EQ(records[1].id, records[5].id);
    EXPECT_EQ(records[2].id, records[3].id);
    EXPECT_EQ(records[4].id, records[6].id);
    EXPECT_EQ(records[8].id, records[11].id);
    EXPECT_EQ(records[9].id, records[10].id);
    std::set<std::string> ids;
    // The two events and the five begins. The ends at 3, 5, 6, 10 and 11 repeat an id, so seven
    // different values mean that no interval shares one.
    for (const std::size_t index : { 0, 1, 2, 4, 7, 8, 9 })
        ids.insert(records[index].id);
    EXPECT_EQ(ids.size(), 7u);
}

TEST(WheelControllerPlacement, PanelOriginTable)
{
    // Spans x from 0 to 1920 and y from 30 to 1080. Its top isn't 0, so a clamp that ignored the
    // frame's own origin would show.
    const QRect frame(0, 30, 1920, 1050);
    const QSize size(368, 368);
    // The origin is the pointer less 184 each way, then held inside the frame. (1915, 1075) gives
    // (1731, 891), limited to 1920 - 368 = 1552 and 1080 - 368 = 712. When the frame is too small
    // for both edges, the left and top edges win.
    struct { QPoint pointer; std::optional<QRect> frame; QPoint origin; } cases[] = {
        { { 500, 400 }, frame, { 316, 216 } },
        { { 5, 40 }, frame, { 0, 30 } },                 // top-left corner
        { { 1915, 1075 }, frame, { 1552, 712 } },        // bottom-right corner
        { { 50, 50 }, QRect(0, 0, 200, 200), { 0, 0 } }, // a frame smaller than the wheel
        { { 10, 10 }, std::nullopt, { -174, -174 } },    // no screen: centred only
    };
    for (const auto& item : cases)
        EXPECT_EQ(WheelController::panelOrigin(item.pointer, size, item.frame), item.origin) << item.pointer.x() << "," << item.pointer.y();
}
