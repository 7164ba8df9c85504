/*
 * Checks three sets of shared values against literal rows: the canvas colours, the editor palette
 * and the fonts. Each table test lists its cases with a function pointer or a role that fetches
 * the entry, then loops over them. Besides the values, the tests pin down which colour an
 * appearance that is neither light nor dark receives, and that repeated calls return the same
 * object.
 */
#include "KivoDesign/AbaqEditorPalette.h"
#include "KivoDesign/AbaqTypography.h"
#include "KivoDesign/KivoVeskCanvasColors.h"

#include "PlissaCore/PlissaChrome.h"

#include <QFontInfo>
#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

RGB rgb255(int r, int g, int b)
{
    return RGB::from255(r, g, b);
}

// token is a function, called only when the loop reaches its row, so setting up the table builds
// no colour.
struct CanvasCase {
    const char* name;
    const PlissaColor& (*token)();
    RGB light, dark;
};

TEST(KivoVeskCanvasColors, ResolveToTheirRowsByAppearance)
{
    const CanvasCase cases[] = {
        { "background", KivoVeskCanvasColors::background, rgb255(236, 238, 241), rgb255(23, 25, 30) },
        { "checkerLight", KivoVeskCanvasColors::checkerLight, rgb255(255, 255, 255), rgb255(49, 51, 56) },
        { "checkerShade", KivoVeskCanvasColors::checkerShade, rgb255(222, 224, 228), rgb255(37, 39, 44) },
        { "outline", KivoVeskCanvasColors::outline, rgb255(110, 113, 120), rgb255(144, 148, 156) },
    };
    for (const auto& c : cases) {
        const PlissaColor& token = c.token();
        EXPECT_EQ(token.resolve(AppearanceMatch::dark), c.dark) << c.name;
        EXPECT_EQ(token.resolve(AppearanceMatch::light), c.light) << c.name;
        // An appearance that matches neither falls back to the light value.
        EXPECT_EQ(token.resolve(AppearanceMatch::none), c.light) << c.name;
        EXPECT_EQ(&c.token(), &token) << c.name; // built once
    }
    // The named white must compare equal to one built from 255, 255, 255.
    EXPECT_EQ(KivoVeskCanvasColors::checkerLight().light(), RGB::white);
}

TEST(AbaqEditorPalette, RolesParseExactly)
{
    // Stops on a wrong count, since front() and back() on an empty list would be undefined.
    ASSERT_EQ(AbaqEditorPalettes::allCases().size(), 14u);
    EXPECT_EQ(AbaqEditorPalettes::allCases().front(), AbaqEditorPalette::background);
    EXPECT_EQ(AbaqEditorPalettes::allCases().back(), AbaqEditorPalette::selectionText);
    EXPECT_EQ(AbaqEditorPalettes::fromRawValue("footerText"), AbaqEditorPalette::footerText);
    // Only the whole name in its exact case is accepted: a changed capital, a shortened name or an
    // added character gives no role.
    for (const char* wrong : { "FooterText", "footer", "", "footerText2" })
        EXPECT_EQ(AbaqEditorPalettes::fromRawValue(wrong), std::nullopt) << wrong;
    // The round trip also shows that raw values are unique: if two roles shared one, at least one
    // of them would come back as the other.
    for (auto role : AbaqEditorPalettes::allCases())
        EXPECT_EQ(AbaqEditorPalettes::fromRawValue(AbaqEditorPalettes::rawValue(role)), role);
}

// The light side names a token, so it follows changes in PlissaChrome, while the dark side is a
// literal that stands on its own.
struct RoleCase {
    AbaqEditorPalette role;
    const PlissaColor& (*lightToken)();
    RGB dark;
};

