/*
 * Checks the plain values behind an annotation (its style, colour, frame padding and arrow widths)
 * against fixed results, for the most part by passing them through JSON. The style's decoding
 * tests start from one valid object, change or remove a member, and look at the value that comes
 * out or at the kind of error thrown. Each test builds its own data, so they can run in any order.
 */
#include "KivoVesk/ArrowSizePreset.h"
#include "KivoVesk/FrameStyle.h"
#include "KivoVesk/VeskColor.h"
#include "KivoVesk/VeskDecodingError.h"
#include "KivoVesk/VeskStyle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace kivo;
using nlohmann::json;

namespace {

constexpr double styleNotANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double styleInf = std::numeric_limits<double>::infinity();

// Built afresh on each call, so a test may change its copy. The outline is false because a missing
// member reads as true: a decoder that ignored the member would show.
json styleJson()
{
    return json::parse(R"({"color":{"red":1,"green":0.5,"blue":0,"alpha":1},"lineWidth":5,"fontSize":18,"textOutline":false,"strength":12})");
}

VeskDecodingError::Case decodeFailure(const json& value)
{
    try {
        VeskStyle::fromJson(value);
    } catch (const VeskDecodingError& error) {
        return error.errorCase();
    }
    // Records the failure without leaving the function. The case returned next is one that no
    // caller expects, so the caller's comparison fails as well.
    ADD_FAILURE() << "decoded " << value.dump();
    return VeskDecodingError::Case::dataCorrupted;
}

}

TEST(VeskStyle, StrengthIsNormalisedByInitializerAndDecoder)
{
    // Finite strengths are held to 6 through 40, so 5 gives 6 and 41 gives 40. Those that are not
    // finite become 12, even minus infinity, which clamping alone would turn into 6.
    struct Case {
        double given;
        double expected;
    } cases[] = { { 5, 6 }, { 41, 40 }, { 6, 6 }, { 40, 40 }, { 12.5, 12.5 }, { styleNotANumber, 12 }, { styleInf, 12 }, { -styleInf, 12 }, { -100, 6 } };
    for (const auto& c : cases) {
        const VeskStyle made(VeskColor::black, 3, 18, true, c.given);
        EXPECT_EQ(made.strength, c.expected) << c.given;
        EXPECT_EQ(VeskStyle::clampStrength(c.given), c.expected) << c.given;

        json stored = styleJson();
        stored["strength"] = c.given; // NaN and infinities as JSON values, as a bad file could hold them
        // Decoded straight from the JSON value: written out as text, NaN and the infinities would
        // become null.
        EXPECT_EQ(VeskStyle::fromJson(stored).strength, c.expected) << c.given;
    }
}

TEST(VeskStyle, TextOutlineMissingOrNullMeansOn)
{
    json missing = styleJson();
    missing.erase("textOutline");
    EXPECT_TRUE(VeskStyle::fromJson(missing).textOutline);

    json null = styleJson();
    null["textOutline"] = nullptr;
    EXPECT_TRUE(VeskStyle::fromJson(null).textOutline);

    EXPECT_FALSE(VeskStyle::fromJson(styleJson()).textOutline);

    const VeskStyle off(VeskColor::white, 3, 18, false, 12);
    // A missing member decodes as on, so an outline switched off must be written out or it would
    // come back switched on.
    ASSERT_TRUE(off.toJson().contains("textOutline"));
    EXPECT_EQ(off.toJson()["textOutline"], false);
}

TEST(VeskStyle, RequiredMembersFailWithoutFallback)
{
    for (const char* key : { "strength", "color", "lineWidth", "fontSize" }) {
        json value = styleJson();
        value.erase(key);
        EXPECT_EQ(decodeFailure(value), VeskDecodingError::Case::keyNotFound) << key;
    }
    json wrongType = styleJson();
    wrongType["lineWidth"] = "5";
    EXPECT_EQ(decodeFailure(wrongType), VeskDecodingError::Case::typeMismatch);

    json wrongOutline = styleJson();
    // Only a missing or null outline falls back to on; a number is not taken for a boolean.
    wrongOutline["textOutline"] = 1;
    EXPECT_EQ(decodeFailure(wrongOutline), VeskDecodingError::Case::typeMismatch);

    json colourMissingAlpha = styleJson();
    colourMissingAlpha["color"].erase("alpha");
    EXPECT_EQ(decodeFailure(colourMissingAlpha), VeskDecodingError::Case::keyNotFound);

    // An array has no members at all, yet the answer is the wrong type, not a missing key.
    EXPECT_EQ(decodeFailure(json::array()), VeskDecodingError::Case::typeMismatch);
}

