#include "KivoVeskApp/Review/RecordingPlayerView.h"
#include "KivoVesk/VideoEdit/FFmpegReviewPlayer.h"
#include "KivoVesk/VideoEdit/MovieContainerHandoff.h"
#include "KivoVesk/VideoEdit/VideoEditList.h"
#include "KivoVesk/VideoEdit/VideoSourceInfo.h"
#include "Platform/Clock.h"
#include "ReviewPlayerFixture.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

using namespace kivo;
using namespace kivo::test;

namespace recordingPlayerViewTestLocal {

// A player of a fresh test movie shown in a view 480 x 240 (so the 4:3 movie
// is letterboxed at its sides), without a sound server: its clock runs on its own.
class RecordingPlayerViewPlayback : public testing::Test {
protected:
    void SetUp() override
    {
        SKIP_OR_FAIL_WITHOUT_PEER(reviewMovieToolsAvailable(), "ffmpeg");
        environment.set("PULSE_SERVER", "unix:" + (folder.path() / "no-sound-server").string());
    }

    void open(const ReviewMovieRecipe& recipe)
    {
        std::string error;
        source = makeReviewMovie(folder.path(), recipe, &error);
        ASSERT_FALSE(source.empty()) << error;
        fps = recipe.fps;
        ReviewPlayerStart start;
        if (handOver) {
            // As the review window does: the container the facts came from goes to the player.
            OpenedMovie opened = OpenedMovie::open(source);
            handedOver = opened.container;
            start = { opened.container, opened.info.duration };
        }
        player = makeReviewPlayer(source, Clock::system(), std::move(start));
        view.showFrame(QImage()); // nothing from an earlier player
        view.resize(480, 240);
        view.show();
        view.setPlayer(player.get());
        player->setStateObserver([this] { ++stateReports; });
        player->setFailureObserver([](const std::string& message) { ADD_FAILURE() << "the player failed: " << message; });
        ASSERT_TRUE(waitWithEvents([&] { return !view.currentFrame().isNull(); })) << "the first frame is shown";
    }

    // The frame number the view shows, read from its pixels.
    int shownCounter()
    {
        const QImage pixels = view.grab().toImage();
        return reviewFrameCounter(pixels, view.videoRect());
    }

    bool seekTo(const MediaTime& time) { return seekReviewPlayer(*player, time); }

    MediaTime frameTime(int frame) const { return MediaTime(frame, fps); }

    ScopedEnvironment environment;
    TemporaryFolder folder;
    std::filesystem::path source;
    int fps = 30;
    bool handOver = false; // the player starts from the facts' container and length
    std::shared_ptr<MovieContainerHandoff> handedOver;
    std::unique_ptr<ReviewPlayer> player; // outlives the view, which points to it
    RecordingPlayerView view;
    int stateReports = 0;
};

// The mean difference of a shown frame's colour values from ffmpeg's own
// decode of frame `frame` of the movie, made the shown frame's size by
// `filter` (after the frame is picked; none: as decoded). The same frame
// differs by rounding alone; the frames next to it (the pattern moves, the
// counter changes) by far more.
double differenceFromFfmpegsFrame(const std::filesystem::path& source, int frame, const QImage& shownFrame, const QString& filter = {})
{
    const QImage shown = shownFrame.convertToFormat(QImage::Format_RGB32);
    const QString graph = QString("select=eq(n\\,%1)").arg(frame) + (filter.isEmpty() ? QString() : "," + filter);
    const HelperRun theirs = runHelperProcess("ffmpeg", { "-v", "error", "-i", QString::fromStdString(source.string()), "-vf", graph, "-frames:v", "1",
                                                            "-f", "rawvideo", "-pix_fmt", "bgra", "-" });
    if (!theirs.succeeded || theirs.output.size() != static_cast<std::size_t>(shown.width()) * shown.height() * 4) {
        ADD_FAILURE() << "ffmpeg's frame " << frame << " is not the shown frame's size: " << theirs.error;
        return 255;
    }
    double difference = 0;
    for (int y = 0; y < shown.height(); ++y) {
        const auto* ours = shown.constScanLine(y);
        const auto* ffmpeg = reinterpret_cast<const unsigned char*>(theirs.output.data()) + static_cast<std::size_t>(y) * shown.width() * 4;
        for (int x = 0; x < shown.width() * 4; ++x)
            if (x % 4 != 3)
                difference += std::abs(int(ours[x]) - int(ffmpeg[x]));
    }
    return difference / (shown.width() * shown.height() * 3.0);
}

}
using namespace recordingPlayerViewTestLocal;

