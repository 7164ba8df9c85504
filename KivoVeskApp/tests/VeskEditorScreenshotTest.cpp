/*
 * Opens real editor windows on a painted desktop capture, grabs them to images and checks chosen
 * pixels and widget positions against the kit's colours. annotatedEditor() builds the common
 * starting state; the tests then change the tool, selection or size and call settle() before they
 * grab, because a grab shows the layout as it stands at that moment. keep() can write the grabs to
 * disk, but no assertion depends on it. The appearance override is shared static state: two tests
 * set it and TearDown() clears it.
 */
#include "KivoVeskApp/Canvas/VeskCanvasView.h"
#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskSaveAsPanel.h"
#include "KivoVeskApp/Editor/VeskStyleBar.h"
#include "KivoVeskApp/Editor/VeskStylePresets.h"
#include "KivoVeskApp/Editor/VeskToolbar.h"
#include "KivoVeskApp/tests/EditorWindowFixture.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLineEdit>

#include <cstdlib>

namespace kivo::test {
namespace {

// A desktop-looking capture: a window with a sidebar and content cards.
QImage sampleCapture(QSize size)
{
    // Lays the picture out from margins around size: at 1280 x 760 the window is 1160 x 660 at
    // (60, 50). The fixed offsets below, such as the 200 px sidebar and the 280 px taken off for
    // the cards, need a capture clearly larger than that.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, QColor(94, 129, 244));
    sky.setColorAt(1, QColor(181, 110, 214));
    p.fillRect(image.rect(), sky);
    const QRectF window(60, 50, size.width() - 120, size.height() - 100);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawRoundedRect(window.translated(0, 8), 14, 14);
    p.setBrush(QColor(250, 250, 252));
    p.drawRoundedRect(window, 14, 14);
    p.setBrush(QColor(238, 240, 245));
    p.drawRoundedRect(QRectF(window.left(), window.top(), 200, window.height()), 14, 14);
    for (int i = 0; i < 6; ++i) {
        p.setBrush(i == 1 ? QColor(94, 129, 244, 60) : QColor(215, 219, 228));
        p.drawRoundedRect(QRectF(window.left() + 20, window.top() + 60 + i * 44, 160, 28), 7, 7);
    }
    const QColor tiles[] = { QColor(255, 205, 96), QColor(120, 200, 160), QColor(240, 120, 110) };
    for (int i = 0; i < 3; ++i) {
        // One column is a third of the width left beside the sidebar, and 20 px of it is the gap.
        // At 1280 px wide, (1160 - 280) / 3 is about 293, so the cards are about 273 wide and
        // start near x = 300, 593 and 887.
        const QRectF card(window.left() + 240 + i * ((window.width() - 280) / 3), window.top() + 60,
            (window.width() - 280) / 3 - 20, 160);
        p.setBrush(QColor(255, 255, 255));
        p.drawRoundedRect(card, 10, 10);
        p.setBrush(tiles[i]);
        p.drawRoundedRect(QRectF(card.left() + 16, card.top() + 16, 44, 44), 10, 10);
        p.setBrush(QColor(200, 204, 214));
        p.drawRoundedRect(QRectF(card.left() + 16, card.top() + 80, card.width() - 40, 12), 6, 6);
        p.drawRoundedRect(QRectF(card.left() + 16, card.top() + 104, card.width() - 80, 12), 6, 6);
    }
    p.setBrush(QColor(225, 229, 238));
    p.drawRoundedRect(QRectF(window.left() + 240, window.top() + 250, window.width() - 280, window.height() - 290), 10, 10);
    return image;
}

class VeskEditorScreenshotTest : public EditorWindowTest {
protected:
    void TearDown() override
    {
        // Runs even when an ASSERT leaves the test body early, so a forced light or dark
        // appearance cannot carry over into the next test.
        PlissaAppearance::setOverride(std::nullopt);
        EditorWindowTest::TearDown();
    }

