// Renders the canvas as a person sees it: every kind of annotation on a
// capture, a selection with its handles, a crop in progress and a text being
// edited, the eyedropper's loupe. Each picture is checked for the pixels it
// must show (handles, labels, the typed text, the loupe's colour); with
// KIVO_SCREENSHOT_DIR set the pictures are also written there as PNG files.

#include "KivoVeskApp/tests/CanvasViewFixture.h"

#include "KivoVeskApp/Canvas/VeskColorPicker.h"
#include "KivoVeskApp/Canvas/VeskNativeTextView.h"
#include "KivoVeskApp/Canvas/VeskTextEditing.h"
#include "PlissaCore/PlissaAppearance.h"

#include <QtCore/QDir>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <cmath>
#include <cstdlib>

namespace kivo::test {
namespace {

// Something like a screenshot of a settings window on a desktop.
QImage desktopCapture(int width, int height)
{
    // The positions quoted below are for the 1000 x 640 capture that SetUp asks for. The window
    // then spans (70, 50) to (930, 590), and the annotations are placed to match its contents.
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wallpaper(0, 0, width, height);
    wallpaper.setColorAt(0, QColor(52, 86, 140));
    wallpaper.setColorAt(1, QColor(196, 128, 112));
    painter.fillRect(image.rect(), wallpaper);

    const QRectF window(70, 50, width - 140, height - 100);
    painter.setPen(Qt::NoPen);
    // The shadow is painted first and 6 pixels lower, so the window drawn over it leaves just a
    // strip showing at the bottom.
    painter.setBrush(QColor(0, 0, 0, 60));
    painter.drawRoundedRect(window.translated(0, 6), 12, 12);
    painter.setBrush(QColor(250, 250, 252));
    painter.drawRoundedRect(window, 12, 12);
    painter.setBrush(QColor(236, 237, 241));
    painter.drawRoundedRect(QRectF(window.left(), window.top(), window.width(), 44), 12, 12);
    // Squares off the lower corners of the title bar: the strip covers y 30 to 44 of the 44 high
    // bar, more than the corner radius of 12, so only the top corners stay round.
    painter.drawRect(QRectF(window.left(), window.top() + 30, window.width(), 14));
    for (int i = 0; i < 3; ++i) {
        painter.setBrush(QColor::fromHsv(i * 40, 180, 240));
        painter.drawEllipse(QPointF(window.left() + 22 + i * 22, window.top() + 22), 7, 7);
    }
    QFont title("Helvetica", 13, QFont::DemiBold);
    painter.setFont(title);
    painter.setPen(QColor(40, 42, 50));
    painter.drawText(QRectF(window.left(), window.top(), window.width(), 44), Qt::AlignCenter, "Network settings");

    // A sidebar and a form.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(243, 244, 247));
    // Starts under the title bar and ends 44 + height - 56 = height - 12, one corner radius above
    // the window's bottom, so its square corners do not stick out of the rounded window.
    painter.drawRect(QRectF(window.left(), window.top() + 44, 220, window.height() - 56));
    QFont body("Helvetica", 12);
    painter.setFont(body);
    const char* items[] = { "Wi-Fi", "Ethernet", "VPN", "Proxy", "Firewall", "Sharing" };
    for (int i = 0; i < 6; ++i) {
        // The selected row's highlight goes down before the label, which is then written in white
        // over it.
        if (i == 1) {
            painter.setBrush(QColor(58, 120, 230));
            painter.drawRoundedRect(QRectF(window.left() + 12, window.top() + 62 + i * 34, 196, 28), 6, 6);
        }
        painter.setPen(i == 1 ? Qt::white : QColor(50, 52, 60));
        painter.drawText(QPointF(window.left() + 28, window.top() + 81 + i * 34), items[i]);
        // Drops the text pen again; otherwise the next rounded rectangle would get an outline.
        painter.setPen(Qt::NoPen);
    }
    const double formX = window.left() + 260;
    const char* labels[] = { "IP address", "Subnet mask", "Router", "DNS servers", "Search domains" };
    const char* values[] = { "192.168.1.42", "255.255.255.0", "192.168.1.1", "1.1.1.1, 9.9.9.9", "office.example" };
    for (int i = 0; i < 5; ++i) {
        // Text baselines lie 56 apart, and each field box starts 20 above its baseline. The Router
        // row, i = 2, has its baseline at 50 + 90 + 112 = 252 and its box from 232 to 262.
        const double y = window.top() + 90 + i * 56;
        painter.setPen(QColor(90, 94, 104));
        painter.drawText(QPointF(formX, y), labels[i]);
        painter.setPen(QColor(210, 212, 220));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(formX + 150, y - 20, 320, 30), 6, 6);
        painter.setPen(QColor(30, 32, 40));
        painter.drawText(QPointF(formX + 162, y), values[i]);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(58, 120, 230));
    painter.drawRoundedRect(QRectF(window.right() - 150, window.bottom() - 60, 120, 34), 8, 8);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(window.right() - 150, window.bottom() - 60, 120, 34), Qt::AlignCenter, "Apply");
    return image;
}

