#pragma once

#include "KivoVesk/VeskGeometryTypes.h"

#include <nlohmann/json_fwd.hpp>

#include <QtCore/QString>

namespace kivo {

// The payload of a text annotation: its text and its box in canvas points.
struct TextContent {
    QString text;
    VeskRect rect;

    // Canonically equivalent texts (precomposed or decomposed letters) are equal;
    // rectangles compare with rectangle equality.
    bool operator==(const TextContent& other) const;

    // {"text": string, "rect": [[x, y], [w, h]]}.
    nlohmann::json toJson() const;
    // Throws VeskDecodingError.
    static TextContent fromJson(const nlohmann::json& json);
};

// Unicode canonical equivalence, shared by text and emoji comparisons.
bool canonicallyEqual(const QString& a, const QString& b);

}
