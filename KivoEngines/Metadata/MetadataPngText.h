#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kivo {

// The PNG group of a PNG file's metadata, read from its chunks without
// decoding the picture: the text chunks (tEXt, zTXt, iTXt) by keyword, the
// gamma, the physical pixel density and the sRGB rendering intent. Empty for
// anything that is not a PNG. Chunks after a damaged one are not read.
std::vector<std::pair<std::string, std::string>> readPngTextFields(const std::string& bytes);

}
