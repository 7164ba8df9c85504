/*
 * Checks the rules of recording review that need no open window: the name a quick save gets, the
 * command a key press means, and how large a review window is and where it goes. The rules are
 * called without an object and with plain values, so the time, the disk and the screen come in as
 * an instant, a lookup callback and a rectangle. Where a rule depends on earlier results, the test
 * feeds them back: a name handed out is marked taken before the next is asked for, and a placed
 * window joins the list that the next placement must avoid.
 */
#include "KivoVeskApp/Review/RecordingQuickSaveName.h"
#include "KivoVeskApp/Review/RecordingReviewKeys.h"
#include "KivoVeskApp/Review/RecordingReviewWindowSizing.h"

#include <set>

namespace kivo::test {
namespace {

TEST(RecordingQuickSaveName, DatedNameInTheGivenZoneThenCountersFromTwo)
{
    // 2025-03-14 08:26:53 UTC is 09:26:53 in Paris.
    const Clock::WallTime date = Clock::WallTime(std::chrono::seconds(1741940813));
    const std::string plain = RecordingQuickSaveName::make(date, QTimeZone("Europe/Paris"));
    EXPECT_EQ(plain, "Kivo Vesk Recording 2025-03-14 at 09.26.53.mp4");
    // The same instant in another zone changes only the hour, so the name follows the zone passed
    // in and not the one the machine is set to.
    EXPECT_EQ(RecordingQuickSaveName::make(date, QTimeZone::utc()), "Kivo Vesk Recording 2025-03-14 at 08.26.53.mp4");

    // The set plays the disk. firstFree learns what exists only through the callback, so each name
    // must be inserted before the next call, or all three rounds would return the plain name.
    std::set<std::filesystem::path> taken;
    auto exists = [&](const std::filesystem::path& path) { return taken.count(path) > 0; };
    const std::filesystem::path folder = "/saves";
    std::vector<std::string> written;
    for (int i = 0; i < 3; ++i) {
        const auto destination = RecordingQuickSaveName::firstFree(folder, plain, exists);
        taken.insert(destination);
        written.push_back(destination.filename().string());
    }
    // The counter goes before the extension, and the first name without one counts as number one.
    EXPECT_EQ(written, (std::vector<std::string> { "Kivo Vesk Recording 2025-03-14 at 09.26.53.mp4",
                           "Kivo Vesk Recording 2025-03-14 at 09.26.53 (2).mp4",
                           "Kivo Vesk Recording 2025-03-14 at 09.26.53 (3).mp4" }));
    // A gap is filled first: the first free candidate wins.
    taken.erase(folder / written[1]);
    // The plain name and (3) are still taken here, so the search tries the plain name and stops at
    // (2). Counting on from the highest number would give (4).
    EXPECT_EQ(RecordingQuickSaveName::firstFree(folder, plain, exists).filename(), written[1]);
}

TEST(RecordingReviewKeys, TheKeyTable)
{
    using C = RecordingReviewKeyCommand;
    using S = RecordingReviewKeys::State;
    const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier,
                                alt = Qt::AltModifier, meta = Qt::MetaModifier;
    struct Row {
        int key;
        Qt::KeyboardModifiers modifiers;
        RecordingReviewKeys::State state;
        // Empty when the key press means no command in that state.
        std::optional<C> expected;
    };
    // With Ctrl, an added Alt changes nothing for C, S and W, while Shift blocks C and W but turns
    // save into save as and undo into redo. Without Ctrl, Shift is ignored for Space and S and
    // makes an arrow move a second instead of a frame; Alt and Meta block Space, and S as well.
    // Escape depends on the state alone: it leaves a crop, closes while opening and does nothing
    // while reviewing.
    const Row rows[] = {
        { Qt::Key_C, ctrl, S::reviewing, C::copy },
        { Qt::Key_C, ctrl | alt, S::reviewing, C::copy },
        { Qt::Key_C, ctrl | shift, S::reviewing, std::nullopt },
        { Qt::Key_S, ctrl, S::reviewing, C::save },
        { Qt::Key_S, ctrl | alt, S::reviewing, C::save },
        { Qt::Key_S, ctrl | shift, S::reviewing, C::saveAs },
        { Qt::Key_Z, ctrl, S::reviewing, C::undo },
        { Qt::Key_Z, ctrl | shift, S::reviewing, C::redo },
        { Qt::Key_X, ctrl, S::reviewing, std::nullopt },
        { Qt::Key_W, ctrl, S::reviewing, C::close },
        { Qt::Key_W, ctrl | alt, S::reviewing, C::close },
        { Qt::Key_W, ctrl | shift, S::reviewing, std::nullopt },
        { Qt::Key_W, none, S::reviewing, std::nullopt },
        { Qt::Key_Space, none, S::reviewing, C::togglePlayback },
        { Qt::Key_Space, shift, S::reviewing, C::togglePlayback },
        { Qt::Key_Space, alt, S::reviewing, std::nullopt },
        { Qt::Key_Space, meta, S::reviewing, std::nullopt },
        { Qt::Key_Backspace, none, S::reviewing, C::deleteSelection },
        { Qt::Key_Delete, none, S::reviewing, C::deleteSelection },
        { Qt::Key_Escape, none, S::cropping, C::leaveCrop },
        { Qt::Key_Escape, none, S::reviewing, std::nullopt },
        { Qt::Key_Escape, none, S::opening, C::close },
        { Qt::Key_Space, none, S::opening, C::togglePlayback },
        { Qt::Key_Left, none, S::reviewing, C::frameBack },
        { Qt::Key_Right, none, S::reviewing, C::frameForward },
        { Qt::Key_Left, shift, S::reviewing, C::secondBack },
        { Qt::Key_Right, shift, S::reviewing, C::secondForward },
        { Qt::Key_S, none, S::reviewing, C::split },
        { Qt::Key_S, shift, S::reviewing, C::split },
        { Qt::Key_S, alt, S::reviewing, std::nullopt },
        { Qt::Key_S, meta | ctrl, S::reviewing, std::nullopt },
        { Qt::Key_I, none, S::reviewing, C::setInPoint },
        { Qt::Key_O, none, S::reviewing, C::setOutPoint },
        { Qt::Key_P, none, S::reviewing, std::nullopt },
    };
    for (const Row& row : rows)
        EXPECT_EQ(RecordingReviewKeys::command(row.key, row.modifiers, row.state), row.expected)
            << "key " << row.key << " modifiers " << int(row.modifiers) << " state " << int(row.state);
}

TEST(RecordingReviewWindowSizing, FitsTheVideoAboveTheControls)
{
    struct Row {
        QSizeF video;
        std::optional<QRectF> screen;
        QSizeF expected;
    };
    // A 16:9 video 1000 wide is 562.5 high, which leaves 150 of the 712.5 for the controls. The
    // very wide video would be only 125 high, 275 with the controls, so 380 shows a lower limit.
    // The tall one has 630 left of the 780 and would be about 354 wide, so the width is held at
    // 720. In the last row the 120 kept free of a 900 high screen would leave 380 of 500, less
    // than the minimum of 430, which wins.
    const Row rows[] = {
        { { 1920, 1080 }, QRectF(0, 0, 1440, 875), { 1000, 712.5 } },
        { { 8000, 1000 }, QRectF(0, 0, 1440, 875), { 1000, 380 } },
        // No screen: a 1440 x 900 frame (at most 1360 wide, 780 high).
        { { 1080, 1920 }, std::nullopt, { 720, 780 } },
        // A small screen keeps the window's minimum.
        { { 1280, 720 }, QRectF(0, 0, 800, 500), { 720, 430 } },
    };
    // QSizeF compares with a small tolerance, so the fractional height needs no exact match.
    for (const Row& row : rows)
        EXPECT_EQ(RecordingReviewWindowSizing::fittedContentSize(row.video, row.screen), row.expected)
            << row.video.width() << "x" << row.video.height();
}

// A second review window opened while the first stands centred goes a step
// down and to the right, a third past both; one elsewhere leaves the centre
// free; at the screen's edge the step makes the window smaller, and one
// already at its smallest starts again at the corner.
TEST(RecordingReviewWindowSizingTest, ASecondReviewWindowIsCascadedFromTheFirst)
{
    const QRect screen(0, 0, 1280, 720);
    const QSize inside(600, 400); // centred at 340,160
    constexpr int step = RecordingReviewWindowSizing::cascadeStep;
    struct Row {
        const char* name;
        // The smallest size the window may be cut to when a step leaves too little room.
        QRect available;
        QSize minimum;
        std::vector<QPoint> others;
        RecordingReviewWindowSizing::Placement expected;
    };
    // In the row at the edge, the centre of 620 x 420 is 10,10 and taken; one step on, the window
    // gets what is left up to the right and bottom edges, still above its minimum of 500 x 300. In
    // the last row the centre is 20,20 and the minimum equals the size, so nothing can be cut and
    // the window goes to the corner. A window 5 and 10 pixels off the centre counts as standing on
    // it, and the step is still measured from the centre.
    const Row rows[] = {
        { "alone", screen, inside, {}, { { 340, 160 }, inside } },
        { "one centred", screen, inside, { { 340, 160 } }, { { 340 + step, 160 + step }, inside } },
        { "one a few pixels off the centre", screen, inside, { { 345, 150 } }, { { 340 + step, 160 + step }, inside } },
        { "two cascaded", screen, inside, { { 340 + step, 160 + step }, { 340, 160 } }, { { 340 + 2 * step, 160 + 2 * step }, inside } },
        { "one elsewhere", screen, inside, { { 20, 20 } }, { { 340, 160 }, inside } },
        { "at the edge", QRect(0, 0, 620, 420), QSize(500, 300), { { 10, 10 } }, { { 10 + step, 10 + step }, { 620 - 10 - step, 420 - 10 - step } } },
        { "at the edge, at its smallest", QRect(0, 0, 640, 440), inside, { { 20, 20 } }, { { 0, 0 }, inside } },
    };
    for (const Row& row : rows) {
        // Empty margins make the frame and the content the same rectangle, so the expected sizes
        // need no allowance for a title bar.
        const auto placed = RecordingReviewWindowSizing::placement(inside, row.minimum, QMargins(), row.available, row.others);
        EXPECT_EQ(placed.position, row.expected.position) << row.name << ": placed at " << placed.position.x() << "," << placed.position.y();
        EXPECT_EQ(placed.size, row.expected.size) << row.name;
    }
}

// On a 1024 x 768 screen under a window manager's frame (a 24-pixel title
// bar, 1-pixel borders), three review windows of 720 x 648 and three of
// nearly the screen's size: each whole frame, controls at the bottom
// included, stays on the screen, and no window stands within a step of
// another, so each title bar shows. Closing the first and opening another
// puts the new one where the first was.
TEST(RecordingReviewWindowSizingTest, EveryCascadedFrameStaysOnASmallScreen)
{
    const QRect screen(0, 0, 1024, 768);
    // Left, top, right, bottom: the frame adds 2 to the width and 25 to the height, so content of
    // at most 1022 x 743 fits on this screen.
    const QMargins frame(1, 24, 1, 1);
    const QSize minimum(720, 430);
    constexpr int step = RecordingReviewWindowSizing::cascadeStep;
    // Places one window, checks it against the screen and the windows before it, and returns its
    // frame's corner for the next call. The checks are EXPECT ones because a fatal ASSERT cannot
    // be used in a function that returns a value.
    const auto opened = [&](QSize inside, std::vector<QPoint> others) {
        const auto placed = RecordingReviewWindowSizing::placement(inside, minimum, frame, screen, others);
        // The position is the corner of the whole frame while the size is the content's alone, so
        // the margins are added to the size only.
        const QRect outer(placed.position, placed.size.grownBy(frame));
        EXPECT_TRUE(screen.contains(outer)) << inside.width() << "x" << inside.height() << " window " << others.size() + 1
                                            << ": frame at " << outer.x() << "," << outer.y() << " " << outer.width() << "x"
                                            << outer.height();
        // Being a step apart on one axis is enough; only a window close on both axes would cover
        // the other's title bar.
        for (const QPoint other : others)
            EXPECT_FALSE(std::abs(other.x() - outer.x()) < step && std::abs(other.y() - outer.y()) < step)
                << inside.width() << "x" << inside.height() << " window " << others.size() + 1 << " at " << outer.x() << ","
                << outer.y() << " stands over the one at " << other.x() << "," << other.y();
        // Staying on the screen must not be bought by cutting the window below its minimum.
        EXPECT_GE(placed.size.width(), minimum.width());
        EXPECT_GE(placed.size.height(), minimum.height());
        return outer.topLeft();
    };
    // The first size is already at the minimum width and can give way only in height. The second
    // just fits, 1022 x 765 with its frame, and the third has to be cut even when it is alone.
    for (const QSize inside : { QSize(720, 648), QSize(1020, 740), QSize(1100, 900) }) {
        std::vector<QPoint> others;
        // The list is copied into the call before the result is appended, so a window is never
        // compared with itself.
        for (int window = 0; window < 4; ++window)
            others.push_back(opened(inside, others));
        const QPoint first = others.front();
        others.erase(others.begin());
        // The remaining windows stay where they are, so the search has to start from the first
        // place again; going on from the last window or from their number would miss the gap.
        EXPECT_EQ(opened(inside, others), first) << inside.width() << "x" << inside.height() << ": opened after the first closed";
    }
}

}
}
