/*
 * Checks how the template store merges its saved JSON list with the built-in kinds, and how
 * import, removal, enabling and reordering change that list and the files behind it. The fixture
 * gives the store its own folders and in-memory preferences that the test also holds, so
 * storeRaw() can place a list underneath the store and raw() can read what is saved. Loading
 * tidies the list without saving or announcing it, while a successful change does both. The last
 * test uses the shipped documents instead, unpacked below a temporary data folder.
 */
#include "KivoActions/FileTemplateStore.h"
#include "KivoActions/tests/FileActionDisk.h"
#include "Platform/Defaults.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kivo {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> templateIds(const std::vector<FileTemplate>& list)
{
    std::vector<std::string> ids;
    for (const FileTemplate& entry : list)
        ids.push_back(entry.id);
    return ids;
}

// The order is part of the tests: positions in this list are used as indexes further down, for
// example 2 for builtin.docx. The part after "builtin." is also the extension of the blank file.
const std::vector<std::string> templateDefaultIds = { "builtin.txt", "builtin.md", "builtin.docx", "builtin.xlsx", "builtin.rtf",
    "builtin.html", "builtin.json", "builtin.csv", "builtin.py", "builtin.sh" };

class FileTemplateStoreOnDisk : public ::testing::Test {
protected:
    FileTemplateStoreOnDisk()
        : preferences(Defaults::inMemory())
        , store(preferences, folder / "custom", folder / "builtin")
    {
        fs::create_directories(folder / "builtin");
        // substr(8) drops "builtin.", so builtin.txt gets blank.txt. The files are empty because
        // the fixture's tests look only at names and locations.
        for (const std::string& id : templateDefaultIds)
            fileActionWrite(folder / "builtin" / ("blank." + id.substr(8)), "");
        changes = store.observeChanges([this](const FileTemplateStore&) { ++announced; });
    }
    void storeRaw(const std::string& json)
    {
        preferences.setTemplatesData(KivoPreferences::Data(json.begin(), json.end()));
    }
    std::string raw() const
    {
        const auto data = preferences.templatesData();
        return data ? std::string(data->begin(), data->end()) : std::string();
    }

    test::TemporaryFolder folder;
    KivoPreferences preferences;
    FileTemplateStore store;
    // Atomic because the concurrency test changes the store from several threads, and the observer
    // counts there too.
    std::atomic<int> announced = 0;
    std::uint64_t changes = 0;
};

