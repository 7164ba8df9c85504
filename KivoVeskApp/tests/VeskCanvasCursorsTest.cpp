#include "KivoVeskApp/Canvas/VeskCanvasCursors.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtGui/QFontInfo>
#include <QtGui/QFontMetricsF>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <cmath>
#include <ostream>

namespace kivo::test {
namespace {

using Cursors = VeskCanvasCursors;
using Position = VeskFramePosition;

// --- Which cursor over which handle --------------------------------------------

struct CursorHandleCase {
    ResizeHandle handle;
    bool flipped;
    Position position;
    const QCursor& (*cursor)();
};

void PrintTo(const CursorHandleCase& row, std::ostream* out)
{
    *out << rawValue(row.handle) << (row.flipped ? " flipped" : " unflipped");
}

const CursorHandleCase cursorHandleCases[] = {
    { ResizeHandle::topLeft, true, Position::topLeft, &Cursors::nwseResizeCursor },
    { ResizeHandle::top, true, Position::top, &Cursors::upDownResizeCursor },
    { ResizeHandle::topRight, true, Position::topRight, &Cursors::neswResizeCursor },
    { ResizeHandle::right, true, Position::right, &Cursors::leftRightResizeCursor },
    { ResizeHandle::bottomRight, true, Position::bottomRight, &Cursors::nwseResizeCursor },
    { ResizeHandle::bottom, true, Position::bottom, &Cursors::upDownResizeCursor },
    { ResizeHandle::bottomLeft, true, Position::bottomLeft, &Cursors::neswResizeCursor },
    { ResizeHandle::left, true, Position::left, &Cursors::leftRightResizeCursor },
    // With y growing upward the handle named top sits at the bottom of the screen.
    { ResizeHandle::topLeft, false, Position::bottomLeft, &Cursors::neswResizeCursor },
    { ResizeHandle::top, false, Position::bottom, &Cursors::upDownResizeCursor },
    { ResizeHandle::topRight, false, Position::bottomRight, &Cursors::nwseResizeCursor },
    { ResizeHandle::right, false, Position::right, &Cursors::leftRightResizeCursor },
    { ResizeHandle::bottomRight, false, Position::topRight, &Cursors::neswResizeCursor },
    { ResizeHandle::bottom, false, Position::top, &Cursors::upDownResizeCursor },
    { ResizeHandle::bottomLeft, false, Position::topLeft, &Cursors::nwseResizeCursor },
    { ResizeHandle::left, false, Position::left, &Cursors::leftRightResizeCursor },
};

class ResizeCursorTest : public ::testing::TestWithParam<CursorHandleCase> { };

TEST_P(ResizeCursorTest, PositionAndCursorFollowTheHandleOnScreen)
{
    const CursorHandleCase& row = GetParam();
    EXPECT_EQ(Cursors::framePosition(row.handle, row.flipped), row.position);
    // The same shared object every time, so callers may compare cursors by address.
    EXPECT_EQ(&Cursors::resizeCursor(row.handle, row.flipped), &row.cursor());
    EXPECT_EQ(&Cursors::resizeCursor(row.handle, row.flipped), &Cursors::resizeCursor(row.handle, row.flipped));
}

INSTANTIATE_TEST_SUITE_P(Handles, ResizeCursorTest, ::testing::ValuesIn(cursorHandleCases));

TEST(CanvasCursors, SystemCursorsAreTheStandardShapes)
{
    EXPECT_EQ(Cursors::arrowCursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(Cursors::crosshairCursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(Cursors::openHandCursor().shape(), Qt::OpenHandCursor);
    EXPECT_EQ(Cursors::closedHandCursor().shape(), Qt::ClosedHandCursor);
    EXPECT_EQ(Cursors::dragCopyCursor().shape(), Qt::DragCopyCursor);
    EXPECT_EQ(Cursors::iBeamCursor().shape(), Qt::IBeamCursor);
    EXPECT_EQ(Cursors::upDownResizeCursor().shape(), Qt::SizeVerCursor);
    EXPECT_EQ(Cursors::leftRightResizeCursor().shape(), Qt::SizeHorCursor);
}

TEST(CanvasCursors, DiagonalCursorsAre24PointPicturesWithTheHotSpotInTheMiddle)
{
    for (const QCursor* cursor : { &Cursors::nwseResizeCursor(), &Cursors::neswResizeCursor() }) {
        EXPECT_EQ(cursor->shape(), Qt::BitmapCursor);
        EXPECT_EQ(cursor->hotSpot(), QPoint(12, 12));
        const QPixmap pixmap = cursor->pixmap();
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_GE(pixmap.devicePixelRatio(), 1);
        EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(24, 24));
        EXPECT_TRUE(pixmap.hasAlphaChannel());
    }
    EXPECT_FALSE(Cursors::nwseResizeCursor().pixmap().toImage() == Cursors::neswResizeCursor().pixmap().toImage());
}

// --- The diagonal pictures ------------------------------------------------------

bool isOpaqueBlack(QRgb pixel)
{
    return qAlpha(pixel) == 255 && qRed(pixel) < 16 && qGreen(pixel) < 16 && qBlue(pixel) < 16;
}

bool isOpaqueWhite(QRgb pixel)
{
    return qAlpha(pixel) == 255 && qRed(pixel) > 239 && qGreen(pixel) > 239 && qBlue(pixel) > 239;
}

// The pixel that holds a point (not the nearest pixel corner).
QPoint pixelAt(QPointF point)
{
    return { static_cast<int>(std::floor(point.x())), static_cast<int>(std::floor(point.y())) };
}

struct PixelCase {
    QImage (*picture)(double);
    double ratio;
    QPointF point; // in points, the centre of the pixel looked at
    enum { black, white, clear } expected;
};

void PrintTo(const PixelCase& row, std::ostream* out)
{
    *out << (row.picture == &Cursors::nwseResizeCursorImage ? "nwse" : "nesw") << " @" << row.ratio << " ("
         << row.point.x() << ", " << row.point.y() << ")";
}

// Coordinates in points with y growing downward. The heads' outer strokes run
// along x = 5 (and y = 5, x = 19, y = 19), so their black spans 4...6 points and
// their white halo 3...7: whole pixels, no smear at 1x.
const PixelCase pixelCases[] = {
    { &Cursors::nwseResizeCursorImage, 1, { 12.5, 12.5 }, PixelCase::black },  // shaft centre
    { &Cursors::nwseResizeCursorImage, 1, { 4.5, 8.5 }, PixelCase::black },    // upper-left head, vertical stroke
    { &Cursors::nwseResizeCursorImage, 1, { 8.5, 4.5 }, PixelCase::black },    // upper-left head, horizontal stroke
    { &Cursors::nwseResizeCursorImage, 1, { 3.5, 8.5 }, PixelCase::white },    // its halo
    { &Cursors::nwseResizeCursorImage, 1, { 19.5, 15.5 }, PixelCase::black },  // lower-right head
    { &Cursors::nwseResizeCursorImage, 1, { 20.5, 15.5 }, PixelCase::white },
    { &Cursors::nwseResizeCursorImage, 1, { 2.5, 8.5 }, PixelCase::clear },
    { &Cursors::nwseResizeCursorImage, 1, { 4.5, 16.5 }, PixelCase::clear },   // no head at the lower left
    { &Cursors::nwseResizeCursorImage, 1, { 14.5, 10.5 }, PixelCase::clear },  // beside the shaft, past the halo
    { &Cursors::nwseResizeCursorImage, 1, { 0.5, 0.5 }, PixelCase::clear },
    { &Cursors::neswResizeCursorImage, 1, { 12.5, 11.5 }, PixelCase::black },
    { &Cursors::neswResizeCursorImage, 1, { 4.5, 16.5 }, PixelCase::black },   // lower-left head
    { &Cursors::neswResizeCursorImage, 1, { 3.5, 16.5 }, PixelCase::white },
    { &Cursors::neswResizeCursorImage, 1, { 15.5, 4.5 }, PixelCase::black },   // upper-right head
    { &Cursors::neswResizeCursorImage, 1, { 4.5, 8.5 }, PixelCase::clear },    // no head at the upper left
    { &Cursors::nwseResizeCursorImage, 2, { 12.25, 12.25 }, PixelCase::black },
    { &Cursors::nwseResizeCursorImage, 2, { 4.75, 8.25 }, PixelCase::black },
    { &Cursors::nwseResizeCursorImage, 2, { 3.25, 8.25 }, PixelCase::white },
    { &Cursors::nwseResizeCursorImage, 2, { 2.75, 8.25 }, PixelCase::clear },
};

class DiagonalPictureTest : public ::testing::TestWithParam<PixelCase> { };

TEST_P(DiagonalPictureTest, BlackArrowWithAWhiteHalo)
{
    const PixelCase& row = GetParam();
    const QImage image = row.picture(row.ratio);
    ASSERT_EQ(image.size(), QSize(24, 24) * row.ratio);
    EXPECT_EQ(image.devicePixelRatio(), row.ratio);
    const QRgb pixel = image.pixel(pixelAt(row.point * row.ratio));
    switch (row.expected) {
    case PixelCase::black:
        EXPECT_TRUE(isOpaqueBlack(pixel)) << std::hex << pixel;
        break;
    case PixelCase::white:
        EXPECT_TRUE(isOpaqueWhite(pixel)) << std::hex << pixel;
        break;
    case PixelCase::clear:
        EXPECT_EQ(qAlpha(pixel), 0) << std::hex << pixel;
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Pixels, DiagonalPictureTest, ::testing::ValuesIn(pixelCases));

// The two arrows are mirror images of each other, and black never reaches the
// picture's edge: there is always halo between the arrow and what lies below.
TEST(DiagonalPicture, TheTwoArrowsAreMirrorImagesAndBlackIsAlwaysHaloed)
{
    for (double ratio : { 1.0, 2.0 }) {
        const QImage nwse = Cursors::nwseResizeCursorImage(ratio);
        const QImage nesw = Cursors::neswResizeCursorImage(ratio);
        const QImage mirrored = nwse.mirrored(false, true);
        int differing = 0;
        for (int y = 0; y < nwse.height(); ++y) {
            for (int x = 0; x < nwse.width(); ++x) {
                const QRgb a = mirrored.pixel(x, y), b = nesw.pixel(x, y);
                if (std::abs(qAlpha(a) - qAlpha(b)) > 8 || std::abs(qRed(a) - qRed(b)) > 8)
                    ++differing;
                if (!isOpaqueBlack(nwse.pixel(x, y)))
                    continue;
                EXPECT_GT(x, 0);
                EXPECT_GT(y, 0);
                EXPECT_LT(x, nwse.width() - 1);
                EXPECT_LT(y, nwse.height() - 1);
            }
        }
        EXPECT_EQ(differing, 0) << ratio;

    }
}

// --- Selection outline ------------------------------------------------------------

constexpr QRgb grey = qRgb(128, 128, 128);

QImage greyImage(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(grey);
    return image;
}

// A 1-point light line in a 3-point dark halo at every zoom: drawn in a user
// space scaled by the zoom, with the zoom as scale.
TEST(SelectionOutline, OnePointLineInAThreePointHaloWhateverTheScale)
{
    for (double zoom : { 1.0, 2.0, 0.5 }) {
        QImage image = greyImage({ 60, 60 });
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(zoom, zoom);
        // The left edge on device x = 20.5: the light line fills column 20,
        // the halo columns 19 and 21.
        const QRectF rect(20.5 / zoom, 10.5 / zoom, 30 / zoom, 40 / zoom);
        Cursors::drawSelectionOutline(painter, rect, zoom);
        painter.end();

        const QRgb halo = image.pixel(19, 30);
        const QRgb line = image.pixel(20, 30);
        EXPECT_EQ(image.pixel(18, 30), grey) << zoom;
        EXPECT_EQ(image.pixel(22, 30), grey) << zoom;
        EXPECT_EQ(image.pixel(21, 30), halo) << zoom;
        // Black at 0.2 over the grey, and white at 0.65 over that.
        EXPECT_NEAR(qRed(halo), 128 * 0.8, 2) << zoom;
        EXPECT_NEAR(qRed(line), 0.65 * 255 + 0.35 * 128 * 0.8, 2) << zoom;
        EXPECT_EQ(qAlpha(line), 255);
        // Nothing inside the rectangle is touched.
        EXPECT_EQ(image.pixel(35, 30), grey) << zoom;
    }
}

TEST(SelectionOutline, IgnoresTheCallersDashAndPutsItBack)
{
    QImage image = greyImage({ 60, 60 });
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen dashed(Qt::red, 5, Qt::DashLine);
    dashed.setDashOffset(3);
    painter.setPen(dashed);
    painter.setBrush(Qt::blue);
    painter.scale(2, 2);
    Cursors::drawSelectionOutline(painter, QRectF(10.25, 5.25, 15, 20), 2);

    EXPECT_EQ(painter.pen(), dashed);
    EXPECT_EQ(painter.brush().color(), QColor(Qt::blue));
    EXPECT_EQ(painter.transform(), QTransform::fromScale(2, 2));
    painter.end();

    // Solid along the whole left edge (device column 20, rows 11 to 59), no fill inside.
    const QRgb line = image.pixel(20, 30);
    for (int y = 12; y < 50; ++y)
        EXPECT_EQ(image.pixel(20, y), line) << y;
    EXPECT_EQ(image.pixel(35, 30), grey);
}

TEST(SelectionOutline, BrokenScaleDrawsAtOnePoint)
{
    for (double scale : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() }) {
        QImage image = greyImage({ 40, 40 });
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        Cursors::drawSelectionOutline(painter, QRectF(10.5, 10.5, 20, 20), scale);
        painter.end();
        EXPECT_EQ(image.pixel(8, 20), grey) << scale;
        EXPECT_NE(image.pixel(10, 20), grey) << scale;
        EXPECT_EQ(image.pixel(20, 20), grey) << scale;
    }
}

// --- Dimension label --------------------------------------------------------------

TEST(DimensionLabel, SharedMonospacedWhiteAttributes)
{
    const auto& attributes = Cursors::dimensionLabelAttributes();
    EXPECT_EQ(&attributes, &Cursors::dimensionLabelAttributes());
    EXPECT_EQ(attributes.font.pixelSize(), 12);
    EXPECT_EQ(attributes.font.weight(), QFont::Medium);
    EXPECT_TRUE(QFontInfo(attributes.font).fixedPitch()) << QFontInfo(attributes.font).family().toStdString();
    EXPECT_EQ(attributes.color, QColor(Qt::white));
}

// The columns holding light ink (text) inside the image.
std::pair<int, int> inkColumns(const QImage& image)
{
    int first = image.width(), last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) > 140) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return { first, last };
}

QImage label(const QString& text, const QRectF& bubble, QSize size = { 240, 60 })
{
    QImage image = greyImage(size);
    QPainter painter(&image);
    Cursors::drawDimensionLabel(painter, text, bubble);
    return image;
}

TEST(DimensionLabel, DarkRoundedBubbleWithTheTextCentred)
{
    const QString text = QStringLiteral("1280 × 720");
    const double textWidth = QFontMetricsF(Cursors::dimensionLabelAttributes().font).horizontalAdvance(text);
    const QRectF bubble(20, 10, std::ceil(textWidth) + Cursors::dimensionLabelHorizontalPadding, 28);
    const QImage image = label(text, bubble);

    // Black at 0.85 over grey inside, untouched outside, corners rounded off.
    EXPECT_NEAR(qRed(image.pixel(22, 24)), 128 * 0.15, 2);
    EXPECT_EQ(image.pixel(19, 24), grey);
    EXPECT_EQ(image.pixel(qRound(bubble.right()) + 1, 24), grey);
    EXPECT_EQ(image.pixel(20, 10), grey);
    EXPECT_EQ(image.pixel(qRound(bubble.right()) - 1, 37), grey);

    // The whole text shows, centred within a pixel or two.
    const auto [first, last] = inkColumns(image);
    ASSERT_LT(first, last);
    EXPECT_GE(last - first + 1, textWidth - 3);
    EXPECT_NEAR((first + last + 1) / 2.0, bubble.center().x(), 2);
    EXPECT_GE(first, bubble.left() + 9 - 1);
    EXPECT_LE(last, bubble.right() - 9 + 1);
}

TEST(DimensionLabel, LongTextIsCutShortInsideTheBubble)
{
    const QString text = QStringLiteral("123456 × 654321 pixels");
    const QRectF bubble(20, 10, 90, 28);
    const QImage image = label(text, bubble);

    const auto [first, last] = inkColumns(image);
    ASSERT_LT(first, last);
    EXPECT_GE(first, bubble.left() + 9 - 1);
    EXPECT_LE(last, bubble.right() - 9 + 1);
    // Nothing spills beyond the bubble: it is never widened.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = qRound(bubble.right()) + 1; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y), grey) << x << "," << y;
    }
    // The drawn text ends in an ellipsis: the same bubble with the text cut by
    // hand to what fits looks the same.
    const QFontMetricsF metrics(Cursors::dimensionLabelAttributes().font);
    const QString elided = metrics.elidedText(text, Qt::ElideRight, bubble.width() - 18);
    ASSERT_TRUE(elided.endsWith(QChar(0x2026)));
    EXPECT_EQ(image, label(elided, bubble));
}

