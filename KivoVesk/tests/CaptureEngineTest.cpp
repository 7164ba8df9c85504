/*
 * Drives ScreenCapturer against an in-memory service, so displays, windows, failures and the
 * permission can all be changed in the middle of a test. The fixture sets up three displays of
 * different scale, and tests add flat-coloured windows whose colour then tells what ended up in an
 * image. Sizes are given in points and images in pixels, so expected values are multiplied by the
 * display's scale. Errors are compared by their case through caseOf, except where a service error
 * has to come through unchanged.
 */
#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/MemoryCaptureService.h"
#include "KivoVesk/Capture/ScreenCapturer.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace kivo;

namespace captureEngineTestLocal {

constexpr std::int32_t ownProcess = 4242;
constexpr std::int32_t otherProcess = 77;

ShareableApplication application(std::int32_t pid, std::string bundle, std::string name)
{
    return ShareableApplication { pid, std::move(bundle), std::move(name) };
}

// Three displays at scales 2, 1.5 and 1, side by side; a few windows on them.
class CaptureEngine : public testing::Test {
protected:
    CaptureEngine()
        : service(std::make_shared<MemoryCaptureService>())
        , capturer([this] { return permission.load(); }, service, ownProcess)
    {
        service->addDisplay({ 1, QRectF(0, 0, 1512, 982), 2, Qt::darkBlue, 24 });
        service->addDisplay({ 2, QRectF(1512, 0, 1366, 768), 1.5, Qt::darkGreen, 0 });
        service->addDisplay({ 3, QRectF(2878, 0, 1920, 1080), 1, Qt::darkGray, 0 });
    }

    // Title and bundle are derived from the id and the process, so windows of one test stay
    // distinguishable. Tests change further fields, such as alpha or contentScale, on the returned
    // value before adding it, since addWindow takes the finished description.
    MemoryCaptureService::Window window(std::uint32_t id, QRectF frame, std::int32_t pid, QColor colour, int layer = 0)
    {
        MemoryCaptureService::Window w;
        w.window = ShareableWindow { id, "Window " + std::to_string(id), application(pid, "org.example.app" + std::to_string(pid), "App"),
            frame, layer, true };
        w.colour = colour;
        return w;
    }

    // The order of these members matters: they are initialised from top to bottom, capturer is
    // built from service, and its permission callback reads permission through this. Being last,
    // capturer is also destroyed first, while both are still alive.
    std::atomic<bool> permission { true };
    std::shared_ptr<MemoryCaptureService> service;
    ScreenCapturer capturer;
};

// Runs the action and returns the case of the CaptureError it throws. Exceptions of another type
// are not caught here and fail the test on their own.
CaptureError::Case caseOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CaptureError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no CaptureError";
    // Only there to return something. The failure recorded above already fails the test, even if
    // the caller happened to expect cancelled.
    return CaptureError::Case::cancelled;
}

}
using namespace captureEngineTestLocal;

TEST_F(CaptureEngine, DisplaysAreFrozenAtTheirPixelSizeInServiceOrder)
{
    const std::vector<DisplayCapture> displays = capturer.captureDisplays();
    ASSERT_EQ(displays.size(), 3u);
    EXPECT_EQ(displays[0].id, 1u);
    // Points times scale: 1512 x 982 at 2 gives 3024 x 1964, and below 1366 x 768 at 1.5 gives
    // 2049 x 1152.
    EXPECT_EQ(displays[0].image.size(), QSize(3024, 1964));
    EXPECT_EQ(displays[1].image.size(), QSize(2049, 1152));
    EXPECT_EQ(displays[2].image.size(), QSize(1920, 1080));
    EXPECT_EQ(displays[1].space.displayID, 2u);
    EXPECT_EQ(displays[1].space.scale, 1.5);
    EXPECT_EQ(displays[1].space.cgFrame, QRectF(1512, 0, 1366, 768));
    // AppKit counts y upwards from the bottom of the first display, which is 982 high. The second
    // display ends 768 below the common top edge, so its bottom lies at 982 - 768 = 214.
    EXPECT_EQ(displays[1].space.appKitFrame, QRectF(1512, 214, 1366, 768));
    EXPECT_EQ(displays[2].image.pixel(10, 10), QColor(Qt::darkGray).rgb());
}

