#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kivo {

// A looked-up engine text whose placeholders ("%@", "%lld", "%d") are filled,
// in order, with the given texts. The key is looked up whole, so a translation
// may move its placeholders.
std::string engineStringFormatted(std::string_view englishKey, std::initializer_list<std::string> arguments);
// A key with one count: the table's plural form for the count, filled.
std::string engineStringCounted(std::string_view englishKey, std::int64_t count);

}
