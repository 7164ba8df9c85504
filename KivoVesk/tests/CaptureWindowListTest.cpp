/*
 * Checks which windows are offered for capture, how their previews are taken and which image is
 * used when a chosen window cannot be captured live. The qualification tests start from one
 * acceptable descriptor and alter it case by case. The main preview test counts calls and overlap
 * through shared state, since captures may run at the same time. The resolve tests pair a snapshot
 * with a capturer whose outcome is scripted and tell the image sources apart by colour.
 */
#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/ScreenCapturing.h"
#include "KivoVesk/Capture/WindowQualification.h"
#include "Platform/CancelledError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

using namespace kivo;

namespace captureWindowListTestLocal {

constexpr std::int32_t windowListOwnProcess = 4242;

const std::vector<WindowCaptureDisplay> displays { { QRectF(0, 0, 1440, 900), 24 }, { QRectF(1440, 0, 1920, 1080), 32 } };

// The baseline qualifies with its default visibility, alpha and server layer, as the "ordinary"
// case confirms, so a refusal in another case comes from what that case changed.
WindowCaptureDescriptor ordinary()
{
    WindowCaptureDescriptor d;
    d.window = CapturableWindow { 10, "Report", "Writer", QRectF(100, 100, 600, 400), 0 };
    d.processID = 77;
    d.bundleID = "org.example.writer";
    return d;
}

struct QualificationCase {
    const char* name;
    std::function<void(WindowCaptureDescriptor&)> change;
    bool offered;
};

}
using namespace captureWindowListTestLocal;

class CaptureWindowQualification : public testing::TestWithParam<QualificationCase> { };

TEST_P(CaptureWindowQualification, Rule)
{
    WindowCaptureDescriptor descriptor = ordinary();
    GetParam().change(descriptor);
    EXPECT_EQ(windowQualifies(descriptor, windowListOwnProcess, displays), GetParam().offered);
}

// Pairs on either side of a limit pin it down: a height of 7 is refused and 8 accepted, layer 1000
// refused and 999 accepted, alpha 0 refused and 0.01 accepted. A bundle ID outranks the
// application name, so "Dock" passes while the writer's ID is present. A window filling a display
// is refused on layer 3 but not on layer 0.
INSTANTIATE_TEST_SUITE_P(Windows, CaptureWindowQualification,
    testing::Values(QualificationCase { "ordinary", [](auto&) {}, true },
        QualificationCase { "ownProcess", [](auto& d) { d.processID = windowListOwnProcess; }, false },
        QualificationCase { "noOwner", [](auto& d) { d.processID.reset(); d.bundleID.reset(); }, true },
        QualificationCase { "offScreen", [](auto& d) { d.isOnScreen = false; }, false },
        QualificationCase { "transparent", [](auto& d) { d.alpha = 0; }, false },
        QualificationCase { "faint", [](auto& d) { d.alpha = 0.01; }, true },
        QualificationCase { "sevenHigh", [](auto& d) { d.window.frame = QRectF(100, 100, 600, 7); }, false },
        QualificationCase { "eightHigh", [](auto& d) { d.window.frame = QRectF(100, 100, 600, 8); }, true },
        QualificationCase { "notFinite", [](auto& d) { d.window.frame = QRectF(std::nan(""), 100, 600, 400); }, false },
        QualificationCase { "layer1000", [](auto& d) { d.window.layer = 1000; }, false },
        QualificationCase { "layer999", [](auto& d) { d.window.layer = 999; }, true },
        QualificationCase { "negativeLayer", [](auto& d) { d.window.layer = -1; }, false },
        QualificationCase { "serverLayerOutOfRange", [](auto& d) { d.cgLayer = 2000; }, false },
        QualificationCase { "dockAnyCase", [](auto& d) { d.bundleID = "COM.Apple.Dock"; }, false },
        QualificationCase { "excludedNameWithBundle", [](auto& d) { d.window.applicationName = "Dock"; }, true },
        QualificationCase { "excludedNameWithoutBundle",
            [](auto& d) { d.bundleID = ""; d.window.applicationName = "Notification Center"; }, false },
        QualificationCase { "statusItemInMenuBar", [](auto& d) { d.window.frame = QRectF(1500, 0, 30, 24); }, false },
        QualificationCase { "touchesMenuBar", [](auto& d) { d.window.frame = QRectF(1500, 0, 300, 200); }, true },
        QualificationCase { "fullDisplayLayer0", [](auto& d) { d.window.frame = QRectF(1440, 0, 1920, 1080); }, true },
        QualificationCase { "fullDisplayLayer3",
            [](auto& d) { d.window.frame = QRectF(1440, 0, 1920, 1080); d.window.layer = 3; }, false }),
    [](const testing::TestParamInfo<QualificationCase>& info) { return std::string(info.param.name); });