TEST_F(CaptureEngine, OwnWindowsNeverShowInDisplayImages)
{
    service->addWindow(window(10, QRectF(100, 100, 200, 100), ownProcess, Qt::red));
    service->addWindow(window(11, QRectF(400, 100, 200, 100), otherProcess, Qt::yellow));
    const DisplayCapture display = capturer.captureDisplays().front();
    // The factor 2 turns points into pixels of the first display. Point (150, 150) lies inside our
    // own red window, yet the display's background shows there; (450, 150) lies inside the other
    // process's window, which stays visible.
    EXPECT_EQ(display.image.pixel(2 * 150, 2 * 150), QColor(Qt::darkBlue).rgb());
    EXPECT_EQ(display.image.pixel(2 * 450, 2 * 150), QColor(Qt::yellow).rgb());
}

TEST_F(CaptureEngine, DisplaysWithoutAScreenAreLeftOut)
{
    service->removeDisplay(2);
    service->removeDisplay(3);
    service->removeDisplay(1);
    // The last field tells whether the display has a screen: 8 has none and 9 has one, and they
    // are otherwise alike but for their place.
    service->addDisplay({ 8, QRectF(0, 0, 800, 600), 1, Qt::black, 0, false });
    service->addDisplay({ 9, QRectF(800, 0, 800, 600), 1, Qt::black, 0, true });
    const auto displays = capturer.captureDisplays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].id, 9u);
    service->removeDisplay(9);
    // Display 8 is still listed by the service at this point, so a list without a usable display
    // counts as no content, just as an empty one would.
    EXPECT_EQ(caseOf([&] { capturer.captureDisplays(); }), CaptureError::Case::noContent);
}

TEST_F(CaptureEngine, PermissionIsCheckedBeforeAndAfterEveryImage)
{
    permission = false;
    EXPECT_EQ(caseOf([&] { capturer.captureDisplays(); }), CaptureError::Case::permissionDenied);
    EXPECT_EQ(caseOf([&] { capturer.windows(); }), CaptureError::Case::permissionDenied);
    // The refusal came before the service was asked for a single image.
    EXPECT_EQ(service->imageRequests(), 0);

    // Taken back while the image was being taken: the image never leaves.
    permission = true;
    // The hook runs while the service makes an image, so the check before it still passes and the
    // one after it has to catch the loss.
    service->setDuringImage([this] { permission = false; });
    EXPECT_EQ(caseOf([&] { capturer.captureDisplays(); }), CaptureError::Case::permissionDenied);
    // One request although there are three displays: the loss ends the whole capture at the first
    // image.
    EXPECT_EQ(service->imageRequests(), 1);
}

TEST_F(CaptureEngine, ServiceErrorsAreMappedOnlyWhenThePermissionIsGone)
{
    // The permission callback still says yes here. The service's own userDeclined code is enough
    // to report a denied permission.
    service->failShareableContent(CaptureServiceError(CaptureServiceError::userDeclined, "declined"));
    EXPECT_EQ(caseOf([&] { capturer.captureDisplays(); }), CaptureError::Case::permissionDenied);
    // The outer code is a plain failure, and the refusal is found in the underlying code given as
    // third argument.
    service->failShareableContent(CaptureServiceError(CaptureServiceError::failed, "wrapped", CaptureServiceError::userDeclined));
    EXPECT_EQ(caseOf([&] { capturer.windows(); }), CaptureError::Case::permissionDenied);
    // Listing content must work again, or the image failure set up next would never be reached.
    service->failShareableContent(std::nullopt);

    service->failImages(CaptureServiceError(CaptureServiceError::failed, "busy"));
    try {
        capturer.captureDisplays();
        FAIL();
    } catch (const CaptureServiceError& error) {
        // With the permission intact, an ordinary failure keeps its own type and code instead of
        // turning into a CaptureError.
        EXPECT_EQ(error.code(), CaptureServiceError::failed);
    }
    // The same failure as before, but the permission goes during the request, and that now decides
    // which error is reported.
    service->setDuringImage([this] { permission = false; });
    EXPECT_EQ(caseOf([&] { capturer.captureDisplays(); }), CaptureError::Case::permissionDenied);
}

