#include "KivoVesk/OutlinedGlyphRun.h"

#include "KivoVesk/CoverageDilation.h"
#include "KivoVesk/VeskFonts.h"

#include <QtGui/QGlyphRun>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPainterPathStroker>
#include <QtGui/QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace kivo {
namespace {

// How far the grown coverage may stray from a stroked outline. Per pixel and
// channel a difference of more than `notableLevels` 255ths counts as notable:
// sharp tips of glyphs and corners, where a partly covered pixel hides how far
// the tip reaches, and the inside of pixels crossed by two edges. A tolerance
// caps the share of notable pixels among those either drawing touches, and the
// mean difference over them; each case's tolerance is one that the same
// stroke a third of a pixel wider or narrower breaks.
constexpr int notableLevels = 32;

struct Tolerance {
    double mean = 0;
    double notableShare = 0;
};

struct PixelDifference {
    int largest = 0;
    double mean = 0;
    double notable = 0; // share of the pixels off by more than notableLevels

    bool within(Tolerance tolerance) const { return mean <= tolerance.mean && notable <= tolerance.notableShare; }
};

std::ostream& operator<<(std::ostream& stream, const PixelDifference& difference)
{
    return stream << "mean " << difference.mean << ", notable share " << difference.notable << ", largest "
                  << difference.largest;
}

PixelDifference difference(const QImage& a, const QImage& b)
{
    PixelDifference result;
    long long sum = 0;
    long long counted = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (rowA[x] == 0 && rowB[x] == 0)
                continue;
            const int channels[4] = { std::abs(qRed(rowA[x]) - qRed(rowB[x])),
                std::abs(qGreen(rowA[x]) - qGreen(rowB[x])), std::abs(qBlue(rowA[x]) - qBlue(rowB[x])),
                std::abs(qAlpha(rowA[x]) - qAlpha(rowB[x])) };
            const int most = *std::max_element(std::begin(channels), std::end(channels));
            result.largest = std::max(result.largest, most);
            sum += most;
            ++counted;
            if (most > notableLevels)
                result.notable += 1;
        }
    }
    result.mean = counted ? double(sum) / double(counted) : 0;
    result.notable = counted ? result.notable / double(counted) : 0;
    return result;
}

