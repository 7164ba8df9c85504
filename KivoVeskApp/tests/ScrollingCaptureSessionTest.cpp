#include "KivoVeskApp/CaptureFlow/ScrollingCaptureSession.h"

#include "KivoVesk/Capture/CaptureError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kivo;

namespace {

struct SessionRecorder {
    int answers = 0;
    std::optional<QImage> image;
    std::string error;
    int borderCloses = 0, hudCloses = 0, streamStops = 0, samplingCancels = 0;
    std::unique_ptr<ScrollingCaptureSession> session;

    explicit SessionRecorder(QImage first)
    {
        ScrollingCaptureSession::Effects effects;
        effects.closeBorder = [this] { ++borderCloses; };
        effects.closeHud = [this] { ++hudCloses; };
        effects.stopStream = [this] { ++streamStops; };
        effects.cancelSampling = [this] { ++samplingCancels; };
        session = std::make_unique<ScrollingCaptureSession>(first, effects,
            [this](std::optional<QImage> value, std::exception_ptr failure) {
                ++answers;
                image = value;
                if (failure) {
                    try {
                        std::rethrow_exception(failure);
                    } catch (const CaptureError& e) {
                        error = e.kind() == CaptureError::Case::cancelled ? "cancelled" : "capture";
                    } catch (const std::exception& e) {
                        error = e.what();
                    }
                }
            });
    }
};

QImage imageOfHeight(int height)
{
    QImage image(10, height, QImage::Format_RGB32);
    image.fill(Qt::gray);
    return image;
}

}

// Every order of the ways a scrolling capture can end, each event possibly twice:
// the caller is answered exactly once, after the stream stopped and the sampling
// ended, with the image when Done came first and no failure overtook it while
// finishing, else with the first failure.
TEST(ScrollingCaptureSessionEnd, EveryOrderOfStopCancelErrorAndWindowCloseAnswersExactlyOnce)
{
    enum Event { done, cancel, error, windowClosed, streamStopped, samplingEnded, frame };
    std::vector<Event> events { done, cancel, error, windowClosed, streamStopped, samplingEnded, frame };
    std::sort(events.begin(), events.end());
    int orders = 0;
    do {
        SessionRecorder r(imageOfHeight(100));
        std::optional<Event> firstRequest;
        std::optional<Event> firstFailure;
        bool finished = false; // stream stopped and sampling ended after a request
        bool streamDone = false, samplingDone = false;
        for (const auto event : events) {
            for (int twice = 0; twice < 2; ++twice) {
                switch (event) {
                case done: r.session->done(); break;
                case cancel: r.session->cancel(); break;
                case error: r.session->fail(std::make_exception_ptr(std::runtime_error("stream broke"))); break;
                case windowClosed: r.session->cancel(); break;
                case streamStopped: r.session->streamStopped(); break;
                case samplingEnded: r.session->samplingEnded(); break;
                case frame: r.session->stitched(imageOfHeight(400)); break;
                }
            }
            const bool isRequest = event == done || event == cancel || event == error || event == windowClosed;
            if (!finished && isRequest && !firstRequest)
                firstRequest = event;
            if (!finished && isRequest && event != done && !firstFailure)
                firstFailure = event;
            streamDone |= event == streamStopped;
            samplingDone |= event == samplingEnded;
            if (firstRequest && streamDone && samplingDone)
                finished = true;
        }
        ++orders;
        ASSERT_EQ(r.answers, 1);
        EXPECT_EQ(r.borderCloses, 1);
        EXPECT_EQ(r.hudCloses, 1);
        EXPECT_EQ(r.streamStops, 1);
        const bool expectImage = firstRequest == done && !firstFailure;
        EXPECT_EQ(r.image.has_value(), expectImage);
        if (!expectImage) {
            const std::string expected = firstFailure == error ? "stream broke" : "cancelled";
            EXPECT_EQ(r.error, expected);
        }
    } while (std::next_permutation(events.begin(), events.end()));
    EXPECT_EQ(orders, 5040);
}

TEST(ScrollingCaptureSessionEnd, DoneKeepsTheFrameStitchedWhileFinishing)
{
    SessionRecorder r(imageOfHeight(100));
    r.session->done();
    EXPECT_EQ(r.borderCloses, 1);
    EXPECT_EQ(r.hudCloses, 0); // the HUD stays until the stream has stopped
    EXPECT_EQ(r.samplingCancels, 0);
    r.session->stitched(imageOfHeight(250));
    r.session->streamStopped();
    r.session->samplingEnded();
    ASSERT_TRUE(r.image);
    EXPECT_EQ(r.image->height(), 250);
}

TEST(ScrollingCaptureHud, NeverCoversTheRegion)
{
    const std::vector<QRectF> oneDisplay { QRectF(0, 0, 1920, 1080) };
    // A region at the bottom: the HUD goes above it.
    auto frame = scrollingHudFrame(QRectF(400, 20, 600, 300), oneDisplay);
    ASSERT_TRUE(frame);
    EXPECT_GE(frame->top(), 320 + 8);
    // The right half: the HUD goes left of it.
    frame = scrollingHudFrame(QRectF(960, 0, 960, 1080), oneDisplay);
    ASSERT_TRUE(frame);
    EXPECT_LE(frame->right(), 960 - 8);
    // The whole display: on the other display, never over the region.
    const std::vector<QRectF> two { QRectF(0, 0, 1920, 1080), QRectF(1920, 0, 1920, 1080) };
    frame = scrollingHudFrame(QRectF(0, 0, 1920, 1080), two);
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->intersects(QRectF(0, 0, 1920, 1080)));
    EXPECT_TRUE(QRectF(1920, 0, 1920, 1080).contains(*frame));
    // The whole only display: no HUD rather than one inside the capture.
    EXPECT_FALSE(scrollingHudFrame(QRectF(0, 0, 1920, 1080), oneDisplay).has_value());
}

TEST(ScrollingCaptureHud, StaysOffTheScrolledWindowAndNeverBelowTheRegionWhenItCanChoose)
{
    // y up: a region in the upper part of a window that goes on below it.
    const std::vector<QRectF> oneDisplay { QRectF(0, 0, 1920, 1080) };
    const std::vector<QRectF> two { QRectF(0, 0, 1920, 1080), QRectF(1920, 0, 1920, 1080) };
    const QRectF region(300, 680, 320, 200);
    const QRectF window(300, 520, 320, 360);
    struct Case {
        const char* what;
        QRectF region;
        std::optional<QRectF> window;
        std::vector<QRectF> displays;
        QRectF within; // where the HUD must lie
    };
    const std::vector<Case> cases {
        { "room beside the window", region, window, oneDisplay, QRectF(628, 0, 1292, 1080) },
        // A window filling its display: on the other display.
        { "a full-screen window", QRectF(0, 500, 1920, 500), QRectF(0, 0, 1920, 1080), two, two[1] },
        // Not known: beside the region, above it first.
        { "no window known", QRectF(300, 500, 320, 200), std::nullopt, oneDisplay, QRectF(0, 708, 1920, 372) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto frame = scrollingHudFrame(c.region, c.displays, {}, c.window);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(c.within.contains(*frame)) << frame->x() << "," << frame->y();
        EXPECT_FALSE(frame->intersects(c.window.value_or(c.region)));
    }
}