VeskStyle styled(VeskColor color, double lineWidth, double fontSize = 18)
{
    return VeskStyle(color, lineWidth, fontSize, true, 12);
}

const VeskColor red = VeskColor::defaultAnnotationColor;
const VeskColor yellow(1, 0.8, 0.1, 1);
const VeskColor green(0.15, 0.75, 0.4, 1);
const VeskColor blue(0.2, 0.5, 1, 1);

class CanvasScreenshotTest : public CanvasViewTest {
protected:
    void SetUp() override
    {
        // Set before the model and canvas exist, because the pixel checks below expect light
        // colours, such as the canvas background (236, 238, 241).
        PlissaAppearance::setOverride(AppearanceMatch::light);
        // Calls the set-up of EditorModelTest by name, since the model and canvas are made right
        // here around the larger capture.
        EditorModelTest::SetUp();
        // At scale 1 a document unit is one pixel of the capture, so annotation coordinates can be
        // read straight off the drawing code above.
        makeModel(VeskDocument(desktopCapture(1000, 640), 1));
        makeCanvas();
        ids.arrow = add(withKind(AnnotationKind::arrow({ 640, 470 }, { 520, 352 }), styled(red, 6)));
        ids.line = add(withKind(AnnotationKind::line({ 330, 520 }, { 520, 520 }), styled(blue, 3)));
        // Frames the Router row: y 218 to 266 encloses the field box at 232 to 262, and x 318 to
        // 818 encloses label and field, which run from 330 to 800.
        ids.rect = add(withKind(AnnotationKind::shape(ShapeVariant::rect, { 318, 218, 500, 48 }), styled(red, 4)));
        // Circles the Apply button, which lies at (780, 530) with a size of 120 x 34.
        ids.ellipse = add(withKind(AnnotationKind::shape(ShapeVariant::ellipse, { 756, 510, 168, 64 }), styled(green, 4)));
        ids.filled = add(withKind(AnnotationKind::shape(ShapeVariant::filledRect, { 80, 120, 110, 24 }),
            styled(VeskColor(1, 0.85, 0.2, 0.55), 2)));
        // Covers the text of the IP address field, whose box starts at (480, 120).
        ids.redact = add(withKind(AnnotationKind::redact({ 484, 122, 150, 26 }), styled(red, 2)));
        ids.text = add(withKind(AnnotationKind::text(TextContent { "Use the office DNS here", { 600, 400, 300, 30 } }),
            styled(yellow, 3, 22)));
        ids.emoji = add(withKind(AnnotationKind::emoji(QString::fromUtf8("\xF0\x9F\x91\x8D"), { 660, 522, 44, 44 }),
            styled(red, 3, 44)));
        ids.counter1 = add(withKind(AnnotationKind::counter({ 300, 160 }), styled(red, 3, 20)));
        ids.counter2 = add(withKind(AnnotationKind::counter({ 300, 272 }), styled(red, 3, 20)));
        std::vector<VeskPoint> stroke;
        // A wave of 41 points, 4 apart: x runs from 120 to 280 and y swings 14 either side of 470.
        for (int i = 0; i <= 40; ++i)
            stroke.push_back({ 120 + i * 4.0, 470 + 14 * std::sin(i / 3.0) });
        ids.pen = add(withKind(AnnotationKind::pen(stroke), styled(green, 4)));
        // Clears whatever selection adding the annotations left, so a picture shows handles only
        // where its test selects something.
        model->setSelection({});
    }

