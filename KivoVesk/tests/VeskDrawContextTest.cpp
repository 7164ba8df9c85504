#include "KivoVesk/VeskDrawContext.h"

#include "RenderTestSupport.h"

#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace kivo {
namespace {

using namespace test;

QImage canvas(int width = 100, int height = 100)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

int alphaAt(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

struct ShadowDirectionCase {
    const char* name;
    VeskDrawContext::BaseSpace base;
    double offsetY;
    bool falls; // downward on the image
};

// A white square at (20, 20, 20, 20) with a hard black shadow 10 pixels away.
TEST(VeskDrawContextShadow, OffsetDirectionFollowsTheBaseSpace)
{
    const ShadowDirectionCase cases[] = {
        { "bitmap: negative y is down", VeskDrawContext::BaseSpace::yUp, -10, true },
        { "bitmap: positive y is up", VeskDrawContext::BaseSpace::yUp, 10, false },
        { "flipped view: positive y is down", VeskDrawContext::BaseSpace::yDown, 10, true },
        { "flipped view: negative y is up", VeskDrawContext::BaseSpace::yDown, -10, false },
    };
    for (const ShadowDirectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image = canvas();
        {
            QPainter painter(&image);
            VeskDrawContext context(painter, c.base);
            context.setShadow(QPointF(5, c.offsetY), 0, QColor(0, 0, 0));
            context.beginTransparencyLayer();
            context.painter().fillRect(QRectF(20, 20, 20, 20), Qt::white);
            context.endTransparencyLayer();
        }
        EXPECT_TRUE(near(pixel(image, 30, 30), QColor(255, 255, 255)));
        const int below = alphaAt(image, 35, 45);
        const int above = alphaAt(image, 35, 15);
        EXPECT_EQ(below, c.falls ? 255 : 0);
        EXPECT_EQ(above, c.falls ? 0 : 255);
        EXPECT_TRUE(near(pixel(image, 42, c.falls ? 45 : 15), QColor(0, 0, 0))); // shifted right by 5
        EXPECT_EQ(alphaAt(image, 22, c.falls ? 45 : 15), 0); // ... so not under the square's left edge
    }
}

TEST(VeskDrawContextShadow, BlurSpreadsLikeAGaussian)
{
    QImage image = canvas(200, 120);
    {
        QPainter painter(&image);
        VeskDrawContext context(painter, VeskDrawContext::BaseSpace::yDown);
        // Blur 12: a Gaussian of standard deviation 6 along the shadow's edge.
        context.setShadow(QPointF(0, 0), 12, QColor(0, 0, 0));
        context.beginTransparencyLayer();
        context.painter().fillRect(QRectF(100, 0, 100, 120), QColor(255, 255, 255));
        context.endTransparencyLayer();
    }
    // Left of the square's edge at x = 100, only the shadow shows. At the edge
    // itself a Gaussian gives half, one sigma out 16 %, three sigma out nearly nothing.
    EXPECT_NEAR(alphaAt(image, 99, 60), 0.5 * 255 * (1 + std::erf(-0.5 / (6 * std::sqrt(2.0)))), 12);
    EXPECT_NEAR(alphaAt(image, 94, 60), 0.5 * 255 * (1 + std::erf(-5.5 / (6 * std::sqrt(2.0)))), 12);
    EXPECT_LE(alphaAt(image, 80, 60), 3);
    EXPECT_EQ(alphaAt(image, 60, 60), 0);
}

TEST(VeskDrawContextShadow, ALayerCastsOneShadowForEverythingInIt)
{
    QImage image = canvas();
    {
        QPainter painter(&image);
        VeskDrawContext context(painter, VeskDrawContext::BaseSpace::yDown);
        context.setShadow(QPointF(0, 30), 0, QColor(0, 0, 0, 128));
        context.beginTransparencyLayer();
        // Two overlapping squares: a shadow per shape would be darker where they overlap.
        context.painter().fillRect(QRectF(10, 10, 40, 20), Qt::white);
        context.painter().fillRect(QRectF(30, 10, 40, 20), Qt::white);
        context.endTransparencyLayer();
    }
    EXPECT_NEAR(alphaAt(image, 20, 45), 128, 1);
    EXPECT_NEAR(alphaAt(image, 40, 45), 128, 1); // the overlap
    EXPECT_NEAR(alphaAt(image, 60, 45), 128, 1);
}

TEST(VeskDrawContextShadow, ClippedAwayDrawingCastsNoShadow)
{
    QImage image = canvas();
    {
        QPainter painter(&image);
        VeskDrawContext context(painter, VeskDrawContext::BaseSpace::yDown);
        context.clipToRect(QRectF(0, 0, 50, 100));
        context.setShadow(QPointF(-20, 0), 0, QColor(0, 0, 0));
        context.beginTransparencyLayer();
        context.painter().fillRect(QRectF(60, 20, 20, 20), Qt::white);
        context.endTransparencyLayer();
    }
    EXPECT_EQ(alphaAt(image, 45, 30), 0);
    EXPECT_EQ(alphaAt(image, 65, 30), 0);
}

TEST(VeskDrawContextState, SaveAndLayersKeepTheShadowApart)
{
    QImage image = canvas();
    QPainter painter(&image);
    VeskDrawContext context(painter, VeskDrawContext::BaseSpace::yUp);
    EXPECT_FALSE(context.hasShadow());
    context.save();
    context.setShadow(QPointF(0, -3), 4, QColor(0, 0, 0));
    EXPECT_TRUE(context.hasShadow());
    context.beginTransparencyLayer();
    EXPECT_FALSE(context.hasShadow()); // nothing inside a layer casts its own
    EXPECT_EQ(context.transparencyLayerDepth(), 1);
    context.save();
    context.setShadow(QPointF(1, 1), 1, QColor(0, 0, 0));
    context.restore();
    EXPECT_FALSE(context.hasShadow());
    context.endTransparencyLayer();
    EXPECT_TRUE(context.hasShadow());
    context.restore();
    EXPECT_FALSE(context.hasShadow());
    EXPECT_EQ(context.transparencyLayerDepth(), 0);
}

TEST(VeskDrawContextState, ClipBoundingBoxAndScaleInUserSpace)
{
    QImage image = canvas(200, 100);
    QPainter painter(&image);
    VeskDrawContext context(painter, VeskDrawContext::BaseSpace::yUp);
    context.scale(2, 2);
    EXPECT_EQ(context.clipBoundingBox(), QRectF(0, 0, 100, 50)); // the whole device
    EXPECT_DOUBLE_EQ(context.horizontalScale(), 2);
    context.translate(10, 5);
    context.clipToRect(QRectF(0, 0, 30, 100));
    EXPECT_EQ(context.clipBoundingBox(), QRectF(0, 0, 30, 45)); // clip meets the device's edge
    context.painter().rotate(90);
    EXPECT_NEAR(context.horizontalScale(), 2, 1e-12);
}

TEST(VeskDrawContextLayers, NestedLayersCompositeInPlace)
{
    QImage image = canvas();
    {
        QPainter painter(&image);
        VeskDrawContext context(painter, VeskDrawContext::BaseSpace::yDown);
        context.translate(10, 10);
        context.setShadow(QPointF(0, 20), 0, QColor(0, 0, 255));
        context.beginTransparencyLayer(QRectF(0, 0, 60, 60));
        context.setShadow(QPointF(20, 0), 0, QColor(255, 0, 0));
        context.beginTransparencyLayer(QRectF(10, 10, 20, 20));
        context.painter().fillRect(QRectF(0, 0, 40, 40), Qt::white); // limited to the inner bounds
        context.endTransparencyLayer();
        context.endTransparencyLayer();
    }
    EXPECT_TRUE(near(pixel(image, 25, 25), QColor(255, 255, 255)));
    EXPECT_EQ(alphaAt(image, 15, 15), 0);                          // outside the inner layer's bounds
    EXPECT_TRUE(near(pixel(image, 45, 25), QColor(255, 0, 0)));     // inner shadow, to the right
    EXPECT_TRUE(near(pixel(image, 25, 45), QColor(0, 0, 255)));     // outer shadow of the white square
    EXPECT_TRUE(near(pixel(image, 45, 45), QColor(0, 0, 255)));     // ... and of the red shadow
}

TEST(VeskDrawContextLayers, HighDensityDeviceKeepsPixelsInPlace)
{
    // A device at two pixels per unit, as a HiDPI canvas is: the layer and its
    // shadow land where the same drawing lands without a layer.
    QImage image = canvas(200, 200);
    image.setDevicePixelRatio(2);
    {
        QPainter painter(&image);
        VeskDrawContext context(painter, VeskDrawContext::BaseSpace::yDown);
        EXPECT_DOUBLE_EQ(context.horizontalScale(), 2);
        context.setShadow(QPointF(0, 20), 0, QColor(0, 0, 0));
        context.beginTransparencyLayer();
        context.painter().fillRect(QRectF(10, 10, 20, 20), Qt::white);
        context.endTransparencyLayer();
    }
    EXPECT_TRUE(near(pixel(image, 25, 25), QColor(255, 255, 255)));
    EXPECT_EQ(alphaAt(image, 15, 15), 0);
    EXPECT_EQ(alphaAt(image, 25, 65), 255); // square spans pixels 20...60, its shadow 40...80
    EXPECT_EQ(alphaAt(image, 25, 85), 0);
}

}
}
