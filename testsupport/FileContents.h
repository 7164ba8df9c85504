#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace kivo::test {

// The whole file as bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// The names of what a folder holds, hidden ones (a stage left behind) included.
std::set<std::string> folderEntryNames(const std::filesystem::path& folder);

}
