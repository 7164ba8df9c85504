#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace kivo {

// A localized pattern with its placeholders filled in order: each "%@",
// "%d" or "%lld" takes the next text. Filled texts are not searched again, so a
// file name holding "%@" stays as it is.
std::string formatEngineText(std::string_view pattern, std::initializer_list<std::string_view> values);

// The localized pattern of `englishKey` filled in order.
std::string engineText(std::string_view englishKey, std::initializer_list<std::string_view> values);

}
