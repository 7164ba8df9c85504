#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace kivo {

// A looked-up engine text whose placeholders ("%@", "%lld", "%d") are filled,
// in order, with the given texts. The key is looked up whole, so a translation
// may move its placeholders.
std::string engineStringFormatted(std::string_view englishKey, std::initializer_list<std::string> arguments);

}
