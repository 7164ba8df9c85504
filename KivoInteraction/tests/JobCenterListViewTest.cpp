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
    // The progress to report is set before submitting: a worker may start at once.
    auto video = harness.submit("video.compress", true, 1, [](JobCenterGate& gate) { gate.reportedProgress = 0.25; });
    auto local = harness.submit("image.resize", false, 2, [](JobCenterGate& gate) { gate.reportedProgress = 0.5; });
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

namespace kivo::test {
namespace {

TEST(JobCenterListView, UndoIsOfferedOnFinishedJobsWithAReceiptAndNotWhileOneRuns)
{
    JobCenterHarness harness(2);
    auto finished = harness.submit("action.move", false, 1);
    ASSERT_TRUE(harness.finish(finished));
    auto running = harness.submit("action.rename", false, 1);
    ASSERT_TRUE(harness.pumpUntil([&] { return !running.record->isQueued(); }));
    JobCenterListView view(harness.center);
    view.resize(view.sizeHint());
    std::vector<QUuid> asked;
    QObject::connect(&view, &JobCenterListView::undoRequested, [&](const QUuid& id) { asked.push_back(id); });
    auto click = [&](int row) { QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.undoControl(row).center()); };
    using State = JobRecord::UndoNote::State;
    struct Step {
        const char* what;
        std::optional<QUuid> finishedReceipt;
        std::optional<JobRecord::UndoNote> note;
        bool runningHasReceipt;
        std::size_t askedAfter;
    };
    const QUuid receipt = QUuid::createUuid();
    const Step steps[] = {
        { "no receipt yet", std::nullopt, std::nullopt, false, 0 },
        { "a receipt", receipt, std::nullopt, false, 1 },
        { "an undo running", receipt, JobRecord::UndoNote { State::undoing, "Undoing…" }, false, 1 },
        { "refused, the receipt kept", receipt, JobRecord::UndoNote { State::refused, "changed" }, false, 2 },
        { "a running job never offers it", std::nullopt, std::nullopt, true, 2 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        finished.record->setUndoReceiptID(step.finishedReceipt);
        finished.record->setUndoNote(step.note);
        running.record->setUndoReceiptID(step.runningHasReceipt ? std::optional<QUuid>(QUuid::createUuid()) : std::nullopt);
        click(0);
        click(1);
        EXPECT_EQ(asked.size(), step.askedAfter);
    }
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), finished.record->id());
    running.gate->open = true;
    ASSERT_TRUE(harness.finish(running));
}

}
}
