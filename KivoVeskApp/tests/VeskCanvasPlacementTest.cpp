#include "KivoVeskApp/Canvas/VeskCanvasPlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kivo {
namespace {

VeskDocument documentOf(VeskRect canvasBounds, std::optional<VeskRect> crop = std::nullopt,
    std::optional<double> padding = std::nullopt)
{
    VeskDocument document(std::vector<ImageLayer> {}, {}, crop,
        padding ? std::optional<FrameStyle>(FrameStyle { *padding }) : std::nullopt, canvasBounds);
    return document;
}

struct MappingCase {
    const char* name;
    VeskDocument document;
    bool cropSession;
    double zoom;
    QSizeF frame;
    QPointF view;            // a view point ...
    VeskPoint document_;     // ... and the document point it maps to
    double offsetX;
    double offsetY;
};

class CanvasMappingTest : public ::testing::TestWithParam<MappingCase> { };

TEST_P(CanvasMappingTest, MapsBothWaysAndCentresSmallDocuments)
{
    const MappingCase& c = GetParam();
    const auto place = VeskCanvasPlacement::make(c.document, c.cropSession, c.zoom, c.frame);
    EXPECT_DOUBLE_EQ(place.offsetX, c.offsetX);
    EXPECT_DOUBLE_EQ(place.offsetY, c.offsetY);
    const VeskPoint point = place.documentPoint(c.view);
    EXPECT_NEAR(point.x, c.document_.x, 1e-9);
    EXPECT_NEAR(point.y, c.document_.y, 1e-9);
    // The way back lands on the same view point.
    const QRectF back = place.viewRect(VeskRect(point.x, point.y, 0, 0));
    EXPECT_NEAR(back.x(), c.view.x(), 1e-9);
    EXPECT_NEAR(back.y(), c.view.y(), 1e-9);
}

const double nan = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(Cases, CanvasMappingTest,
    ::testing::Values(
        // Smaller than the view: centred; the margin maps outside the document.
        MappingCase { "smallCentred", documentOf({ 0, 0, 400, 300 }), false, 1, { 600, 500 }, { 50, 50 },
            { -50, -50 }, 100, 100 },
        // Larger than the view: starts at the view's origin.
        MappingCase { "largeAtOrigin", documentOf({ 0, 0, 800, 600 }), false, 1, { 800, 600 }, { 10, 20 },
            { 10, 20 }, 0, 0 },
        MappingCase { "zoomHalf", documentOf({ 0, 0, 800, 600 }), false, 0.5, { 500, 400 }, { 50, 50 },
            { 0, 0 }, 50, 50 },
        // A frame's padding lies between the view's corner and the canvas.
        MappingCase { "padding20", documentOf({ 0, 0, 400, 300 }, std::nullopt, 20), false, 1, { 440, 340 },
            { 20, 20 }, { 0, 0 }, 0, 0 },
        MappingCase { "negativePaddingIsNone", documentOf({ 0, 0, 400, 300 }, std::nullopt, -20), false, 1,
            { 400, 300 }, { 0, 0 }, { 0, 0 }, 0, 0 },
        MappingCase { "nanPaddingIsNone", documentOf({ 0, 0, 400, 300 }, std::nullopt, nan), false, 1,
            { 400, 300 }, { 0, 0 }, { 0, 0 }, 0, 0 },
        // A crop moves the visible rectangle's corner to the view's corner ...
        MappingCase { "crop", documentOf({ 0, 0, 400, 300 }, VeskRect { 100, 50, 200, 100 }, 10), false, 2,
            { 440, 240 }, { 20, 20 }, { 100, 50 }, 0, 0 },
        // ... but not while a crop session shows the whole canvas.
        MappingCase { "cropSessionIgnoresCropAndFrame", documentOf({ 0, 0, 400, 300 }, VeskRect { 100, 50, 200, 100 }, 10),
            true, 2, { 800, 600 }, { 20, 20 }, { 10, 10 }, 0, 0 },
        // Canvas bounds that do not start at the origin (after images were added above).
        MappingCase { "offsetBounds", documentOf({ -30, 40, 100, 100 }), false, 1, { 100, 100 }, { 0, 0 },
            { -30, 40 }, 0, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CanvasPlacementTest, ViewRectOfANegativeWidthIsPositiveFromTheSmallerX)
{
    const auto place = VeskCanvasPlacement::make(documentOf({ 0, 0, 400, 300 }), false, 2, { 800, 600 });
    const QRectF rect = place.viewRect(VeskRect(100, 10, -40, 20));
    EXPECT_DOUBLE_EQ(rect.x(), 120);
    EXPECT_DOUBLE_EQ(rect.width(), 80);
    EXPECT_DOUBLE_EQ(rect.height(), 40);
}

TEST(CanvasPlacementTest, OutputRectIsTheScaledOutputAtTheOffsets)
{
    const auto place = VeskCanvasPlacement::make(documentOf({ 0, 0, 400, 300 }, std::nullopt, 20), false, 0.5,
        { 1000, 1000 });
    EXPECT_EQ(place.outputRect(), QRectF(390, 415, 220, 170));
}

}
}
