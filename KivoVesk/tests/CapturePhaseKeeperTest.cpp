#include "KivoVesk/Recording/CapturePhaseKeeper.h"
#include "KivoVesk/Recording/ScreenFramePacer.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace kivo;

namespace {

using Clock = CapturePhaseKeeper::Clock;

// The keeper's answers to ten seconds of captures at 60 fps, one capture per
// slot: the slots (from 0) at which it moved the captures.
std::vector<long> movesFor(const std::function<bool(long)>& repeats, const std::function<bool(long)>& late = [](long) { return false; },
    long captures = 600)
{
    CapturePhaseKeeper keeper(60);
    const Clock::time_point start {};
    std::vector<long> moves;
    for (long k = 0; k < captures; ++k) {
        if (keeper.observe(repeats(k), !late(k), start + std::chrono::microseconds(k * 1'000'000 / 60)))
            moves.push_back(k);
    }
    return moves;
}

}

// Only a screen that changes at (nearly) every slot, with a few repeats among
// its pictures, moves the captures; a slower screen, a still one or a single
// late capture a second never does.
TEST(CapturePhaseKeeper, MovesOnlyForAScreenThatChangesEverySlotYetRepeatsAFew)
{
    struct Case {
        std::string name;
        std::function<bool(long)> repeats;
        std::function<bool(long)> late;
        bool moves;
    };
    const auto none = [](long) { return false; };
    const std::vector<Case> cases {
        { "a repeat in every ten captures", [](long k) { return k % 10 == 9; }, none, true },
        { "two repeats a second, together", [](long k) { return k % 60 == 30 || k % 60 == 31; }, none, true },
        { "no repeat", none, none, false },
        { "one repeat a second", [](long k) { return k % 60 == 30; }, none, false },
        { "a still screen", [](long k) { return k > 0; }, none, false },
        { "a screen at half the rate", [](long k) { return k % 2 == 1; }, none, false },
        { "a screen at 45 fps", [](long k) { return k % 4 == 3; }, none, false },
        // A capture begun late shows the next slot's picture, and the one on
        // time after it shows it again: the slots' place is not at fault.
        { "each repeat after a late capture", [](long k) { return k % 10 == 9; }, [](long k) { return k % 10 == 8; }, false },
        { "each repeat itself late", [](long k) { return k % 10 == 9; }, [](long k) { return k % 10 == 9; }, false },
        { "late captures elsewhere", [](long k) { return k % 10 == 9; }, [](long k) { return k % 10 == 4; }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!movesFor(c.repeats, c.late).empty(), c.moves);
    }
}

// The first move comes once a whole second has been seen; while the repeats
// go on, each next move waits twice as long as the last (2 s, then 4 s), and
// the captures go half a frame on and back.
TEST(CapturePhaseKeeper, RepeatsThatGoOnAfterAMoveAreTriedAgainLessAndLessOften)
{
    const std::vector<long> moves = movesFor([](long k) { return k % 10 == 9; });
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves[0], 59);
    EXPECT_GE(moves[1] - moves[0], 2 * 60);
    EXPECT_LT(moves[1] - moves[0], 3 * 60);
    EXPECT_GE(moves[2] - moves[1], 4 * 60);
    EXPECT_LT(moves[2] - moves[1], 5 * 60);

    CapturePhaseKeeper keeper(60);
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / 60;
    EXPECT_EQ(keeper.offset(), Clock::duration::zero());
    long k = 0;
    const auto until = [&](long moves) {
        while (keeper.moves() < moves && k < 100'000) {
            keeper.observe(k % 10 == 9, true, Clock::time_point {} + std::chrono::microseconds(k * 1'000'000 / 60));
            ++k;
        }
    };
    until(1);
    EXPECT_EQ(keeper.offset(), period / 2);
    until(2);
    EXPECT_EQ(keeper.offset(), Clock::duration::zero());
}

TEST(CapturePhaseKeeper, SamePictureComparesThePixels)
{
    QImage a(64, 48, QImage::Format_ARGB32_Premultiplied);
    a.fill(0xff102030);
    QImage b = a.copy();
    EXPECT_TRUE(CapturePhaseKeeper::samePicture(a, b));
    b.setPixel(63, 44, 0xff102031); // a row it reads, its last pixel
    EXPECT_FALSE(CapturePhaseKeeper::samePicture(a, b));
    EXPECT_FALSE(CapturePhaseKeeper::samePicture(a, a.copy(0, 0, 64, 40)));
    EXPECT_FALSE(CapturePhaseKeeper::samePicture(QImage(), QImage()));
}

// A pacer whose pictures repeat now and then moves its captures half a frame
// into their slots: each capture after the move begins at least half a frame
// after its slot, while the stamps the pictures carry stay on the slots' grid.
TEST(ScreenFramePacerPhase, CapturesMoveIntoTheirSlotsAndTheStampsStayOnTheGrid)
{
    constexpr int fps = 20;
    const auto period = std::chrono::milliseconds(50);
    std::atomic<long> calls { 0 };
    QImage last;
    std::mutex mutex;
    std::vector<MediaTime> stamps;
    ScreenFramePacer pacer(
        fps,
        [&] {
            // A new picture each time but every eighth, which repeats the one before.
            const long call = calls++;
            if (call % 8 == 7 && !last.isNull())
                return last;
            QImage image(32, 24, QImage::Format_ARGB32_Premultiplied);
            image.fill(0xff000000u | static_cast<unsigned>(call));
            last = image;
            return image;
        },
        [&](QImage, MediaTime time) {
            std::lock_guard lock(mutex);
            stamps.push_back(time);
        },
        nullptr);
    pacer.start();
    // Twenty captures make a second to judge; moved by then, ten more to see.
    for (int wait = 0; wait < 3000 && (pacer.phaseMoves() == 0 || calls < 30); ++wait)
        QThread::msleep(10);
    pacer.stop();
    ASSERT_GE(pacer.phaseMoves(), 1);

    const auto& captures = pacer.captureStamps();
    ASSERT_GE(captures.size(), 30u);
    const auto first = captures.front().due; // no move yet: the first slot itself
    long moved = 0;
    for (const auto& capture : captures) {
        const auto intoSlot = (capture.due - first) % period;
        EXPECT_TRUE(intoSlot == std::chrono::nanoseconds(0) || intoSlot == period / 2);
        EXPECT_GE(capture.began, capture.due);
        moved += intoSlot == period / 2 ? 1 : 0;
    }
    EXPECT_GT(moved, 0);
    std::lock_guard lock(mutex);
    ASSERT_FALSE(stamps.empty());
    for (const MediaTime& stamp : stamps) {
        const MediaTime fromFirst = stamp - stamps.front();
        EXPECT_EQ(fromFirst.value * fps % fromFirst.timescale, 0) << fromFirst.seconds() << " s is off the slots' grid";
    }
}