    // Opens the capture through the given coordinator, or through the fixture's own when through
    // is null, and returns once the window has its size and the canvas is fitted.
    VeskEditorWindowController& annotatedEditor(QSize window, VeskEditorCoordinator* through = nullptr)
    {
        auto& controller = (through ? through : coordinator.get())->openEditor(VeskDocument(sampleCapture({ 1280, 760 }), 1), QStringLiteral("Capture"), true);
        VeskEditorModel& model = controller.model();
        // The 5 and the 24 are tied to the preset test, which expects the second line width preset
        // and the third font size preset to show as selected. Changing them here means changing it
        // there.
        const VeskStyle style(VeskColor::defaultAnnotationColor, 5, 24, true, 12);
        model.addAnnotation({ QUuid::createUuid(), AnnotationKind::shape(ShapeVariant::rect, { 300, 110, 360, 200 }), style });
        const QUuid arrow = QUuid::createUuid();
        model.addAnnotation({ arrow, AnnotationKind::arrow({ 880, 520 }, { 680, 330 }), style });
        model.addAnnotation({ QUuid::createUuid(), AnnotationKind::text({ "New layout", { 860, 520, 220, 44 } }), style });
        model.addAnnotation({ QUuid::createUuid(), AnnotationKind::counter({ 320, 120 }), style });
        // Each add selects the new annotation, so without this the counter, added last, would stay
        // selected instead of the arrow.
        model.setSelection({ arrow });
        controller.window()->resize(window);
        // The resize has to be worked off before fitToWindow(), which could otherwise fit to the
        // earlier size. The second settle() lets the new zoom reach the widgets before a caller
        // grabs.
        settle();
        controller.fitToWindow();
        settle();
        return controller;
    }

    void keep(const QImage& image, const char* name)
    {
        // With the variable unset no file is written. The folder must already exist, since
        // QImage::save() does not create it.
        if (const char* dir = std::getenv("KIVO_SCREENSHOT_DIR"))
            image.save(QString::fromLocal8Bit(dir) + "/" + name);
    }

