/*
 * Checks the buttons in two layers. The style tests call the appearance functions, which turn
 * pressed and enabled into plain values without a widget. The widget tests grab a KivoButton into
 * an image and compare pixels, read its size hints or send it input events. Some of them force an
 * appearance through PlissaAppearance, shared state that the ButtonWidget fixture clears after
 * each test.
 */
#include "KivoDesign/KivoButton.h"
#include "KivoDesign/KivoMetrics.h"

#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/PlissaChrome.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

struct StyleCase {
    const char* name;
    KivoButtonAppearance (*appearance)(bool pressed, bool enabled);
    bool pressed, enabled;
    const PlissaColor& (*fill)();
    double fillOpacity;
    double overallOpacity;
};

TEST(KivoMetrics, PaddingAndSpacing)
{
    EXPECT_EQ(KivoMetrics::padding, 12);
    EXPECT_EQ(KivoMetrics::spacing, 6);
}

TEST(KivoButtonStyle, FillAndOpacityFollowPressedAndEnabled)
{
    // Pressing lowers only the fill's opacity in the primary style, but swaps the colour token in
    // the secondary one. Disabling leaves the fill alone and dims the button as a whole to 0.45,
    // so the two effects combine freely.
    const StyleCase cases[] = {
        { "primary", KivoPrimaryButtonStyle::appearance, false, true, PlissaChrome::accent, 1, 1 },
        { "primary pressed", KivoPrimaryButtonStyle::appearance, true, true, PlissaChrome::accent, 0.85, 1 },
        { "primary disabled", KivoPrimaryButtonStyle::appearance, false, false, PlissaChrome::accent, 1, 0.45 },
        { "primary pressed disabled", KivoPrimaryButtonStyle::appearance, true, false, PlissaChrome::accent, 0.85, 0.45 },
        { "secondary", KivoSecondaryButtonStyle::appearance, false, true, PlissaChrome::hairline, 1, 1 },
        { "secondary pressed", KivoSecondaryButtonStyle::appearance, true, true, PlissaChrome::inkTertiary, 1, 1 },
        { "secondary disabled", KivoSecondaryButtonStyle::appearance, false, false, PlissaChrome::hairline, 1, 0.45 },
        { "secondary pressed disabled", KivoSecondaryButtonStyle::appearance, true, false, PlissaChrome::inkTertiary, 1, 0.45 },
    };
    for (const auto& c : cases) {
        auto look = c.appearance(c.pressed, c.enabled);
        // Compares addresses, so a copy of the token with equal values would fail.
        EXPECT_EQ(look.fillColor, &c.fill()) << c.name;
        EXPECT_EQ(look.fillOpacity, c.fillOpacity) << c.name;
        EXPECT_EQ(look.overallOpacity, c.overallOpacity) << c.name;
        EXPECT_EQ(look.cornerRadius, 7) << c.name;
        EXPECT_EQ(look.horizontalPadding, 12) << c.name;
        EXPECT_EQ(look.fontSize, 12) << c.name;
    }
}

TEST(KivoButtonStyle, PrimaryIsTallerSemiboldPaperTextWithShadow)
{
    // Runs through all four states because none of these values may depend on them.
    for (bool pressed : { false, true })
        for (bool enabled : { false, true }) {
            auto primary = KivoPrimaryButtonStyle::appearance(pressed, enabled);
            EXPECT_EQ(primary.height, 28);
            EXPECT_EQ(primary.fontWeight, QFont::DemiBold);
            EXPECT_EQ(primary.textColor, &PlissaChrome::paper());
            EXPECT_TRUE(primary.hasShadow);
            EXPECT_EQ(primary.shadowOpacity, 0.08);
            EXPECT_EQ(primary.shadowRadius, 2);
            EXPECT_EQ(primary.shadowOffsetY, 1);

            auto secondary = KivoSecondaryButtonStyle::appearance(pressed, enabled);
            EXPECT_EQ(secondary.height, 26);
            EXPECT_EQ(secondary.fontWeight, QFont::Medium);
            EXPECT_EQ(secondary.textColor, &PlissaChrome::ink());
            EXPECT_FALSE(secondary.hasShadow);
        }
}

struct ButtonWidget : testing::Test {
    // Runs after a failed assertion too, so a forced appearance cannot leak into the next test.
    void TearDown() override { PlissaAppearance::setOverride(std::nullopt); }

