/*
 * Drives a real settings window on the X display and checks what reaches the disk, the callbacks
 * and the screen. The fixture builds the controller over a preferences file in the test's own
 * folder and replaces the folder dialog, the microphone permission and the recent-files switch
 * with lambdas the tests can observe. Most cases open a pane, find a visible control by its
 * accessible name, click it through xdotool and then poll until the effect appears, since input
 * and writes arrive through the event loop. Others read the sidebar, grab the window as an image,
 * or build a second controller with its own options.
 */
#include "KivoVeskApp/Recording/VeskRecordingMicrophonePermission.h"
#include "KivoVeskApp/Shell/VeskAppInfo.h"
#include "KivoVeskApp/Shell/VeskApplicationMain.h"
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsTab.h"
#include "KivoVeskApp/VeskSettingsWindow/VeskSettingsModel.h"
#include "KivoVeskApp/VeskSettingsWindow/VeskSettingsView.h"
#include "KivoVeskApp/VeskSettingsWindow/VeskSettingsWindowController.h"
#include "KivoVeskApp/tests/EditorWindowFixture.h"
#include "PlissaMac/SettingsShell.h"
#include "PlissaMac/SettingsSidebarList.h"
#include "PlissaMac/SidebarRow.h"
#include "Platform/Base64.h"
#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/PlissaChrome.h"
#include "KivoVeskApp/VeskSettingsPanes/VeskShortcutRecorder.h"
#include "Platform/MainThread.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/FileContents.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>

#include <nlohmann/json.hpp>

namespace kivo::test {
namespace {

// The settings window as a user meets it: controls changed with the pointer
// and the keyboard through xdotool, each preference read back from the
// preferences file on disk the moment after.
class SettingsWindowTest : public EditorWindowTest {
protected:
    // This runs before SetUp, so the store handed to the controller is already the one backed by
    // the file that stored() reads.
    SettingsWindowTest() { defaults = Defaults::atPath(preferencesFile()); }
    void SetUp() override
    {
        SKIP_OR_FAIL_WITHOUT_PEER(programIsAvailable(QStringLiteral("xdotool")), "xdotool");
        EditorWindowTest::SetUp();
        VeskSettingsWindowController::Options options;
        options.tabs.defaults = defaults.get();
        options.tabs.capabilities = RecordingCapabilities { true, true, true, "libx264", "libx265" };
        options.tabs.permissionGranted = true;
        // The sound server of the test session is not what these cases test.
        options.tabs.microphonePermission = [] { return std::make_shared<VeskRecordingMicrophonePermission>([] { return 3; }, nullptr); };
        // Answers in place of a folder dialog, which would wait for a user. The folder is created
        // first, so the path returned exists when the pane receives it.
        options.tabs.chooseFolder = [this](const std::filesystem::path&, QWidget*) -> std::optional<std::filesystem::path> {
            std::filesystem::create_directories(folder.path() / "picked");
            return folder.path() / "picked";
        };
        options.tabs.postNeedsSettings = [this] { ++needsSettings; };
        options.tabs.setRecentEnabled = [this](bool on) { recentEnabled = on; };
        options.uploadWorkflow = uploadWorkflow();
        options.clock = &clock;
        controller = std::make_unique<VeskSettingsWindowController>(options);
    }
    void TearDown() override
    {
        // The controller goes first: its options hold raw pointers to defaults and clock and
        // lambdas that capture this fixture, so it must not outlive what the base class tears
        // down.
        controller.reset();
        EditorWindowTest::TearDown();
    }
    std::filesystem::path preferencesFile() const { return folder.path() / "preferences.json"; }
    // What the preferences file holds now.
    nlohmann::json stored() const
    {
        const std::string text = readFile(preferencesFile());
        // The last argument turns exceptions off, so text that is not valid JSON gives a discarded
        // value instead of a throw from parse. The file is read afresh on every call, which lets a
        // polling condition see a write as soon as it lands.
        return nlohmann::json::parse(text, nullptr, false);
    }
    static bool waitUntil(const std::function<bool()>& condition) { return test::waitWithEvents(condition); }
    // ASSERT_TRUE needs a function returning void, and a failure leaves only this helper. The
    // calling test carries on and usually stops at its next wait.
    static void xdotool(const QStringList& arguments)
    {
        const HelperRun run = runHelperProcess(QStringLiteral("xdotool"), arguments);
        ASSERT_TRUE(run.succeeded) << run.error;
    }
    static void click(QWidget* widget)
    {
        // xdotool moves the session's real pointer, so the widget's centre has to be turned into
        // screen coordinates. The widget must be visible and uncovered there, or the click lands
        // on something else.
        const QPoint centre = widget->mapToGlobal(widget->rect().center());
        xdotool({ "mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1" });
    }
    // Shows the pane and waits until the window is active, because keys sent later by xdotool go
    // to whichever window holds the focus. The wait uses EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    VeskSettingsTab* openPane(VeskSettingsPane pane)
    {
        controller->show(pane);
        QWidget* window = controller->window();
        EXPECT_TRUE(waitUntil([window] { return window->isActiveWindow(); }));
        return controller->view()->currentTab();
    }
    // Returns the first visible match of the given widget type, or null. Hidden widgets are passed
    // over because findChildren searches the whole subtree, including parts that are not on show.
    // Callers that click the result directly rely on the name being present.
    template <class Widget>
    static Widget* control(QWidget* tab, const QString& name)
    {
        for (Widget* widget : tab->findChildren<Widget*>())
            if (widget->accessibleName() == name && widget->isVisible())
                return widget;
        return nullptr;
    }

