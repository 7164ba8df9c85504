/*
 * Exercises what the editor model does when an image leaves it: copying to a pasteboard, quick
 * saving into a folder and reporting a finished output. The main fixture points the quick-save
 * folder at a temporary folder and pins the time zone to UTC, so a test can work out the file name
 * in advance. It also hooks two callbacks into the model, and the counter behind one of them shows
 * whether an output asked the editor to close. Tests that swap in another model hook it up again.
 * The derived fixture swaps the home folder through the environment to reach the fallback to
 * Downloads.
 */
#include "EditorModelFixture.h"

#include "KivoEngines/Image/PngCodec.h"
#include "KivoEngines/Image/TiffCodec.h"
#include "KivoVesk/VeskExportError.h"
#include "KivoVesk/VeskFileName.h"
#include "KivoVeskApp/EditorModel/VeskOutputError.h"
#include "Platform/AppClipboardWrites.h"
#include "Platform/MemoryPasteboard.h"
#include "testsupport/TemporaryFolder.h"

#include <fstream>

#include <sys/stat.h>

using namespace kivo;
using namespace kivo::test;

namespace veskOutputTestLocal {

class OutputTest : public EditorModelTest {
protected:
    void SetUp() override
    {
        EditorModelTest::SetUp();
        // The record of the app's own writes is shared by the whole process, so a copy made by an
        // earlier test must not count here.
        AppClipboardWrites::shared().forgetAllForTesting();
        watchCloses();
        VeskSettingsStore(*defaults).setQuickSaveFolder(folder.path());
    }

    // Both lambdas read the fixture's fields when called, so a test may change blocked later
    // without hooking again. The hooks sit on the model object, so this must run again after
    // makeModel.
    void watchCloses()
    {
        model->setRequestOutputClose([this] { ++closeRequests; });
        model->setOutputCloseIsBlocked([this] { return blocked; });
        model->setTimeZone(QTimeZone::utc());
    }

    // Uses the same clock and zone as the model, so while the clock stands still each save wants
    // the same name, which is how the tests provoke collisions.
    std::string expectedName(VeskFormat format) const { return VeskFileName::make(clock.wallNow(), format, QTimeZone::utc()); }

    // Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty
    // string, so comparing with known text also proves that the file exists.
    static std::string readFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TemporaryFolder folder;
    MemoryPasteboard pasteboard;
    int closeRequests = 0;
    bool blocked = false;
};

PasteboardItem previousContents()
{
    PasteboardItem item;
    item.setData("text/plain", "what the user copied before");
    return item;
}

}
using namespace veskOutputTestLocal;

TEST_F(OutputTest, CopyPutsPngThenTiffOnOneItemAtTheDocumentScale)
{
    makeModel(VeskDocument(solidImage(400, 300), 2));
    watchCloses();
    model->copyToPasteboard(pasteboard, {});

    ASSERT_TRUE(pasteboard.item());
    // Comparing vectors checks the order as well as the set: PNG has to be offered before TIFF.
    EXPECT_EQ(pasteboard.item()->types(), (std::vector<std::string> { "image/png", "image/tiff" }));
    QImage png = PngCodec::decode(*pasteboard.data("image/png"));
    QImage tiff = TiffCodec::decode(*pasteboard.data("image/tiff"));
    EXPECT_EQ(png.size(), QSize(400, 300)) << "200 x 150 points at scale 2";
    EXPECT_EQ(tiff.size(), QSize(400, 300));
    EXPECT_TRUE(AppClipboardWrites::shared().isOwnWrite(pasteboard));
    EXPECT_TRUE(model->hasCompletedOutput());
    EXPECT_FALSE(model->hasUnsavedChanges());
    EXPECT_EQ(closeRequests, 1) << "close-after-copy is on when the key is absent";
}

TEST_F(OutputTest, CloseAfterAnOutputFollowsPreferenceOptionAndModalWindows)
{
    struct Case {
        // No value means the key is removed, which must behave like closing being switched on.
        std::optional<bool> preference;
        Qt::KeyboardModifiers modifiers;
        bool blocked;
        bool mayClose;
        int closes;
    };
    // The first case is the only one that closes. Each other case changes one condition that is
    // enough to prevent it: the Alt key, the preference set to false, a blocked close, or a caller
    // that does not allow closing.
    for (Case c : { Case { std::nullopt, {}, false, true, 1 }, Case { std::nullopt, Qt::AltModifier, false, true, 0 },
             Case { false, {}, false, true, 0 }, Case { true, {}, true, true, 0 }, Case { true, {}, false, false, 0 } }) {
        closeRequests = 0;
        blocked = c.blocked;
        if (c.preference)
            defaults->setBool("vesk.closeAfter.copy", *c.preference);
        else
            defaults->remove("vesk.closeAfter.copy");
        model->outputDidFinish(model->document(), VeskOutputKind::copy, c.modifiers, c.mayClose);
        // Staying open does not make the output any less complete, so this holds in all five
        // cases.
        EXPECT_TRUE(model->hasCompletedOutput());
        EXPECT_EQ(closeRequests, c.closes);
    }
}

