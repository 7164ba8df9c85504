/*
 * Compares text payloads and converts them to and from JSON, where a missing member or a wrong
 * type ends the decoding with an exception.
 */
#include "KivoVesk/TextContent.h"

#include "KivoVesk/VeskDecodingError.h"
#include "KivoVesk/VeskJsonCoding.h"

#include <nlohmann/json.hpp>

namespace kivo {

bool canonicallyEqual(const QString& a, const QString& b)
{
    // Identical strings skip the two normalized copies; only differing ones are composed, so "e"
    // plus a combining acute equals the single letter "é".
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool TextContent::operator==(const TextContent& other) const
{
    return rect == other.rect && canonicallyEqual(text, other.text);
}

nlohmann::json TextContent::toJson() const
{
    return { { "text", text.toStdString() }, { "rect", VeskJsonCoding::encodeRect(rect) } };
}

TextContent TextContent::fromJson(const nlohmann::json& json)
{
    using namespace VeskJsonCoding;
    requireObject(json, "");
    TextContent content;
    content.text = decodeString(requireMember(json, "text", ""), "text");
    content.rect = decodeRect(requireMember(json, "rect", ""), "rect");
    return content;
}

}
