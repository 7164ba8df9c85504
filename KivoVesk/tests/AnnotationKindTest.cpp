/*
 * Checks how annotations are written to and read from JSON, and when two of them count as equal.
 * Sample values go out to text and back, fixed JSON strings pin the stored member names, and
 * malformed input must fail with a particular error case. The remaining tests cover equality
 * across kinds, text encodings, identity and style, and the exact spelling of shape names.
 */
#include "KivoVesk/Annotation.h"
#include "KivoVesk/AnnotationKind.h"
#include "KivoVesk/ShapeVariant.h"
#include "KivoVesk/VeskDecodingError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using nlohmann::json;

namespace {

// An empty result means the value decoded without error. Only VeskDecodingError is caught, so an
// exception of another type escapes and fails the test that called this.
std::optional<VeskDecodingError> decodeError(const json& value)
{
    try {
        AnnotationKind::fromJson(value);
    } catch (const VeskDecodingError& error) {
        return error;
    }
    return std::nullopt;
}

// The samples include edge values: a negative width, an empty rectangle, text with non-ASCII
// letters and a line break, and an emoji that takes two UTF-16 units in a QString.
std::vector<AnnotationKind> oneOfEachKind()
{
    return {
        AnnotationKind::arrow({ 1.5, 2 }, { 30, -4 }),
        AnnotationKind::line({ 0, 0 }, { 0.1, 0.2 }),
        AnnotationKind::shape(ShapeVariant::filledRect, VeskRect(1, 2, -3, 4)),
        AnnotationKind::text(TextContent { QString::fromUtf8("Grüße\nzwei Zeilen"), VeskRect(5, 6, 100, 20) }),
        AnnotationKind::emoji(QString::fromUtf8("\xF0\x9F\x91\x8D"), VeskRect(0, 0, 48, 48)),
        AnnotationKind::counter({ 10, 20 }),
        AnnotationKind::pen({ { 0, 0 }, { 1, 1 }, { 2, 0.5 } }),
        AnnotationKind::redact(VeskRect(10, 10, 0, 0)),
    };
}

}

TEST(AnnotationKind, EveryCaseRoundTripsThroughJsonText)
{
    for (const AnnotationKind& kind : oneOfEachKind()) {
        const json encoded = kind.toJson();
        // This has to stop the test, because the next line reads the first member and an empty
        // object has none.
        ASSERT_EQ(encoded.size(), 1u);
        EXPECT_EQ(encoded.begin().key(), caseName(kind.kindCase()));
        // Going through dump and parse, not just the json value, also checks that numbers such as
        // 0.1 and the UTF-8 text survive being printed.
        const AnnotationKind decoded = AnnotationKind::fromJson(json::parse(encoded.dump()));
        EXPECT_EQ(decoded, kind) << encoded.dump();
        EXPECT_EQ(decoded.kindCase(), kind.kindCase());
    }
}

// A round trip alone would still pass if writer and reader changed a name together. These literals
// catch that, since files already stored use the old names.
TEST(AnnotationKind, WrittenMemberNamesFollowTheStoredForm)
{
    const struct {
        AnnotationKind kind;
        const char* text;
    } cases[] = {
        { AnnotationKind::arrow({ 1, 2 }, { 3, 4 }), R"({"arrow":{"from":[1.0,2.0],"to":[3.0,4.0]}})" },
        { AnnotationKind::shape(ShapeVariant::ellipse, VeskRect(1, 2, 3, 4)), R"({"shape":{"_0":"ellipse","_1":[[1.0,2.0],[3.0,4.0]]}})" },
        { AnnotationKind::text(TextContent { "hi", VeskRect(0, 0, 1, 1) }), R"({"text":{"_0":{"rect":[[0.0,0.0],[1.0,1.0]],"text":"hi"}}})" },
        { AnnotationKind::emoji("x", VeskRect(0, 0, 1, 1)), R"({"emoji":{"_0":"x","_1":[[0.0,0.0],[1.0,1.0]]}})" },
        { AnnotationKind::counter({ 10, 20 }), R"({"counter":{"center":[10.0,20.0]}})" },
        { AnnotationKind::pen({}), R"({"pen":{"_0":[]}})" },
        { AnnotationKind::redact(VeskRect(0, 0, 1, 1)), R"({"redact":{"_0":[[0.0,0.0],[1.0,1.0]]}})" },
    };
    // Both sides are compared as parsed values, so spacing and member order in the literals do not
    // matter.
    for (const auto& c : cases)
        EXPECT_EQ(c.kind.toJson(), json::parse(c.text));
}

