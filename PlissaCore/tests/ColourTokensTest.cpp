/*
 * Checks the colour tokens, the choice between light and dark, the contrast figures and the CIELAB
 * adjustment against written-out values. A table drives the test of all listed tokens; the other
 * tests call single functions with chosen inputs. The appearance override is process-wide state,
 * so the test that sets it also clears it.
 */
#include "PlissaCore/Contrast.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaColor.h"
#include "PlissaCore/RGB.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <unordered_set>

using namespace kivo;

namespace {

struct TokenRow {
    const char* name;
    // A function, not a reference, so a token is first fetched inside a test and not while this
    // table is initialized.
    const PlissaColor& (*token)();
    int light[3];
    int dark[3];
};

// The expected numbers are written out and not read from the tokens, so a colour changed in the
// kit must be changed here as well.
const TokenRow tokenRows[] = {
    { "accent", PlissaChrome::accent, { 43, 75, 255 }, { 141, 180, 255 } },
    { "paper", PlissaChrome::paper, { 255, 255, 255 }, { 11, 20, 51 } },
    { "accentText", PlissaChrome::accentText, { 43, 75, 255 }, { 141, 180, 255 } },
    { "kivo", PlissaChrome::kivo, { 255, 201, 60 }, { 255, 201, 60 } },
    { "navy", PlissaChrome::navy, { 11, 20, 51 }, { 11, 20, 51 } },
    { "coral", PlissaChrome::coral, { 255, 90, 78 }, { 255, 90, 78 } },
    { "danger", PlissaChrome::danger, { 159, 48, 40 }, { 255, 154, 142 } },
    { "canvas", PlissaChrome::canvas, { 244, 241, 234 }, { 11, 20, 51 } },
    { "surface", PlissaChrome::surface, { 255, 255, 255 }, { 21, 33, 68 } },
    { "hairline", PlissaChrome::hairline, { 231, 233, 240 }, { 34, 49, 84 } },
    { "dangerStrong", PlissaChrome::dangerStrong, { 184, 59, 50 }, { 255, 154, 142 } },
    { "success", PlissaChrome::success, { 23, 106, 69 }, { 128, 219, 175 } },
    { "warning", PlissaChrome::warning, { 168, 95, 0 }, { 255, 201, 60 } },
    { "ink", PlissaChrome::ink, { 11, 20, 51 }, { 244, 241, 234 } },
    { "inkSecondary", PlissaChrome::inkSecondary, { 60, 71, 97 }, { 200, 208, 229 } },
    { "inkMuted", PlissaChrome::inkMuted, { 65, 76, 101 }, { 181, 193, 220 } },
    { "inkTertiary", PlissaChrome::inkTertiary, { 135, 147, 172 }, { 117, 134, 171 } },
    { "focusRing", PlissaChrome::focusRing, { 43, 75, 255 }, { 141, 180, 255 } },
};

// Divides just as RGB::from255 does. The comparisons below use exact equality on doubles, so
// another way of scaling could fail in the last bit.
RGB rgb(const int (&c)[3])
{
    return RGB(c[0] / 255.0, c[1] / 255.0, c[2] / 255.0);
}

// Compares on the 0 ... 255 scale, so a tolerance of 0.1 means a tenth of an 8-bit step.
void expectNear255(const RGB& actual, double r, double g, double b, double tolerance)
{
    EXPECT_NEAR(actual.red * 255, r, tolerance);
    EXPECT_NEAR(actual.green * 255, g, tolerance);
    EXPECT_NEAR(actual.blue * 255, b, tolerance);
}

}

TEST(ColourTokens, EveryTokenResolvesItsRowForEachAppearance)
{
    for (const TokenRow& row : tokenRows) {
        // The rows share the same expectations, so the name is what tells which one failed.
        SCOPED_TRACE(row.name);
        const PlissaColor& token = row.token();
        EXPECT_EQ(token.resolve(AppearanceMatch::light), rgb(row.light));
        EXPECT_EQ(token.resolve(AppearanceMatch::dark), rgb(row.dark));
        // An appearance that matches neither name takes the light row.
        EXPECT_EQ(token.resolve(AppearanceMatch::none), rgb(row.light));
        // QColor stores 16 bits a channel. 141 / 255 of 65535 rounds to 141 * 257, which is also
        // what the integer constructor stores, so exact comparison works.
        EXPECT_EQ(token.color(AppearanceMatch::dark), QColor(row.dark[0], row.dark[1], row.dark[2]));
        EXPECT_EQ(token.color(AppearanceMatch::dark).alphaF(), 1.0f);
        // Built once: the same object on every access.
        EXPECT_EQ(&row.token(), &token);
    }
}