// --- A look at them ---------------------------------------------------------------

// With KIVO_DOC_IMAGES set, the cursors and the chrome on a light and a dark
// backdrop are written there as a picture to look at.
TEST(CanvasChromeImage, CursorsAndChromeOnLightAndDark)
{
    constexpr double ratio = 2;
    const QSize size(560, 200);
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const std::pair<QColor, QColor> backdrops[] = { { QColor(236, 238, 241), QColor(255, 255, 255) },
        { QColor(23, 25, 30), QColor(49, 51, 56) } };
    for (int panel = 0; panel < 2; ++panel) {
        const QRectF area(panel * 280, 0, 280, 200);
        painter.fillRect(area, backdrops[panel].first);
        // A capture-like picture under the selection.
        QLinearGradient gradient(area.topLeft() + QPointF(30, 60), area.topLeft() + QPointF(250, 180));
        gradient.setColorAt(0, panel ? QColor(40, 70, 130) : QColor(250, 214, 165));
        gradient.setColorAt(1, panel ? QColor(120, 40, 90) : QColor(160, 210, 250));
        const QRectF selection = QRectF(area.left() + 40, 96, 200, 84);
        painter.fillRect(selection.adjusted(-20, -8, 20, 12), gradient);
        Cursors::drawSelectionOutline(painter, selection, 1);
        const QString text = QStringLiteral("2400 × 1200");
        const double width = QFontMetricsF(Cursors::dimensionLabelAttributes().font).horizontalAdvance(text) + 18;
        Cursors::drawDimensionLabel(painter, text, QRectF(selection.center().x() - width / 2, selection.top() - 36, width, 28));
        painter.setRenderHint(QPainter::Antialiasing);
        Cursors::drawDimensionLabel(painter, QStringLiteral("123456 × 654321"), QRectF(area.left() + 16, 14, 80, 28));
        painter.drawImage(QPointF(area.left() + 120, 16), Cursors::nwseResizeCursorImage(ratio));
        painter.drawImage(QPointF(area.left() + 150, 16), Cursors::neswResizeCursorImage(ratio));
        // The picture on the selection's corners, where it appears in use.
        painter.drawImage(selection.bottomRight() - QPointF(12, 12), Cursors::nwseResizeCursorImage(ratio));
        painter.drawImage(selection.topRight() - QPointF(12, 12), Cursors::neswResizeCursorImage(ratio));
        // Magnified, to judge the edges.
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRectF(area.left() + 190, 8, 40, 40), Cursors::nwseResizeCursorImage(1));
        painter.drawImage(QRectF(area.left() + 234, 8, 40, 40), Cursors::nwseResizeCursorImage(2));
        painter.restore();
    }
    painter.end();
    EXPECT_FALSE(image.isNull());

    const QByteArray folder = qgetenv("KIVO_DOC_IMAGES");
    if (folder.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(folder));
    EXPECT_TRUE(image.save(QDir(QString::fromLocal8Bit(folder)).filePath("canvas-cursors-chrome.png")));
}

}
}
