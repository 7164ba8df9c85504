/*
 * Exercises how a new file gets its name and how it is made from a template. The name checks are
 * plain string work, apart from the default name, which depends on what a real folder holds. The
 * creation tests share a fixture with a template and an empty work folder on disk, and follow a
 * file from one to the other: content, mode, timestamp, and the effect that the undo executor
 * turns into a trip to the Trash. Failures arrive as exceptions of two kinds, one for refused
 * names and one for disk errors.
 */
#include "KivoActions/FileTemplateStore.h"
#include "KivoActions/NewFile.h"
#include "KivoActions/Undo/UndoExecutor.h"
#include "KivoActions/tests/FileActionDisk.h"
#include "Platform/Defaults.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

namespace kivo {
namespace {

namespace fs = std::filesystem;

// Spelled out here instead of being taken from the code under test, so that a change in the
// wording shown to users fails.
const std::string newFileInvalid = "The file name contains an invalid character.";
const std::string newFileTooLong = "The file name is too long (maximum 255 bytes).";

TEST(NewFileName, RulesInOrder)
{
    // The limit counts bytes, not characters: 254 letters plus the two-byte é are 255 characters
    // but 256 bytes, and are refused. The embedded NUL needs the explicit length 3, since the bare
    // literal would end at "a" and pass as a good name.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        { "", "Enter a file name." },
        { " \t\n", "Enter a file name." },
        { "a/b", newFileInvalid },
        { "a:b", newFileInvalid },
        { std::string("a\0b", 3), newFileInvalid },
        { ".", newFileInvalid },
        { "..", newFileInvalid },
        { std::string(255, 'x'), std::nullopt },
        { std::string(256, 'x'), newFileTooLong },
        { std::string(127, 'x') + "\xC3\xA9", std::nullopt },
        { std::string(254, 'x') + "\xC3\xA9", newFileTooLong },
        { " spaced ", std::nullopt },
        { "...", std::nullopt },
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(NewFileName::validate(name), message);
    }
}

TEST(NewFileName, FullNamesAndTheirChecks)
{
    // The extension is not doubled when the name already ends in it, whatever its case. The last
    // extension decides, so Notes.md.txt still gets .md.
    EXPECT_EQ(NewFileName::fileName("Notes", "md"), "Notes.md");
    EXPECT_EQ(NewFileName::fileName("Notes.MD", "md"), "Notes.MD");
    EXPECT_EQ(NewFileName::fileName("Notes.md.txt", "md"), "Notes.md.txt.md");
    // Length is judged on the full name: 252 letters plus ".txt" make 256 bytes, while 251 make
    // exactly 255.
    EXPECT_EQ(NewFileName::validate(std::string(252, 'b'), "txt"), newFileTooLong);
    EXPECT_EQ(NewFileName::validate(std::string(251, 'b'), "txt"), std::nullopt);
    EXPECT_EQ(NewFileName::validate("a/b", "txt"), newFileInvalid);
    // Joined first, an empty name would become ".txt" and no longer look empty, so that rule has
    // to see the typed part alone.
    EXPECT_EQ(NewFileName::validate("", "txt"), "Enter a file name.");
}

TEST(NewFileName, DefaultNameIsTheFirstFreeUntitled)
{
    test::TemporaryFolder folder;
    EXPECT_EQ(NewFileName::defaultName(fileActionUrl(folder.path()), "txt"), "Untitled.txt");
    fileActionWrite(folder / "Untitled.txt", "");
    // fs::exists follows links and reports a dangling one as absent; a search relying on it would
    // offer "Untitled 2.txt", which is already held.
    fs::create_symlink("nowhere", folder / "Untitled 2.txt");
    EXPECT_EQ(NewFileName::defaultName(fileActionUrl(folder.path()), "txt"), "Untitled 3.txt") << "a dangling link holds its name";
    EXPECT_EQ(NewFileName::defaultName(fileActionUrl(folder.path()), "md"), "Untitled.md");
}

class NewFileCreation : public ::testing::Test {
protected:
    NewFileCreation()
    {
        fs::create_directories(folder / "templates");
        fs::create_directories(folder / "work");
        fileActionWrite(folder / "templates/blank.sh", "#!/bin/sh\n");
        ::chmod((folder / "templates/blank.sh").c_str(), 0755);
        // An old template: the new file must still be new.
        const struct timeval old[2] = { { 946684800, 0 }, { 946684800, 0 } };
        ::utimes((folder / "templates/blank.sh").c_str(), old);
    }
    QUrl templateURL() const { return fileActionUrl(folder / "templates/blank.sh"); }
    test::TemporaryFolder folder;
};

TEST_F(NewFileCreation, CreatesAFreshFileAndAnUndoableEffect)
{
    const std::time_t started = std::time(nullptr);
    const NewFileResult created = NewFileCreator::create(templateURL(), fileActionUrl(folder / "work"), "run.sh");
    const fs::path path = folder / "work/run.sh";
    EXPECT_EQ(created.url, fileActionUrl(path));
    EXPECT_EQ(fileActionRead(path), "#!/bin/sh\n");
    EXPECT_EQ(test::fileActionMode(path), 0755u);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // One second of slack, because a file's timestamp can come from a coarser clock than std::time
    // and fall just before it.
    EXPECT_GE(info.st_mtime, started - 1);

    const LocalEffect& effect = created.effect;
    // To undo, a new file is a copy whose source was not to be deleted. The identities tie the
    // record to these very items and not merely to their paths.
    EXPECT_EQ(effect.kind, LocalEffect::Kind::copy);
    EXPECT_EQ(effect.placement, LocalEffect::Placement::published);
    EXPECT_EQ(effect.sourceDeletion, LocalEffect::SourceDeletion::notRequested);
    EXPECT_EQ(effect.originalURL, templateURL());
    EXPECT_EQ(effect.resourceIdentity, LocalResourceIdentity::capture(created.url));
    EXPECT_EQ(effect.originalResourceIdentity, LocalResourceIdentity::capture(templateURL()));
    EXPECT_EQ(effect.originalParentIdentity, LocalResourceIdentity::capture(fileActionUrl(folder / "templates")));
    ASSERT_TRUE(effect.scopeLease);

    // Undo sends the new file to the Trash and leaves the template alone.
    std::vector<QUrl> trashed;
    UndoHooks hooks;
    // Removes the file for real, so the disk afterwards looks as it would once the item had gone
    // to the Trash.
    hooks.trash = [&trashed](const QUrl& url) { trashed.push_back(url); fs::remove(url.toLocalFile().toStdString()); };
    UndoExecutor undo(hooks);
    const UndoOutcome outcome = undo.undo(undo.record(QUuid::createUuid(), { effect })->id);
    EXPECT_TRUE(outcome.isComplete());
    EXPECT_EQ(trashed, std::vector<QUrl> { created.url });
    EXPECT_EQ(fileActionRead(folder / "templates/blank.sh"), "#!/bin/sh\n");
}

TEST_F(NewFileCreation, NeverReplacesAndRefusesBadNamesBeforeTouchingTheDisk)
{
    fileActionWrite(folder / "work/taken.sh", "mine");
    try {
        NewFileCreator::create(templateURL(), fileActionUrl(folder / "work"), "taken.sh");
        FAIL() << "replaced";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_exists);
    }
    EXPECT_EQ(fileActionRead(folder / "work/taken.sh"), "mine");

