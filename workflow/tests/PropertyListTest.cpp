/*
 * Checks property lists in the binary and the XML form against Python's plistlib, so that a
 * mistake shared by the project's own writer and reader can't go unseen. In one direction
 * encodeBinary writes a sample that Python dumps as JSON; in the other Python writes files that
 * decode reads. Two tests cover the equality of PlistValue and its conversion from and to JSON
 * preferences. The rest builds damaged input by hand, binary through assembleBinary and
 * patchedTail and XML from literals, and expectRefused feeds it to decode, which must throw
 * readCorrupt.
 */
#include "testsupport/FileContents.h"
#include "testsupport/PythonInterpreter.h"
#include "LoopbackPeers.h"
#include "testsupport/TemporaryFolder.h"
#include "workflow/PropertyList.h"
#include "workflow/PropertyListError.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace kivo;
using namespace kivo::test;

namespace {

// Python's plistlib, an independent reader and writer of both forms.
std::string plistlib(const std::string& script, const std::filesystem::path& file)
{
    // With -c the script text comes first, so the file's path reaches the script as sys.argv[1].
    return runHelper(pythonInterpreter(), { "-c", QString::fromStdString(script), QString::fromStdString(file.string()) });
}

// JSON has no bytes or dates, so these come out as text tagged "data:" or "date:", and any other
// unknown type raises. Sorted keys, unescaped text and the empty end (no final newline) make the
// output one fixed string that can be compared whole.
constexpr const char* dumpScript = R"(
import base64, datetime, json, plistlib, sys
def plain(o):
    if isinstance(o, bytes): return "data:" + base64.b64encode(o).decode()
    if isinstance(o, datetime.datetime): return "date:" + o.isoformat()
    raise TypeError(o)
with open(sys.argv[1], "rb") as f: value = plistlib.load(f)
print(json.dumps(value, sort_keys=True, default=plain, ensure_ascii=False), end="")
)";

PlistValue::Data plistBytes(std::initializer_list<int> values)
{
    PlistValue::Data data;
    for (int v : values)
        data.push_back(std::uint8_t(v));
    return data;
}

// The values are picked for the forms the binary format stores differently: ASCII text and UTF-16
// text, integers of several widths, and counts above 14, which don't fit the marker byte and
// follow as an integer of their own. "long" and the 20 entries of "many" take that second path.
PlistValue samplePlist()
{
    PlistValue::Array many;
    for (int i = 0; i < 20; ++i)
        many.push_back(i * 1000);
    return PlistValue::Dictionary {
        { "ascii", "plain" },
        { "text", "h\u00e9llo \u2713 \U0001D11E" },
        { "long", "a text longer than fifteen characters" },
        { "yes", true },
        { "no", false },
        { "small", 7 },
        { "negative", -3 },
        { "big", std::int64_t(1) << 40 },
        { "min", std::numeric_limits<std::int64_t>::min() },
        { "real", 2.5 },
        { "date", PlistDate { 86400 } },
        { "data", plistBytes({ 0, 1, 2, 255 }) },
        { "many", many },
        { "nested", PlistValue::Dictionary { { "empty", PlistValue::Array {} }, { "inner", PlistValue::Dictionary {} } } },
    };
}

TEST(PropertyList, BinaryWeWriteIsReadByPlistlibAndByUs)
{
    TemporaryFolder folder;
    const std::string encoded = PropertyList::encodeBinary(samplePlist());
    EXPECT_EQ(encoded.substr(0, 8), "bplist00");
    auto file = folder.write("sample.plist", encoded);
    // Dates count seconds from 2001-01-01, so 86400 shows as 2001-01-02. AAEC/w== is base64 for
    // the bytes 0, 1, 2, 255. "min" comes back exact, which it would not if it had passed through
    // a smaller integer.
    EXPECT_EQ(plistlib(dumpScript, file),
        "{\"ascii\": \"plain\", \"big\": 1099511627776, \"data\": \"data:AAEC/w==\", \"date\": \"date:2001-01-02T00:00:00\", "
        "\"long\": \"a text longer than fifteen characters\", \"many\": [0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, "
        "9000, 10000, 11000, 12000, 13000, 14000, 15000, 16000, 17000, 18000, 19000], \"min\": -9223372036854775808, "
        "\"negative\": -3, \"nested\": {\"empty\": [], \"inner\": {}}, \"no\": false, \"real\": 2.5, \"small\": 7, "
        "\"text\": \"h\u00e9llo \u2713 \U0001D11E\", \"yes\": true}");
    EXPECT_EQ(PropertyList::decode(encoded), samplePlist());
}

