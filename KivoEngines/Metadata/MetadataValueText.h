#pragma once

#include <string>
#include <vector>

namespace kivo {

// How metadata values are written as text: a whole number in decimal, a
// fraction in its shortest exact decimal form ("0.004"), a list in
// parentheses with ", " between its values.
std::string metadataNumberText(double value);
std::string metadataListText(const std::vector<std::string>& values);

}
