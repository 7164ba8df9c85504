/*
 * Tests the camera source from its picture helpers up to real hardware. The conversion and
 * frame-interval tests pass hand-made data to free functions and need no device. The refusal test
 * constructs the source on paths that are no camera and expects a CameraSourceError. The last test
 * alone starts a device: it polls for a first frame, stops, then checks what it got. The tests
 * share no state.
 */
#include "KivoVesk/Recording/V4L2CameraSource.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace kivo;

// Packed YUYV pairs of known colours (BT.601, limited range), with row padding.
TEST(V4L2CameraPictures, YUYVBecomesRGB)
{
    struct Case {
        std::uint8_t y, u, v;
        QColor expected;
    };
    const std::vector<Case> cases {
        { 235, 128, 128, QColor(255, 255, 255) },
        { 16, 128, 128, QColor(0, 0, 0) },
        { 126, 128, 128, QColor(128, 128, 128) },
        { 81, 90, 240, QColor(255, 0, 0) },
        { 145, 54, 34, QColor(0, 255, 0) },
        { 41, 240, 110, QColor(0, 0, 255) },
    };
    const int width = 2 * static_cast<int>(cases.size());
    // Six pairs make 12 pixels, or 24 bytes, and 8 bytes of padding bring the stride to 32. A
    // converter that stepped by 24 would start the second row inside the 0xEE filler and fail the
    // colour checks for row 1.
    const int stride = width * 2 + 8;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(stride) * 2, 0xEE);
    for (int row = 0; row < 2; ++row)
        for (std::size_t i = 0; i < cases.size(); ++i) {
            std::uint8_t* pair = rows.data() + row * stride + i * 4;
            pair[0] = cases[i].y;
            pair[1] = cases[i].u;
            pair[2] = cases[i].y;
            pair[3] = cases[i].v;
        }
    const QImage image = imageFromYUYV(rows.data(), width, 2, stride);
    ASSERT_EQ(image.size(), QSize(width, 2));
    for (std::size_t i = 0; i < cases.size(); ++i)
        for (int x : { 0, 1 })
            for (int row : { 0, 1 }) {
                const QColor c = image.pixelColor(static_cast<int>(i) * 2 + x, row);
                // The table holds rounded integers, so exact colours cannot be expected: Y 81 with
                // V 240 gives a red of about 254, not 255.
                EXPECT_NEAR(c.red(), cases[i].expected.red(), 3) << i;
                EXPECT_NEAR(c.green(), cases[i].expected.green(), 3) << i;
                EXPECT_NEAR(c.blue(), cases[i].expected.blue(), 3) << i;
            }
    // Both pixels of a pair had the same luma above, so swapped luma bytes would go unnoticed.
    // Here the first is 235 and the second 16, which pins the byte order Y, U, Y, V.
    std::vector<std::uint8_t> split { 235, 128, 16, 128 };
    const QImage pair = imageFromYUYV(split.data(), 2, 1, 4);
    EXPECT_EQ(pair.pixelColor(0, 0), QColor(255, 255, 255));
    EXPECT_EQ(pair.pixelColor(1, 0), QColor(0, 0, 0));
}

// The camera is asked for 30 frames a second only when its picture size offers
// that period; a camera that cannot keeps its own rate.
TEST(V4L2CameraPictures, ThirtyFramesASecondOnlyWhereOffered)
{
    struct Case {
        const char* name;
        std::vector<CameraFrameInterval> offered;
        bool expected;
    };
    // Each interval is a shortest and a longest period as two fractions, equal for a discrete one.
    // 2/60 must match 1/30, while 1001/30000 must not: 1001 x 30 is 30030, not 30000.
    const std::vector<Case> cases {
        { "discrete 1/30 among others", { { 1, 60, 1, 60 }, { 1, 30, 1, 30 }, { 1, 15, 1, 15 } }, true },
        { "discrete 1001/30000 is not 1/30", { { 1001, 30000, 1001, 30000 } }, false },
        { "discrete 1/25 and 1/15 only", { { 1, 25, 1, 25 }, { 1, 15, 1, 15 } }, false },
        { "range 1/60 to 1/5", { { 1, 60, 1, 5 } }, true },
        { "range ending at 1/30", { { 1, 120, 1, 30 } }, true },
        { "range 1/25 to 1 s", { { 1, 25, 1, 1 } }, false },
        { "2/60 is 1/30", { { 2, 60, 2, 60 } }, true },
        { "broken zero denominator", { { 1, 0, 1, 0 } }, false },
        { "nothing offered", {}, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(cameraFrameIntervalsOffer(c.offered, 30), c.expected) << c.name;
}

TEST(V4L2CameraPictures, ANonCameraIsRefusedWithItsName)
{
    // video7 is never created, so opening it fails; video9 opens but is plain text, so it fails at
    // the format request.
    test::TemporaryFolder folder;
    const auto plain = folder / "video9";
    std::ofstream(plain) << "not a camera";
    struct Case {
        std::filesystem::path device;
        const char* reason;
    };
    for (const auto& c : std::vector<Case> { { folder / "video7", "cannot be opened" }, { plain, "refuses a picture format" } }) {
        try {
            V4L2CameraSource camera(c.device);
            ADD_FAILURE() << "opened " << c.device;
        } catch (const CameraSourceError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.device.filename().string()), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
}

// Only where the machine has a camera: the test machines have none (no
// /dev/video device and no v4l2loopback), so this cannot be required in CI.
TEST(V4L2CameraPictures, ALiveCameraGivesFramesOfItsSize)
{
    const auto devices = V4L2CameraSource::devices();
    if (devices.empty())
        GTEST_SKIP() << "no V4L2 capture device on this machine";
    V4L2CameraSource camera(devices.front());
    camera.start();
    std::optional<QImage> frame;
    // Gives the camera about three seconds, 300 polls of 10 ms, to deliver its first frame.
    for (int i = 0; i < 300 && !frame; ++i) {
        frame = camera.currentFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    camera.stop();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->size(), camera.frameSize());
}
