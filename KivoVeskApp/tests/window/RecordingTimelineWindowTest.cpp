// The trim timeline in a window on the test desktop, driven with the real
// pointer through xdotool, its pixels read back from the screen.

#include "KivoVesk/VideoEdit/VideoEditList.h"
#include "KivoVesk/tests/RecordingTestSupport.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimeline.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineLayout.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "Platform/Defaults.h"
#include "PlissaCore/PlissaChrome.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QThread>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace kivo::test {
namespace recordingTimelineWindowTestLocal {

// 8 s of counter movie on a 600-point track: 75 points a second.
constexpr double timelineWindowPointsPerSecond = 75;

MediaTime timelineWindowSeconds(double seconds)
{
    return MediaTime::fromSeconds(seconds, 600);
}

int timelineWindowDistance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

class RecordingTimelineWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        SKIP_OR_FAIL_WITHOUT_PEER(programIsAvailable(QStringLiteral("xdotool")), "xdotool");
        SKIP_OR_FAIL_WITHOUT_PEER(recordingtest::haveFFmpegTools(), "ffmpeg and ffprobe");
        movie = recordingtest::makeCounterMovie(folder.path(), 8);
        RecordingReviewModel::Setup setup;
        setup.url = movie;
        setup.defaults = defaults.get();
        setup.source = VideoSourceInfo::load(movie);
        model = std::make_unique<RecordingReviewModel>(setup);
        window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Timeline test"));
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        timeline = new RecordingTimeline(*model, window.get());
        layout->addWidget(timeline);
        window->setFixedWidth(600 + 48);
        window->move(120, 160);
        window->show();
        ASSERT_TRUE(waitWithEvents([&] { return window->isVisible() && timeline->isVisible() && !timeline->filmstrip().isLoadingThumbnails()
            && !timeline->filmstrip().thumbnails().empty(); }, 60000));
        settle();
    }

    void TearDown() override
    {
        window.reset();
        model.reset();
    }

    static void settle()
    {
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
    }

    const VideoEditList& edit() const { return model->history()->current(); }

    QPoint global(QPointF local) const { return timeline->mapToGlobal(local.toPoint()); }

    static void xdotool(const QStringList& arguments)
    {
        const HelperRun run = runHelperProcess(QStringLiteral("xdotool"), arguments);
        ASSERT_TRUE(run.succeeded) << run.error;
    }

    // Presses at `from`, moves in a few steps by `dx`, releases.
    void drag(QPointF from, double dx, double dy = 0)
    {
        const QPoint start = global(from);
        QStringList steps { "mousemove", QString::number(start.x()), QString::number(start.y()), "sleep", "0.1", "mousedown", "1", "sleep", "0.1" };
        for (int i = 1; i <= 4; ++i)
            steps << "mousemove" << QString::number(start.x() + int(dx * i / 4)) << QString::number(start.y() + int(dy * i / 4)) << "sleep" << "0.05";
        steps << "mouseup" << "1";
        xdotool(steps);
        settle();
    }

    void click(QPointF at) { drag(at, 0); }

    // What the screen shows of the timeline now.
    QImage screen() const
    {
        settle();
        timeline->repaint();
        settle();
        const QPoint origin = timeline->mapToGlobal(QPoint(0, 0));
        return timeline->screen()->grabWindow(0, origin.x(), origin.y(), timeline->width(), timeline->height()).toImage();
    }

    int undoSteps() const
    {
        int count = 0;
        for (VideoEditHistory history = *model->history(); history.canUndo(); history.undo())
            ++count;
        return count;
    }

    TemporaryFolder folder;
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    std::filesystem::path movie;
    std::unique_ptr<RecordingReviewModel> model;
    std::unique_ptr<QWidget> window;
    RecordingTimeline* timeline = nullptr;
};

}
using namespace recordingTimelineWindowTestLocal;

// Each tile on the screen shows the frame at its time: the counter blocks are
// read back from the tile's pixels.
TEST_F(RecordingTimelineWindowTest, TilesShowTheFramesAtTheirTimes)
{
    const QImage shot = screen();
    const int count = 9;
    const double tileWidth = 600.0 / count;
    // The 320 × 240 picture fills a tile 36 high: scaled to the tile's width,
    // its middle shows; the counter's blocks span its top half.
    const double scale = tileWidth / 320;
    const double cropTop = (240 * scale - 36) / 2;
    for (int i = 0; i < count; ++i) {
        const int expected = static_cast<int>(filmstripTime(i, count, edit()).seconds() * 30 + 0.5);
        int readBits = 0;
        for (int bit = 0; bit < 8; ++bit) {
            const QPoint at(int(24 + i * tileWidth + (bit * 40 + 20) * scale), int(20 + 90 * scale - cropTop));
            // The trim handles cover the ends of the first and last tiles.
            if (at.x() < 24 + 12 || at.x() > 24 + 600 - 12)
                continue;
            const QColor colour = shot.pixelColor(at);
            const double luma = 0.299 * colour.red() + 0.587 * colour.green() + 0.114 * colour.blue();
            ASSERT_TRUE(luma < 96 || luma > 160) << "tile " << i << " bit " << bit << " luma " << luma;
            EXPECT_EQ(luma > 160, ((expected >> bit) & 1) == 1) << "tile " << i << " bit " << bit << " of frame " << expected;
            ++readBits;
        }
        EXPECT_GE(readBits, 6) << "tile " << i;
    }
}

