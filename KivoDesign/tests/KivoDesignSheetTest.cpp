// Renders every compact control and the brand marks, in light and dark, to
// one sheet. Set KIVO_RENDER_DIR to keep the PNG for a look by eye; the
// checks here look at the pixels that show the controls' states (slider fill,
// thumb and track, checked and unchecked boxes) in both appearances.
#include "KivoDesign/KivoAppIcon.h"
#include "KivoDesign/KivoButton.h"
#include "KivoDesign/KivoCheckbox.h"
#include "KivoDesign/KivoChip.h"
#include "KivoDesign/KivoIcon.h"
#include "KivoDesign/KivoLogo.h"
#include "KivoDesign/KivoMonochromeIcon.h"
#include "KivoDesign/KivoProductMark.h"
#include "KivoDesign/KivoSegmented.h"
#include "KivoDesign/KivoSlider.h"
#include "KivoDesign/KivoTextField.h"
#include "KivoDesign/KivoVeskCanvasColors.h"
#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/PlissaChrome.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <utility>
#include <memory>
#include <set>

using namespace kivo;

namespace {

// Four product marks side by side, filled with their own rules.
class MarksRow : public QWidget {
public:
    // Each mark takes 40 points: 32 for itself and a gap of 8, the step used in paintEvent.
    MarksRow() { setFixedSize(4 * 40, 32); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        int x = 0;
        for (auto mark : KivoProductMarks::allCases) {
            // fillPath reads the fill rule from the path, which keeps abaq's slots open without a
            // special case here.
            painter.fillPath(KivoProductMarks::path(mark, QRectF(x, 0, 32, 32)), PlissaChrome::ink().color());
            x += 40;
        }
    }
};

// The canvas colours: background, a checkerboard and the document outline.
class CanvasSwatch : public QWidget {
public:
    CanvasSwatch() { setFixedSize(160, 56); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), KivoVeskCanvasColors::background().color());
        // Ten by five squares of 8 points; in a swatch of 160 by 56 this leaves 40 of background
        // on the left and right and 8 above and below.
        QRect board(40, 8, 80, 40);
        // The parity of x + y picks the colour: (0, 0) is light, (1, 0) and (0, 1) are shade.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 10; ++x)
                painter.fillRect(board.x() + x * 8, board.y() + y * 8, 8, 8,
                    ((x + y) % 2 ? KivoVeskCanvasColors::checkerShade() : KivoVeskCanvasColors::checkerLight()).color());
        painter.setPen(QPen(KivoVeskCanvasColors::outline().color(), 1));
        // Moving out by half a point puts the 1-point stroke just outside the board, from 39 to 40
        // on the left, so it covers no square.
        painter.drawRect(QRectF(board).adjusted(-0.5, -0.5, 0.5, 0.5));
    }
};

// Looks its colour up on each paint, so one panel can be rendered in both appearances without
// being rebuilt.
class Panel : public QWidget {
public:
    Panel() { setAttribute(Qt::WA_StyledBackground, false); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), PlissaChrome::surface().color());
    }
};

QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = QApplication::font();
    font.setPixelSize(11);
    label->setFont(font);
    QPalette palette = label->palette();
    // The palette stores a finished colour, not the token, so it does not follow a later change of
    // appearance; Sheet::render sets it again.
    palette.setColor(QPalette::WindowText, PlissaChrome::inkSecondary().color());
    label->setPalette(palette);
    return label;
}

// Builds one panel with a row for each control and renders it on request. Members are destroyed in
// reverse order, so the panel and its controls go before quality, mosaic and format, to which the
// controls are bound.
struct Sheet {
    double quality = 0.85;
    double mosaic = 12;
    QString format = "JPEG";
    std::unique_ptr<Panel> panel = std::make_unique<Panel>();
    // Not owned here: the field belongs to the panel's widget tree and is deleted with it.
    KivoTextField* focusedField = nullptr;

