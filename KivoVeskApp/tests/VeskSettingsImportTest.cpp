/*
 * Checks how settings left by a sibling app are taken over into this app's own defaults, and when
 * the user is told that this went wrong. Python writes a binary property list, writePayload puts
 * it into the migration folder of a shared container, and importSharedSettings finds it there by
 * the group name alone and fills an in-memory store. A marker key in that store ends the matter
 * after a successful import, while a failure flag leaves it open for another try. Tests that
 * import several times into a clean state therefore use a fresh store each time.
 */
#include "KivoVeskApp/VeskSettingsWindow/VeskSettingsImport.h"

#include "KivoInteraction/HotKey.h"
#include "Platform/Defaults.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PythonInterpreter.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"
#include "workflow/SharedContainer.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace kivo;

namespace {

// A binary property list made by Python's plistlib, as the family's other
// apps write it; `source` is the Python text of the root dictionary.
std::string pythonBinaryPlist(const std::string& source)
{
    // The source is pasted into the script as it stands, so it must be a valid Python expression.
    // The bytes go to sys.stdout.buffer because the text layer of stdout does not take binary
    // data.
    const QString script = QString::fromStdString("import plistlib, sys\nsys.stdout.buffer.write(plistlib.dumps("
        + source + ", fmt=plistlib.FMT_BINARY))\n");
    const auto run = test::runHelperProcess(test::pythonInterpreter(), { QStringLiteral("-c"), script });
    EXPECT_TRUE(run.succeeded) << run.error;
    return run.output;
}

// The import's payload; `preferences` is Python text of a dictionary.
std::string importPayload(const std::string& preferences, const std::string& extra = "", const std::string& version = "1")
{
    // The extra text is pasted in after the last entry, so it has to begin with its own comma, as
    // in ", 'outputFolderPath': '/second'". The version is Python text too: "1" becomes a number,
    // not a string.
    return pythonBinaryPlist("{'version': " + version + ", 'preferences': " + preferences + ", 'wasEnabled': True" + extra + "}");
}

// The container and the import are tied together only by the group name and the data folder in the
// environment; the container object is never handed to the import.
class VeskSettingsImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_OR_FAIL_WITHOUT_PEER(test::programIsAvailable(QStringLiteral("python3")), "python3");
        // Set before the container is made, so that the container and the later imports work below
        // the temporary folder and not in the user's real data folder.
        environment.set("XDG_DATA_HOME", (folder / "data").string());
        std::filesystem::create_directories(folder / "data");
        ::chmod((folder / "data").c_str(), 0700);
        container = std::make_unique<SharedContainer>(group);
    }
    // Creates the folder when needed and overwrites an earlier payload, so a test can call it
    // again to play a changed or mended file.
    void writePayload(const std::string& bytes)
    {
        std::filesystem::create_directories(container->root / "migration");
        std::ofstream(container->root / "migration" / "vesk-v1.plist", std::ios::binary) << bytes;
    }
    // Declared before the container, whose constructor call takes it, and passed again to each
    // import.
    const std::string group = "group.dev.kivo.test";
    test::TemporaryFolder folder;
    test::ScopedEnvironment environment;
    std::unique_ptr<SharedContainer> container;
    // The app's own settings, the target of the import. A test that needs a second clean start
    // makes another store instead.
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    // The family's shared settings. They stay empty here, so a notice shown with them can only
    // come from the app's own store.
    std::shared_ptr<Defaults> sharedSuite = Defaults::inMemory();
};