TEST_F(FileTemplateStoreOnDisk, DefaultsAndStoredListsAreMergedWithTheBuiltInKinds)
{
    const std::vector<FileTemplate> defaults = store.templates();
    EXPECT_EQ(templateIds(defaults), templateDefaultIds);
    for (std::size_t i = 0; i < defaults.size(); ++i)
        EXPECT_EQ(defaults[i].isEnabled, i < 4) << defaults[i].id;
    EXPECT_EQ(defaults[2].title, "Word Document");

    const std::string uuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    fs::create_directories(folder / "custom");
    fileActionWrite(folder / "custom" / (uuid + ".key"), "");
    struct Case {
        const char* what;
        std::string stored;
        std::vector<std::string> ids;
    };
    // The first list would put builtin.md in front if it were accepted; one entry without
    // isEnabled makes the whole list read as the defaults. In the third, builtin.sh and builtin.md
    // lead, the second builtin.md is dropped and the other eight kinds follow. In the last, one of
    // five entries survives, the one whose file was written above; the others have a malformed id,
    // no file, a malformed id with an empty extension, or an unknown built-in id.
    const std::vector<Case> cases = {
        { "a missing isEnabled reads as the defaults", R"([{"id":"builtin.md","title":"Old","fileExtension":"md"}])", templateDefaultIds },
        { "not an array", R"({"id":"builtin.md"})", templateDefaultIds },
        { "stored order first, then the missing kinds in built-in order",
            R"([{"id":"builtin.sh","title":"x","fileExtension":"sh","isEnabled":true},{"id":"builtin.md","title":"Old","fileExtension":"md","isEnabled":false},{"id":"builtin.md","title":"Again","fileExtension":"md","isEnabled":true}])",
            { "builtin.sh", "builtin.md", "builtin.txt", "builtin.docx", "builtin.xlsx", "builtin.rtf", "builtin.html", "builtin.json",
                "builtin.csv", "builtin.py" } },
        { "imported entries survive only when well formed and present",
            R"([{"id":"custom.)" + uuid + R"(","title":"Keynote","fileExtension":"key","isEnabled":true},)"
            R"({"id":"custom.not-a-uuid","title":"a","fileExtension":"key","isEnabled":true},)"
            R"({"id":"custom.1F8FAD5B-D9CB-469F-A165-70867728950E","title":"gone","fileExtension":"key","isEnabled":true},)"
            R"({"id":"custom.)" + uuid + R"(x","title":"b","fileExtension":"","isEnabled":true},)"
            R"({"id":"builtin.pdf","title":"c","fileExtension":"pdf","isEnabled":true}])",
            [&] { std::vector<std::string> ids { "custom." + uuid }; ids.insert(ids.end(), templateDefaultIds.begin(), templateDefaultIds.end()); return ids; }() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storeRaw(c.stored);
        EXPECT_EQ(templateIds(store.templates()), c.ids);
        EXPECT_EQ(raw(), c.stored) << "loading wrote something back";
    }
    storeRaw(cases[2].stored);
    const std::vector<FileTemplate> merged = store.templates();
    EXPECT_EQ(merged[1].title, "Markdown") << "a built-in kind keeps its current title";
    EXPECT_FALSE(merged[1].isEnabled) << "the first occurrence's flag counts";
    // storeRaw() writes to the preferences directly, past the store, so even the many loads above
    // must have announced nothing.
    EXPECT_EQ(announced, 0);
}

TEST_F(FileTemplateStoreOnDisk, ImportRemoveEnableAndFileLocations)
{
    fileActionWrite(folder / "Report.DOCX", "report bytes");
    const FileTemplate imported = store.importTemplate(fileActionUrl(folder / "Report.DOCX"));
    EXPECT_EQ(imported.title, "Report");
    EXPECT_EQ(imported.fileExtension, "DOCX");
    EXPECT_TRUE(imported.isEnabled);
    EXPECT_EQ(imported.id.rfind("custom.", 0), 0u);
    EXPECT_EQ(store.templates().back(), imported);
    const QUrl location = store.fileURL(imported.id);
    // substr(7) drops "custom.": the copy is named after the rest of the id, with the extension's
    // case kept.
    EXPECT_EQ(location, fileActionUrl(folder / "custom" / (imported.id.substr(7) + ".DOCX")));
    EXPECT_EQ(fileActionRead(location.toLocalFile().toStdString()), "report bytes");
    EXPECT_EQ(announced, 1);

    fs::create_directory(folder / "a folder.txt");
    fileActionWrite(folder / "noextension", "x");
    fileActionWrite(folder / ".bashrc", "x");
    // Each name is refused for a different reason: a folder despite its extension, no extension, a
    // leading dot that does not start one, and no file at all.
    for (const char* name : { "a folder.txt", "noextension", ".bashrc", "missing.txt" }) {
        SCOPED_TRACE(name);
        try {
            store.importTemplate(fileActionUrl(folder / name));
            ADD_FAILURE() << "imported";
        } catch (const TemplateError& error) {
            EXPECT_EQ(error.errorCase(), TemplateError::Case::invalidImport);
            EXPECT_EQ(error.message(), "Choose a template file with a file extension.");
        }
    }
    // Only the copy from the successful import is there, so a refused import leaves nothing
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "custom"), fs::directory_iterator()), 1);

    store.setEnabled(false, "builtin.docx");
    EXPECT_FALSE(store.templates()[2].isEnabled);
    EXPECT_EQ(store.fileURL("builtin.docx"), fileActionUrl(folder / "builtin/blank.docx")) << "a disabled kind keeps its file";

    // Turns a thrown TemplateError into a value. A call that does not throw gives an empty
    // optional, which equals none of the expected cases, so it fails the comparison.
    auto caseOf = [this](std::function<void()> call) {
        try {
            call();
        } catch (const TemplateError& error) {
            return std::optional<TemplateError::Case>(error.errorCase());
        }
        return std::optional<TemplateError::Case>();
    };
    const int before = announced;
    EXPECT_EQ(caseOf([&] { store.removeTemplate("builtin.txt"); }), TemplateError::Case::builtinRemoval);
    EXPECT_EQ(caseOf([&] { store.removeTemplate("custom.nothing"); }), TemplateError::Case::notFound);
    EXPECT_EQ(caseOf([&] { store.setEnabled(true, "builtin.pdf"); }), TemplateError::Case::notFound);
    EXPECT_EQ(caseOf([&] { store.fileURL("builtin.pdf"); }), TemplateError::Case::notFound);
    EXPECT_EQ(announced, before) << "a failed change was announced";

    store.removeTemplate(imported.id);
    EXPECT_FALSE(fs::exists(location.toLocalFile().toStdString()));
    EXPECT_EQ(templateIds(store.templates()), templateDefaultIds);

    const FileTemplate second = store.importTemplate(fileActionUrl(folder / "Report.DOCX"));
    // The file is deleted without telling the store, which must notice on its own both in
    // fileURL() and in the list.
    fs::remove(store.fileURL(second.id).toLocalFile().toStdString());
    EXPECT_EQ(caseOf([&] { store.fileURL(second.id); }), TemplateError::Case::notFound);
    EXPECT_EQ(templateIds(store.templates()), templateDefaultIds) << "a kind whose file went is not offered";
}