    Sheet()
    {
        // Constructing the layout on the panel installs it there, so widgets added to the grid
        // become the panel's children and are freed with it.
        auto* grid = new QGridLayout(panel.get());
        grid->setContentsMargins(20, 20, 20, 20);
        grid->setHorizontalSpacing(16);
        grid->setVerticalSpacing(12);
        int row = 0;
        // Captures row by reference, so the order of the calls is the order of the rows.
        auto add = [&](const QString& title, QWidget* content) {
            grid->addWidget(caption(title), row, 0, Qt::AlignLeft | Qt::AlignVCenter);
            grid->addWidget(content, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
            ++row;
        };
        // The holder has no parent yet, so its result must be passed on to add(), which gives it
        // an owner.
        auto rowOf = [](std::initializer_list<QWidget*> widgets) {
            auto* holder = new QWidget;
            auto* layout = new QHBoxLayout(holder);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(10);
            for (auto* widget : widgets)
                layout->addWidget(widget, 0, Qt::AlignVCenter);
            // The stretch takes any spare width, so the widgets stay together at the left.
            layout->addStretch();
            return holder;
        };

        auto* logo = new KivoLogo(KivoLogo::Style::color);
        logo->setFixedSize(64, 64);
        auto* silhouette = new KivoLogo(KivoLogo::Style::template_);
        silhouette->setFixedSize(64, 64);
        // palette() returns a copy, so the change counts only once it is set back.
        QPalette ink = silhouette->palette();
        ink.setColor(QPalette::WindowText, PlissaChrome::ink().color());
        silhouette->setPalette(ink);
        auto* icon = new KivoAppIcon;
        icon->setFixedSize(96, 96);
        add("Brand marks", rowOf({ logo, silhouette, icon }));
        add("Product marks", new MarksRow);

        auto* pressed = new KivoButton(KivoButton::Style::primary, "Pressed");
        // setDown() gives the pressed look without sending a click.
        pressed->setDown(true);
        auto* disabled = new KivoButton(KivoButton::Style::primary, "Disabled");
        disabled->setEnabled(false);
        add("Primary", rowOf({ new KivoButton(KivoButton::Style::primary, "Save Image"), pressed, disabled }));
        auto* pressed2 = new KivoButton(KivoButton::Style::secondary, "Pressed");
        pressed2->setDown(true);
        auto* disabled2 = new KivoButton(KivoButton::Style::secondary, "Disabled");
        disabled2->setEnabled(false);
        add("Secondary", rowOf({ new KivoButton(KivoButton::Style::secondary, "Cancel"), pressed2, disabled2 }));

        auto* qualitySlider = new KivoSlider(KivoBinding<double>::to(quality), 0.1, 1);
        // The test works out the thumb's place from this width, the range 0.1 to 1 and the value
        // 0.85, so these must change together.
        qualitySlider->setFixedWidth(240);
        add("Slider 0.85", qualitySlider);
        auto* mosaicSlider = new KivoSlider(KivoBinding<double>::to(mosaic), 6, 40, 1.0);
        mosaicSlider->setFixedWidth(240);
        add("Slider 12 of 6-40", mosaicSlider);

        auto* segmented = new KivoSegmented<QString>(KivoBinding<QString>::to(format),
            { { "PNG", "PNG" }, { "JPEG", "JPEG" }, { "HEIC", "HEIC" }, { "WebP", "WebP" } });
        segmented->setFixedWidth(240);
        add("Segmented", segmented);

        // One box in each state; the test tells them apart by isChecked().
        auto* on = new KivoCheckbox("Copy after capture");
        on->setChecked(true);
        add("Check boxes", rowOf({ on, new KivoCheckbox("Play sound") }));
        add("Chips", rowOf({ new KivoChip("Area", true, {}), new KivoChip("Window", false, {}),
                             new KivoChip("Display", false, {}) }));

        auto* plain = new KivoTextField;
        plain->lineEdit()->setPlaceholderText("Bucket name");
        plain->setFixedWidth(240);
        // Focus is not set here, because a widget receives it only once its window is shown and
        // active; the test does that.
        focusedField = new KivoTextField;
        focusedField->lineEdit()->setText("kivo-captures");
        focusedField->setFixedWidth(240);
        add("Text fields", plain);
        add("Focused", focusedField);

        auto* icons = new QWidget;
        auto* iconRow = new QHBoxLayout(icons);
        iconRow->setContentsMargins(0, 0, 0, 0);
        iconRow->setSpacing(10);
        for (auto kivoIcon : { KivoIcon::select, KivoIcon::arrow, KivoIcon::rectangle, KivoIcon::ellipse,
                 KivoIcon::draw, KivoIcon::number, KivoIcon::redactPixelate, KivoIcon::crop, KivoIcon::colorPicker })
            iconRow->addWidget(new KivoMonochromeIcon(KivoIcons::symbol(kivoIcon), 18, PlissaChrome::accent()));
        iconRow->addStretch();
        add("Family icons", icons);
        add("Canvas colours", new CanvasSwatch);
        // Set after the last row, when the size hint covers them all. A fixed size also makes the
        // light and dark images equally large, as the test requires.
        panel->setFixedSize(panel->sizeHint().expandedTo({ 420, 0 }));
    }

    // Draws the panel in one appearance at two pixels per point. The override has to come first,
    // because color() resolves by it both in the palette updates here and while the widgets paint;
    // it is cleared once the pixels exist.
    QImage render(AppearanceMatch appearance)
    {
        PlissaAppearance::setOverride(appearance);
        // Labels and fields carry palette colours; set them for this appearance.
        for (auto* label : panel->findChildren<QLabel*>()) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, PlissaChrome::inkSecondary().color());
            label->setPalette(palette);
        }
        for (auto* logo : panel->findChildren<KivoLogo*>()) {
            QPalette palette = logo->palette();
            palette.setColor(QPalette::WindowText, PlissaChrome::ink().color());
            logo->setPalette(palette);
        }
        // sendEvent delivers at once, so the event may live on the stack and the widgets have
        // handled it before rendering starts. findChildren searches the whole tree, which also
        // reaches controls inside the row holders.
        QEvent change(QEvent::ThemeChange);
        for (auto* widget : panel->findChildren<QWidget*>())
            QApplication::sendEvent(widget, &change);
        QImage image(panel->size() * 2, QImage::Format_ARGB32_Premultiplied);
        // With this ratio the widgets still paint in points while filling twice as many pixels
        // each way.
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        panel->render(&image);
        PlissaAppearance::setOverride(std::nullopt);
        // Back to 1, or drawImage would later lay this image out at half its pixel size.
        image.setDevicePixelRatio(1);
        return image;
    }
};

