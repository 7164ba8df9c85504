/*
 * Checks where a job writes its files and how access to granted folders is remembered. The
 * resolver takes an explicit folder first; otherwise the save mode decides between the source's
 * own folder, the downloads folder and asking the user. Writing beside the source needs a granted
 * folder that contains it, and downloads is the fallback without one. The store keeps such grants
 * in the defaults and drops those that no longer lead to a folder.
 */
#include "KivoCore/Jobs/FolderAccessStore.h"
#include "KivoCore/Jobs/JobExecutionContext.h"
#include "KivoCore/Jobs/OutputLocation.h"

#include "Platform/CancelledError.h"
#include "Platform/Defaults.h"
#include "TestFileUrl.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace kivo {
namespace {

using test::pathUrl;

// Supplies the resolver's inputs and counts how often each callback runs. The callbacks capture
// this fixture by pointer, so it must outlive the resolver and stay in place; in return, changes
// to the mode, grants or choice reach a resolver that already exists.
struct ResolverFixture {
    test::TemporaryFolder root;
    std::vector<QUrl> granted;
    KivoPreferences::SaveLocation mode = KivoPreferences::SaveLocation::besideOriginal;
    std::optional<QUrl> chosen;
    int modeReads = 0;
    int grantReads = 0;
    int choices = 0;

    ResolverFixture()
    {
        std::filesystem::create_directories(root / "granted/sub/deeper");
        // Shares its leading characters with the granted folder without lying inside it, which
        // catches a comparison of plain path text.
        std::filesystem::create_directories(root / "grantedmore");
        std::filesystem::create_directories(root / "downloads");
        std::filesystem::create_directory_symlink(root / "granted", root / "link");
    }
    QUrl url(const std::string& relative) const { return pathUrl(root / relative); }
    OutputLocationResolver resolver()
    {
        return OutputLocationResolver([this] { ++grantReads; return granted; }, url("downloads"),
            [this] { ++modeReads; return mode; },
            [this](const QUrl&) { ++choices; return chosen; });
    }
};

TEST(OutputLocationResolver, DecisionTable)
{
    using Mode = KivoPreferences::SaveLocation;
    struct Case {
        const char* name;
        std::optional<std::string> explicitFolder;
        Mode mode;
        std::vector<std::string> granted;
        std::string source;
        std::string directory;
        std::optional<std::string> scope;
        bool usedFallback;
    };
    // In the "deepest grant" case the third grant leads back up to granted/sub, so it is no deeper
    // than the second, and granted/sub is the expected scope. Both link cases show that grant and
    // source are compared by the folder they really lead to, not by how they are written.
    const Case cases[] = {
        { "explicit", "elsewhere", Mode::askEachTime, {}, "granted/a.png", "elsewhere", "elsewhere", false },
        { "in a granted subfolder", {}, Mode::besideOriginal, { "granted" }, "granted/sub/a.png", "granted/sub", "granted", false },
        { "deepest grant wins", {}, Mode::besideOriginal, { "granted", "granted/sub", "granted/sub/deeper/.." }, "granted/sub/deeper/a.png", "granted/sub/deeper", "granted/sub", false },
        { "grant through a link", {}, Mode::besideOriginal, { "link" }, "granted/sub/a.png", "granted/sub", "link", false },
        { "source through a link", {}, Mode::besideOriginal, { "granted" }, "link/sub/a.png", "granted/sub", "granted", false },
        { "name prefix is no folder", {}, Mode::besideOriginal, { "granted" }, "grantedmore/a.png", "downloads", std::nullopt, true },
        { "no grants", {}, Mode::besideOriginal, {}, "granted/a.png", "downloads", std::nullopt, true },
        { "downloads", {}, Mode::downloads, { "granted" }, "granted/a.png", "downloads", std::nullopt, false },
    };
    for (const Case& c : cases) {
        ResolverFixture fixture;
        fixture.mode = c.mode;
        for (const auto& granted : c.granted)
            fixture.granted.push_back(fixture.url(granted));
        auto request = c.explicitFolder ? OutputLocationResolver::Request::folder(fixture.url(*c.explicitFolder)) : OutputLocationResolver::Request::preferences();
        OutputLocation location = fixture.resolver().resolve(fixture.url(c.source), request);
        // The temporary root may itself lie behind a link, so the expected path has to start from
        // its resolved form.
        QString canonicalRoot = QString::fromStdString(std::filesystem::canonical(fixture.root.path()).string());
        // A folder derived from the source comes back with links resolved, while the downloads
        // folder and an explicit folder come back exactly as supplied.
        QUrl expectedDirectory = c.usedFallback || c.mode == Mode::downloads || c.explicitFolder
            ? fixture.url(c.directory) : QUrl::fromLocalFile(canonicalRoot + "/" + QString::fromStdString(c.directory));
        EXPECT_EQ(location.directory, expectedDirectory) << c.name;
        // The scope keeps the spelling of the grant, so a grant made through "link" is returned as
        // "link" although the directory is the resolved one.
        EXPECT_EQ(location.securityScope, c.scope ? std::optional<QUrl>(fixture.url(*c.scope)) : std::nullopt) << c.name;
        EXPECT_EQ(location.usedFallback, c.usedFallback) << c.name;
        // An explicit folder settles the matter alone: mode, grants and chooser must not be
        // consulted at all.
        if (c.explicitFolder) {
            EXPECT_EQ(fixture.modeReads + fixture.grantReads + fixture.choices, 0) << c.name;
        }
    }
}

TEST(OutputLocationResolver, AskEachTimeAsksOncePerBatchThroughTheGate)
{
    ResolverFixture fixture;
    fixture.mode = KivoPreferences::SaveLocation::askEachTime;
    fixture.chosen = fixture.url("downloads");
    auto resolver = fixture.resolver();
    auto batch = resolver.locationForBatch(fixture.url("granted/a.png"), OutputLocationResolver::Request::preferences());
    ASSERT_TRUE(batch.has_value());
    // The chosen folder serves as both directory and scope, since the user's choice is what gives
    // access to it.
    EXPECT_EQ(*batch, (OutputLocation { fixture.url("downloads"), fixture.url("downloads"), false }));
    EXPECT_EQ(fixture.choices, 1);

    // Outside the asking mode there is no single answer for a batch, so the result is empty and
    // each file has to be resolved by itself. The same resolver is reused here, which works
    // because it reads the mode on every call.
    fixture.mode = KivoPreferences::SaveLocation::besideOriginal;
    EXPECT_FALSE(resolver.locationForBatch(fixture.url("granted/a.png"), {}).has_value());
    fixture.mode = KivoPreferences::SaveLocation::downloads;
    EXPECT_FALSE(resolver.locationForBatch(fixture.url("granted/a.png"), {}).has_value());

    // Dismissed: cancelled, and the job does not take its slot again.
    fixture.mode = KivoPreferences::SaveLocation::askEachTime;
    fixture.chosen.reset();
    int acquires = 0;
    JobExecutionContext::Binding job(JobExecutionContext(JobExecutionContext::InteractionPolicy::interactive, [] { }, [&] { ++acquires; }));
    EXPECT_THROW(resolver.resolve(fixture.url("granted/a.png"), {}), CancelledError);
    EXPECT_EQ(acquires, 0);

    // Takes over from the interactive binding, which is still in scope. No folder is chosen here
    // either, so the different error type shows that the policy refused to ask, rather than a user
    // dismissing the question.
    JobExecutionContext::Binding quiet(JobExecutionContext(JobExecutionContext::InteractionPolicy::nonInteractive, [] { }, [] { }));
    EXPECT_THROW(resolver.resolve(fixture.url("granted/a.png"), {}), InteractionNotAllowedError);
    // When built directly, a missing scope marks the location as a fallback. The resolver does not
    // follow that rule for the downloads mode, where the scope is missing but the folder was
    // wanted.
    EXPECT_EQ(OutputLocation::make(QUrl("file:///a"), std::nullopt).usedFallback, true);
    EXPECT_EQ(OutputLocation::make(QUrl("file:///a"), QUrl("file:///a")).usedFallback, false);
}

TEST(FolderAccessStore, GrantsPersistAsDataAndDeadOnesDropOut)
{
    test::TemporaryFolder root;
    std::filesystem::create_directories(root / "a");
    std::filesystem::create_directories(root / "b");
    std::filesystem::create_directory_symlink(root / "a", root / "link");
    auto defaults = Defaults::inMemory();
    FolderAccessStore store(defaults, "grantedFolderBookmarks");
    EXPECT_TRUE(store.grantedFolders().empty());

    store.add(pathUrl(root / "a"));
    store.add(pathUrl(root / "b"));
    store.add(pathUrl(root / "link")); // the same folder again, through a link: moves to the end
    // Three additions leave two entries: "link" leads to the same folder as "a", so it replaces
    // that entry and goes last, keeping the newer spelling.
    std::vector<QUrl> granted = store.grantedFolders();
    ASSERT_EQ(granted.size(), 2u);
    EXPECT_EQ(granted[0], pathUrl(root / "b"));
    EXPECT_EQ(granted[1], pathUrl(root / "link"));
    auto stored = defaults->arrayValue("grantedFolderBookmarks");
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->at(0).is_binary());