// The trim-in handle dragged one second in: the in point follows, the handle
// sits at the new trim point, the part before it is dimmed, and the whole drag
// undoes and redoes as one step.
TEST_F(RecordingTimelineWindowTest, DraggingTheTrimHandleIsOneUndoStep)
{
    const QColor kivo = PlissaChrome::kivo().color();
    const QImage before = screen();
    EXPECT_LT(timelineWindowDistance(before.pixelColor(27, 26), kivo), 30) << "the in handle starts at the source's start";

    drag({ 29, 30 }, timelineWindowPointsPerSecond);
    EXPECT_EQ(edit().inPoint(), timelineWindowSeconds(1));
    EXPECT_EQ(undoSteps(), 1);

    const QImage after = screen();
    // The handle's 11-point body now begins on the trim point, 24 + 75.
    for (int x : { 100, 103, 108 })
        EXPECT_LT(timelineWindowDistance(after.pixelColor(x, 24), kivo), 30) << x;
    EXPECT_GT(timelineWindowDistance(after.pixelColor(27, 26), kivo), 60) << "the handle left the start";
    // The dim darkens what lies before the trim point.
    const auto luma = [](QColor c) { return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue(); };
    double dimmed = 0, plain = 0;
    for (int x = 40; x < 90; x += 5) {
        dimmed += luma(after.pixelColor(x, 50));
        plain += luma(before.pixelColor(x, 50));
    }
    EXPECT_LT(dimmed, plain * 0.6);

    model->undo();
    EXPECT_EQ(edit().inPoint(), MediaTime::zero());
    model->redo();
    EXPECT_EQ(edit().inPoint(), timelineWindowSeconds(1));
}

// An export that starts during a handle drag ends the drag at once as one
// undo step; the strip is dimmed and the rest of the drag changes nothing.
TEST_F(RecordingTimelineWindowTest, AnExportStartedMidDragClosesItsUndoStep)
{
    model->applyEdit([](VideoEditList& list) { list.isMuted = true; });
    ASSERT_EQ(undoSteps(), 1);
    const QPoint start = global({ 29, 30 });
    xdotool({ "mousemove", QString::number(start.x()), QString::number(start.y()), "sleep", "0.1", "mousedown", "1", "sleep", "0.1",
        "mousemove", QString::number(start.x() + 40), QString::number(start.y()), "sleep", "0.1", "mousemove",
        QString::number(start.x() + int(timelineWindowPointsPerSecond)), QString::number(start.y()) });
    settle();
    ASSERT_TRUE(waitWithEvents([&] { return edit().inPoint() == timelineWindowSeconds(1); }));
    ASSERT_TRUE(timeline->interaction().draggedHandle());

    std::optional<std::filesystem::path> rendered;
    bool renderEnded = false;
    model->renderedFile([&](std::optional<std::filesystem::path> file, std::exception_ptr) {
        rendered = file;
        renderEnded = true;
    });
    ASSERT_TRUE(model->isExporting());
    EXPECT_FALSE(timeline->interaction().draggedHandle()) << "the export ended the drag";
    // Drawn at once, while the export still runs (a short one ends within moments).
    const QImage dimmed = timeline->grab().toImage();
    const QColor kivo = PlissaChrome::kivo().color();
    const QColor hairline = PlissaChrome::hairline().color();
    const QColor faded(int(kivo.red() * 0.4 + hairline.red() * 0.6), int(kivo.green() * 0.4 + hairline.green() * 0.6),
        int(kivo.blue() * 0.4 + hairline.blue() * 0.6));
    EXPECT_LT(timelineWindowDistance(dimmed.pixelColor(101, 24), faded), 20) << "the handle is drawn at 40 %";

    xdotool({ "mousemove", QString::number(start.x() + 2 * int(timelineWindowPointsPerSecond)), QString::number(start.y()), "sleep", "0.1",
        "mouseup", "1" });
    settle();
    EXPECT_EQ(edit().inPoint(), timelineWindowSeconds(1)) << "the rest of the drag changes nothing";
    ASSERT_TRUE(waitWithEvents([&] { return renderEnded; }, 120000));
    EXPECT_TRUE(rendered.has_value());
    // The drag was one step of its own, after the mute.
    EXPECT_EQ(undoSteps(), 2);
    model->undo();
    EXPECT_EQ(edit().inPoint(), MediaTime::zero());
    EXPECT_TRUE(edit().isMuted);
}

