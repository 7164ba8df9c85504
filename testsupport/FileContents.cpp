/*
 * Returns a file's bytes or a folder's entry names as plain values.
 */
#include "testsupport/FileContents.h"

#include <fstream>
#include <iterator>

namespace kivo::test {

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Not recursive; a folder that cannot be opened throws filesystem_error instead of giving an empty
// set.
std::set<std::string> folderEntryNames(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

}