TEST(AnnotationKind, CounterDecodesFromIntegerPoint)
{
    const json stored = json::parse(R"({"counter":{"center":[10,20]}})");
    const AnnotationKind kind = AnnotationKind::fromJson(stored);
    // Checked with ASSERT because the next line dereferences the result of as without testing it.
    ASSERT_TRUE(kind.is<AnnotationKind::Counter>());
    EXPECT_EQ(kind.as<AnnotationKind::Counter>()->center, (VeskPoint { 10, 20 }));
    EXPECT_EQ(kind.toJson(), stored); // 10 and 10.0 are the same JSON value
}

// Only known case names count. Two of them, none, or a single unknown one such as "square" all
// give the same error, with an empty coding path because it arises at the outermost object.
TEST(AnnotationKind, OuterObjectMustNameExactlyOneCase)
{
    const char* cases[] = {
        R"({"arrow":{"from":[0,0],"to":[1,1]},"line":{"from":[0,0],"to":[1,1]}})",
        R"({})",
        R"({"square":{"_0":[[0,0],[1,1]]}})",
    };
    for (const char* text : cases) {
        const auto error = decodeError(json::parse(text));
        ASSERT_TRUE(error) << text;
        EXPECT_EQ(error->errorCase(), VeskDecodingError::Case::typeMismatch) << text;
        EXPECT_EQ(error->description(), "Invalid number of keys found, expected one.") << text;
        EXPECT_EQ(error->codingPath(), "") << text;
    }
    // The unknown member "note" is skipped, which leaves one known name, so this decodes as a
    // plain arrow.
    const AnnotationKind withExtra = AnnotationKind::fromJson(json::parse(R"({"arrow":{"from":[0,0],"to":[1,1]},"note":"ignored"})"));
    EXPECT_EQ(withExtra, AnnotationKind::arrow({ 0, 0 }, { 1, 1 }));
}

// The error case tells what went wrong: dataCorrupted for a string that names no shape (capitals
// matter, so "Rect" fails), keyNotFound for an absent member, typeMismatch for the wrong JSON
// type, and valueNotFound for an array that is too short or holds null. A rectangle is an array of
// two pairs, so [[0,0]] runs out of values in the same way as the point [0].
TEST(AnnotationKind, MalformedPayloadsFailWithTheirKind)
{
    using Case = VeskDecodingError::Case;
    const struct {
        const char* text;
        Case expected;
    } cases[] = {
        { R"({"shape":{"_0":"square","_1":[[0,0],[1,1]]}})", Case::dataCorrupted },
        { R"({"shape":{"_0":"Rect","_1":[[0,0],[1,1]]}})", Case::dataCorrupted },
        { R"({"arrow":{"from":[0,0]}})", Case::keyNotFound },
        { R"({"arrow":{"from":"0,0","to":[1,1]}})", Case::typeMismatch },
        { R"({"arrow":{"from":[0],"to":[1,1]}})", Case::valueNotFound },
        { R"({"arrow":{"from":[0,null],"to":[1,1]}})", Case::valueNotFound },
        { R"({"counter":{}})", Case::keyNotFound },
        { R"({"counter":[1,2]})", Case::typeMismatch },
        { R"({"pen":{"_0":[[0,0],"x"]}})", Case::typeMismatch },
        { R"({"pen":{"_0":{}}})", Case::typeMismatch },
        { R"({"text":{"_0":{"text":"a"}}})", Case::keyNotFound },
        { R"({"text":{"_0":{"text":5,"rect":[[0,0],[1,1]]}}})", Case::typeMismatch },
        { R"({"redact":{"_0":[[0,0]]}})", Case::valueNotFound },
    };
    for (const auto& c : cases) {
        const auto error = decodeError(json::parse(c.text));
        // Stops here on a successful decode, since the lines below dereference the error.
        ASSERT_TRUE(error) << c.text;
        EXPECT_EQ(error->errorCase(), c.expected) << c.text << ": " << error->what();
    }
}