TEST(KivoDesignSheet, RendersEveryControlInBothAppearances)
{
    Sheet sheet;
    // The order matters: the window must be visible and active before the line edit can take
    // focus, and pending events are handled before the check.
    sheet.panel->show();
    sheet.panel->activateWindow();
    QApplication::setActiveWindow(sheet.panel.get());
    sheet.focusedField->lineEdit()->setFocus(Qt::TabFocusReason);
    // Focus by Tab selects a line edit's whole text, which would cover the plain look with the
    // selection colour.
    sheet.focusedField->lineEdit()->deselect();
    QApplication::processEvents();
    ASSERT_TRUE(sheet.focusedField->isFocused());

    QImage light = sheet.render(AppearanceMatch::light);
    QImage dark = sheet.render(AppearanceMatch::dark);
    ASSERT_EQ(light.size(), dark.size());

    // The two halves differ in background, and each holds many colours.
    EXPECT_EQ(light.pixelColor(4, 4), PlissaChrome::surface().light().color());
    // In both images pixel (4, 4) is point (2, 2), inside the panel's 20-point margin, where only
    // the background is painted.
    EXPECT_EQ(dark.pixelColor(4, 4), PlissaChrome::surface().dark().color());
    // Samples every third pixel each way; more than 200 colours tells a drawn sheet from an almost
    // blank one.
    std::set<QRgb> colours;
    for (int y = 0; y < light.height(); y += 3)
        for (int x = 0; x < light.width(); x += 3)
            colours.insert(light.pixel(x, y));
    EXPECT_GT(colours.size(), 200u);

    // The pixels that show each control's state, at their places, in the
    // colours of each appearance.
    auto sliders = sheet.panel->findChildren<KivoSlider*>();
    auto boxes = sheet.panel->findChildren<KivoCheckbox*>();
    // Both counts must hold before the lists are indexed below.
    ASSERT_EQ(sliders.size(), 2);
    ASSERT_EQ(boxes.size(), 2);
    // Picked by value, not by position in the list: the other slider runs from 6 to 40 and cannot
    // be below 1.
    KivoSlider* quality = sliders[0]->value() < 1 ? sliders[0] : sliders[1];
    KivoCheckbox* checked = boxes[0]->isChecked() ? boxes[0] : boxes[1];
    KivoCheckbox* unchecked = checked == boxes[0] ? boxes[1] : boxes[0];
    for (auto [image, appearance] : { std::pair { &light, AppearanceMatch::light }, std::pair { &dark, AppearanceMatch::dark } }) {
        // Chooses the side by hand, as render() has already cleared the override and color() would
        // no longer match the image.
        auto colourIn = [&](const PlissaColor& token) {
            return appearance == AppearanceMatch::light ? token.light().color() : token.dark().color();
        };
        // Turns a point inside a widget into a pixel of the sheet. For a widget at (100, 50),
        // local (40, 13) reads pixel (280, 126).
        auto at = [&](QWidget* widget, QPointF local) {
            const QPoint inPanel = widget->mapTo(sheet.panel.get(), QPoint(0, 0));
            return image->pixelColor(int((inPanel.x() + local.x()) * 2), int((inPanel.y() + local.y()) * 2));
        };
        // Allows 6 steps of 255 in each channel for blending, and ignores alpha.
        auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6
                && std::abs(a.blue() - b.blue()) <= 6;
        };
        const char* name = appearance == AppearanceMatch::light ? "light" : "dark";
        // Slider at 0.85 of 0.1...1 in 240 wide: the thumb's centre stands at
        // 8 + 224 * 0.75 / 0.9 = 194.7; filled before it, bare track after.
        const double thumbCentre = 8 + 224 * (0.85 - 0.1) / 0.9;
        const double middle = quality->height() / 2.0;
        EXPECT_TRUE(near(at(quality, { 40, middle }), colourIn(PlissaChrome::accent()))) << name << " slider fill";
        EXPECT_TRUE(near(at(quality, { thumbCentre, middle }), colourIn(PlissaChrome::surface()))) << name << " thumb";
        // The thumb's centre can go no further than 8 + 224 = 232, so 236 is still bare track.
        EXPECT_TRUE(near(at(quality, { 236, middle }), colourIn(PlissaChrome::hairline()))) << name << " track";
        // 194.7 + 20 = 214.7 lies beyond the thumb, where the fill must have stopped.
        EXPECT_FALSE(near(at(quality, { thumbCentre + 20, middle }), colourIn(PlissaChrome::accent()))) << name;
        // Check boxes: the checked box is filled with the accent, the other is not.
        const double boxMiddle = checked->height() / 2.0;
        // (The top of the box: the check mark's white strokes lie lower.)
        EXPECT_TRUE(near(at(checked, { 5, boxMiddle - 5 }), colourIn(PlissaChrome::accent()))) << name << " checked box";
        // boxMiddle was taken from the checked box, so this relies on both boxes having the same
        // height.
        EXPECT_TRUE(near(at(unchecked, { 5, boxMiddle - 5 }), colourIn(PlissaChrome::hairline()))) << name << " unchecked box";
    }

    QImage combined(light.width() * 2, light.height(), QImage::Format_ARGB32_Premultiplied);
    combined.fill(Qt::transparent);
    {
        // The block ends the painter before the image is saved.
        QPainter painter(&combined);
        painter.drawImage(0, 0, light);
        painter.drawImage(light.width(), 0, dark);
    }
    // Nothing is written unless the variable is set; if it names a folder that cannot be written
    // to, save() returns false and the test fails.
    if (const char* folder = std::getenv("KIVO_RENDER_DIR"))
        ASSERT_TRUE(combined.save(QString::fromLocal8Bit(folder) + "/kivo-compact-controls.png"));
}

}

