/*
 * Checks small value types against literal results, so a changed bit, key order or error text
 * shows up as a failed comparison. A sample resize operation takes its options through the whole
 * path: encoding to bytes, decoding with a version number, and copying into a new configured
 * operation. The remaining tests go through JSON for a pair of numbers, through tables of path
 * lists, and through the wrapping of a job result.
 */
#include "KivoCore/Jobs/LocalEffect.h"
#include "KivoCore/Jobs/OutputLocation.h"
#include "KivoCore/Recipes/ConfigurableOperation.h"
#include "KivoCore/Recipes/RecipeOperation.h"
#include "KivoCore/Recipes/WorkflowResult.h"

#include <gtest/gtest.h>

#include <limits>

// What the engines and file actions build on: capability sets, typed options
// with their recipe coding, identities in JSON, path containment and the
// workflow result.
namespace kivo {
namespace {

using Caps = RecipeCapabilities;

// The hexadecimal literals are bit masks: 0x007 is the three lowest bits and 0x00C is bits 0x004
// and 0x008, so the two overlap in 0x004 alone. The steps on `set` build on one another and must
// stay in this order.
TEST(RecipeCapabilities, SetAlgebraOverTheRawValue)
{
    EXPECT_TRUE(Caps::of({}).isEmpty());
    EXPECT_EQ(Caps::of({ Caps::fileTransform, Caps::headless, Caps::chainable }), Caps(0x007));
    EXPECT_EQ(Caps(0x003) | Caps::clipboard, Caps(0x103));
    EXPECT_EQ(Caps(0x007) & Caps(0x00C), Caps(0x004));
    // Symmetric difference drops the shared 0x004 and keeps 0x003 and 0x008, giving 0x00B; the
    // subtraction below keeps only what the left side has alone, 0x003.
    EXPECT_EQ(Caps(0x007) ^ Caps(0x00C), Caps(0x00B));
    EXPECT_EQ(Caps(0x007) - Caps(0x00C), Caps(0x003));
    EXPECT_EQ(Caps(0xFA07).rawValue, 0xFA07) << "undefined bits are kept";

    Caps set(0x003);
    // insert returns a pair: whether the member was new, and the member itself. A second insert
    // reports false and leaves the set as it was.
    auto [inserted, member] = set.insert(Caps::chainable);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(member, Caps(Caps::chainable));
    auto again = set.insert(Caps::chainable);
    EXPECT_FALSE(again.first);
    EXPECT_EQ(set, Caps(0x007));

    EXPECT_EQ(set.remove(Caps::sharing), std::nullopt) << "removing a member that is not there returns none";
    EXPECT_EQ(set, Caps(0x007)) << "and leaves the set unchanged";
    EXPECT_EQ(set.remove(Caps(0x00C)), Caps(0x004)) << "only the bits that were set come back";
    EXPECT_EQ(set, Caps(0x003));

    // update adds the member and returns what was already there. From 0x003, mutation is new, so
    // none comes back and the set becomes 0x043; 0x041 is then wholly present and is returned in
    // full.
    EXPECT_EQ(set.update(Caps::mutation), std::nullopt);
    EXPECT_EQ(set.update(Caps(0x041)), Caps(0x041));
    EXPECT_EQ(set, Caps(0x043));

    EXPECT_TRUE(Caps(0x003).isSubset(Caps(0x007)));
    EXPECT_TRUE(Caps(0x007).isSubset(Caps(0x007)));
    EXPECT_FALSE(Caps(0x009).isSubset(Caps(0x007)));
    EXPECT_TRUE(Caps(0x007).isSuperset(Caps(0x003)));
    EXPECT_TRUE(Caps(0x048).isDisjoint(Caps(0x007)));
    EXPECT_FALSE(Caps(0x048).isDisjoint(Caps(0x040)));
    EXPECT_TRUE(Caps(0x007).contains(Caps::chainable));
    // contains asks for every bit of its argument: 0x004 is present but 0x008 is not, so a partial
    // overlap is not enough.
    EXPECT_FALSE(Caps(0x007).contains(Caps(0x00C)));
}

struct CoreContractsResizeOptions {
    int width = 0;
    std::string unit;
    bool operator==(const CoreContractsResizeOptions&) const = default;
};
void to_json(nlohmann::json& json, const CoreContractsResizeOptions& options) { json = { { "width", options.width }, { "unit", options.unit } }; }
// at throws on a missing key and get throws on a wrong type, which is what the refused cases below
// depend on. Keys not named here are ignored.
void from_json(const nlohmann::json& json, CoreContractsResizeOptions& options)
{
    options.width = json.at("width").get<int>();
    options.unit = json.at("unit").get<std::string>();
}

// An engine operation with options, coded as every engine codes them.
class CoreContractsResize : public RecipeOperation, public ConfigurableOperation<CoreContractsResizeOptions> {
public:
    Options options { 800, "px" };
    OperationDescriptor descriptor() const override { return { "image.resize", OperationKind::tool, "Resize" }; }
    bool isAvailable(const FileItem&) const override { return true; }
    std::vector<QUrl> run(const OperationRequest&, const ProgressFunction&) override { return {}; }
    std::vector<std::uint8_t> encodeOptions() const override { return RecipeOptionsCoding::encode(options); }
    std::shared_ptr<FileOperation> configured(const std::vector<std::uint8_t>& data, std::int64_t version) const override
    {
        return RecipeOptionsCoding::configured(*this, data, version);
    }
    // Works on a copy, so the operation that was asked keeps its own options and can be configured
    // again with others.
    std::shared_ptr<FileOperation> configuredWith(const Options& given) const override
    {
        auto copy = std::make_shared<CoreContractsResize>(*this);
        copy->options = given;
        return copy;
    }
    RecipeCapabilities recipeCapabilities() const override { return { 0x007 }; }
    std::string recipeSummary() const override { return "Resize"; }
};

std::vector<std::uint8_t> coreContractsBytes(const std::string& text) { return { text.begin(), text.end() }; }

TEST(ConfigurableOperation, OptionsCodeWithSortedKeysAndDecodeOrFailAsRecipeErrors)
{
    CoreContractsResize resize;
    // to_json names width first, yet the expected bytes begin with unit: the encoded form is
    // sorted by key, so equal options give equal bytes.
    EXPECT_EQ(resize.encodeOptions(), coreContractsBytes(R"({"unit":"px","width":800})"));

    // The keys arrive unsorted and with one unknown name, and both are accepted.
    auto configured = std::dynamic_pointer_cast<CoreContractsResize>(resize.configured(coreContractsBytes(R"({"width":1200,"unit":"%","extra":1})"), 1));
    ASSERT_TRUE(configured);
    EXPECT_EQ(configured->options, (CoreContractsResizeOptions { 1200, "%" }));
    EXPECT_EQ(resize.options, (CoreContractsResizeOptions { 800, "px" })) << "the operation asked is left as it was";
    auto direct = std::dynamic_pointer_cast<CoreContractsResize>(resize.configuredWith({ 64, "px" }));
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->options.width, 64);