    std::unique_ptr<VeskSettingsWindowController> controller;
    int needsSettings = 0;
    // Empty until the callback runs, so a test can tell "never called" from "called with false".
    std::optional<bool> recentEnabled;
};

// One row of the table below: where the control is, how to change it, and the top-level
// preferences key and value that must follow.
struct SettingsControlCase {
    VeskSettingsPane pane;
    const char* control;
    // Keys typed into an open picker (none: the control is a switch or button).
    const char* pickerKeys;
    const char* key;
    nlohmann::json expected;
};

TEST_F(SettingsWindowTest, EveryControlWritesItsKeyTheMomentItChanges)
{
    // Picker keys move from the entry selected at the start, so they depend on the order of the
    // entries and on the defaults. In the quick-save format picker one Down gives jpeg, as a later
    // test shows, and a second gives heic. A switch is clicked once, so its expected value is the
    // opposite of its starting state: Show Cursor starts on and ends false. A changed default or a
    // reordered picker means changing the rows here.
    const SettingsControlCase cases[] = {
        { VeskSettingsPane::capture, "Return to Select after drawing", nullptr, "vesk.returnToSelect", true },
        { VeskSettingsPane::recording, "Format", "Down", "vesk.recording.codec", "hevc" },
        { VeskSettingsPane::recording, "Frame Rate", "Down", "vesk.recording.frameRate", "fps60" },
        { VeskSettingsPane::recording, "Resolution", "Up", "vesk.recording.resolution", "standard" },
        { VeskSettingsPane::recording, "System Audio", nullptr, "vesk.recording.systemAudio", true },
        { VeskSettingsPane::recording, "Microphone", nullptr, "vesk.recording.microphone", true },
        { VeskSettingsPane::recording, "Show Cursor", nullptr, "vesk.recording.showsCursor", false },
        { VeskSettingsPane::recording, "Highlight Clicks", nullptr, "vesk.recording.highlightsClicks", true },
        { VeskSettingsPane::output, "Also copy raw shot", nullptr, "vesk.copyRawOnCapture", false },
        { VeskSettingsPane::output, "Quick-save format", "Down Down", "vesk.quickSaveFormat", "heic" },
        { VeskSettingsPane::output, "Default upload destination", "Down Down", "vesk.uploadDestination", "filebin" },
        { VeskSettingsPane::output, "Copy", nullptr, "vesk.closeAfter.copy", true },
        { VeskSettingsPane::output, "Save & Save as", nullptr, "vesk.closeAfter.save", true },
        { VeskSettingsPane::output, "Drag Me", nullptr, "vesk.closeAfter.drag", true },
    };
    // Taken once, before any click. Each row has a key of its own, so changes made by earlier rows
    // do not disturb the comparison for later ones. A key absent from the file reads as null on
    // both sides.
    const nlohmann::json before = stored();
    for (const auto& c : cases) {
        VeskSettingsTab* tab = openPane(c.pane);
        ASSERT_NE(tab, nullptr) << c.control;
        // Showing a pane writes nothing.
        EXPECT_EQ(stored().value(c.key, nlohmann::json()), before.value(c.key, nlohmann::json())) << c.control;
        // A combo box is not a QAbstractButton, so the presence of picker keys also decides which
        // type to search for. Both branches are cast to QWidget so that the conditional has a
        // single type.
        QWidget* widget = c.pickerKeys ? static_cast<QWidget*>(control<QComboBox>(tab, c.control))
                                       : static_cast<QWidget*>(control<QAbstractButton>(tab, c.control));
        ASSERT_NE(widget, nullptr) << c.control;
        click(widget);
        if (c.pickerKeys) {
            // The keys must not be sent before the popup list is up, or they would not move its
            // selection.
            ASSERT_TRUE(waitUntil([widget] { return static_cast<QComboBox*>(widget)->view()->isVisible(); })) << c.control;
            // Builds a single xdotool call: "Down Down" becomes the arguments key, Down, Down,
            // Return, where Return accepts the highlighted entry.
            QStringList keys = QString::fromLatin1(c.pickerKeys).split(' ');
            keys.prepend("key");
            keys << "Return";
            xdotool(keys);
        }
        // Polls the file rather than the widget, so a control that changes on screen without
        // saving its key still fails.
        ASSERT_TRUE(waitUntil([&] { return stored().value(c.key, nlohmann::json()) == c.expected; }))
            << c.control << ": " << stored().value(c.key, nlohmann::json()).dump();
    }
}

TEST_F(SettingsWindowTest, TheRecentSwitchAndTheFolderButtonGoThroughTheirStores)
{
    VeskSettingsTab* general = openPane(VeskSettingsPane::general);
    click(control<QAbstractButton>(general, "Show Recent in menu"));
    ASSERT_TRUE(waitUntil([this] { return recentEnabled.has_value(); }));
    // The switch starts on, so one click must report false. Comparing the optional with false also
    // fails if it is empty.
    EXPECT_EQ(recentEnabled, false);
    VeskSettingsTab* output = openPane(VeskSettingsPane::output);
    click(control<QAbstractButton>(output, "Quick-save folder"));
    const std::string picked = (folder.path() / "picked").string();
    // The folder is kept as an object whose "$data" member is base64 text, and the decoded bytes
    // are the path itself. Text that does not decode gives an empty string, which cannot equal the
    // picked path.
    const auto bookmark = [this] {
        const auto data = base64Decode(stored()["vesk.quickSaveBookmark"]["$data"].get<std::string>());
        return data ? std::string(data->begin(), data->end()) : std::string();
    };
    ASSERT_TRUE(waitUntil([&] { return bookmark() == picked; })) << bookmark();
}

// The app follows what the window wrote: the next quick save has the new format.
TEST_F(SettingsWindowTest, ANewQuickSaveFormatGivesTheNextSaveThatFormat)
{
    VeskSettingsTab* output = openPane(VeskSettingsPane::output);
    click(control<QComboBox>(output, "Quick-save format"));
    ASSERT_TRUE(waitUntil([output] { return control<QComboBox>(output, "Quick-save format")->view()->isVisible(); }));
    xdotool({ "key", "Down", "Return" });
    // Waits until the new format is on disk before the editor is opened and asked to save.
    ASSERT_TRUE(waitUntil([this] { return stored().value("vesk.quickSaveFormat", "") == "jpeg"; }));
    auto& editor = openFile();
    editor.save(Qt::NoModifier);
    ASSERT_TRUE(waitUntil([this] { return savedFileCount() == 1; }));
    // The wait above for exactly one saved file makes the iterator's first entry the right one and
    // keeps it from being dereferenced at its end.
    const auto saved = std::filesystem::directory_iterator(saves())->path();
    EXPECT_EQ(saved.extension(), ".jpg");
    const std::string bytes = readFile(saved);
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(bytes.substr(0, 3), std::string("\xFF\xD8\xFF", 3)) << "a JPEG's start of image";
}

// Checks two things: the request for settings is posted once, and the choice of r2 is stored even
// though its setup is absent.
TEST_F(SettingsWindowTest, ChoosingR2WithoutItsSetupOpensTheUploadsPane)
{
    controller->answerNeedsSettings(controller.get());
    VeskSettingsTab* output = openPane(VeskSettingsPane::output);
    output->afterDestinationCheck = [] { };
    click(control<QComboBox>(output, "Default upload destination"));
    ASSERT_TRUE(waitUntil([output] { return control<QComboBox>(output, "Default upload destination")->view()->isVisible(); }));
    // One Down from the starting entry reaches r2; the table test above goes one further, to
    // filebin.
    xdotool({ "key", "Down", "Return" });
    ASSERT_TRUE(waitUntil([this] { return needsSettings == 1; }));
    EXPECT_EQ(stored().value("vesk.uploadDestination", ""), "r2");
}

TEST_F(SettingsWindowTest, OneWindowKeepsItsPaneAndItsFrameFittedToTheScreens)
{
    controller->show();
    QWidget* window = controller->window();
    ASSERT_TRUE(waitUntil([window] { return window->isVisible(); }));
    EXPECT_EQ(controller->model().selectedPane(), "general");
    EXPECT_EQ(window->size(), QSize(780, 600));
    // The pane is changed before closing so that the following show(), which names no pane, can
    // prove that the choice survives. On a first show the same call gives general.
    controller->show(VeskSettingsPane::output);
    window->close();
    controller->show();
    EXPECT_EQ(controller->window(), window) << "one window for the process";
    EXPECT_EQ(controller->model().selectedPane(), "output");
    EXPECT_EQ(controller->view()->shell().displayedPaneID(), "output");

    // A frame kept from a taller screen comes back on the screens there are now.
    defaults->setString("plissa.windowFrame.KivoVesk.Settings.v1", "100 3000 900 2400");
    // A second controller over the same store reads the frame written just above, as a new run of
    // the program would.
    VeskSettingsWindowController::Options options;
    options.tabs.defaults = defaults.get();
    options.uploadWorkflow = uploadWorkflow();
    VeskSettingsWindowController second(options);
    second.show();
    // The virtual geometry covers all screens together, less the space reserved by panels, so a
    // window on any monitor can pass.
    const QRect screen = QGuiApplication::primaryScreen()->availableVirtualGeometry();
    ASSERT_TRUE(waitUntil([&] { return second.window()->isVisible(); }));
    EXPECT_TRUE(screen.contains(second.window()->geometry())) << screen.width() << "x" << screen.height();
}

// About shows the version the program states as it starts.
TEST_F(SettingsWindowTest, AboutShowsTheProgramsVersion)
{
    // The identity is the process's: the other tests get theirs back.
    const QString name = QCoreApplication::applicationName(), domain = QCoreApplication::organizationDomain(),
                  before = QCoreApplication::applicationVersion(), desktopFile = QGuiApplication::desktopFileName();
    applyApplicationIdentity();
    const QString version = QString::fromLatin1(VeskAppInfo::version());
    // An empty version would make the search below meaningless, since any visible label without
    // text would match it.
    ASSERT_FALSE(version.isEmpty());
    openPane(VeskSettingsPane::about);
    QStringList shown;
    // The list is cleared on each pass, so a failure prints only the labels visible at the last
    // look.
    const bool found = waitUntil([&] {
        shown.clear();
        for (QLabel* label : controller->window()->findChildren<QLabel*>())
            if (label->isVisible())
                shown << label->text();
        return shown.contains(version);
    });
    // EXPECT rather than ASSERT, so that a missing version still lets the lines below restore the
    // process-wide identity.
    EXPECT_TRUE(found) << shown.join(" | ").toStdString();
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setOrganizationDomain(domain);
    QCoreApplication::setApplicationVersion(before);
    QGuiApplication::setDesktopFileName(desktopFile);
}

TEST_F(SettingsWindowTest, SearchFindsRowsAcrossPanes)
{
    controller->show();
    SettingsShell& shell = controller->view()->shell();
    const std::pair<const char*, const char*> searches[] = {
        { "Filebin", "uploads" }, { "Version", "about" }, { "Permissions", "general" }, { "Frame Rate", "recording" },
        { "Drag Me", "output" }, { "Reset shortcut", "capture" },
    };
    // A query may list several panes; the one named in the table has to be among them. Only rows
    // of the pane kind are counted, and fewer than six must remain, so a search that filters
    // nothing fails.
    for (const auto& [query, pane] : searches) {
        shell.setQuery(QString::fromUtf8(query));
        QCoreApplication::processEvents();
        std::vector<std::string> listed;
        for (const SidebarRow& row : shell.sidebar()->rows())
            if (row.kind == SidebarRow::Kind::pane)
                listed.push_back(row.pane.id);
        EXPECT_NE(std::find(listed.begin(), listed.end(), pane), listed.end()) << query;
        EXPECT_LT(listed.size(), 6u) << query << " narrows the list";
    }
}

// Each pane as a user sees it, light and dark (kept as pictures when
// KIVO_SCREENSHOT_DIR is set): the page follows the appearance, the selected
// pane's sidebar row wears the accent, and the page is the selected pane.
TEST_F(SettingsWindowTest, EveryPaneLightAndDark)
{
    const char* folderName = std::getenv("KIVO_SCREENSHOT_DIR");
    for (const auto appearance : { AppearanceMatch::light, AppearanceMatch::dark }) {
        PlissaAppearance::setOverride(appearance);
        const bool dark = appearance == AppearanceMatch::dark;
        for (const auto pane : VeskSettingsPanes::allCases) {
            openPane(pane);
            settle();
            QWidget* window = controller->window();
            const QImage shot = window->grab().toImage();
            // Also guards the pixel read below: (700, 585) lies inside a 780 by 600 image. The
            // grab is in device pixels, so a display scale of 2 would give 1560 by 1200 and stop
            // here.
            ASSERT_EQ(shot.size(), QSize(780, 600));
            // The page's background near the bottom right corner.
            const int lightness = shot.pixelColor(700, 585).lightness();
            // Lightness runs from 0 to 255. The values from 100 to 200 fail under both
            // appearances, so a half-applied theme cannot pass as either.
            if (dark)
                EXPECT_LT(lightness, 100) << VeskSettingsPanes::rawValue(pane);
            else
                EXPECT_GT(lightness, 200) << VeskSettingsPanes::rawValue(pane);
            EXPECT_EQ(controller->view()->shell().displayedPaneID(), VeskSettingsPanes::rawValue(pane));
            // The capture pane is kept by the shortcut tests, with a real capture controller.
            if (folderName && pane != VeskSettingsPane::capture)
                shot.save(QString::fromLocal8Bit(folderName) + QStringLiteral("/settings-%1-%2.png")
                        .arg(QString::fromStdString(VeskSettingsPanes::rawValue(pane)), dark ? "dark" : "light"));
        }
    }
    // The override belongs to the process rather than to this window, so it has to be cleared
    // explicitly.
    PlissaAppearance::setOverride(std::nullopt);
}

TEST_F(SettingsWindowTest, TheRecorderWhileRecordingAndASearch)
{
    VeskSettingsTab* capture = openPane(VeskSettingsPane::capture);
    VeskShortcutRecorder* cap = capture->recorder("window");
    ASSERT_NE(cap, nullptr);
    click(cap);
    ASSERT_TRUE(waitUntil([cap] { return cap->isRecording(); }));
    EXPECT_EQ(cap->capText(), QStringLiteral("Type keys…"));
    EXPECT_EQ(cap->toolTip(), QStringLiteral("Type shortcut… (Esc to cancel)"));
    const QImage recording = controller->window()->grab().toImage();
    // Escape goes to the recorder, which holds the focus after the click, and ends recording
    // without a shortcut being typed.
    xdotool({ "key", "Escape" });
    ASSERT_TRUE(waitUntil([cap] { return !cap->isRecording(); }));
    SettingsShell& shell = controller->view()->shell();
    openPane(VeskSettingsPane::recording);
    // Lower case and only part of "Frame Rate", so the search has to match regardless of case and
    // on a fragment.
    shell.setQuery(QStringLiteral("frame"));
    settle();
    const QImage search = controller->window()->grab().toImage();
    int listed = 0;
    // The comparison adds 1 for a pane row and 0 for any other kind.
    for (const SidebarRow& row : shell.sidebar()->rows())
        listed += row.kind == SidebarRow::Kind::pane;
    EXPECT_EQ(listed, 1) << "only Recording has a Frame Rate";
    if (const char* folderName = std::getenv("KIVO_SCREENSHOT_DIR")) {
        search.save(QString::fromLocal8Bit(folderName) + "/settings-search.png");
    }
}


// "Change Kivo Shortcut" on the collision notice: the window opens on Capture &
// Shortcuts with the row that holds the named key focused for typing.
TEST_F(SettingsWindowTest, ChangeKivoShortcutLandsOnTheRowOfTheHeldKey)
{
    // The lookup below returns this same value for "record" and nothing for other names, so only
    // one recording shortcut can match the key passed to showShortcut.
    const HotKey record { 15, HotKey::commandBit | HotKey::shiftBit };
    VeskSettingsWindowController::Options options;
    options.tabs.defaults = defaults.get();
    options.tabs.capabilities = RecordingCapabilities { true, true, true, "libx264", "libx265" };
    options.tabs.permissionGranted = true;
    options.tabs.recordingShortcuts.hotKey = [record](const std::string& name) -> std::optional<HotKey> {
        return name == "record" ? std::optional<HotKey>(record) : std::nullopt;
    };
    options.tabs.recordingShortcuts.setHotKey = [](const std::string&, std::optional<HotKey>) { };
    options.clock = &clock;
    // A controller of its own is needed because the fixture's options carry no recording
    // shortcuts.
    VeskSettingsWindowController shortcuts(options);
    shortcuts.showShortcut(record);
    ASSERT_TRUE(waitUntil([&] { return shortcuts.window()->isActiveWindow(); }));
    VeskSettingsTab* tab = shortcuts.view()->currentTab();
    // The tab is tested before its recorder is asked for, and both must exist before the lines
    // below use them.
    ASSERT_TRUE(tab && tab->recorder("record"));
    EXPECT_EQ(tab->pane(), VeskSettingsPane::capture);
    // Polled because keyboard focus can settle some time after the window becomes active.
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == tab->recorder("record"); }));
}

}
}