TEST_F(VeskSettingsImport, CopiesWhatTheAppLacksOnceAndNeverAgain)
{
    defaults->setString("vesk.quickSaveFormat", "webp");
    // A held false next to a payload that says True: the import must ask whether the key exists,
    // not whether its value is true.
    defaults->setBool("vesk.closeAfter.copy", false);
    // Left over from an imagined earlier failure; the successful import has to remove it.
    defaults->setBool("vesk.migration.importFailed.v1", true);
    // Besides values of several kinds, this holds two entries that must not come across: the
    // folder bookmark, and a key without the "vesk." prefix.
    writePayload(importPayload("{'vesk.quickSaveFormat': 'jpeg', 'vesk.closeAfter.copy': True, "
                               "'vesk.closeAfter.save': False, 'vesk.recording.frameRate': 'fps60', "
                               "'vesk.quickSaveBookmark': b'/elsewhere', 'other.key': 'x', 'vesk.count': 3, "
                               "'vesk.ratio': 1.5, 'vesk.list': ['a', 'b']}"));
    importSharedSettings(*defaults, group);
    // Held values stay, even a false; what was missing comes across as the right kind.
    EXPECT_EQ(defaults->stringValue("vesk.quickSaveFormat"), "webp");
    EXPECT_EQ(defaults->boolValue("vesk.closeAfter.copy"), false);
    EXPECT_EQ(defaults->boolValue("vesk.closeAfter.save"), false);
    EXPECT_EQ(defaults->stringValue("vesk.recording.frameRate"), "fps60");
    // The integer, the fraction and the list are each read back with their own getter, so a value
    // stored as the wrong kind would show.
    EXPECT_EQ(defaults->integerValue("vesk.count"), 3);
    EXPECT_EQ(defaults->doubleValue("vesk.ratio"), 1.5);
    EXPECT_EQ(defaults->arrayValue("vesk.list"), nlohmann::json::array({ "a", "b" }));
    EXPECT_FALSE(defaults->contains("vesk.quickSaveBookmark"));
    EXPECT_FALSE(defaults->contains("other.key"));
    // Comes from the payload's top-level wasEnabled entry, not from its preferences.
    EXPECT_EQ(defaults->boolValue("vesk.migration.wasEnabled.v1"), true);
    // The marker that makes later calls do nothing.
    EXPECT_EQ(defaults->boolValue("migration.veskImport.v1"), true);
    EXPECT_FALSE(defaults->contains("vesk.migration.importFailed.v1"));

    // The next launch reads nothing, even a changed payload.
    writePayload(importPayload("{'vesk.returnToSelect': True}"));
    importSharedSettings(*defaults, group);
    EXPECT_FALSE(defaults->contains("vesk.returnToSelect"));
}

// A missing payload is neither success nor failure: no marker and no flag is set, so a payload
// that turns up later is still imported.
TEST_F(VeskSettingsImport, NoPayloadWaitsForTheNextLaunch)
{
    importSharedSettings(*defaults, group);
    EXPECT_FALSE(defaults->contains("migration.veskImport.v1"));
    EXPECT_FALSE(defaults->contains("vesk.migration.importFailed.v1"));
    writePayload(importPayload("{'vesk.returnToSelect': True}"));
    importSharedSettings(*defaults, group);
    EXPECT_EQ(defaults->boolValue("vesk.returnToSelect"), true);
}

// A payload that cannot be read sets the failure flag, copies nothing, loses
// nothing the app had, and shows the notice; once mended it imports.
TEST_F(VeskSettingsImport, ABrokenPayloadSetsTheFlagAndLosesNothing)
{
    // Held from the start and different from the "png" in the good payload, so it shows both that
    // failures change nothing and that the final import does not overwrite.
    defaults->setString("vesk.quickSaveFormat", "heic");
    const std::string good = importPayload("{'vesk.returnToSelect': True, 'vesk.quickSaveFormat': 'png'}");
    // The payloads break at different depths: some cannot be parsed at all, others are sound
    // property lists with an unknown version, a missing dictionary or a value of the wrong kind.
    // Each must refuse the payload as a whole.
    const std::pair<const char*, std::string> broken[] = {
        { "version 2", importPayload("{'vesk.returnToSelect': True}", "", "2") },
        { "cut short", good.substr(0, good.size() / 2) },
        { "not a property list", "this is not a plist" },
        { "no preferences", pythonBinaryPlist("{'version': 1, 'wasEnabled': True}") },
        { "a text where a flag belongs", pythonBinaryPlist("{'version': 1, 'preferences': {}, 'wasEnabled': 'yes'}") },
    };
    // The rounds share one store, so each also shows that the failure before it did not block
    // another attempt.
    for (const auto& [name, bytes] : broken) {
        writePayload(bytes);
        importSharedSettings(*defaults, group);
        EXPECT_EQ(defaults->boolValue("vesk.migration.importFailed.v1"), true) << name;
        EXPECT_FALSE(defaults->contains("migration.veskImport.v1")) << name;
        EXPECT_FALSE(defaults->contains("vesk.returnToSelect")) << name;
        EXPECT_EQ(defaults->stringValue("vesk.quickSaveFormat"), "heic") << name;
        EXPECT_TRUE(settingsMigrationNotice(*defaults, sharedSuite.get(), group).has_value()) << name;
    }
    // The same bytes that were cut in half above, now whole.
    writePayload(good);
    importSharedSettings(*defaults, group);
    EXPECT_FALSE(defaults->contains("vesk.migration.importFailed.v1"));
    EXPECT_EQ(defaults->boolValue("vesk.returnToSelect"), true);
    EXPECT_EQ(defaults->stringValue("vesk.quickSaveFormat"), "heic");
    // With the flag gone and the shared suite empty, nothing is left to report.
    EXPECT_FALSE(settingsMigrationNotice(*defaults, sharedSuite.get(), group).has_value());
}