QImage transparentImage(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The shape with a round-joined stroke of twice the radius along its edges:
// the drawing the grown coverage stands in for.
QPainterPath strokedAndFilled(const QPainterPath& shape, double radius)
{
    QPainterPathStroker stroker;
    stroker.setWidth(2 * radius);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setCapStyle(Qt::RoundCap);
    return stroker.createStroke(shape).united(shape);
}

QImage coverageOf(const QPainterPath& shape, QSize size)
{
    QImage plane(size, QImage::Format_Alpha8);
    plane.fill(0);
    QPainter painter(&plane);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(shape, Qt::white);
    return plane;
}

PixelDifference planeDifference(const QImage& a, const QImage& b)
{
    return difference(a.convertToFormat(QImage::Format_ARGB32_Premultiplied),
        b.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

TEST(CoverageDilation, GrowsShapesAsARoundStrokeAlongTheirEdgesWould)
{
    struct Shape {
        const char* name;
        QPainterPath path;
    };
    auto path = [](auto build) {
        QPainterPath p;
        build(p);
        return p;
    };
    const Shape shapes[] = {
        { "rectangle off the pixel grid", path([](QPainterPath& p) { p.addRect(QRectF(20.3, 18.6, 31.5, 22.25)); }) },
        { "circle", path([](QPainterPath& p) { p.addEllipse(QPointF(40, 40), 17.4, 17.4); }) },
        { "ring", path([](QPainterPath& p) {
              p.addEllipse(QPointF(40, 40), 24, 24);
              p.addEllipse(QPointF(40, 40), 15, 15);
          }) },
        { "slanted bar", path([](QPainterPath& p) {
              p.moveTo(15, 60);
              p.lineTo(55, 14);
              p.lineTo(61, 19);
              p.lineTo(21, 65);
              p.closeSubpath();
          }) },
        { "sharp wedge", path([](QPainterPath& p) {
              p.moveTo(14, 20);
              p.lineTo(66, 36);
              p.lineTo(14, 42);
              p.closeSubpath();
          }) },
    };
    const QSize size(80, 80);
    constexpr Tolerance shapeTolerance { 3, 0.035 };
    for (const Shape& shape : shapes) {
        for (double radius : { 0.7, 2.0, 4.6 }) {
            SCOPED_TRACE(std::string(shape.name) + ", radius " + std::to_string(radius));
            const QImage grown = CoverageDilation::dilated(coverageOf(shape.path, size), radius);
            const PixelDifference off = planeDifference(grown, coverageOf(strokedAndFilled(shape.path, radius), size));
            EXPECT_TRUE(off.within(shapeTolerance)) << off;
            // The comparison tells a third of a pixel either way.
            for (double wrong : { radius - 0.35, radius + 0.35 }) {
                const PixelDifference wrongOff =
                    planeDifference(grown, coverageOf(strokedAndFilled(shape.path, wrong), size));
                EXPECT_FALSE(wrongOff.within(shapeTolerance)) << "radius " << wrong << ": " << wrongOff;
            }
        }
    }
}

TEST(CoverageDilation, NothingToGrowStaysAsItWas)
{
    QImage plane(9, 7, QImage::Format_Alpha8);
    plane.fill(0);
    EXPECT_EQ(CoverageDilation::dilated(plane, 3), plane);
    plane.scanLine(3)[4] = 200;
    EXPECT_EQ(CoverageDilation::dilated(plane, 0), plane);
    // A lone pixel spreads into a disc: its neighbours along the axes a full
    // pixel further, the diagonal ones less.
    const QImage grown = CoverageDilation::dilated(plane, 1);
    EXPECT_EQ(grown.constScanLine(3)[5], 200);
    EXPECT_EQ(grown.constScanLine(2)[4], 200);
    EXPECT_NEAR(grown.constScanLine(4)[5], 200 - std::lround(255 * (std::sqrt(2.0) - 1)), 1);
    EXPECT_EQ(grown.constScanLine(3)[7], 0);
}

// The first glyph run of `text` laid out in the document's text face at `size`.
QGlyphRun glyphRunOf(const QString& text, double size)
{
    QTextLayout layout(text, VeskFonts::text(size), VeskFonts::pointDevice());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(10000);
    layout.endLayout();
    const QList<QGlyphRun> runs = line.glyphRuns();
    return runs.isEmpty() ? QGlyphRun() : runs.first();
}

// The glyphs' outline stroked and filled, then the glyphs filled over it: the
// drawing OutlinedGlyphRun stands in for.
void drawStroked(QPainter& painter, QPointF origin, const QGlyphRun& run, const QColor& text, const QColor& outline,
    double width)
{
    const QPainterPath glyphs = VeskFonts::glyphOutline(run, origin);
    QPainterPathStroker stroker;
    stroker.setWidth(2 * width);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setCapStyle(Qt::RoundCap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(stroker.createStroke(glyphs), outline);
    painter.fillPath(glyphs, text);
}

TEST(OutlinedGlyphRun, MatchesTheStrokedOutlineAndTellsAWrongWidth)
{
    struct Case {
        const char* name;
        QString text;
        double size;
        double scale;
        QColor textColor;
        QColor outlineColor;
        QColor background;
        Tolerance tolerance;
    };
    const Case cases[] = {
        { "black on white outline", QStringLiteral("Wag the 8 flags, Ray!"), 24, 1, Qt::black, Qt::white,
            Qt::transparent, { 5, 0.05 } },
        { "large, scaled twice", QStringLiteral("Qu@ngo &%"), 40, 2, QColor(20, 40, 200), Qt::white,
            Qt::transparent, { 2.5, 0.025 } },
        { "small text, thin outline", QStringLiteral("tiny print ij"), 9, 1, Qt::yellow, Qt::black,
            Qt::transparent, { 14, 0.18 } },
        { "translucent text over a drawing", QStringLiteral("Half seen ơ ư đ"), 30, 1.5, QColor(200, 0, 0, 128),
            QColor(255, 255, 255, 128), QColor(30, 160, 90), { 0.5, 0.005 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QGlyphRun run = glyphRunOf(c.text, c.size);
        ASSERT_FALSE(run.glyphIndexes().isEmpty());
        const double width = 0.12 * c.size;
        const QPointF origin(7.3, 4.6);
        const QRectF bounds = run.boundingRect().translated(origin).adjusted(0, 0, 4 * width + 14, 4 * width + 10);
        const QPoint corner = (bounds.bottomRight() * c.scale).toPoint();
        const QSize size(corner.x() + 4, corner.y() + 4);

        auto render = [&](auto draw) {
            QImage image = transparentImage(size);
            image.fill(c.background);
            QPainter painter(&image);
            painter.scale(c.scale, c.scale);
            painter.translate(width, width);
            draw(painter);
            return image;
        };
        const QImage grown = render([&](QPainter& p) {
            OutlinedGlyphRun::draw(p, origin, run, c.textColor, c.outlineColor, width);
        });
        const QImage stroked = render([&](QPainter& p) { drawStroked(p, origin, run, c.textColor, c.outlineColor, width); });
        const PixelDifference off = difference(grown, stroked);
        EXPECT_TRUE(off.within(c.tolerance)) << off;
        for (double wrong : { width - 0.35 / c.scale, width + 0.35 / c.scale }) {
            const QImage wrongWidth =
                render([&](QPainter& p) { drawStroked(p, origin, run, c.textColor, c.outlineColor, wrong); });
            const PixelDifference wrongOff = difference(grown, wrongWidth);
            EXPECT_FALSE(wrongOff.within(c.tolerance)) << "width " << wrong << ": " << wrongOff;
        }
    }
}

}
}
