#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kivo::test {

// Passes when the folder holds nothing; else names what was left in it.
inline ::testing::AssertionResult nothingLeftIn(const std::filesystem::path& folder)
{
    std::string left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        left += " " + entry.path().filename().string();
    if (left.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "left behind in " << folder.string() << ":" << left;
}

}