TEST_F(VeskSettingsImport, OnlyHotKeysTheFamilyCanRegisterComeAcross)
{
    // Only the first two entries may pass. The area key has modifiers 768, which is 512 + 256. The
    // dropped ones each differ in their own way: 512 without 256, a key code of 128, modifiers of
    // 65792 (65536 + 256, a bit beyond those in 768), and a text where bytes belong. The plain
    // False is kept as a value of its own.
    writePayload(importPayload("{'vesk.hotkey.area': b'{\"keyCode\": 21, \"modifiers\": 768}', "
                               "'vesk.hotkey.window': False, "
                               "'vesk.hotkey.fullscreen': b'{\"keyCode\": 20, \"modifiers\": 512}', "
                               "'vesk.hotkey.scrolling': b'{\"keyCode\": 128, \"modifiers\": 256}', "
                               "'vesk.hotkey.record': b'{\"keyCode\": 1, \"modifiers\": 65792}', "
                               "'vesk.hotkey.stop': '{\"keyCode\": 1, \"modifiers\": 256}'}"));
    importSharedSettings(*defaults, group);
    // Stored as the sibling wrote it, and read back as Ctrl+Shift+4.
    const auto area = defaults->dataValue("vesk.hotkey.area");
    ASSERT_TRUE(area);
    // Compared byte for byte, spaces included, so the import must copy the data and not write the
    // JSON anew.
    EXPECT_EQ(std::string(area->begin(), area->end()), R"({"keyCode": 21, "modifiers": 768})");
    EXPECT_EQ(HotKey::fromJsonText(std::string(area->begin(), area->end())), (HotKey { 21, 0x300 }));
    EXPECT_EQ(defaults->boolValue("vesk.hotkey.window"), false);
    // A dropped key is left out entirely, with no false or empty value in its place.
    for (const char* dropped : { "vesk.hotkey.fullscreen", "vesk.hotkey.scrolling", "vesk.hotkey.record", "vesk.hotkey.stop" })
        EXPECT_FALSE(defaults->contains(dropped)) << dropped;
}

TEST_F(VeskSettingsImport, AnEarlierFolderOtherThanDownloadsIsAskedForAgain)
{
    // Asked from Qt because the place differs between systems; the folder is then created, since
    // the link below needs a real target.
    const std::string downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
    ASSERT_FALSE(downloads.empty());
    std::filesystem::create_directories(downloads);
    // Reaches Downloads under another name, so comparing the path texts alone would take it for a
    // different folder.
    std::filesystem::create_symlink(downloads, folder / "link-to-downloads");
    // Spaces and line ends around the path are removed, but its closing slash stays: "
    // /srv/shots/ \n" is kept as "/srv/shots/". Downloads leaves nothing to ask for, whether
    // written with a slash, with spaces or through the link, and neither does a blank path.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        { "  /srv/shots/ \n", "/srv/shots/" },
        { downloads + "/", std::nullopt },
        { "  " + downloads + "  ", std::nullopt },
        { (folder / "link-to-downloads").string(), std::nullopt },
        { "   ", std::nullopt },
    };
    for (const auto& [path, expected] : cases) {
        // A new store for each path, because the marker of the round before would stop the import.
        auto fresh = Defaults::inMemory();
        std::filesystem::remove(container->root / "migration" / "vesk-v1.plist");
        // The JSON form quotes the path and escapes its line break, and Python reads that text as
        // the same string.
        writePayload(importPayload("{}", ", 'outputFolderPath': " + nlohmann::json(path).dump()));
        importSharedSettings(*fresh, group);
        EXPECT_EQ(fresh->stringValue("vesk.migration.previousFolder.v1"), expected) << path;
    }
    // A bookmark already there, or a folder already asked for, wins.
    auto marked = Defaults::inMemory();
    marked->setData("vesk.quickSaveBookmark", Defaults::Data { '/', 'x' });
    importSharedSettings(*marked, group);
    EXPECT_FALSE(marked->contains("vesk.migration.previousFolder.v1"));
    auto asked = Defaults::inMemory();
    asked->setString("vesk.migration.previousFolder.v1", "/first");
    // A different path from the one already held, so an overwrite would show.
    writePayload(importPayload("{}", ", 'outputFolderPath': '/second'"));
    importSharedSettings(*asked, group);
    EXPECT_EQ(asked->stringValue("vesk.migration.previousFolder.v1"), "/first");
}