    static QColor pixel(const QImage& image, QPoint point) { return image.pixelColor(point); }
};

TEST_F(VeskEditorScreenshotTest, LightAndDarkWindowsDrawTheKitsSurfacesAndPrimaryButton)
{
    for (auto appearance : { AppearanceMatch::light, AppearanceMatch::dark }) {
        PlissaAppearance::setOverride(appearance);
        auto& controller = annotatedEditor({ 1320, 860 });
        const QImage shot = controller.window()->grab().toImage();
        keep(shot, appearance == AppearanceMatch::light ? "editor-light.png" : "editor-dark.png");
        // The top bar's surface, a point between the tools and the style bar.
        const QColor surface = PlissaChrome::surface().color(appearance);
        EXPECT_EQ(pixel(shot, { 4, 4 }).rgb(), surface.rgb());
        // The middle of Save as is the accent fill.
        const QRect save = controller.toolbar().saveAsButton()->geometry();
        const QColor accent = PlissaChrome::accent().color(appearance);
        // Taken 3 px inside the left edge at mid-height, away from the label. geometry() is
        // relative to the button's parent, so using it as image coordinates relies on the toolbar
        // starting at the window's top left and on one image pixel per layout pixel.
        const QColor centre = pixel(shot, { save.left() + 3, save.center().y() });
        EXPECT_NEAR(centre.red(), accent.red(), 3);
        EXPECT_NEAR(centre.blue(), accent.blue(), 3);
        // The active tool's tile carries the selected fill, not the bar's surface.
        const QRect select = controller.toolbar().toolButton(VeskToolKind::select)->geometry();
        EXPECT_NE(pixel(shot, { select.left() + 2, select.center().y() }).rgb(), surface.rgb());
        // Closed and settled before the next pass, so the second appearance is drawn by a new
        // window and not by one restyled while open.
        controller.window()->close();
        settle();
    }
}

TEST_F(VeskEditorScreenshotTest, CropModeAndANarrowWindow)
{
    auto& crop = annotatedEditor({ 1320, 860 });
    crop.model().setActiveTool(VeskToolKind::crop);
    settle();
    const QImage cropShot = crop.window()->grab().toImage();
    keep(cropShot, "editor-crop.png");
    EXPECT_EQ(crop.window()->topBarHeight(), 93);
    crop.window()->close();
    settle();

    // A small screen (800 x 640) lets the window narrow below 860 points.
    VeskEditorCoordinator small({ defaults.get(), &clock, &pasteboard, QSizeF(800, 640), false, uploadWorkflow() });
    auto& narrow = annotatedEditor({ 720, 560 }, &small);
    narrow.model().setActiveTool(VeskToolKind::text);
    settle();
    const QImage narrowShot = narrow.window()->grab().toImage();
    keep(narrowShot, "editor-narrow.png");
    // At this width some tools must have moved to the overflow, while the active tool still needs
    // its own button on the bar.
    EXPECT_FALSE(narrow.toolbar().arrangement().overflow.empty());
    EXPECT_TRUE(narrow.toolbar().toolButton(VeskToolKind::text)->isVisibleTo(narrow.window()));
}

TEST_F(VeskEditorScreenshotTest, MoreStyleOptionsShowsEachRowWithItsPresets)
{
    for (auto appearance : { AppearanceMatch::light, AppearanceMatch::dark }) {
        PlissaAppearance::setOverride(appearance);
        auto& controller = annotatedEditor({ 1320, 860 });
        // The arrow and the text: a Stroke width row and a Size row.
        std::vector<QUuid> both;
        for (const auto& annotation : controller.model().document().annotations) {
            const auto kind = annotation.kind.kindCase();
            if (kind == AnnotationKind::Case::arrow || kind == AnnotationKind::Case::text)
                both.push_back(annotation.id);
        }
        // The helper leaves just the arrow selected; both kinds are needed for both rows to
        // appear.
        controller.model().setSelection({ both.begin(), both.end() });
        VeskStyleBar& bar = *controller.toolbar().styleBar();
        bar.showMoreOptions();
        settle();
        QFrame& popover = *bar.morePopover();
        ASSERT_TRUE(popover.isVisible());
        // The window with the popover drawn where it stands over it.
        QImage shot = controller.window()->grab().toImage();
        // The popover's top left in window coordinates, going through global ones because a popup
        // need not be a child in the window's layout. It is added to each sample point below.
        const QPoint at = controller.window()->mapFromGlobal(popover.mapToGlobal(QPoint(0, 0)));
        {
            // The block ends the painter before shot is saved and read.
            QPainter painter(&shot);
            painter.drawPixmap(at, popover.grab());
        }
        keep(shot, appearance == AppearanceMatch::light ? "editor-style-options-light.png" : "editor-style-options-dark.png");

        // The number fields take the popover's colours, dark ones in dark mode.
        for (auto* field : popover.findChildren<QLineEdit*>()) {
            const QPoint inside = at + field->mapTo(&popover, QPoint(6, field->height() / 2));
            EXPECT_EQ(shot.pixelColor(inside).rgb(), popover.palette().color(QPalette::Base).rgb());
        }
        // Both rows carry their presets; 5 pt is M and 24 pt is L: those two
        // tiles carry the selected fill, the others show the group beneath.
        for (auto [dimension, selected] : { std::pair(VeskStyleDimension::lineWidth, 1), std::pair(VeskStyleDimension::fontSize, 2) }) {
            VeskStylePresets* presets = bar.morePresets(dimension);
            ASSERT_TRUE(presets->isVisibleTo(&popover));
            QWidget* first = presets->buttons()[0];
            // The reference colour comes from the gap after the first button. right() is the last
            // column inside it, so for a button 30 px wide at x = 0 it is 29 and the sample falls
            // at 31, outside the tile.
            const QColor group = shot.pixelColor(at + presets->mapTo(&popover, QPoint(first->geometry().right() + 2, 16)));
            for (int i = 0; i < 4; ++i) {
                QWidget* button = presets->buttons()[std::size_t(i)];
                const QColor tile = shot.pixelColor(at + button->mapTo(&popover, QPoint(3, button->height() / 2)));
                // Sums the distance over the three channels: a tile of (232, 233, 236) on a group
                // of (240, 240, 240) gives 8 + 7 + 4 = 19 and counts as selected. Values from 6 to
                // 15 fail either check, so a faint highlight is not accepted as plain or as
                // selected.
                const int difference = std::abs(tile.red() - group.red()) + std::abs(tile.green() - group.green())
                    + std::abs(tile.blue() - group.blue());
                if (i == selected)
                    EXPECT_GT(difference, 15) << "preset " << i << " shows selected";
                else
                    EXPECT_LT(difference, 6) << "preset " << i << " shows plain";
            }
        }
        popover.hide();
        controller.window()->close();
        settle();
    }
}

TEST_F(VeskEditorScreenshotTest, SaveAsShowsTheAccessoryUnderTheBrowser)
{
    auto& controller = annotatedEditor({ 1320, 860 });
    controller.saveAs(Qt::NoModifier);
    VeskSaveAsPanel* panel = controller.saveAsPanel();
    ASSERT_TRUE(panel);
    // Points the browser at the fixture's folder, so the listing does not depend on the machine's
    // own files.
    panel->setDirectory(QString::fromStdString(folder.path().string()));
    panel->accessory()->formatPicker()->setCurrentIndex(1);
    panel->resize(760, 520);
    settle();
    const QImage shot = panel->grab().toImage();
    keep(shot, "editor-save-as.png");
    const QRect accessory = panel->accessory()->geometry();
    // With the panel 520 px high, the accessory has to start below 260.
    EXPECT_GT(accessory.top(), panel->height() / 2) << "the accessory sits below the browser";
    panel->reject();
}

}
}
