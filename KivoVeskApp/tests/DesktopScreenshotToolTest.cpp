/*
 * Drives the window-class check and two polling waits, watch and waitUntilGone, on a virtual
 * clock, so that timeouts of up to a minute run at once. A wait gets two callbacks from a
 * ToolScreen: the probe reads toolShown, the answer appends to answers. A test then flips
 * toolShown, advances the clock and compares answers, where a second entry would mean that a wait
 * answered twice. The function a wait returns cancels it.
 */
#include "KivoVeskApp/CaptureFlow/DesktopScreenshotTool.h"

#include "Platform/VirtualClock.h"

#include <gtest/gtest.h>

using namespace kivo;
namespace Tool = kivo::DesktopScreenshotTool;

TEST(DesktopScreenshotTool, KnownToolsByEitherHalfOfTheirWindowClass)
{
    EXPECT_TRUE(Tool::isToolWindowClass({ "spectacle", "spectacle" }));
    EXPECT_TRUE(Tool::isToolWindowClass({ "flameshot", "" }));
    EXPECT_TRUE(Tool::isToolWindowClass({ "gnome-screenshot", "Gnome-screenshot" }));
    EXPECT_TRUE(Tool::isToolWindowClass({ "", "org.kde.spectacle" }));
    EXPECT_FALSE(Tool::isToolWindowClass({ "xterm", "XTerm" }));
    EXPECT_FALSE(Tool::isToolWindowClass({ "kivo-vesk", "kivo-vesk" }));
    // Names are compared whole: "spectacles" and "flameshot-config" only begin with a known name,
    // so a prefix match would fail on this line.
    EXPECT_FALSE(Tool::isToolWindowClass({ "spectacles", "flameshot-config" }));
}

namespace {

// The callbacks capture this, so a ToolScreen must stay in place and outlive a wait that still
// holds them.
struct ToolScreen {
    VirtualClock clock;
    bool toolShown = false;
    int looks = 0;
    std::vector<bool> answers;
    std::function<bool()> probe()
    {
        return [this] {
            ++looks;
            return toolShown;
        };
    }
    std::function<void(bool)> answer()
    {
        return [this](bool value) { answers.push_back(value); };
    }
};

}

TEST(DesktopScreenshotTool, WatchAnswersTrueWhenTheToolShowsWithinSixTenths)
{
    ToolScreen screen;
    auto cancel = Tool::watch(screen.clock, screen.probe(), screen.answer());
    EXPECT_TRUE(screen.answers.empty()) << "answered inside the call";
    screen.clock.advance(std::chrono::milliseconds(300));
    EXPECT_TRUE(screen.answers.empty());
    screen.toolShown = true;
    // Looks come every 20 ms, so after the one at 300 ms the next, at 320 ms, is the first to see
    // the tool.
    screen.clock.advance(std::chrono::milliseconds(20));
    EXPECT_EQ(screen.answers, std::vector<bool> { true });
    cancel(); // after the answer: nothing more
    screen.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(screen.answers, std::vector<bool> { true });
}

TEST(DesktopScreenshotTool, WatchAnswersFalseWhenTimeIsUpOrItIsCancelled)
{
    ToolScreen quiet;
    auto keep = Tool::watch(quiet.clock, quiet.probe(), quiet.answer());
    quiet.clock.advance(std::chrono::milliseconds(599));
    EXPECT_TRUE(quiet.answers.empty());
    quiet.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(quiet.answers, std::vector<bool> { false });
    // 600 ms / 20 ms = 30 looks after the first one at zero; the look at the deadline itself
    // counts.
    EXPECT_EQ(quiet.looks, 31); // at once, then every 0.02 s up to the deadline
    quiet.toolShown = true;
    quiet.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(quiet.answers.size(), 1u);

    ToolScreen cancelled;
    auto cancel = Tool::watch(cancelled.clock, cancelled.probe(), cancelled.answer());
    cancelled.clock.advance(std::chrono::milliseconds(100));
    cancel();
    // Cancelling a watch answers false by itself, before the clock moves again.
    EXPECT_EQ(cancelled.answers, std::vector<bool> { false });
    cancelled.toolShown = true;
    cancelled.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(cancelled.answers.size(), 1u);
}

TEST(DesktopScreenshotTool, WaitUntilGoneAnswersWhenTheToolLeavesOrGivesUpAfterAMinute)
{
    ToolScreen clear;
    auto keepClear = Tool::waitUntilGone(clear.clock, clear.probe(), clear.answer());
    // Advancing by zero runs what is already due: with no tool on screen the answer needs no 250
    // ms interval.
    clear.clock.advance(Clock::Duration::zero());
    EXPECT_EQ(clear.answers, std::vector<bool> { true });

    ToolScreen leaving;
    leaving.toolShown = true;
    auto keepLeaving = Tool::waitUntilGone(leaving.clock, leaving.probe(), leaving.answer());
    leaving.clock.advance(std::chrono::milliseconds(1000));
    EXPECT_TRUE(leaving.answers.empty());
    leaving.toolShown = false;
    leaving.clock.advance(std::chrono::milliseconds(250));
    EXPECT_EQ(leaving.answers, std::vector<bool> { true });

    ToolScreen staying;
    staying.toolShown = true;
    auto keepStaying = Tool::waitUntilGone(staying.clock, staying.probe(), staying.answer());
    // Looks fall at 0, 250, 500 ms and so on; the 240th comes at 239 x 250 = 59750 ms and gives
    // up. One millisecond earlier there is still no answer.
    staying.clock.advance(std::chrono::milliseconds(239 * 250 - 1));
    EXPECT_TRUE(staying.answers.empty());
    staying.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(staying.answers, std::vector<bool> { false });

    ToolScreen cancelled;
    cancelled.toolShown = true;
    auto cancel = Tool::waitUntilGone(cancelled.clock, cancelled.probe(), cancelled.answer());
    cancel();
    cancelled.toolShown = false;
    cancelled.clock.advance(std::chrono::seconds(1));
    // Unlike watch, a cancelled waitUntilGone stays silent, even once the tool has left.
    EXPECT_TRUE(cancelled.answers.empty());
}