TEST_F(OutputTest, AnOutputOfAnOlderDocumentOrDuringAnInteractionIsIgnored)
{
    // Taken before the rectangle is added, so it no longer equals the model's document when the
    // drag reports back.
    VeskDocument old = model->document();
    add(rectangle({ 0, 0, 10, 10 }));
    model->outputDidFinish(old, VeskOutputKind::drag, {}, true);
    EXPECT_FALSE(model->hasCompletedOutput());

    model->setIsPointerGestureActive(true);
    // This time the document is the current one, which leaves the active gesture as the only
    // reason to ignore the output.
    model->outputDidFinish(model->document(), VeskOutputKind::drag, {}, true);
    EXPECT_FALSE(model->hasCompletedOutput());
    EXPECT_EQ(closeRequests, 0);
}

TEST_F(OutputTest, AFailedCopyKeepsWhatWasOnTheClipboard)
{
    ASSERT_TRUE(pasteboard.writeItem(previousContents()));
    // Read after the seeding write, so an equal count later shows that the refused copy changed
    // nothing.
    const auto count = pasteboard.changeCount();
    pasteboard.setRefusesWrites(true);

    EXPECT_THROW(model->copyToPasteboard(pasteboard, {}), VeskOutputError);
    EXPECT_EQ(pasteboard.refusedWriteCount(), 1);
    EXPECT_EQ(pasteboard.item(), previousContents()) << "never left empty";
    EXPECT_EQ(pasteboard.changeCount(), count);
    EXPECT_FALSE(AppClipboardWrites::shared().isOwnWrite(pasteboard));
    EXPECT_FALSE(model->hasCompletedOutput());
    EXPECT_EQ(closeRequests, 0);
}

TEST_F(OutputTest, QuickSaveNamesNeverCollide)
{
    struct Case {
        VeskFormat format;
        std::vector<std::string> suffixes;
    };
    // A number is added only when the full name with its extension is taken. The three PNG saves
    // get no suffix, (2) and (3), while the first JPEG again gets none although a PNG with the
    // same base exists.
    for (Case c : { Case { VeskFormat::png, { "", " (2)", " (3)" } }, Case { VeskFormat::jpeg, { "", " (2)" } } }) {
        defaults->setString("vesk.quickSaveFormat", std::string(rawValue(c.format)));
        const std::string name = expectedName(c.format);
        // Cuts at the last dot, because the suffix belongs between the base and the extension:
        // a.png becomes a (2).png.
        const std::string base = name.substr(0, name.rfind('.'));
        for (const std::string& suffix : c.suffixes) {
            std::filesystem::path written = model->quickSave({}, false);
            EXPECT_EQ(written, folder.path() / (base + suffix + "." + std::string(fileExtension(c.format))));
            EXPECT_TRUE(std::filesystem::is_regular_file(written));
        }
    }
    EXPECT_EQ(closeRequests, 0) << "mayClose false never closes";
    // Nothing but the saved images is left in the folder.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
        ++files;
    }
    // Three PNG files and two JPEG files.
    EXPECT_EQ(files, 5);
    EXPECT_TRUE(model->hasCompletedOutput());
}

TEST_F(OutputTest, QuickSaveNeverReplacesAFileThatAppearsMeanwhile)
{
    const std::filesystem::path first = folder.path() / expectedName(VeskFormat::png);
    // Finishing pending edits runs after the name was probed: the moment
    // another program could take the name.
    model->setFinishTextSession([&] {
        // Writes only while the name is free, so running the hook again cannot replace what is
        // already there.
        if (!std::filesystem::exists(first))
            folder.write(first.filename().string(), "someone else's file");
    });
    std::filesystem::path written = model->quickSave({}, true);
    EXPECT_EQ(readFile(first), "someone else's file");
    EXPECT_EQ(written.filename().string(), first.stem().string() + " (2).png");
    EXPECT_EQ(PngCodec::decodeFile(written).size(), QSize(800, 600));
    EXPECT_EQ(closeRequests, 1);
}

TEST_F(OutputTest, AFailedQuickSaveLeavesNothingAndMarksNothing)
{
    // A document without layers gives the export nothing to render, so the save fails before a
    // file may appear in the folder.
    makeModel(VeskDocument(std::vector<ImageLayer> {}, {}));
    watchCloses();
    EXPECT_THROW(model->quickSave({}, true), VeskExportError);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    EXPECT_FALSE(model->hasCompletedOutput());
    EXPECT_EQ(closeRequests, 0);
}