    void TearDown() override
    {
        // The canvas goes first, while the light override still holds; the override is then lifted
        // so that it does not leak into tests that run later in the same process.
        CanvasViewTest::TearDown();
        PlissaAppearance::setOverride(std::nullopt);
    }

    // Grabs the canvas and returns the picture for the pixel checks whether or not it is also
    // saved. A failed save fails the test and names the picture, but the checks still run.
    QImage shot(const char* name)
    {
        QImage image = canvas->grab().toImage();
        if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR")) {
            QDir().mkpath(folder);
            EXPECT_TRUE(image.save(QDir(folder).filePath(name))) << name;
        }
        return image;
    }

    struct {
        QUuid arrow, line, rect, ellipse, filled, redact, text, emoji, counter1, counter2, pen;
    } ids;
};

// Leaves some room below 255 for antialiased handle edges. All three channels have to pass, so the
// strong red or yellow of an annotation does not count as white.
bool isWhite(QColor color)
{
    return color.red() > 240 && color.green() > 240 && color.blue() > 240;
}

TEST_F(CanvasScreenshotTest, EveryKindOfAnnotation)
{
    // The document is 1000 x 640, so this size leaves 40 pixels on every side, and (5, 5) shows
    // bare background.
    canvas->resize(1080, 720);
    const QImage image = shot("canvas-annotations.png");
    EXPECT_EQ(image.size(), QSize(1080, 720));
    // The document is centred with the canvas background around it.
    EXPECT_EQ(image.pixelColor(5, 5), QColor(236, 238, 241));
}

TEST_F(CanvasScreenshotTest, SelectionWithHandles)
{
    model->setSelection({ ids.rect, ids.arrow, ids.text });
    // The picture is taken with the pointer resting on the rectangle's corner and the test clock
    // 200 ms further on, not at the instant of the move.
    canvas->router().mouseMoved(canvas->selectionRect(ids.rect)->origin, {});
    clock.advance(std::chrono::milliseconds(200));
    const QImage image = shot("canvas-selection.png");
    const VeskPoint corner = canvas->selectionRect(ids.rect)->origin;
    EXPECT_TRUE(isWhite(image.pixelColor(int(corner.x), int(corner.y))));
    // This is the arrow's tip as given in SetUp. It can be read as a view pixel because the canvas
    // has the document's size and its origin.
    EXPECT_TRUE(isWhite(image.pixelColor(520, 352)));
}

TEST_F(CanvasScreenshotTest, CropInProgress)
{
    model->beginCrop();
    model->setCropRect(VeskRect(250, 90, 600, 420));
    const QImage image = shot("canvas-crop.png");
    const auto label = canvas->cropLabelRect();
    ASSERT_TRUE(label);
    // The corner of the crop rectangle, where a white handle must sit. Document and view
    // coordinates agree here as long as the view stays at zoom 1 with no margin.
    EXPECT_TRUE(isWhite(image.pixelColor(250, 90)));
    // Reads 4 pixels inside the label's left edge at half its height, to hit the dark backing and
    // not the lettering.
    EXPECT_LT(image.pixelColor(int(label->left()) + 4, int(label->center().y())).lightness(), 40);
}

