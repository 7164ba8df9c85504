#include "KivoVesk/Recording/PointerOverlay.h"
#include "KivoVesk/Recording/PointerSource.h"

#include <QtGui/QImage>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// A pointer that stays where the test puts it: a 4 x 4 red square whose hotspot
// is its top-left pixel.
class StillPointer final : public PointerSource {
public:
    // Open to the tests, which change it between draws while the overlay holds the same source.
    PointerSnapshot pointer;
    bool readable = true;

    StillPointer()
    {
        pointer.image = QImage(4, 4, QImage::Format_ARGB32_Premultiplied);
        pointer.image.fill(QColor(255, 0, 0));
        // With an area starting at (100, 100) this is (50, 20) in a frame of the area's own size,
        // the point the tests below read around.
        pointer.position = QPoint(150, 120);
    }
    std::optional<PointerSnapshot> snapshot() override { return readable ? std::optional(pointer) : std::nullopt; }
    std::optional<QRect> displayPixels(std::uint32_t) override { return std::nullopt; }
    std::optional<QRect> windowPixels(std::uint32_t) override { return std::nullopt; }
};

QImage blackFrame(int width, int height)
{
    QImage frame(width, height, QImage::Format_RGB32);
    frame.fill(Qt::black);
    return frame;
}

// The thresholds leave room for slight blending when the pointer is scaled.
bool isRed(const QImage& frame, int x, int y)
{
    const QColor c = frame.pixelColor(x, y);
    return c.red() > 200 && c.green() < 60;
}

}

TEST(PointerOverlayDrawing, PlacesThePointerWhereTheFrameShowsIt)
{
    struct Case {
        const char* name;
        QRect area;
        QSize frame;
        bool drawsPointer;
        bool readable;
        QPoint redAt; // (-1, -1): nothing is drawn
    };
    const std::vector<Case> cases {
        { "area at its own size", QRect(100, 100, 200, 100), QSize(200, 100), true, true, QPoint(50, 20) },
        { "area recorded at half size", QRect(100, 100, 200, 100), QSize(100, 50), true, true, QPoint(25, 10) },
        { "pointer not asked for", QRect(100, 100, 200, 100), QSize(200, 100), false, true, QPoint(-1, -1) },
        { "pointer outside the area", QRect(300, 300, 200, 100), QSize(200, 100), true, true, QPoint(-1, -1) },
        { "pointer unreadable", QRect(100, 100, 200, 100), QSize(200, 100), true, false, QPoint(-1, -1) },
        { "area unknown (the window is gone)", QRect(), QSize(200, 100), true, true, QPoint(-1, -1) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<StillPointer>();
        source->readable = c.readable;
        // A null rectangle in the table stands for an area that can't be told, which the callback
        // reports as no value.
        PointerOverlay overlay(source, [&]() -> std::optional<QRect> { return c.area.isNull() ? std::nullopt : std::optional(c.area); },
            c.drawsPointer, false);
        QImage frame = blackFrame(c.frame.width(), c.frame.height());
        overlay.draw(frame, std::chrono::steady_clock::now());
        int red = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                red += isRed(frame, x, y);
        if (c.redAt.x() < 0) {
            EXPECT_EQ(red, 0);
            continue;
        }
        // The pointer's 4 pixels scaled as the frame is: 4 * 200 / 200 = 4 at full size, 4 * 100 /
        // 200 = 2 at half.
        const int side = 4 * c.frame.width() / c.area.width();
        EXPECT_TRUE(isRed(frame, c.redAt.x(), c.redAt.y()));
        EXPECT_TRUE(isRed(frame, c.redAt.x() + side - 1, c.redAt.y() + side - 1));
        EXPECT_FALSE(isRed(frame, c.redAt.x() - 1, c.redAt.y()));
        EXPECT_FALSE(isRed(frame, c.redAt.x() + side, c.redAt.y() + side));
        // The corners alone would miss stray red elsewhere; the count must be exactly 16 or 4.
        EXPECT_EQ(red, side * side);
    }
}

// The ring around the pointer while a button is held, fading out over 300 ms
// after it is let go; read at the ring's left edge.
TEST(PointerOverlayDrawing, RingShowsWhileAButtonIsHeldAndFadesAfter)
{
    auto source = std::make_shared<StillPointer>();
    // Without a picture, only the ring can colour the frame.
    source->pointer.image = QImage();
    PointerOverlay overlay(source, [] { return std::optional(QRect(100, 100, 200, 100)); }, true, true);
    const auto t0 = std::chrono::steady_clock::now();
    struct Step {
        int ms;
        bool down;
        int minimumGrey;
        int maximumGrey;
    };
    const int ringX = 50 - PointerOverlay::highlightRadius;
    // One overlay goes through these in order, since the fade depends on the earlier draws. At 450
    // ms, 150 of the 300 ms have passed: half of 200 to 255 is about 100 to 128, within the
    // bounds.
    const std::vector<Step> steps {
        { 0, false, 0, 0 },
        { 100, true, 200, 255 },
        { 200, true, 200, 255 },
        { 300, false, 200, 255 }, // let go: full from here
        { 450, false, 80, 160 }, // half way through the fade
        { 600, false, 0, 0 },
        { 900, false, 0, 0 },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.ms);
        source->pointer.buttonDown = step.down;
        QImage frame = blackFrame(200, 100);
        overlay.draw(frame, t0 + std::chrono::milliseconds(step.ms));
        const int grey = qGray(frame.pixel(ringX, 20));
        EXPECT_GE(grey, step.minimumGrey);
        EXPECT_LE(grey, step.maximumGrey);
        EXPECT_LT(qGray(frame.pixel(50, 20)), 40) << "the ring's inside darkens, never lights";
    }
}

TEST(PointerOverlayDrawing, NoRingWhenClicksAreNotHighlighted)
{
    auto source = std::make_shared<StillPointer>();
    source->pointer.buttonDown = true;
    PointerOverlay overlay(source, [] { return std::optional(QRect(100, 100, 200, 100)); }, true, false);
    QImage frame = blackFrame(200, 100);
    overlay.draw(frame, std::chrono::steady_clock::now());
    EXPECT_EQ(qGray(frame.pixel(50 - PointerOverlay::highlightRadius, 20)), 0);
    // Turning the ring off leaves the pointer itself drawn, even with the button held.
    EXPECT_TRUE(isRed(frame, 50, 20));
}
