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
    EXPECT_EQ(RecordingQuickSaveName::make(date, QTimeZone::utc()), "Kivo Vesk Recording 2025-03-14 at 08.26.53.mp4");

    std::set<std::filesystem::path> taken;
    auto exists = [&](const std::filesystem::path& path) { return taken.count(path) > 0; };
    const std::filesystem::path folder = "/saves";
    std::vector<std::string> written;
    for (int i = 0; i < 3; ++i) {
        const auto destination = RecordingQuickSaveName::firstFree(folder, plain, exists);
        taken.insert(destination);
        written.push_back(destination.filename().string());
    }
    EXPECT_EQ(written, (std::vector<std::string> { "Kivo Vesk Recording 2025-03-14 at 09.26.53.mp4",
                           "Kivo Vesk Recording 2025-03-14 at 09.26.53 (2).mp4",
                           "Kivo Vesk Recording 2025-03-14 at 09.26.53 (3).mp4" }));
    // A gap is filled first: the first free candidate wins.
    taken.erase(folder / written[1]);
    EXPECT_EQ(RecordingQuickSaveName::firstFree(folder, plain, exists).filename(), written[1]);
}

TEST(RecordingReviewKeys, TheKeyTable)
{
    using C = RecordingReviewKeyCommand;
    const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier,
                                alt = Qt::AltModifier, meta = Qt::MetaModifier;
    struct Row {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool crop;
        std::optional<C> expected;
    };
    const Row rows[] = {
        { Qt::Key_C, ctrl, false, C::copy },
        { Qt::Key_C, ctrl | alt, false, C::copy },
        { Qt::Key_C, ctrl | shift, false, std::nullopt },
        { Qt::Key_S, ctrl, false, C::save },
        { Qt::Key_S, ctrl | alt, false, C::save },
        { Qt::Key_S, ctrl | shift, false, C::saveAs },
        { Qt::Key_Z, ctrl, false, C::undo },
        { Qt::Key_Z, ctrl | shift, false, C::redo },
        { Qt::Key_X, ctrl, false, std::nullopt },
        { Qt::Key_W, ctrl, false, C::close },
        { Qt::Key_W, ctrl | alt, false, C::close },
        { Qt::Key_W, ctrl | shift, false, std::nullopt },
        { Qt::Key_W, none, false, std::nullopt },
        { Qt::Key_Space, none, false, C::togglePlayback },
        { Qt::Key_Space, shift, false, C::togglePlayback },
        { Qt::Key_Space, alt, false, std::nullopt },
        { Qt::Key_Space, meta, false, std::nullopt },
        { Qt::Key_Backspace, none, false, C::deleteSelection },
        { Qt::Key_Delete, none, false, C::deleteSelection },
        { Qt::Key_Escape, none, true, C::leaveCrop },
        { Qt::Key_Escape, none, false, std::nullopt },
        { Qt::Key_Left, none, false, C::frameBack },
        { Qt::Key_Right, none, false, C::frameForward },
        { Qt::Key_Left, shift, false, C::secondBack },
        { Qt::Key_Right, shift, false, C::secondForward },
        { Qt::Key_S, none, false, C::split },
        { Qt::Key_S, shift, false, C::split },
        { Qt::Key_S, alt, false, std::nullopt },
        { Qt::Key_S, meta | ctrl, false, std::nullopt },
        { Qt::Key_I, none, false, C::setInPoint },
        { Qt::Key_O, none, false, C::setOutPoint },
        { Qt::Key_P, none, false, std::nullopt },
    };
    for (const Row& row : rows)
        EXPECT_EQ(RecordingReviewKeys::command(row.key, row.modifiers, row.crop), row.expected)
            << "key " << row.key << " modifiers " << int(row.modifiers) << " crop " << row.crop;
}

TEST(RecordingReviewWindowSizing, FitsTheVideoAboveTheControls)
{
    struct Row {
        QSizeF video;
        std::optional<QRectF> screen;
        QSizeF expected;
    };
    const Row rows[] = {
        { { 1920, 1080 }, QRectF(0, 0, 1440, 875), { 1000, 712.5 } },
        { { 8000, 1000 }, QRectF(0, 0, 1440, 875), { 1000, 380 } },
        // No screen: a 1440 x 900 frame (at most 1360 wide, 780 high).
        { { 1080, 1920 }, std::nullopt, { 720, 780 } },
        // A small screen keeps the window's minimum.
        { { 1280, 720 }, QRectF(0, 0, 800, 500), { 720, 430 } },
    };
    for (const Row& row : rows)
        EXPECT_EQ(RecordingReviewWindowSizing::fittedContentSize(row.video, row.screen), row.expected)
            << row.video.width() << "x" << row.video.height();
}

// A second review window opened while the first stands centred goes a step
// down and to the right, a third past both; one elsewhere leaves the centre
// free; at the screen's edge the cascade starts again at its corner.
TEST(RecordingReviewWindowSizingTest, ASecondReviewWindowIsCascadedFromTheFirst)
{
    const QRect screen(0, 0, 1280, 720);
    const QSize frame(600, 400); // centred at 340,160
    constexpr int step = RecordingReviewWindowSizing::cascadeStep;
    struct Row {
        const char* name;
        QRect available;
        std::vector<QPoint> others;
        QPoint expected;
    };
    const Row rows[] = {
        { "alone", screen, {}, { 340, 160 } },
        { "one centred", screen, { { 340, 160 } }, { 340 + step, 160 + step } },
        { "one a few pixels off the centre", screen, { { 345, 150 } }, { 340 + step, 160 + step } },
        { "two cascaded", screen, { { 340 + step, 160 + step }, { 340, 160 } }, { 340 + 2 * step, 160 + 2 * step } },
        { "one elsewhere", screen, { { 20, 20 } }, { 340, 160 } },
        { "at the edge", QRect(0, 0, 620, 420), { { 10, 10 } }, { 0, 0 } },
    };
    for (const Row& row : rows) {
        const QPoint placed = RecordingReviewWindowSizing::placement(frame, row.available, row.others);
        EXPECT_EQ(placed, row.expected) << row.name << ": placed at " << placed.x() << "," << placed.y();
    }
}

}
}