TEST(RecordingPlayerViewGeometry, LetterboxesTheVideoAndKeepsTheOverlayOverTheWholeView)
{
    struct Case {
        const char* name;
        QSize frame;
        QSize view;
        QRectF video;
    };
    const std::vector<Case> cases {
        { "wider view: bars left and right", QSize(320, 240), QSize(480, 240), QRectF(80, 0, 320, 240) },
        { "taller view: bars above and below", QSize(1920, 1080), QSize(960, 720), QRectF(0, 90, 960, 540) },
        { "the same aspect fills the view", QSize(640, 360), QSize(1280, 720), QRectF(0, 0, 1280, 720) },
        { "no frame yet: no video rectangle", QSize(), QSize(400, 300), QRectF() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPlayerView view;
        auto* overlay = new QWidget;
        view.setOverlay(overlay);
        std::vector<QRectF> told;
        view.setVideoRectObserver([&](const QRectF& rect) { told.push_back(rect); });
        view.resize(c.view);
        view.show();
        if (!c.frame.isEmpty()) {
            QImage frame(c.frame, QImage::Format_RGB32);
            frame.fill(Qt::white);
            view.showFrame(frame);
        }
        EXPECT_EQ(view.videoRect(), c.video);
        EXPECT_EQ(overlay->geometry(), QRect(QPoint(0, 0), c.view));
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.back(), c.video) << "the overlay hears of the video's rectangle";
        if (c.video.isEmpty())
            continue;
        // The bars are black, the video is drawn where the rectangle says.
        const QImage pixels = view.grab().toImage();
        const QRect inside = c.video.toRect().adjusted(2, 2, -2, -2);
        EXPECT_EQ(QColor(pixels.pixel(inside.center())), QColor(Qt::white));
        EXPECT_EQ(QColor(pixels.pixel(inside.topLeft())), QColor(Qt::white));
        if (c.video.x() > 2)
            EXPECT_EQ(QColor(pixels.pixel(1, c.view.height() / 2)), QColor(Qt::black));
        if (c.video.y() > 2)
            EXPECT_EQ(QColor(pixels.pixel(c.view.width() / 2, 1)), QColor(Qt::black));
    }
}

TEST(RecordingPlayerViewGeometry, TellsOfTheFirstFrameOnlyOnceItIsPainted)
{
    // What waits for the first frame (the filmstrip's decoding) starts after
    // its paint, not beside it.
    RecordingPlayerView view;
    view.resize(320, 240);
    view.show();
    std::vector<std::string> events;
    view.setFirstFrameObserver([&] { events.push_back("told"); });
    struct PaintNotes : QObject {
        std::vector<std::string>* events = nullptr;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                events->push_back("painted");
            return false;
        }
    } notes;
    notes.events = &events;
    ASSERT_TRUE(waitWithEvents([&] { return view.isVisible(); }));
    QCoreApplication::processEvents();
    view.installEventFilter(&notes);
    view.showFrame(QImage());
    QImage frame(160, 120, QImage::Format_RGB32);
    frame.fill(Qt::white);
    view.showFrame(frame);
    EXPECT_EQ(std::count(events.begin(), events.end(), "told"), 0) << "told as the frame came, before any paint";
    ASSERT_TRUE(waitWithEvents([&] { return std::count(events.begin(), events.end(), "told") > 0; }));
    EXPECT_EQ(events.front(), "painted");
    view.showFrame(frame);
    view.repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), "told"), 1) << "told once";
}