TEST_F(OutputTest, PreferencesReadTheirDefaults)
{
    // A separate store, because the fixture's defaults already hold a quick-save folder.
    auto fresh = Defaults::inMemory();
    VeskSettingsStore store(*fresh);
    EXPECT_EQ(store.quickSaveFormat(), VeskFormat::png);
    EXPECT_EQ(store.uploadDestination(), VeskUploadDestination::automatic);
    EXPECT_TRUE(store.closesAfter(VeskOutputKind::save));
    EXPECT_TRUE(store.copyRawOnCapture());
    EXPECT_FALSE(store.returnToSelect());
    EXPECT_TRUE(store.recentEnabled());
    // Unusable values must read as if the key were absent: gif is not an offered format, and
    // "false" is stored as text instead of a boolean, so closing stays on.
    fresh->setString("vesk.quickSaveFormat", "gif");
    fresh->setString("vesk.uploadDestination", "R2");
    fresh->setString("vesk.closeAfter.save", "false");
    EXPECT_EQ(store.quickSaveFormat(), VeskFormat::png);
    EXPECT_EQ(store.uploadDestination(), VeskUploadDestination::automatic);
    EXPECT_TRUE(store.closesAfter(VeskOutputKind::save));

    fresh->setString(VeskSettingsStore::previousFolderKey, "/old");
    // A folder that does not exist is refused without touching the stored previous folder. Only a
    // successful choice removes that key.
    EXPECT_THROW(store.setQuickSaveFolder(folder.path() / "missing"), std::filesystem::filesystem_error);
    EXPECT_TRUE(fresh->contains(VeskSettingsStore::previousFolderKey));
    store.setQuickSaveFolder(folder.path());
    EXPECT_EQ(store.quickSaveFolder(), folder.path());
    EXPECT_FALSE(fresh->contains(VeskSettingsStore::previousFolderKey));
    std::filesystem::remove_all(folder.path());
    EXPECT_NE(store.quickSaveFolder(), folder.path()) << "a folder that is gone falls back";
    std::filesystem::create_directories(folder.path());
}

namespace veskOutputTestLocal {

// A fresh account: a home of its own without a Downloads folder and without
// the desktop's user-dirs file, so the download folder is <home>/Downloads.
class QuickSaveFolderTest : public OutputTest {
protected:
    void SetUp() override
    {
        OutputTest::SetUp();
        // The base SetUp chose a folder. Without this removal the saves would go there and never
        // reach the Downloads fallback.
        defaults->remove(VeskSettingsStore::quickSaveBookmarkKey);
        // Read before the two variables are overwritten below, because TearDown needs the earlier
        // values.
        saved = { { "HOME", qgetenv("HOME") }, { "XDG_CONFIG_HOME", qgetenv("XDG_CONFIG_HOME") } };
        qputenv("HOME", QByteArray::fromStdString((home.path()).string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home.path() / ".config").string()));
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so later tests would otherwise run with
        // this temporary home.
        for (const auto& [name, value] : saved)
            qputenv(name, value);
        OutputTest::TearDown();
    }

    TemporaryFolder home;
    std::vector<std::pair<const char*, QByteArray>> saved;
};

}
using namespace veskOutputTestLocal;

TEST_F(QuickSaveFolderTest, AMissingDownloadsFolderIsMadeWithTheUsersPermissions)
{
    const std::filesystem::path downloads = home.path() / "Downloads";
    ASSERT_FALSE(std::filesystem::exists(downloads));
    // The mode of a new folder depends on the umask. Pinning it to 022 turns 0777 into 0755, the
    // value checked below.
    const mode_t previous = ::umask(022);
    std::filesystem::path written;
    // A throw is caught here as a test failure, so the next line still restores the umask.
    EXPECT_NO_THROW(written = model->quickSave({}, false));
    ::umask(previous);
    EXPECT_EQ(written.parent_path(), downloads);
    EXPECT_TRUE(std::filesystem::is_regular_file(written));
    struct stat info {};
    ASSERT_EQ(::stat(downloads.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_TRUE(model->hasCompletedOutput());
}

TEST_F(QuickSaveFolderTest, AChosenFolderThatIsGoneIsNeverMadeAgain)
{
    const std::filesystem::path chosen = home.path() / "Screenshots";
    std::filesystem::create_directory(chosen);
    // The folder has to exist at this point, since choosing a missing one throws. It is removed
    // only afterwards.
    VeskSettingsStore(*defaults).setQuickSaveFolder(chosen);
    std::filesystem::remove(chosen);
    // A gone folder counts as a stale choice: the file goes to Downloads.
    const std::filesystem::path written = model->quickSave({}, false);
    EXPECT_EQ(written.parent_path(), home.path() / "Downloads");
    EXPECT_FALSE(std::filesystem::exists(chosen));
}

TEST_F(QuickSaveFolderTest, ADownloadsFolderThatCannotBeMadeIsAnError)
{
    // A regular file occupies the name, so the folder cannot be created. The save must fail and
    // leave that file's content alone.
    home.write("Downloads", "a file in the way");
    EXPECT_THROW(model->quickSave({}, true), std::filesystem::filesystem_error);
    EXPECT_EQ(home.read("Downloads"), "a file in the way");
    EXPECT_FALSE(model->hasCompletedOutput());
    EXPECT_EQ(closeRequests, 0);
}
