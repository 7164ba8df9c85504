/*
 * Follows the app's shortcuts into GNOME's custom shortcuts: from accelerator text and command
 * lines, through the stored entries, to the offer widget and the first-run setup. The desktop
 * fixture points both the code under test and the gsettings tool at one private key file, so what
 * one side writes is checked through the other. The suites built on it seed the list of shortcuts,
 * act through the API or a button, and compare what gsettings then prints. That file lasts for a
 * whole suite, so a test may find what an earlier one left.
 */
#include "KivoVeskApp/CaptureFlow/GnomeCustomShortcuts.h"

#include "KivoInteraction/DesktopBoundHotKeyGrabber.h"
#include "KivoInteraction/HotKeyCenter.h"
#include "KivoInteraction/HotKeyKeys.h"
#include "KivoPermissions/AppRelauncher.h"
#include "KivoPermissions/PermissionChecklist.h"
#include "KivoPermissions/PermissionSetupController.h"
#include "KivoVeskApp/CaptureFlow/DesktopScreenshotKeys.h"
#include "KivoPermissions/PermissionStrings.h"
#include "KivoVeskApp/CaptureFlow/VeskDesktopShortcutsOffer.h"
#include "KivoVeskApp/CaptureFlow/VeskOnboarding.h"
#include "KivoVeskApp/tests/CaptureFeatureFixture.h"
#include "Platform/DesktopSession.h"
#include "testsupport/ForcedDesktopSession.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace kivo;

namespace gnomeCustomShortcutsTestLocal {

// The trailing slash is needed: an entry's name is appended directly, and a GSettings path must
// begin and end with a slash.
const std::string gnomeShortcutsTestFolder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

// GNOME's real media-keys schemas, compiled into a private folder, over a
// private key file: the program reads and writes the file through GLib's
// key-file backend, and the `gsettings` tool (given the same schemas and the
// key-file backend in that folder) reads and writes the same file, as GNOME's
// own settings daemon reads what the desktop stores. Nothing of this process's
// environment or GLib's default store changes, so the suites share a process
// with any other.
class GnomeCustomShortcutsDesktop : public ::testing::Test {
protected:
    // Runs once for each suite, and GnomeCustomShortcutsOffer inherits it, so that suite gets a
    // folder and a key file of its own.
    static void SetUpTestSuite()
    {
        s_folder = new test::TemporaryFolder;
        const std::filesystem::path installed = "/usr/share/glib-2.0/schemas/org.gnome.settings-daemon.plugins.media-keys.gschema.xml";
        s_installed = std::filesystem::exists(installed);
        // Without the schema there is nothing to compile; SetUp looks at s_installed first and
        // deals with the missing peer there.
        if (!s_installed)
            return;
        const auto schemas = s_folder->path() / "schemas";
        std::filesystem::create_directories(schemas);
        std::filesystem::copy_file(installed, schemas / installed.filename());
        // The media-keys schema names enumerations of the daemon's own file.
        const std::filesystem::path enums = "/usr/share/glib-2.0/schemas/org.gnome.settings-daemon.enums.xml";
        // A missing enumerations file is no error by itself. If the schema needs it, the compile
        // below fails and the assertion in SetUp reports that.
        if (std::filesystem::exists(enums))
            std::filesystem::copy_file(enums, schemas / enums.filename());
        // Writes the compiled schemas into the same folder. execute() returns a negative number
        // when the tool cannot start or crashes, so comparing with 0 covers that as well as a
        // failed compile.
        s_compiled = QProcess::execute("glib-compile-schemas", { QString::fromStdString(schemas.string()) }) == 0;
    }

    static void TearDownTestSuite()
    {
        // Runs after the suite's last TearDown, so the store has been switched away before the
        // folder goes.
        delete s_folder;
    }

