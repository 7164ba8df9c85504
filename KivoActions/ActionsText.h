#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kivo {

// Texts of the upload module, looked up in its own table with the English text as key.
inline constexpr const char* actionsTable = "KivoKit_KivoActions";

std::string actionsText(std::string_view englishKey);
// The shelf's texts, in a table of their own ("KivoActions").
std::string actionsShelfText(std::string_view englishKey);
// A shelf text with one "%lld" count, in the plural form for the count.
std::string actionsShelfCountedFormat(std::string_view englishKey, std::int64_t count);
// Looks up the key, then fills each "%@" and "%lld" in order with the values.
std::string actionsFormat(std::string_view englishKey, std::initializer_list<std::string> values);
// A key with one "%lld" count: the table's plural form for the count, filled.
std::string actionsCountedFormat(std::string_view englishKey, std::int64_t count);

}
