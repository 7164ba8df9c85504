/*
 * Writes QUuids as text and reads them back, checking the shape by hand before Qt parses it.
 */
#include "Platform/UuidText.h"

#include <cctype>

namespace kivo {

std::string uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::optional<QUuid> uuidFromText(const std::string& text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
    }
    QUuid id = QUuid::fromString(QString::fromStdString(text));
    // A failed parse and the all-zero text both give a null QUuid, so that one text is let through
    // by name.
    if (id.isNull() && text != "00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    return id;
}

}
