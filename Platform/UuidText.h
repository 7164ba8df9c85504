#pragma once

#include <QtCore/QUuid>

#include <optional>
#include <string>

namespace kivo {

// UUIDs in stored records and file names: the 36-character canonical form in
// upper case, as the family's sibling apps write them.
std::string uuidText(const QUuid& id);
// A UUID in canonical text form, either letter case; nothing for anything else
// (braces, missing hyphens, stray characters).
std::optional<QUuid> uuidFromText(const std::string& text);

}