    void SetUp() override
    {
        // Must come before the compile check, as s_compiled says nothing on a machine without the
        // schema. When SetUp skips or fails, the test body does not run but TearDown still does.
        SKIP_OR_FAIL_WITHOUT_PEER(s_installed, "GNOME's media-keys schema (gnome-settings-daemon-common)");
        ASSERT_TRUE(s_compiled);
        // Where GLib's key-file backend keeps its file under XDG_CONFIG_HOME.
        const auto keyFile = s_folder->path() / "config" / "glib-2.0" / "settings" / "keyfile";
        // This path has to match the one the gsettings tool derives from the environment set
        // below; otherwise the two sides would look at different files.
        GnomeCustomShortcuts::useSettingsStoreForTesting((s_folder->path() / "schemas").string(), keyFile.string());
    }

    void TearDown() override { GnomeCustomShortcuts::useSettingsStoreForTesting({}, {}); }

    // Runs the tool in a new process each time, so it reads what is really in the file. The result
    // is GVariant text without the final newline: a string comes back in its quotes, as 'xterm'.
    static std::string gsettings(const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("GSETTINGS_SCHEMA_DIR", QString::fromStdString((s_folder->path() / "schemas").string()));
        // The fixture never creates this folder, so no installed schemas are found through the
        // system's data folders.
        environment.insert("XDG_DATA_DIRS", QString::fromStdString((s_folder->path() / "empty").string()));
        // With the keyfile backend this leads to config/glib-2.0/settings/keyfile, the file SetUp
        // hands to the program.
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString((s_folder->path() / "config").string()));
        environment.insert("GSETTINGS_BACKEND", "keyfile");
        process.setProcessEnvironment(environment);
        process.start("gsettings", arguments);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot
        // stand in a function that returns a string.
        EXPECT_TRUE(process.waitForFinished(30000)) << arguments.join(' ').toStdString();
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput().trimmed().toStdString();
    }

    // The entry schema is relocatable: it has no fixed path, so gsettings wants the form
    // schema:path.
    static QString entrySchemaAt(const std::string& path)
    {
        return QString(GnomeCustomShortcuts::entrySchema) + ":" + QString::fromStdString(path);
    }

    // Stores an entry's values only. GNOME and the program find an entry through the list, so a
    // test must also set custom-keybindings.
    static void setEntry(const std::string& path, const QString& name, const QString& command, const QString& binding)
    {
        gsettings({ "set", entrySchemaAt(path), "name", name });
        gsettings({ "set", entrySchemaAt(path), "command", command });
        gsettings({ "set", entrySchemaAt(path), "binding", binding });
    }

    static std::string entryValue(const std::string& path, const QString& key)
    {
        return gsettings({ "get", entrySchemaAt(path), key });
    }

    static std::string listed() { return gsettings({ "get", GnomeCustomShortcuts::listSchema, "custom-keybindings" }); }

    // Static because the hooks that run once per suite are static; the folder and the two flags
    // are shared by the suite's tests.
    static inline test::TemporaryFolder* s_folder = nullptr;
    static inline bool s_installed = false;
    static inline bool s_compiled = false;
};

}
using namespace gnomeCustomShortcutsTestLocal;

TEST(GnomeCustomShortcuts, AcceleratorsAreGnomesOwnAndReadBackAsTheSameKeys)
{
    struct Case {
        HotKey key;
        std::string accelerator;
    };
    // The app's command bit is written as <Primary>, GNOME's name for Ctrl, and its control bit as
    // <Super>, so { 0, option | control } gives <Alt><Super>a. That case also shows that key code
    // 0 is a real key and not "none". The last but one has no modifiers and gives the bare key
    // name.
    const Case cases[] = {
        { { 21, HotKey::commandBit | HotKey::shiftBit }, "<Primary><Shift>4" },
        { { 0, HotKey::optionBit | HotKey::controlBit }, "<Alt><Super>a" },
        { { 24, HotKey::commandBit }, "<Primary>equal" },
        { { 49, HotKey::shiftBit }, "<Shift>space" },
        { { HotKeyKeys::printKeyCode, 0 }, "Print" },
        { { 96, HotKey::commandBit }, "<Primary>F5" },
    };
    for (const auto& [key, accelerator] : cases) {
        EXPECT_EQ(GnomeCustomShortcuts::accelerator(key), accelerator);
        EXPECT_EQ(DesktopScreenshotKeys::fromGnomeAccelerator(accelerator), key) << accelerator;
    }
    // A key code without a GNOME name gives an empty text instead of a lone "<Primary>".
    EXPECT_EQ(GnomeCustomShortcuts::accelerator({ 0xFFF0, HotKey::commandBit }), "");
}

