#pragma once

#include "KivoVesk/VeskGeometryTypes.h"

#include <nlohmann/json_fwd.hpp>

#include <QtCore/QString>

#include <string>

namespace kivo {

// The JSON forms shared by the document model: points as [x, y], rectangles as
// [[x, y], [width, height]] (raw fields, not standardized), numbers as JSON
// numbers. Decoders throw VeskDecodingError with the member path that failed.
namespace VeskJsonCoding {

nlohmann::json encodePoint(VeskPoint point);
nlohmann::json encodeRect(const VeskRect& rect);

// `path` names the value for the error ("" for the top).
void requireObject(const nlohmann::json& value, const std::string& path);
void requireArray(const nlohmann::json& value, const std::string& path);
// The member, or keyNotFound. The object itself must already be an object.
const nlohmann::json& requireMember(const nlohmann::json& object, const char* key, const std::string& path);
// True when the member is missing or null.
bool isAbsent(const nlohmann::json& object, const char* key);

double decodeNumber(const nlohmann::json& value, const std::string& path);
bool decodeBool(const nlohmann::json& value, const std::string& path);
QString decodeString(const nlohmann::json& value, const std::string& path);
VeskPoint decodePoint(const nlohmann::json& value, const std::string& path);
VeskRect decodeRect(const nlohmann::json& value, const std::string& path);

// "a.b" for member b of a.
std::string memberPath(const std::string& path, const std::string& member);

}

}