TEST_F(CaptureEngine, WindowCapturesAreSizedByTheirFraming)
{
    service->addWindow(window(20, QRectF(0, 0, 1512, 982), otherProcess, Qt::red)); // the whole display
    // At scale 2 the width is 0.4 px, which must become 1 and not 0, as an image without width
    // would be empty; the height is 50 x 2 = 100.
    service->addWindow(window(21, QRectF(100, 100, 0.2, 50), otherProcess, Qt::red));
    // It spans x 1400 to 1700 across the display edge at 1512, so no display holds it whole. Its
    // own contentScale then sets the size: 300 x 1.5 = 450 by 200 x 1.5 = 300.
    auto straddling = window(22, QRectF(1400, 100, 300, 200), otherProcess, Qt::red);
    straddling.contentScale = 1.5;
    service->addWindow(straddling);
    service->addWindow(window(23, QRectF(1600, 100, 100, 100), ownProcess, Qt::red));

    const WindowCapture whole = capturer.captureWindow(20);
    EXPECT_EQ(whole.image.size(), QSize(3024, 1964));
    EXPECT_EQ(whole.scale, 2);
    EXPECT_EQ(capturer.captureWindow(21).image.size(), QSize(1, 100));
    const WindowCapture alone = capturer.captureWindow(22);
    EXPECT_EQ(alone.scale, 1.5);
    EXPECT_EQ(alone.image.size(), QSize(450, 300));
    // A window of our own process is answered like an id that does not exist.
    EXPECT_EQ(caseOf([&] { capturer.captureWindow(23); }), CaptureError::Case::noContent);
    EXPECT_EQ(caseOf([&] { capturer.captureWindow(99); }), CaptureError::Case::noContent);
}

TEST_F(CaptureEngine, WindowListFollowsTheWindowServerOrder)
{
    auto unlistedA = window(31, QRectF(100, 100, 300, 200), otherProcess, Qt::red);
    unlistedA.listedByWindowServer = false;
    auto unlistedB = window(32, QRectF(100, 100, 300, 200), otherProcess, Qt::red);
    unlistedB.listedByWindowServer = false;
    auto invisible = window(33, QRectF(100, 100, 300, 200), otherProcess, Qt::red);
    invisible.alpha = 0;
    service->addWindow(unlistedA);
    service->addWindow(window(34, QRectF(100, 100, 300, 200), otherProcess, Qt::red));
    service->addWindow(unlistedB);
    service->addWindow(invisible);
    service->addWindow(window(35, QRectF(100, 100, 300, 200), ownProcess, Qt::red));
    service->addWindow(window(36, QRectF(100, 100, 300, 200), otherProcess, Qt::red));

    auto ids = [](const std::vector<CapturableWindow>& windows) {
        std::vector<std::uint32_t> result;
        for (const auto& w : windows)
            result.push_back(w.id);
        return result;
    };
    // Windows the server lists come first, then the unlisted ones, both groups in the order they
    // were added here. 33 is dropped for its zero alpha and 35 because it is our own.
    EXPECT_EQ(ids(capturer.windows()), (std::vector<std::uint32_t> { 34, 36, 31, 32 }));
    service->setWindowServerListMissing(true); // no list: no order, every alpha 1
    // 33 is back, since its alpha is no longer known, while 35 stays out because ownership does
    // not depend on the list.
    EXPECT_EQ(ids(capturer.windows()), (std::vector<std::uint32_t> { 31, 34, 32, 33, 36 }));
}