// The desktop splits the command line as a shell would (GLib's
// shell_parse_argv, here through python3-gi) and starts the program itself: a
// program path with spaces and quotes comes back as the same arguments.
TEST(GnomeCustomShortcuts, CommandLinesSplitBackIntoTheSameArguments)
{
    // The path has a space, a single quote and double quotes, the characters a shell would
    // otherwise split at or swallow.
    const std::vector<std::string> arguments { "/opt/Kivo Vesk/it's \"here\"/kivo-vesk", "capture", "area" };
    const std::string line = GnomeCustomShortcuts::commandLine(arguments);
    // Importing the module is the check itself: a missing interpreter and a missing module both
    // give a result other than 0.
    SKIP_OR_FAIL_WITHOUT_PEER(QProcess::execute("/usr/bin/python3", { "-c", "from gi.repository import GLib" }) == 0, "python3-gi");
    QProcess split;
    // The arguments are joined with NUL, which no argument can contain, and end='' keeps a newline
    // out of the last one. Three arguments thus arrive as three parts with two NULs between them.
    split.start("/usr/bin/python3", { "-c",
        "import sys\nfrom gi.repository import GLib\nprint('\\0'.join(GLib.shell_parse_argv(sys.argv[1])[1]), end='')",
        QString::fromStdString(line) });
    ASSERT_TRUE(split.waitForFinished(30000));
    ASSERT_EQ(split.exitCode(), 0) << split.readAllStandardError().toStdString();
    const QList<QByteArray> parts = split.readAllStandardOutput().split('\0');
    std::vector<std::string> back;
    for (const auto& part : parts)
        back.push_back(part.toStdString());
    EXPECT_EQ(back, arguments) << line;
}

// GNOME's shortcuts run the sender installed beside the program, and only a
// sender that can be run: otherwise the program itself, as older versions wrote.
TEST(GnomeCustomShortcuts, TheShortcutsRunTheSenderBesideTheProgramWhenItCanRun)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder)> prepare;
        bool sender;
    };
    // The folder case asks for more than a look at the permissions: a directory normally has the
    // execute bit too, where it means that it may be entered.
    const Case cases[] = {
        { "a runnable sender", [](const fs::path& folder) {
             std::ofstream(folder / "kivo-vesk-send") << "#!/bin/sh\n";
             fs::permissions(folder / "kivo-vesk-send", fs::perms::owner_all);
         }, true },
        { "no sender", [](const fs::path&) {}, false },
        { "a sender that cannot run", [](const fs::path& folder) {
             std::ofstream(folder / "kivo-vesk-send") << "#!/bin/sh\n";
             fs::permissions(folder / "kivo-vesk-send", fs::perms::owner_read | fs::perms::owner_write);
         }, false },
        { "a folder of that name", [](const fs::path& folder) { fs::create_directory(folder / "kivo-vesk-send"); }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that a sender made by an earlier one cannot be found.
        test::TemporaryFolder folder;
        const fs::path program = folder / "kivo-vesk";
        std::ofstream(program) << "#!/bin/sh\n";
        c.prepare(folder.path());
        const std::string expected = c.sender ? (folder / "kivo-vesk-send").string() : program.string();
        EXPECT_EQ(VeskDesktopShortcuts::shortcutProgram(program.string()), expected);
        const VeskDesktopShortcut area { "capture-area", { "capture", "area" }, "Capture Area",
            HotKey { 21, HotKey::commandBit | HotKey::shiftBit } };
        const auto entries = VeskDesktopShortcuts::entries(VeskDesktopShortcuts::shortcutProgram(program.string()), { area });
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries.front().command, GnomeCustomShortcuts::commandLine({ expected, "capture", "area" }));
    }
    // A bare name has no folder to look in for a sender, so it comes back as it is.
    EXPECT_EQ(VeskDesktopShortcuts::shortcutProgram("kivo-vesk"), "kivo-vesk");
}

