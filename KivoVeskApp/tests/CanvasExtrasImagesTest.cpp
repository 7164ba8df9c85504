// Pictures of the emoji picker and the eyedropper loupe for the docs, written
// when KIVO_DOC_IMAGES names a folder. Each case checks the pixels that show
// what the picture is for: the typed emoji, the hovered cell, the loupe's
// centre colour, swatch and hex code.
#include "EditorModelFixture.h"

#include "KivoDesign/KivoPaint.h"
#include "KivoDesign/KivoVeskCanvasColors.h"
#include "KivoVesk/VeskDrawContext.h"
#include "KivoVesk/VeskRenderer.h"
#include "KivoVeskApp/Canvas/EmojiPickerButton.h"
#include "KivoVeskApp/Canvas/EmojiPickerView.h"
#include "KivoVeskApp/Canvas/VeskCharacterPalette.h"
#include "KivoVeskApp/Canvas/VeskColorPicker.h"
#include "KivoVeskApp/Canvas/VeskEmojiCatalog.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtCore/QDir>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <cstdlib>
#include <functional>

namespace kivo::test {
namespace {

// Every picture here is drawn at this ratio and every probe multiplies by it, so points in the
// checks can stay in logical coordinates.
constexpr double pixelRatio = 2;

// A pixel of a 2x picture at a point in logical coordinates.
QColor extrasPixel(const QImage& image, QPointF logical)
{
    // The product is cut to a whole pixel: the logical point (3.5, 10) reads pixel (7, 20).
    return image.pixelColor(int(logical.x() * pixelRatio), int(logical.y() * pixelRatio));
}

// Each channel is compared by itself and alpha is ignored. With the default tolerance a red of 236
// matches 230 but not 229.
bool extrasNear(QColor a, QColor b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// How many pixels of a logical rectangle of a 2x picture pass the test.
int extrasCount(const QImage& image, const QRectF& logical, const std::function<bool(QColor)>& test)
{
    int count = 0;
    // QRect::bottom() and right() name the last row and column inside the rectangle, so the loops
    // below use <=. A logical height of 16 covers exactly 32 rows.
    const QRect pixels(int(logical.x() * pixelRatio), int(logical.y() * pixelRatio), int(logical.width() * pixelRatio),
        int(logical.height() * pixelRatio));
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            count += test(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

void save(const QImage& image, const char* name)
{
    // Without the variable nothing is written, yet the pixel checks of the cases still run. A
    // failed write records a failure and leaves only this function, so the calling case goes on.
    const QByteArray folder = qgetenv("KIVO_DOC_IMAGES");
    if (folder.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(folder));
    ASSERT_TRUE(image.save(QDir(QString::fromLocal8Bit(folder)).filePath(name)));
}

// The widget as a pop-over: rounded, with a soft shadow, on a quiet backdrop.
QImage popover(QWidget& widget, QColor backdrop)
{
    // The emoji case repeats this 28 as popoverMargin to find widget points in the picture; the
    // two must change together.
    const int margin = 28;
    const QSize size = widget.size() + QSize(2 * margin, 2 * margin);
    // A widget of 200 x 100 gives 256 x 156 logical points and 512 x 312 pixels. Setting the
    // device pixel ratio before the painter starts lets all drawing below use logical points.
    QImage image(size * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(backdrop);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel(margin, margin, widget.width(), widget.height());
    const QPainterPath shape = KivoPaint::roundedRect(panel, 12);
    KivoPaint::drawShadow(painter, shape, QColor(0, 0, 0, 60), 14, QPointF(0, 4));
    // The clip comes after the shadow, which has to spread beyond the panel, and is lifted before
    // the outline, whose outer half it would cut away.
    painter.save();
    painter.setClipPath(shape);
    // Passing DrawChildren alone leaves out DrawWindowBackground, so the window background is not
    // filled in behind what the widget paints itself.
    widget.render(&painter, panel.topLeft().toPoint(), QRegion(), QWidget::DrawChildren);
    painter.restore();
    painter.setPen(QPen(PlissaChrome::hairline().color(), 1));
    painter.drawPath(shape);
    return image;
}

TEST(CanvasExtrasImages, EmojiPicker)
{
    EmojiPickerView picker([](const QString&) { });
    picker.setOpenCharacterPalette([](QLineEdit&) { });
    picker.show();
    // The custom field is brought up and events are run before the text goes in; adjustSize() then
    // fits the picker to its final content before it is drawn.
    picker.showCustom();
    QCoreApplication::processEvents();
    // The emoji lies beyond U+FFFF and takes two UTF-16 units in a QString, hence the conversion
    // from UTF-32.
    picker.customField()->setText(QString::fromUcs4(U"\U0001F984"));
    QCoreApplication::processEvents();
    picker.adjustSize();
    QImage image = popover(picker, QColor(236, 238, 241));
    save(image, "emoji-picker.png");
    // The typed unicorn shows in the field: colour inside it, away from its ring.
    const int popoverMargin = 28;
    // The field's place is first mapped into the picker, then moved by the margin into the
    // picture. The inset of 6 keeps the coloured focus ring out of the count.
    const QRect field(picker.customField()->mapTo(&picker, QPoint(0, 0)), picker.customField()->size());
    const QRectF fieldInside = QRectF(field).translated(popoverMargin, popoverMargin).adjusted(6, 6, -6, -6);
    // Only the first 30 points of the field are searched. Grey or black ink has too little
    // saturation to count, so a glyph drawn without colour fails the check.
    const int coloured = extrasCount(image, QRectF(fieldInside.topLeft(), QSizeF(30, fieldInside.height())),
        [](QColor c) { return c.hsvSaturation() > 60 && c.value() > 120; });
    EXPECT_GT(coloured, 20) << "the typed emoji is not drawn in the field";

    std::vector<QString> typed;
    VeskCharacterPalette palette(VeskEmojiCatalog::shared(), [&](const QString& e) { typed.push_back(e); });
    palette.show();
    // The hover is set by index, with no mouse involved; the same index picks the cell in
    // cellRect() and the entry in shown() below.
    palette.setHovered(3);
    QCoreApplication::processEvents();
    const QImage paletteImage = popover(palette, QColor(236, 238, 241));
    save(paletteImage, "emoji-character-palette.png");
    // The hovered cell is highlighted, its neighbour is not; the caption names it.
    auto cellEdge = [&](int index) {
        // cellRect() is relative to the grid, so it is mapped into the palette first. The probe
        // sits 3.5 points inside the left edge at mid-height, away from the middle of the cell.
        const QRect cell = palette.cellRect(index).translated(palette.grid()->mapTo(&palette, QPoint(0, 0)));
        return QPointF(cell.left() + 3.5 + popoverMargin, cell.center().y() + popoverMargin);
    };
    EXPECT_TRUE(extrasNear(extrasPixel(paletteImage, cellEdge(3)), PlissaChrome::hairline().color()))
        << extrasPixel(paletteImage, cellEdge(3)).name().toStdString();
    // This guards the check above: if the whole panel had the highlight's colour, that one would
    // pass without any hover.
    EXPECT_FALSE(extrasNear(extrasPixel(paletteImage, cellEdge(2)), PlissaChrome::hairline().color()));
    // The caption is the entry's name with its first letter raised, as "red heart" becomes "Red
    // heart".
    EXPECT_EQ(palette.caption(), palette.shown().at(3)->name.left(1).toUpper() + palette.shown().at(3)->name.mid(1));
}

// A small made-up window capture with an arrow and a highlight on it.
VeskDocument sampleDocument()
{
    // The loupe case repeats 360 x 220 for its picture size and outline, so a new size has to be
    // changed there too.
    QImage capture(360, 220, QImage::Format_RGBA8888_Premultiplied);
    capture.fill(QColor(246, 247, 250));
    {
        // The block ends the painter before the capture is handed to the document; a QImage copied
        // under an active painter has to be deep-copied.
        QPainter painter(&capture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(QRect(0, 0, 360, 34), QColor(43, 75, 255));
        painter.setPen(Qt::white);
        painter.setFont(KivoPaint::systemFont(14, QFont::DemiBold));
        painter.drawText(QRect(14, 0, 300, 34), Qt::AlignVCenter, "Release checklist");
        const QColor swatches[] = { QColor(255, 94, 58), QColor(255, 196, 0), QColor(52, 199, 89), QColor(0, 122, 255),
            QColor(175, 82, 222) };
        // The left edges fall at 16, 82, 148, 214 and 280. The second swatch covers x 82 to 136
        // and y 52 to 106, and the loupe case points near its lower right corner.
        for (int i = 0; i < 5; ++i) {
            painter.setBrush(swatches[i]);
            painter.setPen(Qt::NoPen);
            painter.drawRoundedRect(QRectF(16 + i * 66, 52, 54, 54), 10, 10);
        }
        painter.setPen(QColor(60, 71, 97));
        painter.setFont(KivoPaint::systemFont(12, QFont::Normal));
        painter.drawText(QRect(16, 124, 330, 80), Qt::TextWordWrap,
            "Pick any colour of the capture: the loupe shows the pixels under the pointer and a click copies "
            "the hex code.");
    }
    VeskDocument document(capture, 1);
    // The arrow stays right of x = 236, well clear of the point the loupe samples.
    document.annotations.push_back(withKind(AnnotationKind::arrow({ 300, 190 }, { 236, 118 }),
        VeskStyle(VeskColor { 1, 0.23, 0.19, 1 }, 5, 18, true, 12)));
    return document;
}

TEST(CanvasExtrasImages, EyedropperLoupe)
{
    const VeskDocument document = sampleDocument();
    VeskColorPicker picker;
    const int margin = 24;
    // This makes 408 x 268 logical points, or 816 x 536 pixels.
    const QSize size(360 + 2 * margin, 220 + 2 * margin);
    for (AppearanceMatch appearance : { AppearanceMatch::light, AppearanceMatch::dark }) {
        QImage image(size * pixelRatio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(pixelRatio);
        image.fill(KivoVeskCanvasColors::background().color(appearance));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QImage rendered = VeskRenderer::render(document, pixelRatio);
        // With the ratio set, the render is drawn at its logical size; without it, it would cover
        // twice the width and height.
        rendered.setDevicePixelRatio(pixelRatio);
        painter.drawImage(QPointF(margin, margin), rendered);
        painter.setPen(QPen(KivoVeskCanvasColors::outline().color(appearance), 1));
        // The one-point pen is centred on 23.5 and so covers 23 to 24, just outside the capture
        // that starts at 24.
        painter.drawRect(QRectF(margin - 0.5, margin - 0.5, 361, 221));
        const QPointF pointerInDocument(133.5, 100.5); // near a swatch corner, so the pixels show
        // The sample is taken in document coordinates, while the loupe is drawn in picture
        // coordinates, 24 further each way: (133.5, 100.5) becomes (157.5, 124.5).
        auto sample = picker.sample(document, { pointerInDocument.x(), pointerInDocument.y() }, pixelRatio);
        ASSERT_TRUE(sample);
        const QPointF pointer = pointerInDocument + QPointF(margin, margin);
        // The bounds must equal those given to loupeRect() below, or the probes would look for the
        // panel in the wrong place.
        VeskColorPicker::drawLoupe(painter, *sample, pointer, QRectF(QPointF(0, 0), QSizeF(size)), appearance);
        painter.end();

        // The colour under the pointer, read from the document's own render.
        const QColor expected = rendered.pixelColor(int(pointerInDocument.x() * pixelRatio),
            int(pointerInDocument.y() * pixelRatio));
        EXPECT_EQ(sample->hex, expected.name(QColor::HexRgb).toUpper());
        const QRectF panel = VeskColorPicker::loupeRect(pointer, QRectF(QPointF(0, 0), QSizeF(size)));
        // The square is shared out among the sampled pixels. With cells 8 wide and the pointer's
        // cell at index 5, the probe lands 12 + 5.5 * 8 = 56 points from the panel's left edge; 12
        // and 8 are the square's insets.
        const double cellWidth = VeskColorPicker::loupeSquare / sample->pixels.width();
        const double cellHeight = VeskColorPicker::loupeSquare / sample->pixels.height();
        const QPointF centreCell(panel.x() + 12 + (sample->cell.x() + 0.5) * cellWidth,
            panel.y() + 8 + (sample->cell.y() + 0.5) * cellHeight);
        EXPECT_TRUE(extrasNear(extrasPixel(image, centreCell), expected, 2)) << "the loupe's centre cell";
        EXPECT_TRUE(extrasNear(extrasPixel(image, panel.topLeft() + QPointF(15, 103)), expected, 2)) << "the swatch";
        // The hex code is written beside the swatch, in ink on the panel.
        const QColor surface = extrasPixel(image, panel.topLeft() + QPointF(4, 50));
        // Lightness is compared with the panel's own surface in either direction, so the same
        // check serves dark ink on light and light ink on dark. The strip starts at 26, right of
        // the swatch probed at 15.
        const int inked = extrasCount(image, QRectF(panel.x() + 26, panel.y() + 95, panel.width() - 30, 16),
            [&](QColor c) { return std::abs(c.lightness() - surface.lightness()) > 80; });
        EXPECT_GT(inked, 40) << "no hex code drawn";
        save(image, appearance == AppearanceMatch::light ? "eyedropper-loupe.png" : "eyedropper-loupe-dark.png");
    }
}

}
}
