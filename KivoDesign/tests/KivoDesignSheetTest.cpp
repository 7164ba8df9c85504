// Renders every compact control and the brand marks, in light and dark, to
// one sheet. Set KIVO_RENDER_DIR to keep the PNG for a look by eye; the
// checks here catch a sheet that stopped drawing (blank or one colour).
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

#include <cstdlib>
#include <memory>
#include <set>

using namespace kivo;

namespace {

// Four product marks side by side, filled with their own rules.
class MarksRow : public QWidget {
public:
    MarksRow() { setFixedSize(4 * 40, 32); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        int x = 0;
        for (auto mark : KivoProductMarks::allCases) {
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
        QRect board(40, 8, 80, 40);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 10; ++x)
                painter.fillRect(board.x() + x * 8, board.y() + y * 8, 8, 8,
                    ((x + y) % 2 ? KivoVeskCanvasColors::checkerShade() : KivoVeskCanvasColors::checkerLight()).color());
        painter.setPen(QPen(KivoVeskCanvasColors::outline().color(), 1));
        painter.drawRect(QRectF(board).adjusted(-0.5, -0.5, 0.5, 0.5));
    }
};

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
    palette.setColor(QPalette::WindowText, PlissaChrome::inkSecondary().color());
    label->setPalette(palette);
    return label;
}

struct Sheet {
    double quality = 0.85;
    double mosaic = 12;
    QString format = "JPEG";
    std::unique_ptr<Panel> panel = std::make_unique<Panel>();
    KivoTextField* focusedField = nullptr;

    Sheet()
    {
        auto* grid = new QGridLayout(panel.get());
        grid->setContentsMargins(20, 20, 20, 20);
        grid->setHorizontalSpacing(16);
        grid->setVerticalSpacing(12);
        int row = 0;
        auto add = [&](const QString& title, QWidget* content) {
            grid->addWidget(caption(title), row, 0, Qt::AlignLeft | Qt::AlignVCenter);
            grid->addWidget(content, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
            ++row;
        };
        auto rowOf = [](std::initializer_list<QWidget*> widgets) {
            auto* holder = new QWidget;
            auto* layout = new QHBoxLayout(holder);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(10);
            for (auto* widget : widgets)
                layout->addWidget(widget, 0, Qt::AlignVCenter);
            layout->addStretch();
            return holder;
        };

        auto* logo = new KivoLogo(KivoLogo::Style::color);
        logo->setFixedSize(64, 64);
        auto* silhouette = new KivoLogo(KivoLogo::Style::template_);
        silhouette->setFixedSize(64, 64);
        QPalette ink = silhouette->palette();
        ink.setColor(QPalette::WindowText, PlissaChrome::ink().color());
        silhouette->setPalette(ink);
        auto* icon = new KivoAppIcon;
        icon->setFixedSize(96, 96);
        add("Brand marks", rowOf({ logo, silhouette, icon }));
        add("Product marks", new MarksRow);

        auto* pressed = new KivoButton(KivoButton::Style::primary, "Pressed");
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
        qualitySlider->setFixedWidth(240);
        add("Slider 0.85", qualitySlider);
        auto* mosaicSlider = new KivoSlider(KivoBinding<double>::to(mosaic), 6, 40, 1.0);
        mosaicSlider->setFixedWidth(240);
        add("Slider 12 of 6-40", mosaicSlider);

        auto* segmented = new KivoSegmented<QString>(KivoBinding<QString>::to(format),
            { { "PNG", "PNG" }, { "JPEG", "JPEG" }, { "HEIC", "HEIC" }, { "WebP", "WebP" } });
        segmented->setFixedWidth(240);
        add("Segmented", segmented);

        auto* on = new KivoCheckbox("Copy after capture");
        on->setChecked(true);
        add("Check boxes", rowOf({ on, new KivoCheckbox("Play sound") }));
        add("Chips", rowOf({ new KivoChip("Area", true, {}), new KivoChip("Window", false, {}),
                             new KivoChip("Display", false, {}) }));

        auto* plain = new KivoTextField;
        plain->lineEdit()->setPlaceholderText("Bucket name");
        plain->setFixedWidth(240);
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
        panel->setFixedSize(panel->sizeHint().expandedTo({ 420, 0 }));
    }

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
        QEvent change(QEvent::ThemeChange);
        for (auto* widget : panel->findChildren<QWidget*>())
            QApplication::sendEvent(widget, &change);
        QImage image(panel->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        panel->render(&image);
        PlissaAppearance::setOverride(std::nullopt);
        image.setDevicePixelRatio(1);
        return image;
    }
};

TEST(KivoDesignSheet, RendersEveryControlInBothAppearances)
{
    Sheet sheet;
    sheet.panel->show();
    sheet.panel->activateWindow();
    QApplication::setActiveWindow(sheet.panel.get());
    sheet.focusedField->lineEdit()->setFocus(Qt::TabFocusReason);
    sheet.focusedField->lineEdit()->deselect();
    QApplication::processEvents();
    ASSERT_TRUE(sheet.focusedField->isFocused());

    QImage light = sheet.render(AppearanceMatch::light);
    QImage dark = sheet.render(AppearanceMatch::dark);
    ASSERT_EQ(light.size(), dark.size());

    // The two halves differ in background, and each holds many colours.
    EXPECT_EQ(light.pixelColor(4, 4), PlissaChrome::surface().light().color());
    EXPECT_EQ(dark.pixelColor(4, 4), PlissaChrome::surface().dark().color());
    std::set<QRgb> colours;
    for (int y = 0; y < light.height(); y += 3)
        for (int x = 0; x < light.width(); x += 3)
            colours.insert(light.pixel(x, y));
    EXPECT_GT(colours.size(), 200u);

    QImage combined(light.width() * 2, light.height(), QImage::Format_ARGB32_Premultiplied);
    combined.fill(Qt::transparent);
    {
        QPainter painter(&combined);
        painter.drawImage(0, 0, light);
        painter.drawImage(light.width(), 0, dark);
    }
    if (const char* folder = std::getenv("KIVO_RENDER_DIR"))
        ASSERT_TRUE(combined.save(QString::fromLocal8Bit(folder) + "/kivo-compact-controls.png"));
}

}