// The date checks the 2001 epoch across leap years: 2024-02-29 is 8459 days after 2001-01-01, and
// 8459 * 86400 + 43200 for noon gives 730900800.
TEST(PropertyList, BothFormsWrittenByPlistlibReadAsTheSameValue)
{
    TemporaryFolder folder;
    const std::string script = R"(
import datetime, plistlib, sys
value = {"text": "h\u00e9llo \U0001D11E", "flag": True, "count": -5, "half": 2.5, "whole": 2.0,
         "huge": 2**64 - 1, "when": datetime.datetime(2024, 2, 29, 12, 0, 0), "bytes": bytes(range(40)),
         "list": ["x", 1, [False]], "inner": {"k": "v"}}
fmt = plistlib.FMT_BINARY if sys.argv[1].endswith(".bin") else plistlib.FMT_XML
with open(sys.argv[1], "wb") as f: plistlib.dump(value, f, fmt=fmt)
)";
    // Forty bytes are more than a marker byte can count, so the binary file has to carry the
    // length separately.
    PlistValue::Data forty;
    for (int i = 0; i < 40; ++i)
        forty.push_back(std::uint8_t(i));
    // Read in the typed decoder's order of kinds: 2.0 is an integer, 2^64-1 a real.
    const PlistValue expected = PlistValue::Dictionary {
        { "text", "h\u00e9llo \U0001D11E" },
        { "flag", true },
        { "count", -5 },
        { "half", 2.5 },
        { "whole", 2 },
        { "huge", 18446744073709551615.0 },
        { "when", PlistDate { 730900800 } },
        { "bytes", forty },
        { "list", PlistValue::Array { "x", 1, PlistValue::Array { false } } },
        { "inner", PlistValue::Dictionary { { "k", "v" } } },
    };
    // Both forms are held to one expected value, so a number's kind may not depend on the form it
    // was stored in. 2^64-1 has no exact double; the literal and the decoded value must both round
    // to 2^64.
    for (const char* name : { "value.bin", "value.xml" }) {
        SCOPED_TRACE(name);
        auto file = folder / name;
        plistlib(script, file);
        auto decoded = PropertyList::decode(readFile(file));
        EXPECT_EQ(decoded, expected);
    }
}

