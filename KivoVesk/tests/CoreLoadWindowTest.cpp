// How much of a recording's cores other programs leave free: the system's
// per-core counters read from fed text, and a core the test itself keeps busy
// read from the system's own.

#include "KivoVesk/Recording/CoreLoadWindow.h"
#include "KivoVesk/Recording/RecordingWriter.h"
#include "BusyCore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace kivo;

namespace {

// Two cores and the sum line, as a kernel with all ten fields writes them.
const char* const twoCores = "cpu  300 0 100 1600 0 0 0 0 0 0\n"
                             "cpu0 100 0 50 800 0 0 0 0 0 0\n"
                             "cpu1 200 0 50 800 0 0 0 0 0 0\n"
                             "intr 12345 1 2 3\n"
                             "ctxt 999\n";

}

TEST(CoreLoadWindow, SumsTheListedCoresLines)
{
    struct Case {
        std::string name;
        std::string text;
        std::vector<int> cores;
        std::optional<CoreLoadWindow::Times> expected;
    };
    const std::vector<Case> cases {
        { "one core", twoCores, { 1 }, CoreLoadWindow::Times { 250, 1050 } },
        { "both cores, not the sum line", twoCores, { 0, 1 }, CoreLoadWindow::Times { 400, 2000 } },
        { "iowait is free, steal is busy", "cpu3 10 20 30 400 50 6 7 80 0 0\n", { 3 }, CoreLoadWindow::Times { 153, 603 } },
        { "a guest's time is not counted twice", "cpu0 100 0 0 100 0 0 0 0 90 10\n", { 0 }, CoreLoadWindow::Times { 100, 200 } },
        { "an old kernel's five fields", "cpu0 10 0 10 80 0\n", { 0 }, CoreLoadWindow::Times { 20, 100 } },
        { "cpu10 is not cpu1", "cpu1 1 0 0 9 0\ncpu10 50 0 0 50 0\n", { 1 }, CoreLoadWindow::Times { 1, 10 } },
        { "a core without a line", twoCores, { 0, 2 }, std::nullopt },
        { "a cut line", "cpu0 100 0\n", { 0 }, std::nullopt },
        { "a line that is not numbers", "cpu0 100 x 5 5 5\n", { 0 }, std::nullopt },
        { "no cores", twoCores, {}, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto times = CoreLoadWindow::parse(c.text, c.cores);
        ASSERT_EQ(times.has_value(), c.expected.has_value());
        if (times) {
            EXPECT_EQ(times->busy, c.expected->busy);
            EXPECT_EQ(times->total, c.expected->total);
        }
    }
}

TEST(CoreLoadWindow, FreeCoresAreTheIdleShareOfTheStretch)
{
    struct Case {
        std::string name;
        CoreLoadWindow::Times before, after;
        int cores;
        std::uint64_t own;
        std::optional<double> expected;
    };
    const std::vector<Case> cases {
        { "two idle cores", { 500, 1000 }, { 500, 1200 }, 2, 0, 2.0 },
        { "two busy cores", { 500, 1000 }, { 700, 1200 }, 2, 0, 0.0 },
        { "one of two busy", { 500, 1000 }, { 600, 1200 }, 2, 0, 1.0 },
        // Only the stretch counts, not what the cores did since the system started.
        { "busy before, idle in the stretch", { 1000, 1000 }, { 1000, 1400 }, 4, 0, 4.0 },
        // The recording's own set-up is not another program, but what it got
        // beside busy programs is no room left by them.
        { "all of it our own", { 500, 1000 }, { 700, 1200 }, 2, 200, 2.0 },
        { "our own time counted on other cores too", { 500, 1000 }, { 600, 1200 }, 2, 300, 2.0 },
        { "the cores full, half of it ours", { 500, 1000 }, { 700, 1200 }, 2, 100, 0.0 },
        { "a quarter ours, others two thirds of the rest", { 500, 1000 }, { 650, 1200 }, 2, 50, 2.0 / 3 },
        { "no time passed", { 500, 1000 }, { 500, 1000 }, 2, 0, std::nullopt },
        { "counters that went back", { 500, 1000 }, { 400, 1200 }, 2, 0, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto free = CoreLoadWindow::freeCores(c.before, c.after, c.cores, c.own);
        ASSERT_EQ(free.has_value(), c.expected.has_value());
        if (free)
            EXPECT_NEAR(*free, *c.expected, 1e-9);
    }
}

// A thread pinned to one core beside another program's busy loop pinned to
// the same core: the core reads as (nearly) all taken; other programs on it
// only take more. A stretch shorter than asked for is not judged.
TEST(CoreLoadWindow, ACoreAnotherProgramKeepsBusyReadsAsTaken)
{
    const int core = test::firstAllowedCore();
    ASSERT_GE(core, 0);
    const test::BusyCore spinner(core);
    ASSERT_TRUE(spinner.running());
    std::optional<double> early, free, waited;
    int cores = 0;
    std::chrono::steady_clock::duration waitedFor {};
    std::thread measuring([&] {
        const test::PinnedToCore pinned(core);
        ASSERT_TRUE(pinned.pinned());
        const CoreLoadWindow window;
        cores = window.coreCount();
        early = window.freeCoresSinceStart(std::chrono::hours(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        free = window.freeCoresSinceStart(std::chrono::milliseconds(200));
        // A stretch shorter than asked for is waited out, then judged.
        const CoreLoadWindow quick;
        const auto asked = std::chrono::steady_clock::now();
        waited = quick.freeCoresOverAtLeast(std::chrono::milliseconds(50));
        waitedFor = std::chrono::steady_clock::now() - asked;
    });
    measuring.join();
    EXPECT_EQ(cores, 1);
    EXPECT_FALSE(early.has_value());
    for (const auto& judged : { free, waited }) {
        ASSERT_TRUE(judged.has_value());
        EXPECT_GE(*judged, 0.0);
        EXPECT_LT(*judged, 0.5);
    }
    EXPECT_GE(waitedFor, std::chrono::milliseconds(45));
}

TEST(CoreLoadWindow, TheFasterPresetStartsWhereTooFewCoresAreFree)
{
    struct Case {
        std::string name;
        int width, height, fps;
        double freeCores;
        bool faster;
    };
    const std::vector<Case> cases {
        { "1080p60 on two quiet cores", 1920, 1080, 60, 1.7, false },
        { "1080p60 beside two busy programs on two cores", 1920, 1080, 60, 0.1, true },
        { "1080p60 with just under a core free", 1920, 1080, 60, 0.95, true },
        { "1080p30 with 0.6 of a core free", 1920, 1080, 30, 0.6, false },
        { "4K at 60 with two cores free", 3840, 2160, 60, 2.0, true },
        { "320 x 240 at 30 with a twentieth of a core", 320, 240, 30, 0.05, false },
        { "320 x 240 at 30 with nothing free", 320, 240, 30, 0.0, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordingWriter::startsOnFasterPreset(c.width, c.height, c.fps, c.freeCores), c.faster) << c.name;
}