    struct Case {
        const char* bytes;
        std::int64_t version;
        RecipeError expected;
    };
    // The first row has both a wrong version and unreadable bytes, and expects the version error:
    // the version is judged before the data. At version 1 the same bytes give the format error,
    // while a missing key has a text of its own.
    const Case cases[] = {
        { "not json", 2, RecipeError::unsupportedOptionsVersion("image.resize", 2) },
        { R"({"unit":"px"})", 1, RecipeError::invalidOptions("image.resize", "The data couldn’t be read because it is missing.") },
        { R"({"unit":"px","width":"wide"})", 1, RecipeError::invalidOptions("image.resize", "The data couldn’t be read because it isn’t in the correct format.") },
        { "not json", 1, RecipeError::invalidOptions("image.resize", "The data couldn’t be read because it isn’t in the correct format.") },
    };
    for (const Case& c : cases) {
        try {
            // Must throw; reaching the next line means the bytes were accepted. An exception of
            // another type is not caught here and fails the test too.
            resize.configured(coreContractsBytes(c.bytes), c.version);
            ADD_FAILURE() << c.bytes << " was accepted";
        } catch (const RecipeError& error) {
            EXPECT_EQ(error, c.expected) << c.bytes << ": " << error.what();
        }
    }
}

TEST(LocalResourceIdentity, CodesAsJsonWithBothNumbersInOrder)
{
    // The largest 64-bit number has no exact double, so a coding that went through floating point
    // would change it.
    const LocalResourceIdentity identity { 2049, std::numeric_limits<std::uint64_t>::max() };
    // volumeNumber comes first although fileNumber sorts before it, so this output keeps its own
    // order, unlike the sorted option bytes above.
    EXPECT_EQ(identity.json().dump(), R"({"volumeNumber":2049,"fileNumber":18446744073709551615})");
    EXPECT_EQ(LocalResourceIdentity::fromJson(nlohmann::json::parse(identity.json().dump())), identity);
    nlohmann::json inRecord = { { "identity", identity } };
    EXPECT_EQ(inRecord.at("identity").get<LocalResourceIdentity>(), identity);
    EXPECT_EQ(LocalResourceIdentity::fromJson(nlohmann::json::parse(R"({"fileNumber":7,"volumeNumber":5,"other":"kept out"})")),
        (LocalResourceIdentity { 5, 7 }));
    // In turn: a missing number, a negative one, a fraction, a number given as text, and an array
    // in place of an object. None is converted or given a default.
    for (const char* refused : { R"({"volumeNumber":5})", R"({"volumeNumber":5,"fileNumber":-7})", R"({"volumeNumber":5,"fileNumber":7.5})",
             R"({"volumeNumber":"5","fileNumber":7})", "[5,7]" })
        EXPECT_THROW(LocalResourceIdentity::fromJson(nlohmann::json::parse(refused)), LocalResourceIdentityDecodingError) << refused;
}

TEST(PathComponents, PrefixElementByElementWithCanonicalEquivalence)
{
    using List = std::vector<QString>;
    // The same visible word in two encodings: one code point for the accented letter, or a plain e
    // followed by a combining accent. They differ as QStrings but must match as path components.
    const QString composed = QString::fromUtf8("Caf\xC3\xA9");
    const QString decomposed = QString::fromUtf8("Cafe\xCC\x81");
    struct Case {
        List prefix, components;
        bool expected;
    };
    // Whole elements are compared, so b is no prefix of bc. An empty prefix fits everything, a
    // list is a prefix of itself, a prefix longer than the path fails, and letter case counts.
    const Case cases[] = {
        { {}, {}, true },
        { { "a", "b" }, { "a", "b" }, true },
        { { "a", "b" }, { "a", "b", "c" }, true },
        { { "a", "b" }, { "a", "bc" }, false },
        { { "a", "b", "c" }, { "a", "b" }, false },
        { { "a", "B" }, { "a", "b" }, false },
        { { "home", composed }, { "home", decomposed, "x" }, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(hasPathComponentPrefix(c.prefix, c.components), c.expected) << c.prefix.size() << " in " << c.components.size();
}

TEST(WorkflowResult, CarriesTheJobResultItsTextAndEffects)
{
    LocalEffect effect;
    effect.kind = LocalEffect::Kind::rename;
    JobResult job = JobResult::make({ .outputs = {}, .total = 1, .text = "recognised", .effects = { effect } });
    WorkflowResult result = WorkflowResult::of(job);
    EXPECT_EQ(result.jobResult, job);
    EXPECT_EQ(result.text, "recognised");
    EXPECT_EQ(result.effects, std::vector<LocalEffect> { effect });
}

}
}