TEST_F(CanvasScreenshotTest, TextBeingEdited)
{
    canvas->beginTextEditing(ids.text, std::nullopt, false);
    ASSERT_NE(canvas->textEditing(), nullptr);
    VeskNativeTextView* view = canvas->textEditing()->textView();
    ASSERT_NE(view, nullptr);
    QApplication::processEvents();
    // Grabbed directly and not through shot, so that only the edited state is written out.
    const QImage before = canvas->grab().toImage();
    // Puts the cursor behind the existing text and drops any selection; otherwise the insertion
    // could land elsewhere or replace text.
    view->moveCursor(QTextCursor::End);
    view->insertPlainText(" first");
    QApplication::processEvents();
    const QImage after = shot("canvas-text-editing.png");
    EXPECT_TRUE(view->isVisibleTo(canvas.get()));
    // The typed word shows in the annotation's yellow on its line, to the
    // right of what was there.
    auto yellowPixels = [](const QImage& image) {
        // Counts pixels near the annotation's yellow, about (255, 204, 26), in rows 395 to 434.
        // That band encloses the text frame, which spans y 400 to 430, and runs on to the right
        // edge of the picture.
        int count = 0;
        for (int y = 395; y < 435; ++y)
            for (int x = 600; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += c.red() > 220 && c.green() > 170 && c.blue() < 90 ? 1 : 0;
            }
        return count;
    };
    // The text was yellow before the edit too, so what counts is the increase, with 40 pixels as
    // the least the new word must add.
    EXPECT_GT(yellowPixels(after), yellowPixels(before) + 40);
}

TEST_F(CanvasScreenshotTest, EyedropperLoupe)
{
    // What the canvas shows under the pointer before the loupe covers anything.
    const QColor underPointerColour = canvas->grab().toImage().pixelColor(640, 420);
    model->setActiveTool(VeskToolKind::colorPicker);
    QMouseEvent move(QEvent::MouseMove, QPointF(640, 420), QPointF(640, 420), Qt::NoButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(canvas.get(), &move);
    ASSERT_TRUE(canvas->pickerPoint());
    // Only the neighbourhood's shape is taken from the sampler: where its
    // centre cell lies in the loupe.
    const auto sample = model->colorPicker().sample(model->document(), { 640, 420 }, model->documentScale());
    ASSERT_TRUE(sample);
    const QImage image = shot("canvas-eyedropper.png");
    // The loupe stands right of and below the pointer; its centre cell and its
    // swatch show the colour under the pointer, and the hex code is written.
    const QRectF panel = VeskColorPicker::loupeRect(QPointF(640, 420), QRectF(canvas->rect()));
    const double cellWidth = VeskColorPicker::loupeSquare / sample->pixels.width();
    const double cellHeight = VeskColorPicker::loupeSquare / sample->pixels.height();
    // Aims at the middle of the sampled cell. With 11 x 11 pixels over 84 points and cell (5, 5),
    // that is 12 + 5.5 * 84 / 11 = 54 across and 8 + 42 = 50 down from the panel's corner.
    const QColor centre = image.pixelColor(int(panel.x() + 12 + (sample->cell.x() + 0.5) * cellWidth),
        int(panel.y() + 8 + (sample->cell.y() + 0.5) * cellHeight));
    const QColor underPointer = underPointerColour;
    // Allows 3 steps per channel, as one colour comes from the painted canvas and the other from
    // the picker's own rendering.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
    };
    EXPECT_TRUE(near(centre, underPointer)) << centre.name().toStdString() << " " << underPointer.name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(int(panel.x() + 15), int(panel.y() + 103)), underPointer));
    // Counts dark pixels in the strip to the right of the swatch. This shows that something is
    // written there, not what it says, and relies on the light surface behind it.
    int inked = 0;
    for (int y = int(panel.y() + 95); y < int(panel.y() + 111); ++y)
        for (int x = int(panel.x() + 26); x < int(panel.right() - 4); ++x)
            inked += image.pixelColor(x, y).lightness() < 120 ? 1 : 0;
    EXPECT_GT(inked, 20) << "no hex code drawn";
}

}
}
