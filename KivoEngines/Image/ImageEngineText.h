#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace kivo {

// An engine text with inserted values: the pattern (its English text with
// "%@" for each value) looked up in the engines' table, then each "%@" filled
// in order. Values are never looked up themselves.
std::string engineTextWithValues(std::string_view patternKey, std::initializer_list<std::string> values);

}