// A cut: the removed block is shaded; a tap on it restores it as one undo
// step; a tap on a kept block selects it.
TEST_F(RecordingTimelineWindowTest, TapsRestoreACutAndSelectASegment)
{
    model->applyEdit([](VideoEditList& list) {
        list.split(timelineWindowSeconds(4));
        list.split(timelineWindowSeconds(6));
        list.removeSegment(timelineWindowSeconds(5));
    });
    const auto removed = MediaTimeRange::fromTo(timelineWindowSeconds(4), timelineWindowSeconds(6));
    const auto luma = [](QColor c) { return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue(); };
    const auto blockLuma = [&](const QImage& image) {
        double sum = 0;
        for (int x = 24 + 310; x < 24 + 440; x += 3)
            sum += luma(image.pixelColor(x, 23));
        return sum;
    };
    const QImage cut = screen();
    EXPECT_EQ(undoSteps(), 1);

    click({ 24 + 5.5 * timelineWindowPointsPerSecond, 38 });
    EXPECT_FALSE(edit().isRemoved(removed));
    EXPECT_FALSE(model->selectedSegment());
    EXPECT_EQ(undoSteps(), 2);
    const QImage restored = screen();
    EXPECT_LT(blockLuma(cut), blockLuma(restored) * 0.7) << "the removed block was shaded, the restored one is not";

    click({ 24 + 7 * timelineWindowPointsPerSecond, 38 });
    EXPECT_EQ(model->selectedSegment(), MediaTimeRange::fromTo(timelineWindowSeconds(6), timelineWindowSeconds(8)));
    EXPECT_EQ(model->playhead(), timelineWindowSeconds(7));
    // The selected block lays 35 % of the accent over its thumbnails (away
    // from the playhead line at 7 s and the out handle).
    const QImage selected = screen();
    const QColor accent = PlissaChrome::accent().color();
    for (int x : { 490, 510, 580, 600 }) {
        for (int y : { 30, 45 }) {
            const QColor plain = restored.pixelColor(x, y);
            const QColor tinted = selected.pixelColor(x, y);
            const auto blend = [](int under, int over) { return int(std::lround(under * 0.65 + over * 0.35)); };
            const QColor expected(blend(plain.red(), accent.red()), blend(plain.green(), accent.green()), blend(plain.blue(), accent.blue()));
            EXPECT_LT(timelineWindowDistance(tinted, expected), 15) << x << "," << y;
        }
    }
    model->undo();
    EXPECT_TRUE(edit().isRemoved(removed));
}

// A blur lane: the strip grows to show it, dragging its start handle moves the
// region's start (one undo step) and selects it, drawing its bar opaque.
TEST_F(RecordingTimelineWindowTest, DraggingABlurLaneHandleMovesItsStart)
{
    QUuid id;
    model->applyEdit([&](VideoEditList& list) { id = list.addBlurRegion({ 0.2, 0.2, 0.3, 0.2 }, timelineWindowSeconds(2)); });
    settle();
    EXPECT_EQ(timeline->height(), 102);
    const int laneCentreY = int(RecordingTimeline::laneViewTop + 8);
    const QColor accent = PlissaChrome::accent().color();
    EXPECT_GT(timelineWindowDistance(screen().pixelColor(400, laneCentreY), accent), 100) << "unselected: a faint bar";

    // The start handle's box begins 5 points before the start.
    drag({ 24 + 2 * timelineWindowPointsPerSecond + 3, double(laneCentreY) }, timelineWindowPointsPerSecond);
    EXPECT_EQ(edit().blurs().front().timeRange.start, timelineWindowSeconds(3));
    EXPECT_EQ(edit().blurs().front().timeRange.end(), timelineWindowSeconds(8));
    EXPECT_EQ(model->selectedBlurID(), id);
    EXPECT_EQ(undoSteps(), 2);
    EXPECT_LT(timelineWindowDistance(screen().pixelColor(400, laneCentreY), accent), 30) << "selected: an opaque accent bar";
    model->undo();
    EXPECT_EQ(edit().blurs().front().timeRange.start, timelineWindowSeconds(2));

    if (const char* dir = std::getenv("KIVO_SCREENSHOT_DIR")) {
        model->applyEdit([](VideoEditList& list) {
            list.split(timelineWindowSeconds(4));
            list.split(timelineWindowSeconds(6));
            list.removeSegment(timelineWindowSeconds(5));
            list.setOutPoint(timelineWindowSeconds(7.5));
            list.isMuted = true;
        });
        model->seek(timelineWindowSeconds(3));
        // As with the pointer resting over the filmstrip at 2.4 s.
        timeline->interaction().hover(QPointF(2.4 * timelineWindowPointsPerSecond, 10),
            RecordingTimelineLayout(edit(), timeline->width()));
        screen().save(QString::fromUtf8(dir) + QStringLiteral("/recording-timeline.png"));
    }
}

}