TEST_F(FileTemplateStoreOnDisk, ReorderingMovesTheTakenKindsToTheTarget)
{
    struct Case {
        std::set<std::size_t> positions;
        std::size_t target;
        std::vector<std::size_t> order; // of the default positions, first four
    };
    // The target is a place in the list before anything is taken out. Moving 0 to 3 puts it in
    // front of the old item 3, giving 1, 2, 0, 3. With 0 and 9 moved to 10, the end of the ten
    // kinds, the list starts 1, 2, 3, 4. An empty set changes no order, yet is saved and announced
    // like the others.
    const std::vector<Case> cases = {
        { { 0 }, 3, { 1, 2, 0, 3 } },
        { { 2, 3 }, 0, { 2, 3, 0, 1 } },
        { {}, 5, { 0, 1, 2, 3 } },
        { { 0, 9 }, 10, { 1, 2, 3, 4 } },
    };
    for (const Case& c : cases) {
        // Clears the saved list, so each case starts from the default order.
        preferences.setTemplatesData(std::nullopt);
        const int before = announced;
        store.moveTemplates(c.positions, c.target);
        const std::vector<std::string> ids = templateIds(store.templates());
        for (std::size_t i = 0; i < c.order.size(); ++i)
            EXPECT_EQ(ids[i], templateDefaultIds[c.order[i]]) << "case target " << c.target << " place " << i;
        EXPECT_EQ(announced, before + 1);
        EXPECT_FALSE(raw().empty()) << "the full list is stored";
    }
    // With ten kinds a target may be at most 10, just past the last, and a position at most 9;
    // both calls go one too far.
    EXPECT_THROW(store.moveTemplates({ 0 }, 11), TemplateError);
    EXPECT_THROW(store.moveTemplates({ 10 }, 0), TemplateError);
}