TEST(AnnotationKind, EmptyPenRoundTripsAndEqualsAnotherEmptyPen)
{
    const AnnotationKind pen = AnnotationKind::pen({});
    EXPECT_EQ(pen.toJson(), json::parse(R"({"pen":{"_0":[]}})"));
    EXPECT_EQ(AnnotationKind::fromJson(pen.toJson()), AnnotationKind::pen({}));
    // No points and one point at the origin must stay distinct.
    EXPECT_NE(pen, AnnotationKind::pen({ { 0, 0 } }));
}

// Each pair carries the same geometry, so only the kind, or the variant inside a shape, can tell
// the two apart.
TEST(AnnotationKind, CasesWithEqualPointsAreStillDifferent)
{
    EXPECT_NE(AnnotationKind::arrow({ 0, 0 }, { 5, 5 }), AnnotationKind::line({ 0, 0 }, { 5, 5 }));
    EXPECT_NE(AnnotationKind::shape(ShapeVariant::rect, VeskRect(0, 0, 5, 5)), AnnotationKind::shape(ShapeVariant::ellipse, VeskRect(0, 0, 5, 5)));
    EXPECT_NE(AnnotationKind::redact(VeskRect(0, 0, 5, 5)), AnnotationKind::shape(ShapeVariant::rect, VeskRect(0, 0, 5, 5)));
}

TEST(AnnotationKind, TextsCompareByCanonicalEquivalence)
{
    const QString precomposed = QString::fromUtf8("Caf\xC3\xA9");   // é as one code point
    const QString decomposed = QString::fromUtf8("Cafe\xCC\x81");   // e + combining acute
    // QString compares code units, so the two spellings differ here. Were they equal, the checks
    // below would prove nothing about canonical equivalence.
    ASSERT_NE(precomposed, decomposed);
    const VeskRect box(0, 0, 10, 10);
    EXPECT_EQ(AnnotationKind::text({ precomposed, box }), AnnotationKind::text({ decomposed, box }));
    EXPECT_EQ(AnnotationKind::emoji(precomposed, box), AnnotationKind::emoji(decomposed, box));
    // Equivalence does not ignore accents, and the box still counts: a height of 11 instead of 10
    // makes the last pair unequal.
    EXPECT_NE(AnnotationKind::text({ precomposed, box }), AnnotationKind::text({ "Cafe", box }));
    EXPECT_NE(AnnotationKind::text({ precomposed, box }), AnnotationKind::text({ precomposed, VeskRect(0, 0, 10, 11) }));
}

TEST(Annotation, IdentityIsPartOfEquality)
{
    const VeskStyle style(VeskColor::defaultAnnotationColor, 5, 18, true, 12);
    const AnnotationKind kind = AnnotationKind::counter({ 1, 1 });
    const QUuid id = QUuid::createUuid();
    EXPECT_EQ((Annotation { id, kind, style }), (Annotation { id, kind, style }));
    EXPECT_NE((Annotation { id, kind, style }), (Annotation { QUuid::createUuid(), kind, style }));
    VeskStyle thicker = style;
    thicker.lineWidth = 8;
    // Same id and kind, so the line width alone makes the difference.
    EXPECT_NE((Annotation { id, kind, style }), (Annotation { id, kind, thicker }));
}

TEST(ShapeVariant, RawValuesAreExact)
{
    for (ShapeVariant variant : allShapeVariants)
        EXPECT_EQ(shapeVariantFromRawValue(rawValue(variant)), variant);
    // The loop above accepts any spelling that reads back to its own variant, so this literal pins
    // one.
    EXPECT_EQ(rawValue(ShapeVariant::filledRect), "filledRect");
    EXPECT_FALSE(shapeVariantFromRawValue("filledrect"));
    EXPECT_FALSE(shapeVariantFromRawValue(""));
}