TEST_F(RecordingPlayerViewPlayback, SeeksExactlyToEveryFrameAskedForAndStepsOneFrame)
{
    // Key frames every 25 frames: most targets lie between two of them.
    open({ .fps = 30, .pictureSeconds = 4, .soundSeconds = 0, .keyInterval = 25 });
    EXPECT_EQ(shownCounter(), 0) << "the first frame shows once the movie is open";
    struct Case {
        const char* name;
        MediaTime time;
        int frame;
    };
    const std::vector<Case> cases {
        { "a frame between key frames", frameTime(37), 37 },
        { "back to a frame before", frameTime(12), 12 },
        { "the frame just before a key frame", frameTime(49), 49 },
        { "a key frame", frameTime(50), 50 },
        { "far ahead", frameTime(113), 113 },
        { "a time between two frames shows the earlier", MediaTime(2 * 113 + 1, 2 * 30), 113 },
        { "zero", MediaTime::zero(), 0 },
        { "before zero: the first frame", MediaTime(-5, 30), 0 },
        { "the last frame", frameTime(119), 119 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(seekTo(c.time));
        EXPECT_EQ(shownCounter(), c.frame);
        EXPECT_EQ(player->status(), ReviewPlayerStatus::paused);
    }
    // A frame step: the next frame, read from the view.
    ASSERT_TRUE(seekTo(frameTime(64)));
    ASSERT_EQ(shownCounter(), 64);
    ASSERT_TRUE(seekTo(frameTime(64) + MediaTime(1, 30)));
    EXPECT_EQ(shownCounter(), 65);
    EXPECT_EQ(player->currentTime(), frameTime(65));
}

// Started from the container its facts were read from, the player decodes
// from it (the file is not opened again for the first frame) and shows the same
// exact frames; the length handed over ends playback.
TEST_F(RecordingPlayerViewPlayback, StartedFromTheFactsContainerSeeksExactlyAndStopsAtTheEnd)
{
    handOver = true;
    open({ .fps = 30, .pictureSeconds = 2, .soundSeconds = 0, .keyInterval = 25 });
    EXPECT_EQ(shownCounter(), 0) << "the first frame shows once the movie is open";
    ASSERT_TRUE(handedOver);
    EXPECT_EQ(handedOver->take(source), nullptr) << "the player's decoder took the container";
    for (const int frame : { 37, 12, 49, 50, 59 }) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(seekTo(frameTime(frame)));
        EXPECT_EQ(shownCounter(), frame);
    }
    ASSERT_TRUE(seekTo(frameTime(50)));
    player->play();
    ASSERT_TRUE(waitWithEvents([&] { return player->rate() == 0; })) << "the player stops at the end";
    EXPECT_EQ(player->currentTime(), MediaTime(2, 1)) << "stopped at the movie's end";
    EXPECT_TRUE(waitWithEvents([&] { return shownCounter() == 59; })) << "the last frame shows";
}