namespace {

TEST(KivoDesignSheet, BrandMarksAtLargeSize)
{
    PlissaAppearance::setOverride(AppearanceMatch::light);
    // Four cells of 256 with five gaps of 16 make 1104 pixels across, and 16 above and below make
    // 288 down.
    QImage image(4 * 256 + 5 * 16, 256 + 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        // Translations add up, and each later step is 256 + 16 = 272, so the cells start at x =
        // 16, 288, 560 and 832.
        painter.translate(16, 16);
        KivoLogo::draw(painter, { 256, 256 }, KivoLogo::Style::color, Qt::black);
        painter.translate(272, 0);
        KivoLogo::draw(painter, { 256, 256 }, KivoLogo::Style::template_, PlissaChrome::navy().light().color());
        painter.translate(272, 0);
        KivoAppIcon::draw(painter, { 256, 256 });
        painter.translate(272, 0);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 2 by 2 grid of 128-pixel cells: i % 2 gives the column and i / 2 the row. Each mark is
        // 96 wide with 16 around it, so i = 3 starts at (144, 144).
        for (int i = 0; i < 4; ++i)
            painter.fillPath(KivoProductMarks::path(KivoProductMarks::allCases[i], QRectF((i % 2) * 128 + 16, (i / 2) * 128 + 16, 96, 96)),
                PlissaChrome::navy().light().color());
    }
    PlissaAppearance::setOverride(std::nullopt);
    // The body's centre is the kivo yellow (or one of its facets), the stem's coral stands above it.
    QColor body = image.pixelColor(16 + 128 + 40, 16 + 4 * 44);
    // The sample, pixel (184, 192), is design point (42, 44). The limits let the body's yellow and
    // both facet colours pass, while the white sheet fails on blue.
    EXPECT_GT(body.red(), 230);
    EXPECT_GT(body.green(), 170);
    EXPECT_LT(body.blue(), 150);
    if (const char* folder = std::getenv("KIVO_RENDER_DIR"))
        ASSERT_TRUE(image.save(QString::fromLocal8Bit(folder) + "/kivo-brand-marks.png"));
}

}