    try {
        NewFileCreator::create(templateURL(), fileActionUrl(folder / "work"), "a/b.sh");
        FAIL() << "created";
    } catch (const NewFileError& error) {
        EXPECT_EQ(error.message(), newFileInvalid);
    }
    // The longest name the rules allow is created as it stands.
    const std::string longest = std::string(252, 'n') + ".sh";
    NewFileCreator::create(templateURL(), fileActionUrl(folder / "work"), longest);
    EXPECT_EQ(fileActionRead(folder / "work" / longest), "#!/bin/sh\n");
    // The two entries are taken.sh and the 255-byte name. The iterator lists hidden files too, so
    // a leftover from the refused attempts would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "work"), fs::directory_iterator()), 2) << "a staging file was left";
}

TEST_F(NewFileCreation, FromAStoreTemplateUnderItsDefaultName)
{
    FileTemplateStore store(KivoPreferences(Defaults::inMemory()), folder / "custom", folder / "templates");
    const QUrl source = store.fileURL("builtin.sh");
    const QUrl work = fileActionUrl(folder / "work");
    NewFileCreator::create(source, work, NewFileName::defaultName(work, "sh"));
    // The default name is worked out again after the first file exists; reusing the first answer
    // would collide with Untitled.sh.
    NewFileCreator::create(source, work, NewFileName::defaultName(work, "sh"));
    EXPECT_TRUE(fs::exists(folder / "work/Untitled.sh"));
    EXPECT_TRUE(fs::exists(folder / "work/Untitled 2.sh"));
}

}
}
