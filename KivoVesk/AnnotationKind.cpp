/*
 * Converts an annotation's kind to JSON and back. Writing visits the held alternative and wraps
 * its payload in an object with one member named by the case. Reading finds that one member, then
 * decodes its payload with the decoders for points, rectangles, strings and text. Each decoder is
 * given the path of its value, so an error names the place in the document. The two directions
 * must change together, as they share the member names.
 */
#include "KivoVesk/AnnotationKind.h"

#include "KivoVesk/VeskDecodingError.h"
#include "KivoVesk/VeskJsonCoding.h"

#include <nlohmann/json.hpp>

#include <array>

namespace kivo {

using nlohmann::json;
using namespace VeskJsonCoding;

namespace {

// Indexed by the value of Case, so the order must match the enum and the variant. Swapping two
// names would write one kind under the other's name.
constexpr std::array<const char*, 8> caseNames { "arrow", "line", "shape", "text", "emoji", "counter", "pen", "redact" };

// Re-throws a nested decoder's failure with its path below `prefix`.
template <typename Function>
auto nested(const std::string& prefix, Function&& function)
{
    // Keeps the error's case and description and changes only its path, which the inner decoder
    // gives relative to its own value.
    try {
        return function();
    } catch (const VeskDecodingError& error) {
        throw VeskDecodingError(error.errorCase(), error.description(), memberPath(prefix, error.codingPath()));
    }
}

}

const char* caseName(AnnotationKind::Case kindCase)
{
    return caseNames[static_cast<std::size_t>(kindCase)];
}

bool AnnotationKind::Emoji::operator==(const Emoji& other) const
{
    // Text goes through canonicallyEqual because QString's == compares code units, which a
    // defaulted operator would use.
    return rect == other.rect && canonicallyEqual(emoji, other.emoji);
}

json AnnotationKind::toJson() const
{
    json inner = std::visit(
        [](const auto& value) -> json {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Arrow> || std::is_same_v<T, Line>) {
                // nlohmann::json turns a brace list of pairs that each start with a string into an
                // object, not an array.
                return { { "from", encodePoint(value.from) }, { "to", encodePoint(value.to) } };
            } else if constexpr (std::is_same_v<T, Shape>) {
                return { { "_0", std::string(rawValue(value.variant)) }, { "_1", encodeRect(value.rect) } };
            } else if constexpr (std::is_same_v<T, Text>) {
                return { { "_0", value.content.toJson() } };
            } else if constexpr (std::is_same_v<T, Emoji>) {
                return { { "_0", value.emoji.toStdString() }, { "_1", encodeRect(value.rect) } };
            } else if constexpr (std::is_same_v<T, Counter>) {
                return { { "center", encodePoint(value.center) } };
            } else if constexpr (std::is_same_v<T, Pen>) {
                // Starts as an array so that a pen without points is written as [] and not as
                // null.
                json points = json::array();
                for (const VeskPoint& point : value.points)
                    points.push_back(encodePoint(point));
                return { { "_0", std::move(points) } };
            } else {
                // A ninth alternative would land in this branch; the assertion stops the build
                // until it has its own.
                static_assert(std::is_same_v<T, Redact>);
                return { { "_0", encodeRect(value.rect) } };
            }
        },
        m_payload);
    return { { caseName(kindCase()), std::move(inner) } };
}

AnnotationKind AnnotationKind::fromJson(const json& json)
{
    requireObject(json, "");

    // Members that name no case are ignored; of those that do there must be one.
    std::optional<Case> found;
    int caseCount = 0;
    for (std::size_t index = 0; index < caseNames.size(); ++index) {
        // Counts names, whatever their values. {"arrow": ..., "note": 1} gives 1 and is read as an
        // arrow; {"arrow": ..., "line": ...} gives 2 and {} gives 0, and both are refused.
        if (json.contains(caseNames[index])) {
            found = static_cast<Case>(index);
            ++caseCount;
        }
    }
    if (caseCount != 1)
        throw VeskDecodingError(VeskDecodingError::Case::typeMismatch, "Invalid number of keys found, expected one.", "");

    const std::string path = caseName(*found);
    // operator[] on a const object needs the key to exist, which the count above has made sure of.
    const auto& inner = json[path];
    requireObject(inner, path);
    const auto member = [&](const char* key) -> const nlohmann::json& { return requireMember(inner, key, path); };
    const auto at = [&](const char* key) { return memberPath(path, key); };

    switch (*found) {
    case Case::arrow:
        return Arrow { decodePoint(member("from"), at("from")), decodePoint(member("to"), at("to")) };
    case Case::line:
        return Line { decodePoint(member("from"), at("from")), decodePoint(member("to"), at("to")) };
    case Case::shape: {
        const auto& rawJson = member("_0");
        const QString raw = decodeString(rawJson, at("_0"));
        const auto variant = shapeVariantFromRawValue(raw.toStdString());
        // An unknown variant name is an error, not a default, although Shape itself starts as a
        // rect.
        if (!variant)
            throw VeskDecodingError(VeskDecodingError::Case::dataCorrupted,
                "Cannot initialize ShapeVariant from invalid String value " + raw.toStdString(), at("_0"));
        return Shape { *variant, decodeRect(member("_1"), at("_1")) };
    }
    case Case::text:
        return Text { nested(at("_0"), [&] { return TextContent::fromJson(member("_0")); }) };
    case Case::emoji:
        return Emoji { decodeString(member("_0"), at("_0")), decodeRect(member("_1"), at("_1")) };
    case Case::counter:
        return Counter { decodePoint(member("center"), at("center")) };
    case Case::pen: {
        const auto& list = member("_0");
        requireArray(list, at("_0"));
        Pen pen;
        pen.points.reserve(list.size());
        // The index goes into the path, so a bad third point is reported at "Index 2".
        for (std::size_t index = 0; index < list.size(); ++index)
            pen.points.push_back(decodePoint(list[index], memberPath(at("_0"), "Index " + std::to_string(index))));
        return pen;
    }
    case Case::redact:
        return Redact { decodeRect(member("_0"), at("_0")) };
    }
    // Each case above returns or throws, so no value found by the loop gets here.
    throw VeskDecodingError(VeskDecodingError::Case::dataCorrupted, "Unknown annotation kind.", path);
}

}