TEST(GnomeCustomShortcuts, OnlyOurOwnPathsAreOurs)
{
    EXPECT_EQ(GnomeCustomShortcuts::pathFor("capture-area"), gnomeShortcutsTestFolder + "kivo-vesk-capture-area/");
    EXPECT_TRUE(GnomeCustomShortcuts::isOurs({ GnomeCustomShortcuts::pathFor("record"), {}, {}, {} }));
    EXPECT_FALSE(GnomeCustomShortcuts::isOurs({ gnomeShortcutsTestFolder + "custom0/", {}, {}, {} }));
    // The name is like ours but the folder is another, so the whole path counts and not just its
    // last part.
    EXPECT_FALSE(GnomeCustomShortcuts::isOurs({ "/elsewhere/kivo-vesk-capture-area/", {}, {}, {} }));
}

// The user's shortcuts and older ones of ours, seeded by another process, then
// ours written, then removed.
TEST_F(GnomeCustomShortcutsDesktop, OursAreReplacedAndRemovedWhileTheUsersStayAsTheyWere)
{
    const std::string terminal = gnomeShortcutsTestFolder + "custom0/";
    const std::string notes = gnomeShortcutsTestFolder + "custom1/";
    const std::string oldArea = GnomeCustomShortcuts::pathFor("capture-area");
    const std::string oldScrolling = GnomeCustomShortcuts::pathFor("capture-scrolling");
    setEntry(terminal, "Terminal", "xterm", "<Super>t");
    setEntry(notes, "Notes", "gedit notes.txt", "<Primary><Alt>n");
    setEntry(oldArea, "Capture Area", "old-kivo capture area", "<Primary><Shift>9");
    setEntry(oldScrolling, "Capture Scrolling", "old-kivo capture scrolling", "<Primary><Shift>8");
    // Ours and the user's take turns in the list, which lets the checks below tell both where new
    // entries go and whether the user's keep their order. The value is a GVariant array, hence the
    // brackets and quotes.
    gsettings({ "set", GnomeCustomShortcuts::listSchema, "custom-keybindings",
        QString::fromStdString("['" + terminal + "', '" + oldArea + "', '" + notes + "', '" + oldScrolling + "']") });

    const auto before = GnomeCustomShortcuts::read();
    // read() returns an optional; this has to hold before the lines below look inside it.
    ASSERT_TRUE(before);
    ASSERT_EQ(before->size(), 4u);
    EXPECT_EQ(before->at(0), (GnomeCustomShortcut { terminal, "Terminal", "xterm", "<Super>t" }));
    EXPECT_EQ(before->at(1).binding, "<Primary><Shift>9");

    const GnomeCustomShortcut area { oldArea, "Kivo Vesk: Capture Area", "kivo-vesk capture area", "<Primary><Shift>4" };
    const GnomeCustomShortcut window { GnomeCustomShortcuts::pathFor("capture-window"), "Kivo Vesk: Capture Window",
        "kivo-vesk capture window", "<Primary><Shift>5" };
    // Traced through the list: terminal, oldArea, notes, oldScrolling becomes terminal, area,
    // window, notes. The first of ours stood second, so both new entries go there, and
    // oldScrolling is dropped.
    ASSERT_TRUE(GnomeCustomShortcuts::replaceOurs({ area, window }));

    // Ours take the place of the first of ours; the user's keep their order and values.
    EXPECT_EQ(listed(), "['" + terminal + "', '" + oldArea + "', '" + window.path + "', '" + notes + "']");
    EXPECT_EQ(entryValue(oldArea, "binding"), "'<Primary><Shift>4'");
    EXPECT_EQ(entryValue(oldArea, "command"), "'kivo-vesk capture area'");
    EXPECT_EQ(entryValue(window.path, "binding"), "'<Primary><Shift>5'");
    EXPECT_EQ(entryValue(terminal, "binding"), "'<Super>t'");
    EXPECT_EQ(entryValue(notes, "command"), "'gedit notes.txt'");
    // Our entry that is no longer asked for is gone with its values.
    EXPECT_EQ(entryValue(oldScrolling, "command"), "''");
    const auto after = GnomeCustomShortcuts::read();
    ASSERT_TRUE(after);
    // The same state seen through the program: before->at(2) is the notes entry, which now stands
    // fourth.
    EXPECT_EQ(*after, (std::vector<GnomeCustomShortcut> { before->at(0), area, window, before->at(2) }));

    ASSERT_TRUE(GnomeCustomShortcuts::removeOurs());
    EXPECT_EQ(listed(), "['" + terminal + "', '" + notes + "']");
    // Taking an entry off the list is not enough; its values are reset too, or they would stay
    // behind in the user's settings.
    EXPECT_EQ(entryValue(oldArea, "binding"), "''");
    EXPECT_EQ(entryValue(window.path, "name"), "''");
    EXPECT_EQ(entryValue(terminal, "command"), "'xterm'");
    EXPECT_EQ(entryValue(notes, "binding"), "'<Primary><Alt>n'");
}