namespace {

TEST(KivoDesignSheet, BrandMarksAtLargeSize)
{
    PlissaAppearance::setOverride(AppearanceMatch::light);
    QImage image(4 * 256 + 5 * 16, 256 + 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.translate(16, 16);
        KivoLogo::draw(painter, { 256, 256 }, KivoLogo::Style::color, Qt::black);
        painter.translate(272, 0);
        KivoLogo::draw(painter, { 256, 256 }, KivoLogo::Style::template_, PlissaChrome::navy().light().color());
        painter.translate(272, 0);
        KivoAppIcon::draw(painter, { 256, 256 });
        painter.translate(272, 0);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 4; ++i)
            painter.fillPath(KivoProductMarks::path(KivoProductMarks::allCases[i], QRectF((i % 2) * 128 + 16, (i / 2) * 128 + 16, 96, 96)),
                PlissaChrome::navy().light().color());
    }
    PlissaAppearance::setOverride(std::nullopt);
    // The body's centre is the kivo yellow (or one of its facets), the stem's coral stands above it.
    QColor body = image.pixelColor(16 + 128 + 40, 16 + 4 * 44);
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
    for (QWidget* target : std::initializer_list<QWidget*> { button, chip, box, segmented->segment(1) }) {
        target->setFocus(Qt::MouseFocusReason);
        QImage mouse = target->grab().toImage();
        target->setFocus(Qt::OtherFocusReason);
        target->clearFocus();
        target->setFocus(Qt::TabFocusReason);
        QImage keyboard = target->grab().toImage();
        EXPECT_NE(mouse, keyboard) << target->metaObject()->className();
        shots.push_back(keyboard);
        target->clearFocus();
        EXPECT_EQ(target->grab().toImage(), mouse) << target->metaObject()->className();
    }
    PlissaAppearance::setOverride(std::nullopt);
    if (const char* folder = std::getenv("KIVO_RENDER_DIR")) {
        QImage strip(400, 40, QImage::Format_ARGB32_Premultiplied);
        strip.fill(Qt::white);
        QPainter painter(&strip);
        int x = 4;
        for (const auto& shot : shots) {
            painter.drawImage(x, 4, shot);
            x += shot.width() + 10;
        }
        painter.end();
        ASSERT_TRUE(strip.save(QString::fromLocal8Bit(folder) + "/kivo-focus.png"));
    }
}

}