    static QColor centreFill(KivoButton& button)
    {
        // Far left inside the padding: fill only, no text.
        QImage image = button.grab().toImage();
        // grab() gives device pixels, so at a ratio of 2 this is only 2 points in; half the height
        // keeps it clear of the rounded corners.
        return image.pixelColor(4, image.height() / 2);
    }
};

TEST_F(ButtonWidget, HeightIsFixedAndALongTitleWidens)
{
    KivoButton shortButton(KivoButton::Style::primary, "OK");
    KivoButton longButton(KivoButton::Style::primary, "Open System Settings and Allow Recording");
    KivoButton secondary(KivoButton::Style::secondary, "OK");
    EXPECT_EQ(shortButton.sizeHint().height(), 28);
    EXPECT_EQ(longButton.sizeHint().height(), 28);
    EXPECT_EQ(secondary.sizeHint().height(), 26);
    EXPECT_GT(longButton.sizeHint().width(), shortButton.sizeHint().width() + 150);
    // 24 is the padding alone, 12 on each side.
    EXPECT_GE(shortButton.sizeHint().width(), 24);
}

TEST_F(ButtonWidget, PressingDimsThePrimaryFillAndDisablingDimsEverything)
{
    PlissaAppearance::setOverride(AppearanceMatch::light);
    KivoButton button(KivoButton::Style::primary, "Save");
    button.resize(button.sizeHint());
    QColor accent = PlissaChrome::accent().light().color();
    // At rest the fill is opaque and hides the shadow, so the match is exact.
    EXPECT_EQ(centreFill(button), accent);

    // The 0.08 black shadow lies under the whole shape and shows through
    // whatever the fill leaves uncovered.
    const double shadow = 0.08;
    button.setDown(true);
    QColor pressed = centreFill(button);
    // The shadow counts only in the 0.15 left uncovered: 0.85 + 0.012 = 0.862. The tolerance is a
    // little over one 8-bit step of about 0.004.
    EXPECT_NEAR(pressed.alphaF(), 0.85 + 0.15 * shadow, 0.006);
    // Released first, or the pressed 0.85 would mix into the disabled reading.
    button.setDown(false);

    button.setEnabled(false);
    QColor disabled = centreFill(button);
    // The 0.45 scales fill and shadow alike: the shadow becomes 0.036 and shows through the
    // remaining 0.55, giving about 0.47.
    EXPECT_NEAR(disabled.alphaF(), 0.45 + 0.45 * shadow * 0.55, 0.006);
    EXPECT_NEAR(disabled.red(), accent.red(), 4);
    // The black shadow takes about 4 percent off each colour channel, 1 - 0.45 / 0.47, so a high
    // channel needs more room than a low one.
    EXPECT_NEAR(disabled.blue(), accent.blue(), 20);
}

TEST_F(ButtonWidget, PressingLeavesThePrimaryTextAtFullStrength)
{
    PlissaAppearance::setOverride(AppearanceMatch::dark);
    KivoButton button(KivoButton::Style::primary, "Save");
    button.resize(button.sizeHint());
    button.setDown(true);
    QImage image = button.grab().toImage();
    QColor paper = PlissaChrome::paper().dark().color(); // navy text on the light-blue accent
    // One exact match is enough, found where a glyph covers a whole pixel; text dimmed along with
    // the fill would be blended and miss it.
    bool sawFullText = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == paper)
                sawFullText = true;
    EXPECT_TRUE(sawFullText);
}

TEST_F(ButtonWidget, SecondaryPressedTakesTheTertiaryInkInEitherAppearance)
{
    KivoButton button(KivoButton::Style::secondary, "Cancel");
    button.resize(button.sizeHint());
    for (auto appearance : { AppearanceMatch::light, AppearanceMatch::dark }) {
        // grab() paints the button anew, so a changed override needs no explicit update.
        PlissaAppearance::setOverride(appearance);
        button.setDown(false);
        EXPECT_EQ(centreFill(button), PlissaChrome::hairline().resolve(appearance).color());
        button.setDown(true);
        EXPECT_EQ(centreFill(button), PlissaChrome::inkTertiary().resolve(appearance).color());
    }
}

TEST_F(ButtonWidget, ClickAndSpaceRunTheCallersAction)
{
    KivoButton button(KivoButton::Style::primary, "Save");
    button.resize(button.sizeHint());
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(&button, Qt::LeftButton);
    button.setFocus();
    // A button acts when Space is released; keyClick sends both the press and the release.
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicks, 2);
    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
}

}
