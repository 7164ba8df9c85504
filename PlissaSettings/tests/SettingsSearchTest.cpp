/*
 * Pins down the rules of the settings search: how text is folded, when a query matches, which
 * panes a filter keeps and which pane ends up selected. It also covers the equality of groups and
 * what copies of a pane share. The tests work on plain values, with content builders that return
 * null, so no widget is created.
 */
#include "PlissaSettings/SettingsSearch.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace kivo;

namespace {

// Fixes the symbol, tint and builder, leaving as parameters only what the searches could look at.
// The default group is a real word so that a test can prove it is not searched.
SettingsPane pane(const std::string& id, const std::string& title, std::vector<std::string> terms = {},
    const std::string& group = "core")
{
    return SettingsPane(id, title, PlissaSymbol("gearshape"), TileTint::cobalt, SettingsGroup { group, std::nullopt },
        std::move(terms), [] { return nullptr; });
}

// Reduces panes to their ids in order, so a comparison checks the sequence as well as the
// membership.
std::vector<std::string> ids(const std::vector<SettingsPane>& panes)
{
    std::vector<std::string> out;
    for (const auto& p : panes)
        out.push_back(p.id);
    return out;
}

}

TEST(SettingsSearch, NormalisationFoldsCaseDiacriticsAndStrokedD)
{
    EXPECT_EQ(SettingsSearch::normalized("CAFÉ"), "cafe");
    // The stroked d has no Unicode decomposition, so removing combining marks does not turn it
    // into a plain d. It needs a mapping of its own, unlike the accented vowels.
    EXPECT_EQ(SettingsSearch::normalized("Đường"), "duong");
    EXPECT_EQ(SettingsSearch::normalized("đĐ"), "dd");
    EXPECT_EQ(SettingsSearch::normalized("  Tiếng Việt "), "  tieng viet "); // nothing trimmed
    EXPECT_EQ(SettingsSearch::normalized("\xCC\x81"), ""); // a lone combining acute
}

TEST(SettingsSearch, MatchTable)
{
    struct Case {
        const char* text;
        const char* query;
        bool expected;
    };
    // Folding applies to both sides, so accented and plain spellings match either way round. The
    // query loses its outer white space but keeps its inner spaces, and is then looked up as a
    // literal substring. One that is empty after trimming or folding matches nothing.
    const Case cases[] = {
        { "Capture & Shortcuts", "  SHORT \n", true },
        { "Café", "cafe", true },
        { "cafe", "CAFÉ", true },
        { "Đường", "duong", true },
        { "duong", "Đường", true },
        { "Shortcuts", "ort", true },
        { "Shortcuts", "", false },
        { "Shortcuts", " \n\t ", false },
        { "Shortcuts", "\xCC\x81", false },
        { "Screen Recording", "screen recording", true },
        { "Screen Recording", "screen  recording", false }, // spacing must agree
        { "Screen Recording", "recording screen", false },
        { "Price (USD)", ".*", false }, // no pattern meaning
        { "a.b", ".", true },
        { " leading", "leading", true }, // the text is not trimmed, but contains the query
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsSearch::matches(c.text, c.query), c.expected) << c.text << " / " << c.query;
}

TEST(SettingsSearch, FilterSearchesTitleThenTerms)
{
    const std::vector<SettingsPane> panes { pane("general", "General", { "startup" }),
        pane("shortcuts", "Keyboard", { "keys", "hotkey" }), pane("upload", "Upload", { "s3", "filebin" }),
        pane("hotel", "Hot Corners") };
    // The first pane matches through its term "hotkey" and the second through its title. The
    // result keeps the input order, so a title match is not moved ahead of a term match.
    EXPECT_EQ(ids(SettingsSearch::filter(panes, "hot")), (std::vector<std::string> { "shortcuts", "hotel" }));
    // A blank query keeps every pane, although the matcher answers false for it, so the filter has
    // to treat this case before matching.
    EXPECT_EQ(ids(SettingsSearch::filter(panes, "   ")), ids(panes));
    EXPECT_EQ(ids(SettingsSearch::filter(panes, "")), ids(panes));
    // Combining marks alone survive trimming but fold to nothing: nothing matches.
    EXPECT_TRUE(SettingsSearch::filter(panes, "\xCC\x81").empty());
    // Ids and groups are never searched.
    EXPECT_TRUE(SettingsSearch::filter(panes, "core").empty());
    EXPECT_TRUE(SettingsSearch::filter(panes, "upl oad").empty());
    EXPECT_EQ(ids(SettingsSearch::filter(panes, "FILEBIN")), (std::vector<std::string> { "upload" }));
}

TEST(SettingsSelection, ResolveTable)
{
    using V = std::vector<std::string>;
    // With no ids to choose from, the fallback is returned even though it is not listed.
    EXPECT_EQ(SettingsSelection::resolve(std::nullopt, V {}, "general"), "general");
    // A selection that is no longer listed gives way to the fallback, which wins over the first id
    // when it is listed. If it is not, as in the next case, the first id is taken.
    EXPECT_EQ(SettingsSelection::resolve("gone", V { "about", "general" }, "general"), "general");
    EXPECT_EQ(SettingsSelection::resolve("gone", V { "a", "b" }, "general"), "a");
    // A listed selection is kept, even when the fallback is listed too.
    EXPECT_EQ(SettingsSelection::resolve("b", V { "a", "b" }, "a"), "b");
    EXPECT_EQ(SettingsSelection::resolve(std::nullopt, V { "a", "b" }, "b"), "b");
    EXPECT_EQ(SettingsSelection::resolve("B", V { "a", "b" }, "x"), "a"); // exact equality
}

TEST(SettingsGroup, EqualityAndHash)
{
    const SettingsGroup titled { "core", "Core" };
    const SettingsGroup other { "core", "Other" };
    const SettingsGroup untitled { "core", std::nullopt };
    const SettingsGroup empty { "core", "" };
    EXPECT_NE(titled, other);
    EXPECT_NE(untitled, empty); // absent and empty titles differ
    EXPECT_EQ(titled, (SettingsGroup { "core", "Core" }));
    // Five values go in, but the repeated one is dropped, which leaves four.
    std::unordered_set<SettingsGroup, SettingsGroupHash> set { titled, other, untitled, empty, titled };
    EXPECT_EQ(set.size(), 4u);
    // A set would still work if these two hashes collided. This asks for more, namely that an
    // absent title and an empty one hash differently.
    EXPECT_NE(SettingsGroupHash {}(untitled), SettingsGroupHash {}(empty));
}

TEST(SettingsPane, CopiesShareTheContentBuilder)
{
    // Captured by reference, so builds made through either pane add to the same count.
    int built = 0;
    SettingsPane original("a", "A", PlissaSymbol("gearshape"), TileTint::sky, { "g", std::nullopt }, {}, [&built] {
        ++built;
        return nullptr;
    });
    const SettingsPane copy = original;
    EXPECT_EQ(copy.content, original.content);
    copy.makeContent();
    original.makeContent();
    // Each call runs the builder again. Sharing it does not mean that the content it made is
    // cached.
    EXPECT_EQ(built, 2);
}
