#pragma once

#include <string>
#include <string_view>

namespace kivo {

// The engines' string table, where every message is keyed by its English text.
inline constexpr std::string_view engineStringTable = "KivoKit_KivoEngines";

std::string engineString(std::string_view englishKey);

// "<localised lead> \"<file name>\"." as the engine errors word it. The lead is
// looked up alone so translators never see a file name.
std::string engineMessageNamingFile(std::string_view englishLead, std::string_view fileName);

}
