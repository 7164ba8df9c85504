/*
 * Checks the compositor through single pixels of its output. A two-coloured still camera is laid
 * over a flat grey 400 by 300 screen, so position, mirroring, rim and shadow can be read from
 * colours at known points. Failures are provoked through the overlay's data and through a subclass
 * whose drawing step throws, and then the result has to be the incoming screen itself.
 */
#include "KivoVesk/Recording/CameraFrameCompositor.h"
#include "KivoVesk/Recording/RecordingError.h"

#include <QtGui/QPainter>
#include <gtest/gtest.h>

#include <cmath>

using namespace kivo;

namespace {

class StillCamera final : public CameraFrameSource {
public:
    explicit StillCamera(std::optional<QImage> frame) : m_frame(std::move(frame)) { }
    std::optional<QImage> currentFrame() override { return m_frame; }

private:
    std::optional<QImage> m_frame;
};

// Left half red, right half blue: mirroring shows.
QImage twoColourCamera()
{
    QImage camera(160, 120, QImage::Format_RGB32);
    QPainter painter(&camera);
    painter.fillRect(0, 0, 80, 120, QColor(255, 0, 0));
    painter.fillRect(80, 0, 80, 120, QColor(0, 0, 255));
    return camera;
}

QImage greyScreen()
{
    QImage screen(400, 300, QImage::Format_RGB32);
    screen.fill(QColor(128, 128, 128));
    return screen;
}

CameraOverlay overlayOf(std::optional<QImage> frame, QRectF normalized, bool mirrored = false)
{
    // The rectangle is captured by value, because the overlay calls this function after overlayOf
    // has returned.
    return CameraOverlay { std::make_shared<StillCamera>(std::move(frame)), [normalized] { return normalized; }, mirrored };
}

class FailingCompositor final : public CameraFrameCompositor {
public:
    using CameraFrameCompositor::CameraFrameCompositor;

protected:
    void drawBubble(QImage&, const QImage&, const QRectF&, bool) override { throw std::runtime_error("no drawing today"); }
};

}

TEST(CameraFrameCompositing, DrawsTheBubbleWithRimAndMirroring)
{
    CameraFrameCompositor compositor(400, 300);
    const QImage screen = greyScreen();
    // A bubble 100 px across centred at (250, 150).
    const QRectF frame(0.5, 1.0 / 3, 0.25, 1.0 / 3);
    EXPECT_EQ(compositor.bubbleRect(frame), QRectF(200, 100, 100, 100));
    QImage plain = compositor.compose(screen, overlayOf(twoColourCamera(), frame));
    QImage mirrored = compositor.compose(screen, overlayOf(twoColourCamera(), frame, true));
    // Both probes lie 25 px from the centre at x = 250, one in each colour half, so mirroring must
    // swap exactly these two results.
    EXPECT_EQ(QColor(plain.pixel(225, 150)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(plain.pixel(275, 150)), QColor(0, 0, 255));
    EXPECT_EQ(QColor(mirrored.pixel(225, 150)), QColor(0, 0, 255));
    EXPECT_EQ(QColor(mirrored.pixel(275, 150)), QColor(255, 0, 0));
    const QColor rim(plain.pixel(250, 100));
    EXPECT_GT(rim.lightness(), 200) << "a white rim at the top edge";
    EXPECT_LT(QColor(plain.pixel(250, 202)).lightness(), 128) << "the shadow falls below";
    EXPECT_EQ(QColor(plain.pixel(50, 50)), QColor(128, 128, 128)) << "the rest of the screen is untouched";
    // This point is 48 px left of and 48 px above the centre, about 68 px away, so it is inside
    // the bubble's square but beyond the 50 px radius.
    EXPECT_EQ(QColor(plain.pixel(202, 102)), QColor(128, 128, 128)) << "the corner outside the disc shows the screen";
}

TEST(CameraFrameCompositing, GivesTheScreenBackOnAnyFailure)
{
    CameraFrameCompositor compositor(400, 300);
    const QImage screen = greyScreen();
    const double nan = std::nan("");
    // One overlay for each kind of bad input: no camera picture, a zero width, and a coordinate
    // that is not a number.
    for (const auto& overlay : { overlayOf(std::nullopt, QRectF(0.1, 0.1, 0.2, 0.2)), overlayOf(twoColourCamera(), QRectF(0.1, 0.1, 0, 0.2)),
             overlayOf(twoColourCamera(), QRectF(nan, 0.1, 0.2, 0.2)) }) {
        QImage out = compositor.compose(screen, overlay);
        // QImage copies share a cache key until one is modified, so equal keys show more than
        // equal pixels: nothing was drawn or duplicated.
        EXPECT_EQ(out.cacheKey(), screen.cacheKey()) << "the very screen frame that came in";
    }
    FailingCompositor failing(400, 300);
    EXPECT_EQ(failing.compose(screen, overlayOf(twoColourCamera(), QRectF(0.1, 0.1, 0.2, 0.2))).cacheKey(), screen.cacheKey());
    EXPECT_THROW(CameraFrameCompositor(0, 10), RecordingError);
}

TEST(CameraFrameCompositing, PreviewHasRoomForTheShadow)
{
    CameraFrameCompositor compositor(512, 512);
    QImage preview = compositor.previewImage(twoColourCamera(), false, 120);
    // The 120 px bubble gets 20 px of extra room in each direction.
    EXPECT_EQ(preview.size(), QSize(140, 140));
    EXPECT_EQ(qAlpha(preview.pixel(1, 1)), 0);
    EXPECT_EQ(QColor(preview.pixel(40, 70)).red(), 255);
}
