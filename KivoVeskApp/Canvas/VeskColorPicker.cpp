/*
 * Reads single pixels out of the rendered document and paints the magnifier panel for them. A
 * document point is first moved into output coordinates, then the cached render is refreshed if
 * the document or scale differs, and the pixel is read from the byte copy while its surroundings
 * are cut from the image. Image and bytes are replaced together, so the row stride of one is valid
 * for the other. The loupe functions are static and work only from the finished sample.
 */
#include "KivoVeskApp/Canvas/VeskColorPicker.h"

#include "KivoVesk/VeskRenderer.h"
#include "KivoVeskApp/Canvas/ColorInAppearance.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>

namespace kivo {

std::optional<VeskColorPicker::Sample> VeskColorPicker::sample(const VeskDocument& document, VeskPoint point,
    double scale)
{
    // The padding lies outside the visible rectangle, so a point shifts by the padding minus the
    // visible origin: padding 20 and origin 5 take x = 30 to 45. Negative padding counts as zero.
    const double pad = document.frame ? std::max(document.frame->padding, 0.0) : 0.0;
    const VeskRect visible = document.visibleRect();
    const double x = point.x + pad - visible.origin.x;
    const double y = point.y + pad - visible.origin.y;
    const VeskSize output = document.outputSize();
    // The right and bottom edges belong to the next pixel, outside the image.
    if (!(x >= 0 && y >= 0 && x < output.width && y < output.height))
        return std::nullopt;

    // The document and scale are stored even when the render comes out null, so repeating the same
    // request returns nothing without rendering again.
    if (!m_document || *m_document != document || scale != m_scale) {
        m_document = document;
        m_scale = scale;
        m_raster = VeskRenderer::render(document, scale);
        ++m_renderCount;
        if (!m_raster.isNull() && m_raster.format() != QImage::Format_RGBA8888_Premultiplied)
            m_raster = m_raster.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        // This QByteArray constructor makes a deep copy, and the size includes any padding at the
        // row ends.
        m_data = m_raster.isNull()
            ? std::nullopt
            : std::optional<QByteArray>(QByteArray(reinterpret_cast<const char*>(m_raster.constBits()),
                  qsizetype(m_raster.sizeInBytes())));
    }
    if (m_raster.isNull() || !m_data)
        return std::nullopt;

    const int width = m_raster.width();
    const int height = m_raster.height();
    const qsizetype bytesPerRow = m_raster.bytesPerLine();
    // At scale 2, x = 10.4 falls in column 20. The clamp covers a raster narrower than the scaled
    // output; a width of zero yields -1, rejected below.
    const int column = int(std::min(std::floor(scale * x), double(width - 1)));
    const int row = int(std::min(std::floor(scale * y), double(height - 1)));
    if (column < 0 || row < 0)
        return std::nullopt;
    const qsizetype offset = row * bytesPerRow + qsizetype(column) * 4;
    if (offset + 4 > m_data->size())
        return std::nullopt;

    const auto* bytes = reinterpret_cast<const unsigned char*>(m_data->constData()) + offset;
    const int alpha = bytes[3];
    // Premultiplied bytes: divide the alpha back out. A fully transparent
    // pixel has no colour left and reads as black.
    auto straight = [alpha](unsigned char byte) {
        if (alpha == 0)
            return 0;
        // Byte 64 at alpha 128 gives 127.5, rounded to 128. The cap holds a byte larger than its
        // alpha at 255.
        return std::min(int(std::lround(double(byte) * 255.0 / double(alpha))), 255);
    };
    const int red = straight(bytes[0]);
    const int green = straight(bytes[1]);
    const int blue = straight(bytes[2]);

    // The window has five pixels on either side and slides inward at the edges instead of
    // shrinking: in a raster 100 wide, column 98 gives left 89 and cell x 9. Only a raster smaller
    // than the window gets a smaller cut.
    const int left = std::max(std::min(column - 5, width - neighbourhood), 0);
    const int top = std::max(std::min(row - 5, height - neighbourhood), 0);
    const QRect cut(left, top, std::min(width, neighbourhood), std::min(height, neighbourhood));
    QImage pixels = m_raster.copy(cut);
    if (pixels.isNull())
        return std::nullopt;

    Sample result;
    result.hex = QString::asprintf("#%02X%02X%02X", red, green, blue);
    result.color = QColor::fromRgb(red, green, blue);
    result.pixels = std::move(pixels);
    result.cell = QRect(column - left, row - top, 1, 1);
    return result;
}

QRectF VeskColorPicker::loupeRect(QPointF point, const QRectF& visibleRect)
{
    // With the right edge at 500, a pointer at 450 asks for 470 but gets 384. In a view too narrow
    // for the panel the inner maximum makes the left margin win, and the panel runs over the right
    // edge.
    const double x = std::min(std::max(point.x() + loupeOffset, loupeMargin),
        std::max(visibleRect.right() - loupeWidth - loupeMargin, loupeMargin));
    const double y = std::min(std::max(point.y() + loupeOffset, loupeMargin),
        std::max(visibleRect.bottom() - loupeHeight - loupeMargin, loupeMargin));
    return { x, y, loupeWidth, loupeHeight };
}

void VeskColorPicker::drawLoupe(QPainter& painter, const Sample& sample, QPointF point, const QRectF& visibleRect,
    AppearanceMatch appearance)
{
    const QRectF panel = loupeRect(point, visibleRect);
    const QColor surface = cgColorInAppearance(PlissaChrome::surface(), appearance);
    const QColor ink = cgColorInAppearance(PlissaChrome::ink(), appearance);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath rounded;
    rounded.addRoundedRect(panel, 7, 7);
    painter.fillPath(rounded, surface);

    // Pixels show as crisp squares, not a blur.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRectF square(panel.x() + 12, panel.y() + 8, loupeSquare, loupeSquare);
    // Source mode replaces the panel under the square, so translucent pixels are not tinted by the
    // surface colour. Normal blending must return before the antialiased swatch and text.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setOpacity(1);
    painter.drawImage(square, sample.pixels, QRectF(sample.pixels.rect()));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // A full cut gives cells of 84 / 11, about 7.6 units; a smaller cut is stretched to the same
    // square, so its cells grow.
    const double cellWidth = loupeSquare / std::max(sample.pixels.width(), 1);
    const double cellHeight = loupeSquare / std::max(sample.pixels.height(), 1);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(ink, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(square.x() + sample.cell.x() * cellWidth, square.y() + sample.cell.y() * cellHeight,
        cellWidth, cellHeight));

    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(sample.color);
    painter.drawEllipse(QRectF(panel.x() + 10, panel.y() + 98, 10, 10));

    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(ink);
    const QRectF textBox(panel.x() + 26, panel.y() + 95, panel.width() - 26 - 4, 16);
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignTop, sample.hex);
    painter.restore();
}

}