TEST(VeskStyle, RoundTripsThroughJsonText)
{
    // Components outside 0 to 1 must survive, and 0.1 and 0.3 have no exact binary form, so the
    // text needs enough digits to restore them. The strength lies within its range, so clamping
    // leaves it alone.
    const VeskStyle style(VeskColor { 1.5, -0.25, 0.1, 0.3 }, 7.25, 33, false, 17.5);
    const VeskStyle decoded = VeskStyle::fromJson(json::parse(style.toJson().dump()));
    EXPECT_EQ(decoded, style);
    EXPECT_EQ(decoded.color.red, 1.5);
    EXPECT_EQ(decoded.color.green, -0.25);
}

TEST(VeskStyle, StylesDifferingOnlyInOutlineAreUnequal)
{
    EXPECT_NE(VeskStyle(VeskColor::black, 3, 18, true, 12), VeskStyle(VeskColor::black, 3, 18, false, 12));
    EXPECT_EQ(VeskStyle(VeskColor::black, 3, 18, true, 12), VeskStyle(VeskColor::black, 3, 18, true, 12));
}

TEST(VeskColor, DefaultAnnotationColourKeepsItsExactComponents)
{
    const std::string text = VeskColor::defaultAnnotationColor.toJson().dump();
    EXPECT_NE(text.find("0.35294117647058826"), std::string::npos) << text;
    EXPECT_NE(text.find("0.3058823529411765"), std::string::npos) << text;
    EXPECT_EQ(VeskColor::fromJson(json::parse(text)), VeskColor::defaultAnnotationColor);
    EXPECT_EQ(VeskColor::defaultAnnotationColor.green, 90.0 / 255.0);
}

TEST(VeskColor, EqualityAndHashTreatZeroSignsAlike)
{
    const VeskColor positive { 0, 0.5, 0, 1 };
    // The two zeros compare equal but differ in their bits. Equal colours must hash alike, or a
    // hashed container could hold both.
    const VeskColor negative { -0.0, 0.5, -0.0, 1 };
    EXPECT_EQ(positive, negative);
    EXPECT_EQ(std::hash<VeskColor> {}(positive), std::hash<VeskColor> {}(negative));

    const VeskColor withNan { styleNotANumber, 0, 0, 1 };
    EXPECT_NE(withNan, withNan);
    EXPECT_NE(VeskColor::black, VeskColor::white);
}

TEST(VeskColor, OutOfRangeComponentsRoundTrip)
{
    const VeskColor color { 1.5, 2, -1, 0.5 };
    EXPECT_EQ(VeskColor::fromJson(json::parse(color.toJson().dump())), color);
}

TEST(VeskColor, DrawingColourCarriesTheComponents)
{
    // QColor keeps its components as 16-bit integers, so 0.5 comes back as about 0.500008; hence
    // the tolerance.
    const QColor drawn = VeskColor { 1, 0.5, 0.25, 0.75 }.cgColor();
    EXPECT_NEAR(drawn.redF(), 1, 1e-3);
    EXPECT_NEAR(drawn.greenF(), 0.5, 1e-3);
    EXPECT_NEAR(drawn.blueF(), 0.25, 1e-3);
    EXPECT_NEAR(drawn.alphaF(), 0.75, 1e-3);
}

TEST(FrameStyle, NegativePaddingIsKeptAndEncoded)
{
    const FrameStyle frame { -5 };
    EXPECT_EQ(frame.toJson()["padding"], -5.0);
    EXPECT_EQ(FrameStyle::fromJson(frame.toJson()), frame);
    EXPECT_EQ(FrameStyle::standard.padding, 28);
    EXPECT_THROW(FrameStyle::fromJson(json::object()), VeskDecodingError);
}

TEST(ArrowSizePreset, WidthsInOrder)
{
    const double expected[] = { 3, 5, 8, 12 };
    // Stops the test on another count, since the loop would read past the four expected widths if
    // there were more presets.
    ASSERT_EQ(allArrowSizePresets.size(), 4u);
    for (std::size_t index = 0; index < allArrowSizePresets.size(); ++index)
        EXPECT_EQ(lineWidth(allArrowSizePresets[index]), expected[index]);
}