TEST(PlistValueTest, EqualityIsByKindAndPayload)
{
    EXPECT_NE(PlistValue(1), PlistValue(1.0));
    EXPECT_NE(PlistValue(true), PlistValue(1));
    // Payloads compare as doubles do, and NaN differs from itself. A value holding NaN therefore
    // can't be checked with EXPECT_EQ, even against its own copy.
    EXPECT_NE(PlistValue(std::numeric_limits<double>::quiet_NaN()), PlistValue(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_NE(PlistValue(PlistValue::Array { 1 }), PlistValue(PlistValue::Array { 1, 1 }));
    EXPECT_NE(PlistValue(PlistValue::Dictionary { { "a", 1 } }), PlistValue(PlistValue::Dictionary { { "b", 1 } }));
    EXPECT_EQ(PlistValue(PlistValue::Dictionary { { "a", PlistValue::Array { "x" } } }),
        PlistValue(PlistValue::Dictionary { { "a", PlistValue::Array { "x" } } }));
    // A date holds a number of seconds, but the kind still keeps it apart from a real of the same
    // number.
    EXPECT_NE(PlistValue(PlistDate { 1 }), PlistValue(1.0));
}

TEST(PlistValueTest, PreferenceValuesConvertBothWaysAndNullFailsTheWhole)
{
    using json = nlohmann::json;
    json preferences = { { "name", "x" }, { "on", true }, { "count", 3 }, { "scale", 1.5 },
        { "list", json::array({ 1, "two" }) }, { "blob", json::binary({ 1, 2 }) } };
    PlistValue converted = PlistValue::fromPropertyListObject(preferences);
    const auto& dictionary = *converted.get<PlistValue::Dictionary>();
    EXPECT_EQ(dictionary.at("on").kind(), PlistValue::Kind::boolean);
    EXPECT_EQ(dictionary.at("count").kind(), PlistValue::Kind::integer);
    EXPECT_EQ(dictionary.at("scale").kind(), PlistValue::Kind::real);
    EXPECT_EQ(dictionary.at("blob"), PlistValue(plistBytes({ 1, 2 })));
    // The way back must restore the same JSON, with the blob as binary again and not as an array
    // of numbers.
    EXPECT_EQ(converted.propertyListObject(), preferences);

    // A null fails the conversion at the top as well as deep inside an array or object; it is not
    // dropped. The last value, 2^63, is one above the largest signed 64-bit integer. Here it is an
    // error, whereas decode turns a too large 2^64-1 into a real.
    for (const json& bad : { json(nullptr), json::array({ 1, nullptr }), json({ { "a", { { "b", nullptr } } } }),
             json(std::uint64_t(1) << 63) }) {
        try {
            PlistValue::fromPropertyListObject(bad);
            ADD_FAILURE() << bad.dump();
        } catch (const PropertyListError& error) {
            EXPECT_EQ(error.kind(), PropertyListError::Case::writeInvalid);
        }
    }
}

// A binary property list from raw object bodies, with one-byte offsets and references.
std::string assembleBinary(const std::vector<std::string>& objects, std::uint64_t top = 0)
{
    std::string out = "bplist00";
    std::string table;
    for (const auto& object : objects) {
        // The offset is taken before the body is appended, so it is the place where the object
        // begins; the first is 8, just after the magic. One byte holds it, so the objects together
        // must end below offset 256. The longest input here, the 70 nested arrays, ends at 149.
        table.push_back(char(out.size()));
        out += object;
    }
    const std::uint64_t tableOffset = out.size();
    out += table;
    // The trailer is the file's last 32 bytes. Byte 6 is the size of an offset and byte 7 the size
    // of a reference; then come three big-endian 64-bit numbers: object count, top object and
    // table offset. Only the lowest byte of each is set, at 15, 23 and 31.
    std::string trailer(32, '\0');
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = char(objects.size());
    trailer[23] = char(top);
    trailer[31] = char(tableOffset);
    return out + trailer;
}

// Overwrites bytes counted from the end and keeps the length, so the other positions stay valid. A
// distance of up to 32 falls in the trailer: 25 is its byte 32 - 25 = 7, the reference size.
std::string patchedTail(std::string bytes, std::size_t fromEnd, const std::string& with)
{
    bytes.replace(bytes.size() - fromEnd, with.size(), with);
    return bytes;
}

using HostileCases = std::vector<std::pair<const char*, std::string>>;

// Each input must be refused as damaged, never read and never let through as another error.
void expectRefused(const HostileCases& cases)
{
    for (const auto& [name, input] : cases) {
        SCOPED_TRACE(name);
        try {
            PropertyList::decode(input);
            ADD_FAILURE() << "read";
        } catch (const PropertyListError& error) {
            // Only PropertyListError is caught. An exception of another type leaves the loop and
            // fails the test, and the cases after it don't run.
            EXPECT_EQ(error.kind(), PropertyListError::Case::readCorrupt);
        }
    }
}

TEST(PropertyList, HostileBinaryInputIsRefusedWithinBounds)
{
    // An array (A1) whose one reference is object 1, the value true (09). The objects lie at 8 and
    // 10, the offset table at 11 and 12, and the trailer starts at 13, which makes 45 bytes.
    const std::string good = assembleBinary({ std::string("\xA1\x01", 2), "\x09" });
    // The patched cases below differ from this input in one spot. If it were not readable itself,
    // they would be refused for some other reason and prove nothing.
    ASSERT_EQ(PropertyList::decode(good), PlistValue(PlistValue::Array { true }));

    std::vector<std::string> nested, doubling;
    // Array i refers only to object i + 1, which gives 70 arrays inside one another around a
    // single false.
    for (int i = 0; i < 70; ++i)
        nested.push_back(std::string("\xA1", 1) + char(i + 1));
    nested.push_back("\x08");
    // 40 levels of two references to the next: 2^40 values from a few bytes.
    for (int i = 0; i < 40; ++i)
        doubling.push_back(std::string("\xA2", 1) + char(i + 1) + char(i + 1));
    doubling.push_back("\x08");
    // The magic comes on top of the bound, so this is eight bytes too long.
    std::string oversized = "bplist00" + std::string(PropertyList::maxInputBytes, '\0');

    // The explicit string lengths keep zero bytes that a plain literal would end at. "offset into
    // the table" patches byte 45 - 34 = 11, the first table entry, to 0x0B, so that object 0 would
    // start at the table itself. The negative length is an eight-byte integer of -16. "key that is
    // not text" uses the integer 5 as both key and value. The wide integer is 2^64, one more than
    // the 2^64-1 that is read as a real above.
    const HostileCases cases = {
        { "truncated", good.substr(0, good.size() - 1) },
        { "wrong magic", "bplist01" + good.substr(8) },
        { "reference size zero", patchedTail(good, 25, std::string(1, '\0')) },
        { "offset size nine", patchedTail(good, 26, "\x09") },
        { "object count huge", patchedTail(good, 24, std::string("\x10\0\0\0\0\0\0\x02", 8)) },
        { "top outside the table", patchedTail(good, 9, "\x02") },
        { "offset table past the end", patchedTail(good, 1, "\x7F") },
        { "offset into the table", patchedTail(good, 34, "\x0B") },
        { "reference out of range", assembleBinary({ std::string("\xA1\x05", 2) }) },
        { "array containing itself", assembleBinary({ std::string("\xA1\x00", 2) }) },
        { "key that is not text", assembleBinary({ std::string("\xD1\x01\x01", 3), "\x10\x05" }) },
        { "length past the end", assembleBinary({ std::string("\x4F\x13\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10) }) },
        { "negative length", assembleBinary({ std::string("\x5F\x13\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xF0", 10) }) },
        { "unpaired surrogate", assembleBinary({ std::string("\x61\xD8\x00", 3) }) },
        { "lone low surrogate", assembleBinary({ std::string("\x62\x00\x41\xDC\x00", 5) }) },
        { "uid", assembleBinary({ std::string("\x80\x01", 2) }) },
        { "set", assembleBinary({ std::string("\xC0", 1) }) },
        { "one-byte real", assembleBinary({ std::string("\x20\x01", 2) }) },
        { "wide integer out of range", assembleBinary({ std::string("\x14\x00\x00\x00\x00\x00\x00\x00\x01", 9) + std::string(8, '\0') }) },
        { "nested too deeply", assembleBinary(nested) },
        { "shared references expanding", assembleBinary(doubling) },
        { "larger than the bound", oversized },
    };
    expectRefused(cases);
}

TEST(PropertyList, HostileXmlInputIsRefused)
{
    // Supplies a correct frame, so a case built with it can only be refused for its body.
    auto plist = [](const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
    };
    // The tags are balanced, so the text is well-formed XML and only its depth is left to refuse.
    std::string deep;
    for (int i = 0; i < 70; ++i)
        deep += "<array>";
    for (int i = 0; i < 70; ++i)
        deep += "</array>";
    // Each entity from b to e repeats the one before ten times, so e stands for 10,000 copies of
    // a, and the string asks for e ten times: 100,000 copies from a few hundred characters.
    const std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
                               "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                               "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>"
                               "<plist><string>&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;</string></plist>";
    // If the entity were resolved, the content of a local file would turn up as the string's
    // value.
    const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                 "<plist><string>&x;</string></plist>";

    const HostileCases cases = {
        { "not xml", "{\"a\": 1}" },
        { "no plist element", "<?xml version=\"1.0\"?><dict/>" },
        { "empty plist", plist("") },
        { "two values", plist("<true/><false/>") },
        { "unknown element", plist("<set/>") },
        { "value without key", plist("<dict><string>x</string></dict>") },
        { "key without value", plist("<dict><key>x</key></dict>") },
        { "text inside true", plist("<true>yes</true>") },
        { "element inside string", plist("<string>a<b/>c</string>") },
        { "bad base64", plist("<data>@@@@</data>") },
        { "bad date", plist("<date>2001-13-01T00:00:00Z</date>") },
        { "date without zone", plist("<date>2001-01-01T00:00:00</date>") },
        { "bad integer", plist("<integer>12x</integer>") },
        { "integer below range", plist("<integer>-9223372036854775809</integer>") },
        { "bad real", plist("<real>1.5.2</real>") },
        { "nested too deeply", plist(deep) },
        { "entity expansion", laughs },
        { "external entity", external },
        { "unclosed", "<?xml version=\"1.0\"?><plist><array><true/>" },
    };
    expectRefused(cases);
    // Strictness has its limits: hexadecimal integers and named infinities are valid and must
    // still be read, although "12x" and "1.5.2" above are not.
    EXPECT_EQ(PropertyList::decode(plist("<integer>0x10</integer>")), PlistValue(16));
    EXPECT_EQ(PropertyList::decode(plist("<real>-infinity</real>")), PlistValue(-std::numeric_limits<double>::infinity()));
}

}