TEST(ColourTokens, ColorFollowsTheDesktopAppearance)
{
    // The same token is asked twice without naming an appearance, and has to answer by the one in
    // force at that moment.
    PlissaAppearance::setOverride(AppearanceMatch::dark);
    EXPECT_EQ(PlissaChrome::ink().color(), QColor(244, 241, 234));
    PlissaAppearance::setOverride(AppearanceMatch::light);
    EXPECT_EQ(PlissaChrome::ink().color(), QColor(11, 20, 51));
    // Hands the decision back to the desktop; otherwise later tests would run under the light
    // override. A failed EXPECT above does not stop the test, so this line is still reached.
    PlissaAppearance::setOverride(std::nullopt);
}

TEST(ColourTokens, PortalSchemeWinsOverPaletteLightness)
{
    // The scheme is 1 for dark and 2 for light. Both are paired with a lightness that points the
    // other way, so an answer taken from the palette would fail.
    EXPECT_EQ(PlissaAppearance::fromPortal(1u, 240), AppearanceMatch::dark);
    EXPECT_EQ(PlissaAppearance::fromPortal(2u, 20), AppearanceMatch::light);
    // No preference, or no portal: the palette decides.
    EXPECT_EQ(PlissaAppearance::fromPortal(0u, 20), AppearanceMatch::dark);
    EXPECT_EQ(PlissaAppearance::fromPortal(std::nullopt, 240), AppearanceMatch::light);
    // 127 lies just below the middle of 0 ... 255 and still counts as dark.
    EXPECT_EQ(PlissaAppearance::fromPortal(std::nullopt, 127), AppearanceMatch::dark);
}

TEST(ColourTokens, EqualityAndHashUseOnlyTheComponents)
{
    EXPECT_EQ(PlissaChrome::accent(), PlissaChrome::accentText());
    EXPECT_EQ(PlissaChrome::accent(), PlissaChrome::focusRing());
    // Equal in value yet separate objects, so the equality above cannot come from a shared
    // address.
    EXPECT_NE(&PlissaChrome::accent(), &PlissaChrome::focusRing());
    EXPECT_NE(PlissaChrome::danger(), PlissaChrome::dangerStrong()); // same dark, different light

    const RGB teal = RGB::from255(0, 128, 128);
    const PlissaColor both(teal, teal);
    // A token made from one colour must equal, and hash like, one given that colour for both
    // appearances.
    const PlissaColor single(teal);
    EXPECT_EQ(both, single);
    EXPECT_EQ(PlissaColorHash {}(both), PlissaColorHash {}(single));

    std::unordered_set<PlissaColor, PlissaColorHash> set { PlissaChrome::accent(), PlissaChrome::focusRing(),
        PlissaChrome::ink() };
    // accent and focusRing agree in both rows and collapse into one entry; ink is the second.
    EXPECT_EQ(set.size(), 2u);
}

TEST(ColourTokens, RgbConstructionAndSignedZeroHash)
{
    EXPECT_EQ(RGB::from255(255, 255, 255), RGB::white);
    EXPECT_EQ(RGB::from255(0, 0, 0), RGB::black);
    // No clamping on the 0 ... 255 constructor.
    EXPECT_DOUBLE_EQ(RGB::from255(510, 0, 0).red, 2.0);
    // The two zeros compare equal but differ in their bits. A hash of the raw bits would break the
    // rule that equal keys hash alike, and an unordered container could miss an entry.
    EXPECT_EQ(RGB(-0.0, 0, 0), RGB(0.0, 0, 0));
    EXPECT_EQ(RGBHash {}(RGB(-0.0, -0.0, 0)), RGBHash {}(RGB(0, 0, 0)));
    // Order matters in the hash: swapped components are different colours.
    EXPECT_NE(RGBHash {}(RGB(0.1, 0.2, 0.3)), RGBHash {}(RGB(0.3, 0.2, 0.1)));
}

