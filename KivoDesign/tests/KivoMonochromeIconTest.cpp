/*
 * Checks the icon widget by its effects: the pixels it paints, the space it takes, and how the
 * mouse and assistive tools treat it. Drawing goes through an offscreen image, where the strongest
 * pixel is compared with the colour token resolved for the forced appearance. The fixture drops
 * that forced appearance after each test.
 */
#include "KivoDesign/KivoAccessibility.h"
#include "KivoDesign/KivoIcon.h"
#include "KivoDesign/KivoMonochromeIcon.h"

#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/PlissaChrome.h"

#include <QAccessible>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

struct MonochromeIcon : testing::Test {
    void TearDown() override { PlissaAppearance::setOverride(std::nullopt); }

    // The most opaque pixel of a drawing carries its glyph colour.
    static QColor strongestPixel(const QImage& image)
    {
        // Starts at alpha 0 and replaces on strictly greater alpha, so a blank image returns a
        // transparent colour and fails the alpha check of the caller.
        QColor best(0, 0, 0, 0);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > best.alpha())
                    best = image.pixelColor(x, y);
        return best;
    }
};

TEST_F(MonochromeIcon, DrawsInTheTokenOfTheAppearanceInForce)
{
    // Built once, before an appearance is forced, so the loop shows that the colour is resolved
    // while painting and not fixed at construction.
    KivoMonochromeIcon icon(KivoIcons::symbol(KivoIcon::crop), 24, PlissaChrome::accent());
    EXPECT_EQ(icon.size(), QSize(24, 24));
    for (auto appearance : { AppearanceMatch::light, AppearanceMatch::dark }) {
        PlissaAppearance::setOverride(appearance);
        QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels; without this fill, leftovers could win as the
        // strongest pixel.
        image.fill(Qt::transparent);
        icon.render(&image);
        QColor glyph = strongestPixel(image);
        EXPECT_EQ(glyph.alpha(), 255);
        // rgb() leaves the alpha out of the comparison, which is why alpha has its own check.
        EXPECT_EQ(glyph.rgb(), PlissaChrome::accent().resolve(appearance).color().rgb());
    }
}

TEST_F(MonochromeIcon, SizeZeroTakesNoSpace)
{
    KivoMonochromeIcon icon(KivoIcons::symbol(KivoIcon::crop), 0, PlissaChrome::accent());
    EXPECT_EQ(icon.sizeHint(), QSize(0, 0));
    EXPECT_EQ(icon.size(), QSize(0, 0));
    // A negative size is treated like zero.
    KivoMonochromeIcon negative(KivoIcons::symbol(KivoIcon::crop), -5, PlissaChrome::accent());
    EXPECT_EQ(negative.size(), QSize(0, 0));
}

TEST_F(MonochromeIcon, ClicksReachTheViewBehindAndAssistiveToolsSkipIt)
{
    QPushButton button("Behind");
    button.resize(80, 40);
    // The button owns the icon as its child and deletes it.
    auto* icon = new KivoMonochromeIcon(KivoIcons::symbol(KivoIcon::select), 20, PlissaChrome::ink(), &button);
    // The icon now covers x 30 to 49 and y 10 to 29, so the click at (40, 20) lands on it.
    icon->move(30, 10);
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(clicks, 1);
    // childAt passes over children that are transparent for the mouse, so null means the point
    // belongs to the button itself.
    EXPECT_EQ(button.childAt(40, 20), nullptr);

    EXPECT_TRUE(KivoAccessibility::isHidden(icon));
    auto* element = QAccessible::queryAccessibleInterface(icon);
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(element->state().invisible);
    EXPECT_EQ(element->role(), QAccessible::NoRole);
}

}