// Each change reads, changes and writes the whole list: without the one lock,
// two threads would each write back a list missing the other's change.
TEST_F(FileTemplateStoreOnDisk, ConcurrentChangesAreNeverLost)
{
    std::vector<std::thread> threads;
    // Each thread keeps to its own kind, so its last call alone decides that kind's flag. The
    // index is captured by value because the loop goes on while the threads run.
    for (std::size_t i = 0; i < templateDefaultIds.size(); ++i)
        threads.emplace_back([this, i] {
            for (int round = 0; round < 20; ++round)
                store.setEnabled(round % 2 == 0, templateDefaultIds[i]);
            store.setEnabled(i % 2 == 0, templateDefaultIds[i]);
        });
    for (std::thread& thread : threads)
        thread.join();
    const std::vector<FileTemplate> list = store.templates();
    ASSERT_EQ(list.size(), templateDefaultIds.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i].isEnabled, i % 2 == 0) << list[i].id;
    // Each of the ten threads makes 20 calls and a final one, so 210 are expected. Calls that
    // change nothing count too: builtin.txt is already enabled when round 0 enables it.
    EXPECT_EQ(announced, int(templateDefaultIds.size()) * 21);
}

// The shipped blank documents are what their applications wrote: the office
// ones are ZIP packages that unzip lists with their main parts.
TEST(FileTemplateStore, ShippedBlankDocumentsAreRealDocuments)
{
    test::TemporaryFolder folder;
    test::ScopedEnvironment environment;
    // Has to happen before the shipped folder is asked for, since its path lies below
    // XDG_DATA_HOME and the test later damages a file there.
    environment.set("XDG_DATA_HOME", (folder / "data").string());
    const fs::path shipped = FileTemplateStore::bundledTemplatesFolder();
    EXPECT_EQ(shipped, folder / "data/kivo-vesk/ZendleTemplates");
    FileTemplateStore store(KivoPreferences(Defaults::inMemory()), folder / "custom");
    // fileURL() throws for a kind without a file, so this loop also shows that each built-in kind
    // has its blank document.
    for (const FileTemplate& kind : FileTemplateStore::builtinTemplates())
        EXPECT_EQ(store.fileURL(kind.id), fileActionUrl(shipped / ("blank." + kind.fileExtension)));

    EXPECT_EQ(fileActionRead(shipped / "blank.rtf").rfind("{\\rtf1", 0), 0u);
    EXPECT_EQ(nlohmann::json::parse(fileActionRead(shipped / "blank.json")), nlohmann::json::object());
    EXPECT_EQ(fileActionRead(shipped / "blank.sh").rfind("#!/bin/sh\n", 0), 0u);
    for (const auto& [name, part] : { std::pair { "blank.docx", "word/document.xml" }, std::pair { "blank.xlsx", "xl/workbook.xml" } }) {
        SCOPED_TRACE(name);
        // These four bytes open the first file header of a ZIP archive.
        EXPECT_EQ(fileActionRead(shipped / name).substr(0, 4), std::string("PK\x03\x04", 4));
        SKIP_OR_FAIL_WITHOUT_PEER(test::programIsAvailable("unzip"), "unzip");
        // -Z1 makes unzip print the entry names only, one to a line.
        const test::HelperRun listing = test::runHelperProcess("unzip", { "-Z1", QString::fromStdString((shipped / name).string()) });
        ASSERT_TRUE(listing.succeeded) << listing.error;
        EXPECT_NE(listing.output.find(part), std::string::npos) << listing.output;
        EXPECT_NE(listing.output.find("[Content_Types].xml"), std::string::npos) << listing.output;
    }

    // A damaged copy in the data folder is put right from the shipped bytes.
    fileActionWrite(shipped / "blank.json", "damaged");
    // Called for its effect alone: a file that exists but has other bytes must be written again.
    FileTemplateStore::bundledTemplatesFolder();
    EXPECT_EQ(fileActionRead(shipped / "blank.json"), "{}\n");
}

}
}
