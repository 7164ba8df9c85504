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
#include "testsupport/EventLoopWait.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::wheelTestOperation;
namespace Flag = kivo::ModifierFlag;

namespace {

struct WheelScriptedDesktop {
    std::uint32_t buttons = 0;
    std::uint32_t flags = 0;
    std::uint32_t keys = 0;
    QPoint pointer { 500, 400 };
    std::function<void(WheelSystemInput::MouseEvent)> handler;
    std::int64_t changeCount = 1;
    QList<QUrl> offered;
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
        controller = std::make_unique<WheelController>(registry, preferences, [this](WheelController::Operation operation, std::vector<FileItem>) {
            submitted.push_back(operation->descriptor().id);
        }, std::move(system));
        controller->start();
    }

    QUrl file(const std::string& name) { return QUrl::fromLocalFile(QString::fromStdString(folder.write(name, "pixels").string())); }

    // Press, then another application's drag takes the selection with these files.
    void dragFiles(const QList<QUrl>& files)
    {
        desktop.buttons = 1;
        desktop.handler(WheelSystemInput::MouseEvent::leftDown);
        desktop.changeCount += 1;
        desktop.offered = files;
        desktop.now += 0.1;
        desktop.handler(WheelSystemInput::MouseEvent::leftDragged);
        ASSERT_TRUE(controller->isDragActive());
        ASSERT_TRUE(test::waitWithEvents([&] { return controller->items().size() == static_cast<std::size_t>(files.size()); }));
    }

    // Holds the key until the sampler has seen it, then lets go.
    void tap(std::uint32_t flag)
    {
        desktop.flags = flag;
        ASSERT_TRUE(test::waitWithEvents([&] { return controller->heldModifiers() == flag; }));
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

    WheelScriptedDesktop desktop;
    KivoPreferences preferences { Defaults::inMemory() };
    std::shared_ptr<OperationRegistry> registry;
    std::unique_ptr<WheelController> controller;
    std::vector<std::string> submitted;
    test::TemporaryFolder folder;
};

}

TEST_F(WheelControllerTest, ConvertTapShowsTheWheelUnderThePointerInTheSavedOrderWithRecipes)
{
    WheelCustomization order;
    order.order = { "image.to-webp", "preset.1" };
    order.hidden = { "image.to-jpeg" };
    preferences.setCustomization(order, WheelOperationGroup::imageConvert);
    controller->recipeCandidates = [](OperationKind kind, const std::vector<FileItem>& items) {
        std::vector<std::shared_ptr<WheelRecipeOperation>> list;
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
    EXPECT_EQ(shownIDs(), (std::vector<std::string> { "image.to-webp", "preset.1", "image.to-png", "repeat.last" }));
    EXPECT_EQ(controller->panel().geometry().topLeft(), desktop.pointer - QPoint(184, 184));
    // The centre gets the files' size and count once.
    ASSERT_TRUE(test::waitWithEvents([&] { return controller->panel().presentation().centerInfo().countText.has_value(); }));
    EXPECT_EQ(controller->panel().presentation().centerInfo().countText, "3 files");
    EXPECT_EQ(controller->panel().presentation().centerInfo().sizeText, "18 bytes");
}

TEST_F(WheelControllerTest, ToolsTapSwitchesBetweenToolsAndActionsInPlace)
{
    dragFiles({ file("a.png") });
    tap(Flag::command);
    ASSERT_TRUE(test::waitWithEvents([&] { return controller->panel().isVisible(); }));
    EXPECT_EQ(shownIDs(), (std::vector<std::string> { "image.rotate" }));
    const QPoint place = controller->panel().pos();
    desktop.pointer += QPoint(200, 0);
    tap(Flag::command);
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
    EXPECT_EQ(shownIDs(), (std::vector<std::string> { "action.copy-path" }));
    tap(Flag::shift); // nothing converts a text file: the wheel goes, the session stays
    EXPECT_FALSE(controller->panel().isVisible());
    EXPECT_TRUE(controller->isDragActive());
}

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
    for (const WheelSessionEndingCase& item : cases) {
        dragFiles({ file("a.png"), file("b.png") });
        tap(Flag::shift);
        ASSERT_TRUE(test::waitWithEvents([&] { return controller->panel().isVisible(); })) << item.name;
        item.act(desktop);
        ASSERT_TRUE(test::waitWithEvents([&] { return !controller->isDragActive(); })) << item.name;
        EXPECT_EQ(controller->panel().isVisible(), !item.hiddenAtOnce) << item.name;
        // The button's way: gone once 0.3 s have passed.
        desktop.now += 0.31;
        ASSERT_TRUE(test::waitWithEvents([&] { return !controller->panel().isVisible(); })) << item.name;
        EXPECT_TRUE(controller->panel().presentation().operations().empty());
    }
}

TEST_F(WheelControllerTest, TextDragsAndUnchangedSelectionsStartNothing)
{
    desktop.buttons = 1;
    desktop.handler(WheelSystemInput::MouseEvent::leftDown);
    desktop.changeCount += 1; // text only
    desktop.handler(WheelSystemInput::MouseEvent::leftDragged);
    EXPECT_FALSE(controller->isDragActive());
    // The same change offering files within the retry window starts the session.
    desktop.offered = { file("late.png") };
    desktop.now += 1.5;
    ASSERT_TRUE(test::waitWithEvents([&] { return controller->isDragActive(); }));

    // A new press: only a change after it counts.
    desktop.handler(WheelSystemInput::MouseEvent::leftDown);
    EXPECT_FALSE(controller->isDragActive());
    desktop.handler(WheelSystemInput::MouseEvent::leftDragged);
    EXPECT_FALSE(controller->isDragActive()) << "the old drag's files do not count again";
}

TEST(WheelControllerPlacement, PanelOriginTable)
{
    const QRect frame(0, 30, 1920, 1050);
    const QSize size(368, 368);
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