// A path that is not one of ours is never written in our name.
TEST_F(GnomeCustomShortcutsDesktop, AnEntryOutsideOurPathsIsRefusedAndNothingChanges)
{
    const auto before = listed();
    // custom0 is the kind of path GNOME gives to shortcuts the user makes, so writing there could
    // replace one of them.
    EXPECT_FALSE(GnomeCustomShortcuts::replaceOurs({ { gnomeShortcutsTestFolder + "custom0/", "Mine", "rm -rf ~", "<Super>t" } }));
    EXPECT_EQ(listed(), before);
}

namespace gnomeCustomShortcutsTestLocal {

// The offer as the settings and the setup window show it, over the same
// private GNOME settings.
class GnomeCustomShortcutsOffer : public GnomeCustomShortcutsDesktop { };

}
using namespace gnomeCustomShortcutsTestLocal;

TEST_F(GnomeCustomShortcutsOffer, ShowsWhatGnomeHoldsAndChangesNothingBeforeAPress)
{
    const std::string mine = gnomeShortcutsTestFolder + "custom0/";
    // The user's entry holds Ctrl+Shift+5, the key the app wants for capturing a window, so the
    // offer has a clash to name.
    setEntry(mine, "Screen ruler", "kruler", "<Primary><Shift>5");
    gsettings({ "set", GnomeCustomShortcuts::listSchema, "custom-keybindings", QString::fromStdString("['" + mine + "']") });
    const std::string seeded = listed();

    // A mode or verb without a key returns nullopt and gets no entry, so area, window and record
    // make exactly three.
    auto shortcuts = [] {
        return VeskDesktopShortcuts::withKeys(
            [](CaptureMode mode) -> std::optional<HotKey> {
                if (mode == CaptureMode::area)
                    return HotKey { 21, HotKey::commandBit | HotKey::shiftBit };
                if (mode == CaptureMode::window)
                    return HotKey { 23, HotKey::commandBit | HotKey::shiftBit };
                return std::nullopt;
            },
            [](const std::string& verb) -> std::optional<HotKey> {
                if (verb == "record")
                    return HotKey { 96, HotKey::commandBit | HotKey::shiftBit };
                return std::nullopt;
            });
    };
    VeskDesktopShortcutsOffer offer(shortcuts, "/opt/kivo vesk/kivo-vesk");
    std::vector<std::map<std::string, std::optional<HotKey>>> readBacks;
    // Keeps every map the offer reports, by verb, so that back() is what GNOME held after the
    // latest action.
    QObject::connect(&offer, &VeskDesktopShortcutsOffer::readBack, [&](const auto& held) { readBacks.push_back(held); });
    offer.resize(520, offer.sizeHint().height());
    offer.refresh();

    // Shown, nothing written: the user's list is as seeded, and the taken key is named.
    EXPECT_EQ(listed(), seeded);
    EXPECT_EQ(offer.statusLabel()->text().toStdString(), "Kivo Vesk's shortcuts are not in GNOME's shortcuts.");
    EXPECT_EQ(offer.problemLabel()->text().toStdString(), "Another GNOME shortcut already uses Ctrl+Shift+5.");
    // The offer itself is never shown, so isVisible() would be false for both buttons.
    // isVisibleTo() tells whether a button would be seen once the offer is.
    EXPECT_FALSE(offer.removeButton()->isVisibleTo(&offer)) << "nothing of ours to remove";
    EXPECT_TRUE(offer.addButton()->isVisibleTo(&offer));
    EXPECT_EQ(offer.addButton()->text().toStdString(), "Add to GNOME Shortcuts");

    // The clash with the user's key does not stop the writing. None of ours were listed yet, so
    // the three go in after the user's entry.
    offer.addButton()->click();
    EXPECT_EQ(listed(), "['" + mine + "', '" + GnomeCustomShortcuts::pathFor("capture-area") + "', '"
            + GnomeCustomShortcuts::pathFor("capture-window") + "', '" + GnomeCustomShortcuts::pathFor("record") + "']");
    // Each argument is in single quotes, which keeps the space in the path. The outer double
    // quotes come from gsettings, which prints a string that way when it has single quotes in it.
    EXPECT_EQ(entryValue(GnomeCustomShortcuts::pathFor("capture-area"), "command"), "\"'/opt/kivo vesk/kivo-vesk' 'capture' 'area'\"");
    EXPECT_EQ(entryValue(GnomeCustomShortcuts::pathFor("record"), "binding"), "'<Primary><Shift>F5'");
    EXPECT_EQ(offer.statusLabel()->text().toStdString(),
        "In GNOME's shortcuts now:\nCapture Area: Ctrl+Shift+4\nCapture Window: Ctrl+Shift+5\nRecord Screen: Ctrl+Shift+F5");
    EXPECT_FALSE(offer.addButton()->isVisibleTo(&offer)) << "just written: nothing to update";
    EXPECT_TRUE(offer.removeButton()->isVisibleTo(&offer));
    ASSERT_FALSE(readBacks.empty());
    EXPECT_EQ(readBacks.back().at("capture-window"), (HotKey { 23, HotKey::commandBit | HotKey::shiftBit }));

    // Saves a picture only when the variable is set, and checks nothing. The height is worked out
    // anew for the width, since the status text has grown to several lines.
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR")) {
        offer.resize(520, offer.layout()->totalHeightForWidth(520));
        offer.grab().save(QString::fromUtf8(folder) + "/gnome-shortcuts-offer.png");
    }

    offer.removeButton()->click();
    // Removing takes out only ours, so the list is again exactly the one seeded.
    EXPECT_EQ(listed(), seeded);
    EXPECT_EQ(entryValue(mine, "binding"), "'<Primary><Shift>5'");
    EXPECT_EQ(offer.statusLabel()->text().toStdString(), "Kivo Vesk's shortcuts are not in GNOME's shortcuts.");
    // Removal reports too, with an empty map, so a listener learns that GNOME no longer holds any
    // of the keys.
    EXPECT_TRUE(readBacks.back().empty());
    EXPECT_FALSE(offer.removeButton()->isVisibleTo(&offer));
}