TEST(CaptureWindowList, QualifyingWindowsKeepsOrder)
{
    std::vector<WindowCaptureDescriptor> descriptors;
    // An ascending sort would give 1, 3, 5 and fail; 9 is off screen and drops out from the
    // middle.
    for (std::uint32_t id : { 5u, 3u, 9u, 1u }) {
        WindowCaptureDescriptor d = ordinary();
        d.window.id = id;
        d.isOnScreen = id != 9;
        descriptors.push_back(d);
    }
    std::vector<std::uint32_t> ids;
    for (const CapturableWindow& w : qualifyingWindows(descriptors, windowListOwnProcess, displays))
        ids.push_back(w.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t> { 5, 3, 1 }));
}

namespace {

std::vector<CapturableWindow> smallFloatingWindows(int count)
{
    std::vector<CapturableWindow> windows;
    // Two windows that must be skipped come first: were the limit of twelve applied before
    // filtering, only ten palettes would be asked for. Their ids stay clear of the palettes',
    // which run from 1 to count.
    windows.push_back({ 1000, "Big", "App", QRectF(0, 0, 800, 600), 0 }); // layer 0: never previewed
    windows.push_back({ 1001, "Huge", "App", QRectF(0, 0, 1200, 900), 3 }); // too large
    for (int i = 0; i < count; ++i)
        windows.push_back({ static_cast<std::uint32_t>(i + 1), "Palette", "App", QRectF(0, 0, 200, 300), 3 });
    return windows;
}

WindowCapture solidCapture(QColor colour)
{
    QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return { image, 2 };
}

}

TEST(CaptureWindowPreviews, FirstTwelveSmallFloatingWindowsThreeAtATime)
{
    std::mutex mutex;
    std::vector<std::uint32_t> asked;
    std::atomic<int> running { 0 };
    std::atomic<int> mostRunning { 0 };
    const auto previews = capturePreviews(smallFloatingWindows(20), [&](std::uint32_t id) {
        const int now = ++running;
        int seen = mostRunning.load();
        // Raises the recorded maximum without a lock. A failed exchange reloads seen, so with now
        // = 2 and another thread having stored 3, the loop ends and 3 stays.
        while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) { }
        {
            std::lock_guard lock(mutex);
            asked.push_back(id);
        }
        --running;
        if (id == 4)
            throw CaptureError::noContent(); // an ordinary failure costs one preview
        return solidCapture(Qt::red);
    });
    // Overlapping captures can record their ids in any order, so they are sorted before the
    // comparison.
    std::sort(asked.begin(), asked.end());
    std::vector<std::uint32_t> expected;
    for (std::uint32_t id = 1; id <= 12; ++id)
        expected.push_back(id);
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(previews.size(), 11u);
    EXPECT_FALSE(previews.count(4));
    // An upper bound only: these captures are so short that three may never overlap.
    EXPECT_LE(mostRunning.load(), 3);
}

TEST(CaptureWindowPreviews, PermissionLossAndCancellationFailTheSnapshot)
{
    EXPECT_THROW(capturePreviews(smallFloatingWindows(6),
                     [](std::uint32_t id) -> WindowCapture {
                         if (id == 2)
                             throw CaptureError::permissionDenied();
                         return solidCapture(Qt::red);
                     }),
        CaptureError);
    EXPECT_THROW(capturePreviews(smallFloatingWindows(6), [](std::uint32_t) -> WindowCapture { throw CancelledError(); }),
        CancelledError);
    // This capture would succeed, so the exception can only come from the token, cancelled before
    // the call.
    CancellationToken token;
    token.cancel();
    EXPECT_THROW(capturePreviews(smallFloatingWindows(6), [](std::uint32_t) { return solidCapture(Qt::red); }, token),
        CancelledError);
}

