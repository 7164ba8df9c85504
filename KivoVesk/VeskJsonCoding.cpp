/*
 * Writes points and rectangles as nested JSON arrays and reads JSON values back with strict type
 * checks. Each decoder tests the type before it reads, and reports a mismatch through failType, so
 * the library's accessors do not meet a wrong type. Paths grow as decoding descends, from
 * decodeRect through decodePair to decodeNumber, so an error names the element that failed.
 */
#include "KivoVesk/VeskJsonCoding.h"

#include "KivoVesk/VeskDecodingError.h"

#include <nlohmann/json.hpp>

namespace kivo::VeskJsonCoding {

using nlohmann::json;
using Case = VeskDecodingError::Case;

namespace {

[[noreturn]] void fail(Case errorCase, const std::string& description, const std::string& path)
{
    throw VeskDecodingError(errorCase, description, path);
}

// Null where a value is required reads as "value not found", any other wrong
// type as a type mismatch, as the stores that wrote these files did.
[[noreturn]] void failType(const json& value, const char* expected, const std::string& path)
{
    if (value.is_null())
        fail(Case::valueNotFound, std::string("Expected ") + expected + " value but found null instead.", path);
    fail(Case::typeMismatch, std::string("Expected to decode ") + expected + " but found " + value.type_name() + " instead.", path);
}

std::string elementPath(const std::string& path, std::size_t index)
{
    // Array positions are spelled like members: index 1 under "frame" reads "frame.Index 1".
    return memberPath(path, "Index " + std::to_string(index));
}

}

std::string memberPath(const std::string& path, const std::string& member)
{
    // An empty path is the top level, so the member stands alone without a leading dot.
    return path.empty() ? member : path + "." + member;
}

json encodePoint(VeskPoint point)
{
    return json::array({ point.x, point.y });
}

json encodeRect(const VeskRect& rect)
{
    return json::array({ json::array({ rect.origin.x, rect.origin.y }), json::array({ rect.size.width, rect.size.height }) });
}

void requireObject(const json& value, const std::string& path)
{
    if (!value.is_object())
        failType(value, "Dictionary", path);
}

void requireArray(const json& value, const std::string& path)
{
    if (!value.is_array())
        failType(value, "Array", path);
}

const json& requireMember(const json& object, const char* key, const std::string& path)
{
    const auto found = object.find(key);
    // The path in this error is that of the containing object; the missing key appears only in the
    // message.
    if (found == object.end())
        fail(Case::keyNotFound, std::string("No value associated with key \"") + key + "\".", path);
    // The reference points into the object passed in, so that object must outlive its use.
    return *found;
}

bool isAbsent(const json& object, const char* key)
{
    const auto found = object.find(key);
    return found == object.end() || found->is_null();
}

double decodeNumber(const json& value, const std::string& path)
{
    // Integers pass too, so 3 decodes as 3.0, but the string "3" and true are refused.
    if (!value.is_number())
        failType(value, "Double", path);
    return value.get<double>();
}

bool decodeBool(const json& value, const std::string& path)
{
    if (!value.is_boolean())
        failType(value, "Bool", path);
    return value.get<bool>();
}

QString decodeString(const json& value, const std::string& path)
{
    if (!value.is_string())
        failType(value, "String", path);
    // Borrows the stored string without a copy; passing its size keeps text after an embedded zero
    // character.
    const auto& text = value.get_ref<const std::string&>();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

namespace {

// The first two numbers of an unkeyed array; further elements are ignored.
std::pair<double, double> decodePair(const json& value, const std::string& path)
{
    if (!value.is_array())
        failType(value, "Array", path);
    // Indexing a const array does no bounds check, so the length is tested first. The path names
    // the first missing element: [7] has size 1 and fails at "Index 1".
    if (value.size() < 2)
        fail(Case::valueNotFound, "Unkeyed container is at end.", elementPath(path, value.size()));
    return { decodeNumber(value[0], elementPath(path, 0)), decodeNumber(value[1], elementPath(path, 1)) };
}

}

VeskPoint decodePoint(const json& value, const std::string& path)
{
    const auto [x, y] = decodePair(value, path);
    return { x, y };
}

VeskRect decodeRect(const json& value, const std::string& path)
{
    if (!value.is_array())
        failType(value, "Array", path);
    if (value.size() < 2)
        fail(Case::valueNotFound, "Unkeyed container is at end.", elementPath(path, value.size()));
    // Each inner pair gets its own path, so a bad height in a top-level rectangle is reported at
    // "Index 1.Index 1".
    const auto [x, y] = decodePair(value[0], elementPath(path, 0));
    const auto [width, height] = decodePair(value[1], elementPath(path, 1));
    return VeskRect(x, y, width, height);
}

}