namespace {

// Keyboard focus shows a ring; focus from a click does not.
TEST(KivoDesignSheet, KeyboardFocusRingShowsOnlyForKeyboardFocus)
{
    PlissaAppearance::setOverride(AppearanceMatch::light);
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* button = new KivoButton(KivoButton::Style::secondary, "Cancel");
    auto* chip = new KivoChip("Window", false, {});
    auto* box = new KivoCheckbox("Play sound");
    int format = 0;
    auto* segmented = new KivoSegmented<int>(KivoBinding<int>::to(format), { { "PNG", 0 }, { "JPEG", 1 } });
    segmented->setFixedWidth(140);
    for (QWidget* widget : std::initializer_list<QWidget*> { button, chip, box, segmented })
        layout->addWidget(widget);
    window.show();
    QApplication::setActiveWindow(&window);

    std::vector<QImage> shots;
    // segment(1) is the unselected one, as format is 0; the segment itself takes the focus, not
    // the control around it.
    for (QWidget* target : std::initializer_list<QWidget*> { button, chip, box, segmented->segment(1) }) {
        target->setFocus(Qt::MouseFocusReason);
        QImage mouse = target->grab().toImage();
        target->setFocus(Qt::OtherFocusReason);
        // Focus has to leave first: setFocus on a widget that already has it sends no new focus
        // event, so the Tab reason would go unnoticed.
        target->clearFocus();
        target->setFocus(Qt::TabFocusReason);
        QImage keyboard = target->grab().toImage();
        EXPECT_NE(mouse, keyboard) << target->metaObject()->className();
        shots.push_back(keyboard);
        target->clearFocus();
        // Without focus the widget must look just as it did after mouse focus, which shows both
        // that the ring goes away and that a click draws none.
        EXPECT_EQ(target->grab().toImage(), mouse) << target->metaObject()->className();
    }
    PlissaAppearance::setOverride(std::nullopt);
    if (const char* folder = std::getenv("KIVO_RENDER_DIR")) {
        // The strip has a fixed size, so shots that run past 400 pixels are cut off; this affects
        // only the saved picture, not the checks.
        QImage strip(400, 40, QImage::Format_ARGB32_Premultiplied);
        strip.fill(Qt::white);
        QPainter painter(&strip);
        int x = 4;
        for (const auto& shot : shots) {
            painter.drawImage(x, 4, shot);
            x += shot.width() + 10;
        }
        // This painter is still in scope at the save, so it is ended by hand.
        painter.end();
        ASSERT_TRUE(strip.save(QString::fromLocal8Bit(folder) + "/kivo-focus.png"));
    }
}

}