namespace {

// A capturer whose live window capture fails the way a test says.
class FailingCapturer final : public ScreenCapturing {
public:
    std::function<WindowCapture(std::uint32_t)> capture;
    std::vector<DisplayCapture> captureDisplays() override { return {}; }
    WindowCapture captureWindow(std::uint32_t id) override { return capture(id); }
    std::vector<CapturableWindow> windows() override { return {}; }
};

DisplayCapture frozen()
{
    // Left half blue, right half green, at scale 2, on a display whose CG origin is (100, 50).
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::blue);
    // At scale 2 the colour boundary, pixel column 200, lies at CG x = 100 + 200 / 2 = 200.
    for (int y = 0; y < 200; ++y)
        for (int x = 200; x < 400; ++x)
            image.setPixel(x, y, qRgb(0, 255, 0));
    return DisplayCapture { 1, image, ScreenSpace(1, QRectF(100, 0, 200, 100), QRectF(100, 50, 200, 100), 2) };
}

}

TEST(CaptureWindowResolve, FallsBackToPreviewThenFrozenImage)
{
    WindowCaptureSnapshot snapshot;
    // Window 2 straddles the colour boundary: (195.25 - 100) * 2 = 190.5 and (60 - 50) * 2 = 20,
    // with a size of 40 by 20 pixels. Columns 190 to 230 are touched, hence 41, with blue at the
    // left end and green at the right.
    snapshot.windows = { { 1, "Palette", "App", QRectF(110, 60, 10, 10), 3 }, { 2, "Doc", "App", QRectF(195.25, 60, 20, 10), 0 } };
    snapshot.previews[1] = solidCapture(Qt::red);
    FailingCapturer capturer;
    capturer.capture = [](std::uint32_t) -> WindowCapture { throw CaptureError::noContent(); };

    // Window 1 lies over the blue half of the frozen image, so red means that the preview was
    // preferred.
    EXPECT_EQ(snapshot.resolve(1, frozen(), capturer).image.pixel(0, 0), qRgb(255, 0, 0));
    const WindowCapture cropped = snapshot.resolve(2, frozen(), capturer);
    EXPECT_EQ(cropped.scale, 2);
    EXPECT_EQ(cropped.image.size(), QSize(41, 20)); // (190.5, 20, 40, 20) rounded outward
    EXPECT_EQ(cropped.image.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(cropped.image.pixel(40, 0), qRgb(0, 255, 0));
    // Id 3 has no window entry and no preview, so nothing can stand in for the failed live
    // capture.
    EXPECT_THROW(snapshot.resolve(3, frozen(), capturer), CaptureError);

    capturer.capture = [](std::uint32_t) { return solidCapture(Qt::yellow); };
    // Yellow rather than the frozen blue shows that a working live capture comes first.
    EXPECT_EQ(snapshot.resolve(2, frozen(), capturer).image.pixel(0, 0), qRgb(255, 255, 0));
}

TEST(CaptureWindowResolve, PermissionLossAndCancellationAreNeverCovered)
{
    WindowCaptureSnapshot snapshot;
    snapshot.windows = { { 1, "Palette", "App", QRectF(110, 60, 10, 10), 3 } };
    // A preview is ready, so falling back would succeed; the test passes only if the error comes
    // through instead.
    snapshot.previews[1] = solidCapture(Qt::red);
    FailingCapturer capturer;
    capturer.capture = [](std::uint32_t) -> WindowCapture { throw CaptureError::permissionDenied(); };
    try {
        snapshot.resolve(1, frozen(), capturer);
        FAIL();
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.kind(), CaptureError::Case::permissionDenied);
    }
    // On its own noContent would lead to the preview, as the test above shows, so CancelledError
    // here has to come from the cancelled token.
    capturer.capture = [](std::uint32_t) -> WindowCapture { throw CaptureError::noContent(); };
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(snapshot.resolve(1, frozen(), capturer, cancelled), CancelledError);
}
