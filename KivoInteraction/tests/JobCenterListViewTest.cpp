#include "JobCenterHarness.h"

#include "KivoInteraction/Jobs/JobCenterListView.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtTest/QTest>

namespace kivo::test {
namespace {

TEST(JobCenterListView, RunningQueuedAndFinishedJobsAsTheUserSeesThem)
{
    JobCenterHarness harness(2);
    auto finished = harness.submit("image.compress", false, 3);
    finished.gate->failure = "The file is damaged.";
    ASSERT_TRUE(harness.finish(finished));
    auto video = harness.submit("video.compress", true, 1);
    video.gate->reportedProgress = 0.25;
    auto local = harness.submit("image.resize", false, 2);
    local.gate->reportedProgress = 0.5;
    auto queued = harness.submit("image.crop", false, 4);
    ASSERT_TRUE(harness.pumpUntil([&] { return video.record->progress() > 0 && local.record->progress() > 0; }));
    ASSERT_TRUE(queued.record->isQueued());

    JobCenterListView view(harness.center);
    view.resize(view.sizeHint());
    QImage shot = view.grab().toImage();
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR"))
        shot.save(QString::fromLocal8Bit(folder) + "/job-center-running.png");
    ASSERT_EQ(shot.height(), 40 + 4 * 52 + 8);
    const QRgb accent = PlissaChrome::accent().color().rgb();
    const QRgb track = PlissaChrome::hairline().color().rgb();
    auto at = [&](const QRect& bar, double fraction) { return shot.pixel(bar.x() + int(bar.width() * fraction), bar.center().y()); };
    // Rows in submission order: finished (no bar), video at a quarter, resize at half, queued empty.
    struct Row {
        int index;
        double filledTo; // negative: no bar
    };
    const Row rows[] = { { 0, -1 }, { 1, 0.25 }, { 2, 0.5 }, { 3, 0.0 } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        const QRect bar = view.progressTrack(row.index);
        if (row.filledTo < 0) {
            EXPECT_NE(at(bar, 0.1), accent);
            EXPECT_NE(at(bar, 0.1), track);
            continue;
        }
        if (row.filledTo > 0)
            EXPECT_EQ(at(bar, row.filledTo - 0.05), accent);
        EXPECT_EQ(at(bar, row.filledTo + 0.05), track);
    }
    // The failed job's line is drawn in the danger colour somewhere along its title.
    const QRect failedRow = view.rowRect(0);
    bool danger = false;
    for (int x = failedRow.x() + 10; x < failedRow.x() + 200 && !danger; ++x) {
        for (int y = failedRow.y() + 8; y < failedRow.y() + 24 && !danger; ++y)
            danger = QColor(shot.pixel(x, y)).red() > 150 && QColor(shot.pixel(x, y)).green() < 110;
    }
    EXPECT_TRUE(danger);

    // The cancel mark of the queued job cancels it; the resize job has none.
    EXPECT_FALSE(local.record->isCancellable());
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.cancelMark(2).center());
    EXPECT_FALSE(local.record->result().has_value());
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.cancelMark(3).center());
    ASSERT_TRUE(queued.record->result().has_value());
    EXPECT_TRUE(queued.record->result()->cancelled);
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.clearControl().center());
    EXPECT_EQ(harness.center.jobs().size(), 2u);
}

}
}