// Entries an older version wrote start the app itself, or another copy of it:
// the offer says they can be updated, and updating points them at this one.
TEST_F(GnomeCustomShortcutsOffer, OffersAnUpdateOnlyForEntriesOfAnOlderKind)
{
    const std::string ours = GnomeCustomShortcuts::pathFor("capture-area");
    // The outer double quotes are GVariant syntax and are not stored; the entry's command begins
    // with the single quote. Its key is the one the app wants now, so only the program's path
    // makes the entry out of date.
    setEntry(ours, "Kivo Vesk: Capture Area", "\"'/usr/bin/kivo-vesk' 'capture' 'area'\"", "<Primary><Shift>4");
    gsettings({ "set", GnomeCustomShortcuts::listSchema, "custom-keybindings", QString::fromStdString("['" + ours + "']") });
    auto shortcuts = [] {
        return VeskDesktopShortcuts::withKeys(
            [](CaptureMode mode) -> std::optional<HotKey> {
                if (mode == CaptureMode::area)
                    return HotKey { 21, HotKey::commandBit | HotKey::shiftBit };
                return std::nullopt;
            },
            {});
    };
    VeskDesktopShortcutsOffer offer(shortcuts, "/opt/kivo vesk/kivo-vesk");
    offer.refresh();
    EXPECT_TRUE(offer.addButton()->isVisibleTo(&offer));
    EXPECT_EQ(offer.addButton()->text().toStdString(), "Update GNOME Shortcuts");
    EXPECT_TRUE(offer.removeButton()->isVisibleTo(&offer));

    offer.addButton()->click();
    EXPECT_EQ(entryValue(ours, "command"), "\"'/opt/kivo vesk/kivo-vesk' 'capture' 'area'\"");
    // The stored entry now equals the wanted one, so there is nothing left to update, while
    // removing stays possible.
    EXPECT_FALSE(offer.addButton()->isVisibleTo(&offer));
    EXPECT_TRUE(offer.removeButton()->isVisibleTo(&offer));
}