TEST_F(VeskSettingsImport, UnfinishedShortcutOnboardingRunsAgain)
{
    // The pending step is not copied as a setting; it is turned into the app's own request to run
    // onboarding. The skipped entry beside it does not prevent that.
    writePayload(importPayload("{'vesk.onboarding.pending': 'shortcuts', 'vesk.onboarding.shortcutsSkipped': True}"));
    importSharedSettings(*defaults, group);
    EXPECT_EQ(defaults->boolValue("vesk.migration.requiresOnboarding.v1"), true);
    EXPECT_FALSE(defaults->contains("vesk.onboarding.pending"));
    auto skipped = Defaults::inMemory();
    // This time the app itself already holds the skip, so a payload whose shortcuts were not
    // acknowledged asks for nothing.
    skipped->setBool("vesk.onboarding.shortcutsSkipped", true);
    std::filesystem::remove(container->root / "migration" / "vesk-v1.plist");
    writePayload(importPayload("{'vesk.onboarding.shortcutsAcknowledged': False}"));
    importSharedSettings(*skipped, group);
    EXPECT_FALSE(skipped->contains("vesk.migration.requiresOnboarding.v1"));
}

// The import waits for the family's lock: a sibling app holding it while it
// writes the payload is waited for, and what it wrote is what is read.
TEST_F(VeskSettingsImport, WaitsForTheSiblingHoldingTheMigrationLock)
{
    // Built before the sibling starts, so that while holding the lock the sibling only has to copy
    // a finished file.
    const std::string payload = importPayload("{'vesk.returnToSelect': True}");
    const auto lockFile = container->root / "migration.lock";
    const auto payloadFile = container->root / "migration" / "vesk-v1.plist";
    // The sibling's copyfile creates no folders, so the target folder must exist beforehand.
    std::filesystem::create_directories(payloadFile.parent_path());
    std::ofstream(folder / "payload.bin", std::ios::binary) << payload;
    QProcess sibling;
    // The sibling takes the lock, prints "held", waits for a line on its input, and only then
    // copies the payload and unlocks. An import that did not wait would find no payload.
    sibling.start(test::pythonInterpreter(),
        { QStringLiteral("-c"),
            QStringLiteral("import fcntl, os, shutil, sys\n"
                           "fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o600)\n"
                           "fcntl.flock(fd, fcntl.LOCK_EX)\n"
                           "print('held', flush=True)\n"
                           "sys.stdin.readline()\n"
                           "shutil.copyfile(sys.argv[2], sys.argv[3])\n"
                           "fcntl.flock(fd, fcntl.LOCK_UN)\n"),
            QString::fromStdString(lockFile.string()), QString::fromStdString((folder / "payload.bin").string()),
            QString::fromStdString(payloadFile.string()) });
    // "held" is printed after flock returns, so from here on the lock is known to be taken.
    ASSERT_TRUE(sibling.waitForReadyRead(30000));
    ASSERT_EQ(sibling.readLine().trimmed(), "held");
    struct stat lockStatus {};
    // The kernel's list names files by inode and not by path.
    ASSERT_EQ(::stat(lockFile.c_str(), &lockStatus), 0);
    // Runs in its own thread because it blocks until this thread lets the sibling go on. Nothing
    // between here and the join may leave the test early: destroying a thread that was not joined
    // ends the process.
    std::thread import([this] { importSharedSettings(*defaults, group); });
    // The kernel lists our request as blocked behind the sibling's lock.
    const std::string inode = ":" + std::to_string(lockStatus.st_ino) + " ";
    bool blocked = false;
    // At most 3000 tries 10 ms apart, about 30 seconds. The file is opened anew each time, and
    // "->" marks a request that waits behind a lock.
    for (int attempt = 0; attempt < 3000 && !blocked; ++attempt) {
        std::ifstream locks("/proc/locks");
        std::string line;
        while (std::getline(locks, line))
            blocked = blocked || (line.find("->") != std::string::npos && line.find(inode) != std::string::npos);
        if (!blocked)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Sent even when no blocked request was seen, since otherwise the join would hang; the missed
    // wait is reported after it.
    sibling.write("go\n");
    sibling.waitForBytesWritten(30000);
    sibling.closeWriteChannel();
    import.join();
    ASSERT_TRUE(sibling.waitForFinished(30000));
    EXPECT_TRUE(blocked);
    // Read after the join, so the import thread no longer touches the store.
    EXPECT_EQ(defaults->boolValue("vesk.returnToSelect"), true);
    EXPECT_EQ(defaults->boolValue("migration.veskImport.v1"), true);
}

// The app's own store stays empty here, so the notice must come from the issue key in the shared
// suite, the other source beside the app's failure flag.
TEST_F(VeskSettingsImport, TheNoticeShowsWhileTheFamilyReportsAnIssue)
{
    auto shared = Defaults::inMemory();
    EXPECT_FALSE(settingsMigrationNotice(*defaults, shared.get(), group).has_value());
    shared->setString("migration.issue.v1", "upload");
    EXPECT_TRUE(settingsMigrationNotice(*defaults, shared.get(), group).has_value());
}

}