TEST(AbaqEditorPalette, EachRoleTakesItsTokenInLightAndItsOwnValueInDark)
{
    // Roles that share a token in light may part in dark: keyword, result and heading are all ink
    // in light but have three different dark values.
    const RoleCase cases[] = {
        { AbaqEditorPalette::background, PlissaChrome::surface, rgb255(0x26, 0x27, 0x2B) },
        { AbaqEditorPalette::text, PlissaChrome::ink, rgb255(0xEE, 0xED, 0xEF) },
        { AbaqEditorPalette::keyword, PlissaChrome::ink, rgb255(0x95, 0xC9, 0xF0) },
        { AbaqEditorPalette::unit, PlissaChrome::accentText, rgb255(0x95, 0xC9, 0xF0) },
        { AbaqEditorPalette::currency, PlissaChrome::accent, rgb255(0x95, 0xC9, 0xF0) },
        { AbaqEditorPalette::result, PlissaChrome::ink, rgb255(0x94, 0xD6, 0x9C) },
        { AbaqEditorPalette::heading, PlissaChrome::ink, rgb255(0xEA, 0xC4, 0x77) },
        { AbaqEditorPalette::comment, PlissaChrome::inkMuted, rgb255(0xAA, 0xAB, 0xB2) },
        { AbaqEditorPalette::variable, PlissaChrome::warning, rgb255(0xE8, 0xB8, 0x6D) },
        { AbaqEditorPalette::error, PlissaChrome::danger, rgb255(0xF4, 0x9A, 0x91) },
        { AbaqEditorPalette::footerText, PlissaChrome::inkMuted, rgb255(0xAA, 0xAB, 0xB2) },
        { AbaqEditorPalette::separator, PlissaChrome::inkTertiary, rgb255(0x77, 0x7A, 0x85) },
        { AbaqEditorPalette::selection, PlissaChrome::accent, rgb255(0x95, 0xC9, 0xF0) },
        { AbaqEditorPalette::selectionText, PlissaChrome::paper, rgb255(0x26, 0x27, 0x2B) },
    };
    for (const auto& c : cases) {
        const AbaqEditorColor& color = AbaqEditorPalettes::color(c.role);
        // The full name is a fixed prefix and the raw value, as in "KivoAbaq.footerText".
        std::string name = "KivoAbaq." + std::string(AbaqEditorPalettes::rawValue(c.role));
        EXPECT_EQ(color.name().toStdString(), name);
        EXPECT_EQ(color.resolve(AppearanceMatch::dark), c.dark) << name;
        EXPECT_EQ(color.resolve(AppearanceMatch::light), c.lightToken().light()) << name;
        // An appearance that matches neither takes the light value.
        EXPECT_EQ(color.resolve(AppearanceMatch::none), c.lightToken().light()) << name;
        // The selection colour is opaque here like the others.
        EXPECT_EQ(color.color(AppearanceMatch::dark).alpha(), 255);
    }
    // This is also the dark background's value, so selected text takes the page colour on the
    // light blue selection.
    EXPECT_EQ(AbaqEditorPalettes::color(AbaqEditorPalette::selectionText).color(AppearanceMatch::dark),
        QColor(0x26, 0x27, 0x2B));
    EXPECT_EQ(&AbaqEditorPalettes::color(AbaqEditorPalette::text), &AbaqEditorPalettes::color(AbaqEditorPalette::text));
}

// A false fixedPitch means that the pitch is not checked, not that the font must be proportional.
struct FontCase {
    const char* name;
    const QFont& (*font)();
    int pixelSize;
    QFont::Weight weight;
    bool fixedPitch;
};

TEST(AbaqTypography, FontsHaveTheirSizesWeightsAndFacesAndAreShared)
{
    const FontCase cases[] = {
        { "sans13", AbaqTypography::sans13, 13, QFont::Normal, false },
        { "sans11", AbaqTypography::sans11, 11, QFont::Normal, false },
        { "digits13Semibold", AbaqTypography::digits13Semibold, 13, QFont::DemiBold, false },
        { "mono15", AbaqTypography::mono15, 15, QFont::Normal, true },
        { "mono15Semibold", AbaqTypography::mono15Semibold, 15, QFont::DemiBold, true },
        { "mono15Medium", AbaqTypography::mono15Medium, 15, QFont::Medium, true },
        { "digits12", AbaqTypography::digits12, 12, QFont::Normal, false },
        { "digits12Medium", AbaqTypography::digits12Medium, 12, QFont::Medium, false },
        { "sans13Semibold", AbaqTypography::sans13Semibold, 13, QFont::DemiBold, false },
    };
    for (const auto& c : cases) {
        const QFont& font = c.font();
        EXPECT_EQ(&font, &c.font()) << c.name;
        // pixelSize() is -1 for a font sized in points, so this also fails if a size was set in
        // the wrong unit.
        EXPECT_EQ(font.pixelSize(), c.pixelSize) << c.name;
        EXPECT_EQ(font.weight(), c.weight) << c.name;
        // QFontInfo describes the font the system actually matched, so a substitute without fixed
        // pitch is noticed even when the request was right.
        if (c.fixedPitch)
            EXPECT_TRUE(QFontInfo(font).fixedPitch()) << c.name;
    }
}

TEST(AbaqTypography, DigitFontsSetEveryDigitOnTheSameAdvance)
{
    // Equal advances keep columns of numbers aligned and stop a changing value from shifting its
    // neighbours.
    for (const QFont* font : { &AbaqTypography::digits12(), &AbaqTypography::digits12Medium(),
             &AbaqTypography::digits13Semibold() }) {
        QFontMetricsF metrics(*font);
        double zero = metrics.horizontalAdvance(QLatin1Char('0'));
        // Zero is the yardstick, so the loop starts at '1'.
        for (char digit = '1'; digit <= '9'; ++digit)
            EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QLatin1Char(digit)), zero) << digit;
    }
}

}