    // Adding a folder that does not exist throws before the stored list changes, so both earlier
    // grants survive.
    EXPECT_THROW(store.add(pathUrl(root / "missing")), std::filesystem::filesystem_error);
    EXPECT_EQ(store.grantedFolders().size(), 2u);

    std::filesystem::remove(root / "b");
    // Reading also tidies up: the removed folder is left out of the result and the shortened list
    // is written back, which the next check sees in the defaults.
    EXPECT_EQ(store.grantedFolders(), std::vector<QUrl> { pathUrl(root / "link") });
    EXPECT_EQ(defaults->arrayValue("grantedFolderBookmarks")->size(), 1u);

    // Neither entry can be turned into a folder: one is binary but no usable grant, the other is
    // not binary. They are skipped without an error and do not stop a later addition.
    defaults->set("grantedFolderBookmarks", nlohmann::json::array({ nlohmann::json::binary({ 'x' }), "text" }));
    EXPECT_TRUE(store.grantedFolders().empty());
    store.add(pathUrl(root / "a"));
    EXPECT_EQ(store.grantedFolders(), std::vector<QUrl> { pathUrl(root / "a") });
    store.removeAll();
    // Clearing removes the key itself instead of leaving an empty array behind.
    EXPECT_FALSE(defaults->contains("grantedFolderBookmarks"));
}

}
}