TEST_F(CaptureEngine, SnapshotPreviewsSmallFloatingWindows)
{
    service->addWindow(window(40, QRectF(100, 100, 300, 200), otherProcess, Qt::red, 0));
    service->addWindow(window(41, QRectF(500, 100, 100, 100), otherProcess, Qt::green, 3));
    service->addWindow(window(42, QRectF(700, 100, 100, 100), otherProcess, Qt::blue, 3));
    service->failWindow(42, true);
    const WindowCaptureSnapshot snapshot = capturer.windowSnapshot();
    EXPECT_EQ(snapshot.windows.size(), 3u);
    // All three windows are listed, but 40 at layer 0 gets no preview, and the failing 42 merely
    // goes without one instead of spoiling the snapshot.
    ASSERT_EQ(snapshot.previews.size(), 1u);
    EXPECT_EQ(snapshot.previews.at(41).image.pixel(0, 0), QColor(Qt::green).rgb());

    // The window closes after the snapshot: the preview stands in.
    const DisplayCapture display = capturer.captureDisplays().front();
    service->removeWindow(41);
    EXPECT_EQ(snapshot.resolve(41, display, capturer).image.pixel(0, 0), QColor(Qt::green).rgb());
    service->removeWindow(40);
    // Without a preview for 40, its picture is cut from the frozen display: 300 x 200 points at
    // scale 2 give 600 x 400 pixels.
    const WindowCapture cropped = snapshot.resolve(40, display, capturer);
    EXPECT_EQ(cropped.image.size(), QSize(600, 400));
    EXPECT_EQ(cropped.image.pixel(5, 5), QColor(Qt::red).rgb());
}

TEST_F(CaptureEngine, RegionStreamDeliversTheRegionAndRefusesAGoneDisplay)
{
    service->addWindow(window(50, QRectF(1612, 100, 100, 100), otherProcess, Qt::yellow));
    const std::vector<DisplayCapture> displays = capturer.captureDisplays();
    const DisplayCapture& second = displays[1];
    // The window's lower edge is 200 points below the display's top, so 768 - 200 = 568 above its
    // bottom, which itself lies at 214 in AppKit space.
    const ScreenCaptureRegion region(second, QRectF(1612, 768 - 200 + 214, 100, 100)); // the window, in AppKit space
    // The window starts 100 points right of and below the display's corner, and at scale 1.5
    // offset and size all become 150.
    EXPECT_EQ(region.pixelRect, QRectF(150, 150, 150, 150));

    ScreenRegionStream stream = capturer.regionStream(second, region);
    std::optional<ScreenRegionFrame> frame = stream.frames().next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->image.size(), QSize(150, 150));
    EXPECT_EQ(frame->image.pixel(75, 75), QColor(Qt::yellow).rgb());
    stream.stop();

    service->removeDisplay(2);
    // The region was computed from a frozen capture and is still well formed; the refusal comes
    // from the display no longer being there.
    EXPECT_EQ(caseOf([&] { capturer.regionStream(second, region); }), CaptureError::Case::noContent);
}

TEST_F(CaptureEngine, RegionStreamEndsWithPermissionLoss)
{
    const std::vector<DisplayCapture> displays = capturer.captureDisplays();
    const ScreenCaptureRegion region(displays[2], QRectF(2900, 100, 50, 50));
    ScreenRegionStream stream = capturer.regionStream(displays[2], region);
    ASSERT_TRUE(stream.frames().next());
    permission = false;
    // The loop accepts frames that still arrive after the loss. The stream has to end by throwing:
    // a plain end without an error would leave the loop and make caseOf record a failure.
    EXPECT_EQ(caseOf([&] {
        while (stream.frames().next()) { }
    }),
        CaptureError::Case::permissionDenied);
}