TEST_F(RecordingPlayerViewPlayback, SeeksExactlyAcrossAGapAfterPicturesNothingRefersTo)
{
    // Frames 40-59 are missing, so frame 39 shows until 60. With two B-frames
    // that nothing refers to between each pair of others, frame 39 is one of
    // them, far more than three frames before a target in the gap: a seek that
    // passes over such pictures must still decode it (its anchor, frame 60,
    // comes first in the file and ends the passing over).
    open({ .fps = 30, .pictureSeconds = 4, .soundSeconds = 0, .keyInterval = 25, .leftOut = "between(n\\,40\\,59)",
        .x264Params = "bframes=2:b-adapt=0:b-pyramid=none:scenecut=0" });
    const HelperRun types = runHelperProcess("ffprobe",
        { "-v", "error", "-select_streams", "v", "-show_entries", "frame=pict_type", "-of", "csv=p=0", QString::fromStdString(source.string()) });
    ASSERT_TRUE(types.succeeded) << types.error;
    ASSERT_EQ(QString::fromStdString(types.output).split('\n').value(39).trimmed(), "B") << "the fixture's frame 39 is a B-frame";
    struct Case {
        const char* name;
        int target;
        int frame;
    };
    const std::vector<Case> cases {
        { "the last frame before the gap, from the key frame", 39, 39 },
        { "far ahead", 100, 100 },
        { "back into the gap, far from frame 39", 55, 39 },
        { "the first frame after it", 60, 60 },
        { "the last frame", 119, 119 },
        { "back to just inside the gap", 41, 39 },
        { "back to a B-frame near the target", 38, 38 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(seekTo(frameTime(c.target)));
        EXPECT_EQ(shownCounter(), c.frame);
    }
}

TEST_F(RecordingPlayerViewPlayback, AScrubFinishesOnlyItsLastSeek)
{
    open({ .fps = 60, .pictureSeconds = 4, .soundSeconds = 0, .keyInterval = 60 });
    std::vector<std::optional<bool>> finished(5);
    const int targets[] = { 10, 170, 30, 200, 95 };
    for (int i = 0; i < 5; ++i)
        player->seek(frameTime(targets[i]), [&, i](bool done) { finished[static_cast<std::size_t>(i)] = done; });
    ASSERT_TRUE(waitWithEvents([&] { return std::all_of(finished.begin(), finished.end(), [](auto f) { return f.has_value(); }); }));
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(*finished[static_cast<std::size_t>(i)]) << "seek " << i << " was replaced";
    EXPECT_TRUE(*finished[4]);
    EXPECT_EQ(shownCounter(), 95);
    EXPECT_EQ(player->currentTime(), frameTime(95));
}

// Paused, a far seek shows the key frame it decodes from at once and then
// exactly the frame asked for, whose pixels are ffmpeg's decode of that frame;
// the key frame shows only when it is nearer the target than the picture
// showing and more than three frames before it (a step back shows no earlier
// picture in between).
TEST_F(RecordingPlayerViewPlayback, AFarSeekShowsItsKeyFrameFirstThenExactlyTheFrameAskedFor)
{
    open({ .fps = 30, .pictureSeconds = 4, .soundSeconds = 0, .keyInterval = 25, .x264Params = "scenecut=0" });
    const HelperRun keys = runHelperProcess("ffprobe", { "-v", "error", "-select_streams", "v", "-skip_frame", "nokey", "-show_entries",
                                                           "frame=pts", "-of", "csv=p=0", QString::fromStdString(source.string()) });
    ASSERT_TRUE(keys.succeeded) << keys.error;
    ASSERT_EQ(QString::fromStdString(keys.output).split('\n', Qt::SkipEmptyParts).size(), 5) << "key frames at 0, 25, 50, 75 and 100";
    std::vector<int> seen;
    player->setFrameObserver([&](const QImage& frame, const MediaTime&) {
        seen.push_back(reviewFrameCounter(frame));
        view.showFrame(frame);
    });
    struct Case {
        const char* name;
        int target;
        std::vector<int> shown;
    };
    const std::vector<Case> cases {
        { "far ahead: its key frame first", 113, { 100, 113 } },
        { "one frame back: the key frame would be a step away", 112, { 112 } },
        { "two frames after a key frame: no picture in between", 52, { 52 } },
        { "far ahead of a frame after a key frame", 99, { 75, 99 } },
        { "back, the key frame further than the frame showing", 90, { 90 } },
        { "ahead with no key frame between: read on", 95, { 95 } },
        { "far back: the first key frame first", 10, { 0, 10 } },
        { "a key frame itself", 50, { 50 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        ASSERT_TRUE(seekTo(frameTime(c.target)));
        EXPECT_EQ(seen, c.shown);
        EXPECT_EQ(shownCounter(), c.target);
        // The frame shown at the end against ffmpeg's own decode of that frame.
        EXPECT_LT(differenceFromFfmpegsFrame(source, c.target, view.currentFrame()), 3.0) << "the shown frame is ffmpeg's frame " << c.target;
    }
}

// Steps back to pictures decoded on the way to a later frame are answered from
// the pictures the decoder kept, not decoded again, and never stale: each shows
// exactly its frame (ffmpeg's decode, pixel for pixel) at the view's size and
// with the edit preview as they are at the step, after a resize, a crop and
// the crop's removal.
TEST_F(RecordingPlayerViewPlayback, StepsBackToKeptPicturesShowTheExactFrameAtTheSizeAndPreviewOfNow)
{
    // Without B-frames, as our recordings are: every picture decoded on the way is kept.
    open({ .fps = 30, .pictureSeconds = 4, .soundSeconds = 0, .keyInterval = 25, .x264Params = "scenecut=0:bframes=0" });
    auto* decoding = dynamic_cast<FFmpegReviewPlayer*>(player.get());
    ASSERT_NE(decoding, nullptr);
    // Decoded from key frame 50: frames 50-69 are kept on the way to 70.
    ASSERT_TRUE(seekTo(frameTime(70)));
    VideoEditList list(VideoSourceInfo::load(source));
    const auto resize = [&](QSize size, QSize frame) {
        view.resize(size);
        return waitWithEvents([&] { return view.currentFrame().size() == frame; });
    };
    const auto preview = [&](std::optional<QRectF> crop, bool fullFrame, QSize frame) {
        list.setCropRect(crop);
        std::optional<std::exception_ptr> done;
        player->setPreview(list, fullFrame, [&](std::exception_ptr error) { done = error; });
        return waitWithEvents([&] { return done.has_value() && view.currentFrame().size() == frame; }) && !*done;
    };
    struct Case {
        const char* name;
        std::function<bool()> before; // the change made before the step
        int target;
        QSize frame;
        QString ffmpegFilter; // ffmpeg's way to the same picture, after the frame is picked
        int counter; // the frame number read from the picture (-1: cropped, not readable whole)
    };
    const std::vector<Case> cases {
        { "one frame back, at the movie's size", [] { return true; }, 69, QSize(320, 240), "", 69 },
        { "after a resize: at the new size", [&] { return resize(QSize(240, 120), QSize(160, 120)); }, 60, QSize(160, 120),
            "scale=160:120:flags=bilinear", 60 },
        { "after a crop: cropped", [&] { return resize(QSize(480, 240), QSize(320, 240)) && preview(QRectF(0, 0, 0.5, 0.5), false, QSize(160, 120)); },
            55, QSize(160, 120), "crop=160:120:0:0", -1 },
        { "after the crop is edited (whole frame)", [&] { return preview(QRectF(0, 0, 0.5, 0.5), true, QSize(320, 240)); }, 52, QSize(320, 240), "",
            52 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.before());
        const std::uint64_t keptBefore = decoding->keptPicturesShown();
        ASSERT_TRUE(seekTo(frameTime(c.target)));
        EXPECT_EQ(decoding->keptPicturesShown(), keptBefore + 1) << "answered from the kept pictures";
        EXPECT_EQ(view.currentFrame().size(), c.frame);
        if (c.counter >= 0)
            EXPECT_EQ(shownCounter(), c.counter);
        EXPECT_LT(differenceFromFfmpegsFrame(source, c.target, view.currentFrame(), c.ffmpegFilter), 3.0) << "the shown frame is ffmpeg's frame "
                                                                                                           << c.target;
    }
}

// Seeks replaced before they finish show nothing: of a quick scrub, only the
// last target's pictures reach the view (its key frame, then the frame itself).
TEST_F(RecordingPlayerViewPlayback, AScrubShowsNoPictureOfTheSeeksItReplaced)
{
    open({ .fps = 60, .pictureSeconds = 4, .soundSeconds = 0, .keyInterval = 60, .x264Params = "scenecut=0" });
    std::vector<int> seen;
    player->setFrameObserver([&](const QImage& frame, const MediaTime&) { seen.push_back(reviewFrameCounter(frame)); });
    std::optional<bool> last;
    for (const int target : { 10, 170, 30, 200 })
        player->seek(frameTime(target), [](bool) {});
    player->seek(frameTime(95), [&](bool done) { last = done; });
    ASSERT_TRUE(waitWithEvents([&] { return last.has_value(); }));
    EXPECT_TRUE(*last);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 95) << "the scrub ends on its last target";
    for (const int counter : seen)
        EXPECT_TRUE(counter == 60 || counter == 95) << "frame " << counter << " belongs to a replaced seek";
}

// A drag forward (a seek every 10 ms, each further on, none waited for): the
// pictures shown on the way never go back nor past the pointer, and the drag
// rests on exactly its last frame, whichever seeks the decoder took over,
// passed by or finished on the way.
TEST_F(RecordingPlayerViewPlayback, ADragForwardShowsPicturesInOrderAndRestsOnTheExactFrame)
{
    open({ .fps = 60, .pictureSeconds = 4, .soundSeconds = 0, .keyInterval = 60, .x264Params = "scenecut=0" });
    std::vector<int> seen;
    player->setFrameObserver([&](const QImage& frame, const MediaTime&) {
        seen.push_back(reviewFrameCounter(frame));
        view.showFrame(frame);
    });
    std::optional<bool> rested;
    QElapsedTimer pace;
    pace.start();
    const int last = 230;
    for (int target = 5, move = 0; target <= last; target += 9, ++move) {
        ASSERT_TRUE(waitWithEvents([&] { return pace.elapsed() >= move * 10; }));
        player->seek(frameTime(target), [&, target](bool done) {
            if (target == last)
                rested = done;
        });
    }
    ASSERT_TRUE(waitWithEvents([&] { return rested.has_value(); }));
    EXPECT_TRUE(*rested);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << testing::PrintToString(seen);
    EXPECT_EQ(seen.back(), last);
    EXPECT_EQ(shownCounter(), last);
    EXPECT_EQ(player->currentTime(), frameTime(last));
}

TEST_F(RecordingPlayerViewPlayback, PlaysFramesAtTheirTimesReportsTimeAndPauses)
{
    for (int rate : { 30, 60 }) {
        SCOPED_TRACE(rate);
        open({ .fps = rate, .pictureSeconds = 3, .soundSeconds = 0, .keyInterval = rate, .name = std::to_string(rate) + ".mp4" });
        std::vector<std::pair<MediaTime, int>> frames;
        std::vector<MediaTime> shownAt; // the player's time when each frame was shown
        player->setFrameObserver([&](const QImage& frame, const MediaTime& time) {
            view.showFrame(frame);
            frames.emplace_back(time, reviewFrameCounter(frame));
            shownAt.push_back(player->currentTime());
        });
        std::vector<MediaTime> reports;
        const auto periodic = player->addPeriodicTimeObserver(MediaTime(1, 60), [&](const MediaTime& t) { reports.push_back(t); });
        const int before = stateReports;
        player->play();
        EXPECT_EQ(player->rate(), 1);
        ASSERT_TRUE(waitWithEvents([&] { return !frames.empty() && frames.back().first >= MediaTime(1, 1); }));
        player->pause();
        const auto played = frames.size();
        ASSERT_TRUE(waitWithEvents([&] { return stateReports >= before + 2; })) << "playing, then paused, were reported";
        EXPECT_EQ(player->rate(), 0);
        EXPECT_EQ(player->status(), ReviewPlayerStatus::paused);
        // Every frame played carries the picture of its own time, in order,
        // and none shows before its time (a frame comes to the main thread a
        // little ahead and waits for it; a timer's millisecond is the room).
        for (std::size_t i = 0; i < played; ++i) {
            EXPECT_EQ(frames[i].second, static_cast<int>(std::lround(frames[i].first.seconds() * rate))) << "frame " << i;
            EXPECT_GE(shownAt[i], frames[i].first - MediaTime(1, 900))
                << "frame " << i << " shown " << (frames[i].first - shownAt[i]).seconds() * 1000 << " ms before its time";
            if (i > 0)
                EXPECT_GT(frames[i].second, frames[i - 1].second);
        }
        // The reports move forward through the time played.
        ASSERT_GE(reports.size(), 2u);
        for (std::size_t i = 1; i < reports.size(); ++i)
            EXPECT_GE(reports[i], reports[i - 1]);
        EXPECT_GE(reports.back(), MediaTime(1, 2));
        // Paused, the frame of the paused time shows, and nothing moves: no
        // frames, no reports, the same time.
        const MediaTime pausedAt = player->currentTime();
        const int pausedFrame = static_cast<int>(std::floor(pausedAt.seconds() * rate + 1e-6));
        ASSERT_TRUE(waitWithEvents([&] { return frames.size() == played + 1; })) << "the frame of the paused time is shown again";
        EXPECT_EQ(frames.back().second, pausedFrame) << "paused at " << pausedAt.seconds();
        const auto framesAtPause = frames.size();
        const auto reportsAtPause = reports.size();
        waitWithEvents([] { return false; }, 300);
        EXPECT_EQ(player->currentTime(), pausedAt);
        EXPECT_EQ(frames.size(), framesAtPause);
        EXPECT_EQ(reports.size(), reportsAtPause);
        EXPECT_EQ(shownCounter(), pausedFrame);
        player->removeTimeObserver(periodic);
        view.setPlayer(nullptr);
        player.reset();
    }
}

TEST_F(RecordingPlayerViewPlayback, ReportsBoundariesWhenPlaybackCrossesThemAndStopsAtTheEnd)
{
    open({ .fps = 30, .pictureSeconds = 1.5, .soundSeconds = 0, .keyInterval = 30 });
    std::vector<MediaTime> crossed;
    player->addBoundaryTimeObserver({ MediaTime(1, 2), MediaTime(1, 1) }, [&](const MediaTime& t) { crossed.push_back(t); });
    ASSERT_TRUE(seekTo(MediaTime(1, 5)));
    player->play();
    ASSERT_TRUE(waitWithEvents([&] { return player->rate() == 0; })) << "the player stops at the end";
    ASSERT_EQ(crossed.size(), 2u);
    EXPECT_GE(crossed[0], MediaTime(1, 2));
    EXPECT_LT(crossed[0], MediaTime(1, 1));
    EXPECT_GE(crossed[1], MediaTime(1, 1));
    EXPECT_EQ(player->currentTime(), MediaTime(3, 2)) << "stopped at the movie's end";
    EXPECT_TRUE(waitWithEvents([&] { return shownCounter() == 44; })) << "the last frame shows";
    // A seek back before a boundary lets it report again.
    ASSERT_TRUE(seekTo(MediaTime(9, 10)));
    player->play();
    ASSERT_TRUE(waitWithEvents([&] { return crossed.size() == 3; }));
    EXPECT_GE(crossed[2], MediaTime(1, 1));
    player->pause();
}

TEST_F(RecordingPlayerViewPlayback, ThePreviewDrawsTheCropAfterQuietAndOnlyTheLastOfQuickChanges)
{
    open({ .fps = 30, .pictureSeconds = 2, .soundSeconds = 0, .keyInterval = 30 });
    ASSERT_TRUE(seekTo(frameTime(21)));
    VideoEditList list(VideoSourceInfo::load(source));
    int firstDone = 0;
    std::optional<std::exception_ptr> lastDone;
    list.setCropRect(QRectF(0.5, 0.5, 0.5, 0.5));
    player->setPreview(list, false, [&](std::exception_ptr) { ++firstDone; });
    // The crop of the counter's half: the first four blocks, 160 x 120.
    list.setCropRect(QRectF(0, 0, 0.5, 0.5));
    player->setPreview(list, false, [&](std::exception_ptr error) { lastDone = error; });
    ASSERT_TRUE(waitWithEvents([&] { return lastDone.has_value() && view.currentFrame().size() == QSize(160, 120); }));
    EXPECT_FALSE(*lastDone);
    EXPECT_EQ(firstDone, 0) << "a change replaced within 0.1 s is never built";
    // The cropped picture shows blocks 0-3 of frame 21 (binary 10101): white, black, white, black.
    const QImage shown = view.currentFrame();
    const int expectedGrey[] = { 235, 16, 235, 16 };
    for (int bit = 0; bit < 4; ++bit)
        EXPECT_NEAR(qGray(shown.pixel(40 * bit + 20, 30)), expectedGrey[bit], 30) << "block " << bit;
    // The crop being edited: the whole frame again.
    lastDone.reset();
    player->setPreview(list, true, [&](std::exception_ptr error) { lastDone = error; });
    ASSERT_TRUE(waitWithEvents([&] { return lastDone.has_value() && view.currentFrame().size() == QSize(320, 240); }));
    EXPECT_EQ(shownCounter(), 21);
}

// Frames come converted to the view's size rather than the movie's (320 x
// 240): a smaller view gets smaller frames, a paused frame is converted again
// when the view's size changes (the same frame, not another), never larger than
// the movie, and played frames come at the view's size too.
TEST_F(RecordingPlayerViewPlayback, FramesComeAtTheViewsSizeAndFollowItsResizes)
{
    open({ .fps = 30, .pictureSeconds = 2, .soundSeconds = 0, .keyInterval = 30 });
    ASSERT_TRUE(seekTo(frameTime(37)));
    struct Case {
        const char* name;
        QSize view;
        QSize frame;
    };
    const std::vector<Case> cases {
        { "half the movie's height: half its size", QSize(240, 120), QSize(160, 120) },
        { "a narrow view: its width binds", QSize(80, 200), QSize(80, 60) },
        { "larger than the movie: the whole picture", QSize(800, 600), QSize(320, 240) },
        { "back to a smaller view", QSize(200, 150), QSize(200, 150) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.resize(c.view);
        ASSERT_TRUE(waitWithEvents([&] { return view.currentFrame().size() == c.frame; })) << "frame " << view.currentFrame().width() << " x "
                                                                                          << view.currentFrame().height();
        EXPECT_EQ(shownCounter(), 37) << "the same frame";
        EXPECT_EQ(player->currentTime(), frameTime(37));
        EXPECT_EQ(player->status(), ReviewPlayerStatus::paused);
    }
    player->play();
    ASSERT_TRUE(waitWithEvents([&] { return player->currentTime() > frameTime(45); }));
    EXPECT_EQ(view.currentFrame().size(), QSize(200, 150)) << "played frames come at the view's size";
    player->pause();
}

TEST_F(RecordingPlayerViewPlayback, AMovieWhosePictureEndsBeforeItsSoundPlaysOnWithItsLastFrame)
{
    open({ .fps = 30, .pictureSeconds = 1, .soundSeconds = 2, .keyInterval = 30 });
    ASSERT_TRUE(seekTo(MediaTime(3, 2)));
    EXPECT_EQ(shownCounter(), 29) << "past the picture, the last frame shows";
    ASSERT_TRUE(seekTo(MediaTime(24, 30)));
    player->play();
    ASSERT_TRUE(waitWithEvents([&] { return player->rate() == 0; }));
    EXPECT_GE(player->currentTime(), MediaTime(19, 10)) << "played on to the end of the sound";
    EXPECT_TRUE(waitWithEvents([&] { return shownCounter() == 29; })) << "the last frame shows";
}

TEST_F(RecordingPlayerViewPlayback, AFileThatIsNoMovieReportsItsFailure)
{
    const auto fake = folder.path() / "notes.mp4";
    std::ofstream(fake) << "these are words, not a movie\n";
    auto broken = makeReviewPlayer(fake, Clock::system());
    std::string failure;
    broken->setFailureObserver([&](const std::string& message) { failure = message; });
    ASSERT_TRUE(waitWithEvents([&] { return !failure.empty(); }));
    EXPECT_NE(failure.find("notes.mp4"), std::string::npos) << failure;
    std::optional<bool> finished;
    broken->seek(MediaTime(1, 1), [&](bool done) { finished = done; });
    ASSERT_TRUE(waitWithEvents([&] { return finished.has_value(); }));
    EXPECT_FALSE(*finished);
}

// A movie cut off halfway with its index in front (a copy or download in
// part): a seek past the cut shows the last picture the file holds, the
// position reads no later than where the pictures end, playing stops there,
// and the cut is said once, not at every seek and play.
TEST_F(RecordingPlayerViewPlayback, AMovieCutShortShowsItsLastPictureAndSaysSoOnce)
{
    std::string error;
    // Without B-frames the file holds the pictures in the order they show.
    const auto whole = makeReviewMovie(folder.path(), { .fps = 30, .pictureSeconds = 4, .soundSeconds = 4, .x264Params = "bframes=0" }, &error);
    ASSERT_FALSE(whole.empty()) << error;
    const auto cut = folder.path() / "cut short.mp4";
    const HelperRun faststart = runHelperProcess("ffmpeg", { "-v", "error", "-y", "-i", QString::fromStdString(whole.string()), "-c", "copy",
                                                               "-movflags", "faststart", QString::fromStdString(cut.string()) });
    ASSERT_TRUE(faststart.succeeded) << faststart.error;
    const auto size = std::filesystem::file_size(cut) / 2;
    // The first picture the half file no longer holds whole, by ffprobe's packets of the whole file.
    const HelperRun packets = runHelperProcess("ffprobe", { "-v", "error", "-select_streams", "v", "-show_entries", "packet=pos,size",
                                                            "-of", "csv=p=0", QString::fromStdString(cut.string()) });
    ASSERT_TRUE(packets.succeeded) << packets.error;
    int firstMissing = -1, frame = 0;
    for (const QString& line : QString::fromStdString(packets.output).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(',');
        if (fields.size() >= 2 && fields[0].toLongLong() + fields[1].toLongLong() > static_cast<long long>(size)) {
            firstMissing = frame;
            break;
        }
        ++frame;
    }
    ASSERT_GT(firstMissing, 30);
    ASSERT_LT(firstMissing, 100);
    std::filesystem::resize_file(cut, size);

    std::vector<std::string> failures;
    player = makeReviewPlayer(cut, Clock::system());
    view.resize(480, 240);
    view.show();
    view.setPlayer(player.get());
    player->setFailureObserver([&](const std::string& message) { failures.push_back(message); });
    ASSERT_TRUE(waitWithEvents([&] { return !view.currentFrame().isNull(); })) << "the first frame is shown";
    for (const MediaTime& time : { MediaTime(39, 10), MediaTime(35, 10) }) {
        ASSERT_TRUE(seekTo(time));
        EXPECT_TRUE(waitWithEvents([&] { return shownCounter() == firstMissing - 1; })) << "the last picture there is: " << shownCounter();
        EXPECT_LE(player->currentTime(), frameTime(firstMissing));
        EXPECT_GE(player->currentTime(), frameTime(firstMissing - 1));
    }
    ASSERT_TRUE(seekTo(frameTime(firstMissing - 20)));
    player->play();
    ASSERT_TRUE(waitWithEvents([&] { return player->rate() == 0; }, 10000)) << "playing stops where the pictures end";
    EXPECT_LE(player->currentTime(), frameTime(firstMissing));
    EXPECT_EQ(shownCounter(), firstMissing - 1);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures.front().rfind("\u2068cut short.mp4\u2069: the file ends before", 0), 0u) << failures.front();
}

TEST_F(RecordingPlayerViewPlayback, PlaysWhenToldBeforeTheFirstFrameIsShown)
{
    std::string error;
    source = makeReviewMovie(folder.path(), { .fps = 30, .pictureSeconds = 2, .soundSeconds = 0 }, &error);
    ASSERT_FALSE(source.empty()) << error;
    // Told at once, or once the first picture was decoded and on its way to
    // the window (a busy machine's main thread behind the decoder's): the
    // picture of the window's first show, then the play's.
    for (const bool firstPictureOnItsWay : { false, true }) {
        SCOPED_TRACE(firstPictureOnItsWay ? "first picture on its way" : "at once");
        player = makeReviewPlayer(source, Clock::system());
        std::vector<int> counters;
        player->setFrameObserver([&](const QImage& frame, const MediaTime&) { counters.push_back(reviewFrameCounter(frame)); });
        if (firstPictureOnItsWay)
            std::this_thread::sleep_for(std::chrono::milliseconds(700)); // no event handled meanwhile
        player->play();
        ASSERT_TRUE(waitWithEvents([&] { return !counters.empty() && counters.back() >= 10; }));
        EXPECT_EQ(counters.front(), 0) << "playback begins with the first frame";
        player->pause();
    }
}