TEST(ColourTokens, TokensBuiltOnceAcrossThreads)
{
    const PlissaColor* seen[4] = {};
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so no lock is needed, and the joins make the writes
    // visible before they are compared.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { seen[i] = &PlissaChrome::inkTertiary(); });
    for (auto& thread : threads)
        thread.join();
    for (const PlissaColor* token : seen)
        EXPECT_EQ(token, seen[0]);
}

TEST(Contrast, LuminanceAndRatio)
{
    EXPECT_DOUBLE_EQ(Contrast::luminance(RGB::white), 1.0);
    EXPECT_DOUBLE_EQ(Contrast::luminance(RGB::black), 0.0);
    // The highest possible ratio: (1 + 0.05) / (0 + 0.05) = 21. Swapping the arguments must not
    // turn it into 1/21.
    EXPECT_DOUBLE_EQ(Contrast::ratio(RGB::white, RGB::black), 21.0);
    EXPECT_DOUBLE_EQ(Contrast::ratio(RGB::black, RGB::white), 21.0);
    const RGB coral = PlissaChrome::coral().light();
    EXPECT_DOUBLE_EQ(Contrast::ratio(coral, coral), 1.0);
    EXPECT_DOUBLE_EQ(Contrast::ratio(coral, RGB::white), Contrast::ratio(RGB::white, coral));
    // 0.04045 itself takes the linear branch.
    EXPECT_DOUBLE_EQ(Contrast::luminance(RGB(0.04045, 0.04045, 0.04045)), 0.0031308049535603713);
    // Ink on paper is readable text in both appearances.
    EXPECT_GT(Contrast::ratio(PlissaChrome::ink().light(), PlissaChrome::paper().light()), 7.0);
    // 7 is the WCAG AAA threshold for text of normal size.
    EXPECT_GT(Contrast::ratio(PlissaChrome::ink().dark(), PlissaChrome::paper().dark()), 7.0);
}

TEST(CielabAdjustment, KnownResults)
{
    // L* 100 + 10 is cut back to 100, so white stays white; below, black at L* -10 is likewise
    // held at 0.
    expectNear255(RGB::white.adjusted(10, 1, 0), 255, 255, 255, 1e-4); // the matrices are rounded to 7 digits
    expectNear255(RGB::black.adjusted(-10, 1, 0), 0, 0, 0, 1e-4);
    expectNear255(RGB::from255(255, 90, 78).adjusted(-15, 1, 0), 206.8, 43.7, 43.4, 0.1);
    // The tint highlight turns the accent's light row into its dark row.
    expectNear255(RGB::from255(43, 75, 255).adjusted(30.830530262846104, 0.39494871573652307, -0.38230155616164874),
        141, 180, 255, 0.00001);
}

TEST(CielabAdjustment, IdentityAndBounds)
{
    const RGB samples[] = { RGB::from255(43, 75, 255), RGB::from255(11, 20, 51), RGB::from255(124, 130, 150),
        RGB(0.02, 0.5, 0.97), RGB::from255(255, 201, 60) };
    for (const RGB& sample : samples) {
        // No offset, factor 1 and no turn: only the round trip remains. The two matrices are
        // rounded and not exact inverses, hence a tolerance instead of equality.
        const RGB same = sample.adjusted(0, 1, 0);
        EXPECT_NEAR(same.red, sample.red, 2e-6);
        EXPECT_NEAR(same.green, sample.green, 2e-6);
        EXPECT_NEAR(same.blue, sample.blue, 2e-6);
        // Offsets of -200 and 300 leave the L* range from any start, and a chroma of 3.5 drives
        // colours out of sRGB, so this exercises both the limit on lightness and the cut of the
        // components.
        for (double dl : { -200.0, -30.0, 45.0, 300.0 }) {
            const RGB out = sample.adjusted(dl, 3.5, 2.0);
            for (double c : { out.red, out.green, out.blue }) {
                EXPECT_GE(c, 0.0);
                EXPECT_LE(c, 1.0);
            }
        }
    }
    // Lightness past 100 clamps: anything pushed far enough is white.
    expectNear255(RGB::from255(11, 20, 51).adjusted(200, 0, 0), 255, 255, 255, 1e-4);
}