// The first start on GNOME with Wayland: no key can be grabbed there, which is
// no other program's doing; the setup names the one road, GNOME's shortcuts.
TEST_F(GnomeCustomShortcutsOffer, TheFirstStartNamesGnomesShortcutsAsTheRoadNotAnotherProgram)
{
    // Stays in force until the end of the test, so it must stand before the feature and its setup
    // rows are made.
    const test::ForcedDesktopSession gnomeWayland("wayland", "GNOME");
    CaptureFeatureFixture fixture;
    // The default keys are marked as held before make(), so the first registration already meets
    // them. A mode without a default key is passed over.
    for (const auto mode : CaptureModes::allCases)
        if (const auto key = VeskFeature::defaultHotKey(mode))
            fixture.heldHotKeys.insert(*key);
    fixture.defaults->setBool("vesk.onboarding.includesShortcuts", true);
    VeskFeature& feature = fixture.make();
    feature.refreshHotKeys();
    ASSERT_TRUE(feature.hotKeyRegistrationAttempted());
    const auto items = VeskOnboarding::items(feature, PermissionStrings("en"));
    const auto shortcuts = std::find_if(items.begin(), items.end(), [](const auto& item) { return item.id == "vesk.shortcuts"; });
    ASSERT_NE(shortcuts, items.end());
    // The accessory is a function that builds the row's widgets into a parent, so it must be set
    // before the call below.
    ASSERT_TRUE(shortcuts->accessory);
    QWidget parent;
    shortcuts->accessory(&parent);
    QString texts;
    // The line break after each label keeps a phrase from matching across the end of one and the
    // start of the next.
    for (QLabel* label : parent.findChildren<QLabel*>())
        texts += label->text() + QLatin1Char('\n');
    EXPECT_FALSE(texts.contains(QStringLiteral("Another program holds"))) << texts.toStdString();
    // The curly quotes make this match a sentence that names the button. The button's own text has
    // none, and only labels are searched.
    EXPECT_TRUE(texts.contains(QStringLiteral("\u201cAdd to GNOME Shortcuts\u201d"))) << texts.toStdString();
}

