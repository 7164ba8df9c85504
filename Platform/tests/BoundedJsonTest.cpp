/*
 * Checks that bracket nesting is measured on the raw text and that parsing refuses input beyond 64
 * levels, either by throwing or by returning a discarded value.
 */
#include "Platform/BoundedJson.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// Depth 3 gives "[[[]]]"; opening brackets come first, so the one at index n reaches level n + 1.
std::string nested(std::size_t depth, char open = '[', char close = ']')
{
    return std::string(depth, open) + std::string(depth, close);
}

TEST(BoundedJson, NestingIsCountedOutsideStringsOnly)
{
    struct Case {
        std::string text;
        std::optional<std::size_t> passesAt;
    };
    // The number is the index of the bracket that opens level 65. In the fifth case the prefix
    // takes 5 characters and one level, so it is the 64th inner bracket: 5 + 63 = 68.
    const Case cases[] = {
        { nested(64), std::nullopt },
        { nested(65), 64 },
        { nested(64, '{', '}'), std::nullopt }, // not valid JSON, but only brackets count here
        { "{\"a\":" + nested(63) + "}", std::nullopt },
        { "{\"a\":" + nested(64) + "}", 68 },
        { "[\"" + std::string(200, '[') + "\"]", std::nullopt },
        { "[\"\\\"" + std::string(200, '[') + "\"]", std::nullopt }, // an escaped quote does not end the string
        { "[\"\\\\\"," + nested(64) + "]", 69 },          // an escaped backslash does
        { "]]]]" + nested(64), std::nullopt },                      // stray closers never go below zero
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonNestingPassesAt(c.text), c.passesAt) << c.text.substr(0, 80);
}

TEST(BoundedJson, TooDeepIsAParseErrorOrDiscardedAndNeverBuilt)
{
    // Far deeper than a recursive parser's stack could be expected to hold, so the refusal has to
    // come before any descent.
    const std::string deep = nested(5'000'000); // 10 MB of brackets
    EXPECT_THROW(parseBoundedJson(deep), nlohmann::json::parse_error);
    EXPECT_TRUE(parseBoundedJsonOrDiscarded(deep).is_discarded());
    EXPECT_EQ(parseBoundedJson("{\"a\":[1,{\"b\":2}]}")["a"][1]["b"], 2);
    EXPECT_THROW(parseBoundedJson("{"), nlohmann::json::parse_error);
    EXPECT_TRUE(parseBoundedJsonOrDiscarded("{").is_discarded());
}

}
}
