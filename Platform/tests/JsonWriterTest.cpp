/*
 * Checks a JSON writer from two sides. A table fixes the exact bytes for key order, number forms,
 * escapes, invalid UTF-8, binary and indentation under each option. The other tests compare whole
 * documents with nlohmann's own dump, or parse the output again and expect the same value, for
 * doubles down to the last bit.
 */
#include "Platform/JsonWriter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace kivo;
using json = nlohmann::json;

namespace jsonWriterTestLocal {

struct WriteCase {
    const char* name;
    json value;
    JsonWriteOptions options;
    std::string expected;
};

class JsonWriterBytes : public ::testing::TestWithParam<WriteCase> { };

// Named option sets for the table below; each changes one setting, so a differing result can be
// traced to it.
const JsonWriteOptions compact {};
const JsonWriteOptions pretty { .pretty = true };
const JsonWriteOptions slashes { .escapeSlashes = true };
const JsonWriteOptions wholeAsInteger { .wholeDoublesAsIntegers = true };

}
using namespace jsonWriterTestLocal;

TEST_P(JsonWriterBytes, WritesExactly)
{
    const auto& row = GetParam();
    EXPECT_EQ(writeJson(row.value, row.options), row.expected);
}

// Keys sort by byte value, so "B" (0x42) comes before "a" (0x61). 28.0 keeps its point unless
// whole doubles are asked for as integers, and 1e300 stays a double even then, being beyond any
// 64-bit integer. JSON cannot express NaN or infinity, so they become null. Each bad byte in these
// rows gives one replacement character, EF BF BD: two for FF C3, and two for the overlong C0 AF.
// The bytes 00 FF 10 become "AP8Q".
INSTANTIATE_TEST_SUITE_P(Cases, JsonWriterBytes,
    ::testing::Values(
        WriteCase { "sortedCompactKeys", json { { "b", 1 }, { "a", json::array({ true, nullptr }) }, { "B", false } }, compact,
            R"({"B":false,"a":[true,null],"b":1})" },
        WriteCase { "nestedKeysSortedToo", json { { "z", json { { "y", 1 }, { "x", 2 } } } }, compact, R"({"z":{"x":2,"y":1}})" },
        WriteCase { "shortestDouble", 0.35294117647058826, compact, "0.35294117647058826" },
        WriteCase { "tenth", 0.1, compact, "0.1" },
        WriteCase { "wholeDoubleKeepsItsPoint", 28.0, compact, "28.0" },
        WriteCase { "wholeDoubleAsInteger", 28.0, wholeAsInteger, "28" },
        WriteCase { "negativeWholeAsInteger", -3.0, wholeAsInteger, "-3" },
        WriteCase { "fractionUnchangedByIntegerOption", 2.5, wholeAsInteger, "2.5" },
        WriteCase { "hugeWholeStaysDouble", 1e300, wholeAsInteger, "1e+300" },
        WriteCase { "largeExponent", 1e100, compact, "1e+100" },
        WriteCase { "tinyExponent", 5e-324, compact, "5e-324" },
        WriteCase { "notANumberIsNull", std::numeric_limits<double>::quiet_NaN(), compact, "null" },
        WriteCase { "infinityIsNull", std::numeric_limits<double>::infinity(), compact, "null" },
        WriteCase { "integerExtremes", json::array({ std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max() }),
            compact, "[-9223372036854775808,18446744073709551615]" },
        WriteCase { "slashAsIs", "a/b", compact, R"("a/b")" },
        WriteCase { "slashEscaped", "a/b", slashes, R"("a\/b")" },
        WriteCase { "slashInKeyEscaped", json { { "p/q", 1 } }, slashes, R"({"p\/q":1})" },
        WriteCase { "nonAsciiAsUtf8", "Ảnh 😀 é", compact, "\"Ảnh 😀 é\"" },
        WriteCase { "namedEscapes", "\"\\\n\t\r\b\f", compact, R"("\"\\\n\t\r\b\f")" },
        WriteCase { "otherControlsAsUnicodeEscapes", std::string("\x01\x1f\x7f", 3), compact, "\"\\u0001\\u001f\x7f\"" },
        WriteCase { "nulCharacter", std::string("a\0b", 3), compact, R"("a\u0000b")" },
        WriteCase { "invalidUtf8Replaced", std::string("a\xff\xc3"), compact, "\"a\xEF\xBF\xBD\xEF\xBF\xBD\"" },
        WriteCase { "overlongUtf8Replaced", std::string("\xc0\xaf"), compact, "\"\xEF\xBF\xBD\xEF\xBF\xBD\"" },
        WriteCase { "binaryAsBase64", json::binary({ 0x00, 0xFF, 0x10 }), compact, R"("AP8Q")" },
        WriteCase { "emptyContainers", json { { "a", json::array() }, { "o", json::object() } }, compact, R"({"a":[],"o":{}})" },
        WriteCase { "prettyNested", json { { "b", json::object() }, { "a", json::array({ 1, json { { "k", "v" } } }) } }, pretty,
            "{\n  \"a\": [\n    1,\n    {\n      \"k\": \"v\"\n    }\n  ],\n  \"b\": {}\n}" },
        WriteCase { "prettyScalar", 1, pretty, "1" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonWriter, PrettyMatchesTheLayoutOfNlohmannsTwoSpaceDump)
{
    // Includes an empty array inside an object, where an indenting writer could easily add a stray
    // line break.
    auto value = json::parse(R"({"list":[1,2,{"x":[]}],"map":{"a":null,"b":"t"},"n":0.5})");
    EXPECT_EQ(writeJson(value, { .pretty = true }), value.dump(2));
    EXPECT_EQ(writeJson(value), value.dump());
}

TEST(JsonWriter, EveryDoubleReadsBackBitForBit)
{
    // A fixed seed, so that a failing value turns up again on the next run.
    std::mt19937_64 random(20261214);
    int checked = 0;
    for (int i = 0; i < 20000; ++i) {
        // Random bits, not random numbers, reach all signs and exponents, subnormals included.
        std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // NaN and infinity are written as null and cannot come back. They take one exponent
        // pattern in 2048, about 10 of the 20000 draws.
        if (!std::isfinite(value))
            continue;
        for (const auto& options : { JsonWriteOptions {}, JsonWriteOptions { .wholeDoublesAsIntegers = true } }) {
            auto text = writeJson(json(value), options);
            double back = json::parse(text).get<double>();
            // Compares bits because == would accept -0.0 for 0.0.
            ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
        }
        ++checked;
    }
    // Guards against a loop that skipped nearly everything and so proved nothing.
    EXPECT_GT(checked, 19000);
}

TEST(JsonWriter, OutputParsesBackToTheSameValue)
{
    // Mixes quotes, a slash, a control character and a non-ASCII letter, so that each option set
    // must still give text that parses to an equal value.
    auto value = json::parse(R"({"s":"a/\"b\"\u0001\u00e9","n":[-1,2.5,1e-7,null,true],"o":{"z":{},"a":[]}})");
    for (const auto& options : { JsonWriteOptions {}, JsonWriteOptions { .pretty = true }, JsonWriteOptions { .escapeSlashes = true } })
        EXPECT_EQ(json::parse(writeJson(value, options)), value);
}