// The first-run setup on GNOME with Wayland: "Add to GNOME Shortcuts" makes
// GNOME hold the keys for the app, and the setup's shortcut row and its count
// say so at once, with no clock running on (the controller's retry and the
// checklist's next look are seconds away).
TEST_F(GnomeCustomShortcutsOffer, TheSetupRowIsReadyAsSoonAsTheKeysAreAdded)
{
    const test::ForcedDesktopSession gnomeWayland("wayland", "GNOME");
    ASSERT_TRUE(VeskDesktopShortcuts::isOffered(DesktopSession::current()));
    // The key file is shared by the suite, and one leftover entry would make the row ready before
    // the press.
    ASSERT_TRUE(VeskDesktopShortcuts::remove()) << "none of ours left by an earlier case";
    // The app's hot keys as on that desktop: a key counts as taken when GNOME holds it for the app.
    HotKeyCenter center(std::make_unique<DesktopBoundHotKeyGrabber>([] {
        std::set<HotKey> keys;
        for (const auto& [verb, key] : VeskDesktopShortcuts::readBack())
            if (key)
                keys.insert(*key);
        return keys;
    }));
    CaptureFeatureFixture fixture;
    fixture.defaults->setBool("vesk.onboarding.includesShortcuts", true);
    VeskFeature::Effects effects = fixture.effects();
    // The two effects refer to center, which is declared before the fixture that owns the feature,
    // so it is still there when the feature is destroyed.
    effects.registerHotKey = [&center](const HotKey& key, std::uint32_t id, std::function<void()> action) {
        center.registerHotKey(key, id, std::move(action));
    };
    effects.unregisterHotKey = [&center](std::uint32_t id) { center.unregister(id); };
    // Built by hand because make() takes no changed effects, but still owned by the fixture, like
    // any other feature.
    fixture.feature = std::make_unique<VeskFeature>(*fixture.defaults, effects, fixture.clock);
    VeskFeature& feature = *fixture.feature;
    feature.refreshHotKeys();
    // The starting point: without this, the count of three further down would prove nothing about
    // the press.
    ASSERT_TRUE(feature.registeredHotKeyModes().empty()) << "GNOME holds nothing for the app yet";

    AppRelauncher relauncher({}, {});
    VeskOnboarding::Environment environment;
    environment.defaults = Defaults::inMemory();
    environment.relauncher = &relauncher;
    environment.clock = &fixture.clock;
    QWidget* window = nullptr;
    // Catches the setup window instead of showing it, so the test can search its children.
    environment.present = [&window](QWidget* shown) { window = shown; };
    environment.dismiss = [](QWidget*) { };
    VeskOnboarding onboarding(environment);
    onboarding.present(feature);
    ASSERT_TRUE(window);
    PermissionChecklist& checklist = *onboarding.checklist();
    // Handling one event may queue another, hence several rounds. The virtual clock stands still,
    // so nothing that waits on it can help the row along.
    const auto settle = [&] {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    };
    checklist.refresh();
    settle();
    ASSERT_EQ(checklist.status("vesk.shortcuts"), PermissionStatus::missing);
    const int readyBefore = checklist.progress().first;

    auto* offer = window->findChild<VeskDesktopShortcutsOffer*>();
    ASSERT_TRUE(offer);
    offer->addButton()->click();
    // No refresh() and no clock step follow the press, unlike before it: the row can turn ready
    // only through what the press itself sets off.
    settle();
    EXPECT_EQ(feature.registeredHotKeyModes().size(), 3u) << "the keys GNOME now holds count as taken";
    EXPECT_EQ(checklist.status("vesk.shortcuts"), PermissionStatus::granted);
    EXPECT_EQ(checklist.progress().first, readyBefore + 1);
    // Formatted with the checklist's own strings, so it can be compared whole with a label, such
    // as "2 of 3 ready".
    const QString count = checklist.strings().format("%lld of %lld ready", checklist.progress().first, checklist.progress().second);
    QStringList labels;
    for (QLabel* label : window->findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(count)) << "the window says " << labels.join(" | ").toStdString();
    // Leaves the shared key file without ours for a later test. A failed ASSERT above would skip
    // this, which is why the test also removes them at its start.
    VeskDesktopShortcuts::remove();
}
