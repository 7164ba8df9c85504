// The shortcut recorder of the settings window against the real X server of
// scripts/test-session: what it records is registered at once with the real
// key grabs, the old combination lets go, and a combination another client
// holds gets the capture flow's own words.

#include "X11ClipboardFixture.h"

#include "KivoInteraction/HotKeyCenter.h"
#include "KivoInteraction/X11HotKeyGrabber.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayController.h"
#include "KivoVeskApp/CaptureFlow/VeskCaptureSetup.h"
#include "KivoVeskApp/CaptureFlow/VeskCollisionNotice.h"
#include "KivoVesk/Recording/RecordingCapabilities.h"
#include "KivoVesk/VeskDocument.h"
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsTab.h"
#include "KivoVeskApp/VeskSettingsPanes/VeskShortcutRecorder.h"
#include "KivoVeskApp/VeskSettingsWindow/VeskSettingsView.h"
#include "KivoVeskApp/VeskSettingsWindow/VeskSettingsWindowController.h"
#include "KivoVeskApp/EditorModel/VeskUploadWorkflow.h"
#include "Platform/Defaults.h"
#include "PlissaCore/PlissaAppearance.h"

#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtWidgets/QLabel>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

using namespace kivo;

namespace settingsShortcutRecorderX11TestLocal {

bool recorderXdotool(const QStringList& arguments)
{
    return QProcess::execute("xdotool", arguments) == 0;
}

// Another client of the display holding one combination, as a desktop tool would.
struct RecorderKeyHolder {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_keycode_t keycode = 0;
    std::uint16_t modifiers = 0;

    ~RecorderKeyHolder()
    {
        if (keycode)
            xcb_ungrab_key(connection, keycode, screen->root, modifiers);
        xcb_disconnect(connection);
    }
    bool hold(xcb_keysym_t symbol, std::uint16_t mask)
    {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, symbol);
        keycode = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        modifiers = mask;
        xcb_generic_error_t* error = xcb_request_check(connection,
            xcb_grab_key_checked(connection, 1, screen->root, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return keycode && !error;
    }
};

class SettingsShortcutRecorderX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qGuiApp || QGuiApplication::platformName() != "xcb") {
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
                FAIL() << "no X display: run inside scripts/test-session";
            GTEST_SKIP() << "no X display";
        }
        defaults->setBool("vesk.onboarding.shortcutsAcknowledged", true);
        defaults->setBool("vesk.copyRawOnCapture", false);
        hotKeys = std::make_unique<HotKeyCenter>(X11HotKeyGrabber::forApplication());
        VeskCaptureSetup::Options options;
        options.hotKeys = hotKeys.get();
        options.openEditor = [](VeskDocument, bool, std::optional<QUuid>) { };
        setup = std::make_unique<VeskCaptureSetup>(*defaults, options);
        setup->feature().start();
        setup->feature().beforeHotKeyCapture = [this] { ++hotKeyPresses; };
        QObject::connect(&setup->overlays(), &CaptureOverlayController::overlayReady, [this] { ++overlays; });
        ASSERT_EQ(setup->feature().registeredHotKeyModes().size(), 3u);
        VeskSettingsWindowController::Options settings;
        settings.tabs.defaults = defaults.get();
        settings.tabs.feature = &setup->feature();
        settings.tabs.permissionGranted = true;
        // The Uploads form is not looked at here: it loads nothing real.
        settings.uploadWorkflow = []() -> VeskUploadWorkflow { throw std::runtime_error("no uploads in this test"); };
        controller = std::make_unique<VeskSettingsWindowController>(settings);
        controller->show(VeskSettingsPane::capture);
        tab = controller->view()->currentTab();
        ASSERT_NE(tab, nullptr);
        ASSERT_TRUE(test::waitFor([this] { return controller->window()->isActiveWindow(); }));
    }
    void TearDown() override
    {
        controller.reset();
        setup.reset();
        hotKeys.reset();
    }
    // Starts recording on a row by clicking its key cap, as a user does.
    VeskShortcutRecorder* startRecording(const std::string& row)
    {
        VeskShortcutRecorder* cap = tab->recorder(row);
        EXPECT_NE(cap, nullptr);
        // A busy window manager may still be placing the window when the
        // first click comes: the user clicks again while the cap is not
        // recording (a click on a recording cap would end it).
        for (int attempt = 0; attempt < 3 && cap && !cap->isRecording(); ++attempt) {
            const QPoint centre = cap->mapToGlobal(cap->rect().center());
            recorderXdotool({ "mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1" });
            test::waitFor([cap] { return cap->isRecording(); }, 10000);
        }
        EXPECT_TRUE(test::waitFor([cap] { return cap->isRecording() && QWidget::keyboardGrabber() == cap; }));
        // Keys typed next reach the cap through the window's focus as well as
        // its grab; a busy window manager may still be handing the focus over.
        EXPECT_TRUE(test::waitFor([cap] { return QApplication::activeWindow() == cap->window(); }))
            << "the settings window never became active";
        return cap;
    }

    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    std::unique_ptr<HotKeyCenter> hotKeys;
    std::unique_ptr<VeskCaptureSetup> setup;
    std::unique_ptr<VeskSettingsWindowController> controller;
    VeskSettingsTab* tab = nullptr;
    int hotKeyPresses = 0;
    int overlays = 0;
};

}
using namespace settingsShortcutRecorderX11TestLocal;

// The encoders are probed in the background when settings first open, which
// takes seconds on a busy machine. The answer only changes the Recording pane:
// a key cap the user is typing into on the Capture pane when it comes must stay
// the one they typed into. First in the file, so that the probe is still on its
// way when the pane opens.
TEST_F(SettingsShortcutRecorderX11, TheEncoderProbesAnswerLeavesTheKeyCapBeingTypedInto)
{
    const QPointer<VeskShortcutRecorder> cap = startRecording("window");
    ASSERT_TRUE(cap);
    ASSERT_TRUE(test::waitFor([] { return RecordingCapabilities::ifProbed().has_value(); }, 120000));
    test::waitFor([] { return false; }, 300); // the answer's queued hand-over to the pane
    ASSERT_TRUE(cap) << "the pane was built again under the user's hands";
    EXPECT_TRUE(cap->isRecording());
    EXPECT_EQ(tab->recorder("window"), cap.data());
    ASSERT_TRUE(recorderXdotool({ "key", "ctrl+alt+9" }));
    ASSERT_TRUE(test::waitFor([this] { return setup->feature().hotKey(CaptureMode::window) == HotKey { 25, 0x900 }; }));
}

TEST_F(SettingsShortcutRecorderX11, ARecordedShortcutTakesOverAtOnceAndTheOldOneLetsGo)
{
    startRecording("area");
    // While recording, the old shortcut is typed into the recorder, not taken
    // by the global grab.
    ASSERT_TRUE(recorderXdotool({ "key", "ctrl+alt+7" }));
    ASSERT_TRUE(test::waitFor([this] { return setup->feature().hotKey(CaptureMode::area) == HotKey { 26, 0x900 }; }));
    EXPECT_EQ(tab->recorder("area")->capText(), QStringLiteral("Ctrl+Alt+7"));
    const auto stored = defaults->dataValue("vesk.hotkey.area");
    ASSERT_TRUE(stored);
    EXPECT_EQ(nlohmann::json::parse(std::string(stored->begin(), stored->end())),
        nlohmann::json({ { "keyCode", 26 }, { "modifiers", 0x900 } }));
    EXPECT_TRUE(setup->feature().registeredHotKeyModes().count(CaptureMode::area));

    // The old combination first, then the new one: X delivers them in order,
    // so when the new one has arrived the old one would have arrived before it.
    ASSERT_TRUE(recorderXdotool({ "key", "ctrl+shift+4", "key", "ctrl+alt+7" }));
    ASSERT_TRUE(test::waitFor([this] { return overlays > 0; }));
    EXPECT_EQ(hotKeyPresses, 1) << "Ctrl+Shift+4 no longer captures";
    recorderXdotool({ "key", "Escape" });
    EXPECT_TRUE(test::waitFor([this] { return !setup->feature().isCapturing(); }));
}

// The Capture & Shortcuts pane over a running capture controller, light and
// dark: every mode shows the combination it holds.
TEST_F(SettingsShortcutRecorderX11, ThePaneShowsTheCombinationsHeldNow)
{
    const std::pair<const char*, QString> rows[] = { { "area", "Ctrl+Shift+4" }, { "window", "Ctrl+Shift+5" },
        { "fullscreen", "Ctrl+Shift+3" }, { "scrolling", "Disabled" }, { "record", "Disabled" } };
    for (const auto& [row, text] : rows)
        EXPECT_EQ(tab->recorder(row)->capText(), text) << row;
    for (const auto appearance : { AppearanceMatch::light, AppearanceMatch::dark }) {
        PlissaAppearance::setOverride(appearance);
        QCoreApplication::processEvents();
        const QImage shot = controller->window()->grab().toImage();
        const bool dark = appearance == AppearanceMatch::dark;
        const QColor background = shot.pixelColor(700, 585);
        EXPECT_TRUE(dark ? background.lightness() < 100 : background.lightness() > 200);
        if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR"))
            shot.save(QString::fromLocal8Bit(folder) + (dark ? "/settings-capture-dark.png" : "/settings-capture-light.png"));
    }
    PlissaAppearance::setOverride(std::nullopt);
}

// The note under the shortcuts names the keys the user has now: those the
// desktop's screenshot tool shares, else all of them.
TEST_F(SettingsShortcutRecorderX11, TheNoteNamesTheKeysTheUserHasNow)
{
    const auto note = [this] {
        for (QLabel* label : controller->view()->currentTab()->findChildren<QLabel*>())
            if (label->isVisible() && label->text().startsWith(QStringLiteral("Click Open Keyboard Shortcuts")))
                return label->text();
        return QString();
    };
    // The tab is laid out and shown by the event loop; on a busy machine not yet here.
    EXPECT_TRUE(test::waitFor([&] { return !note().isEmpty(); }));
    EXPECT_EQ(note(), QStringLiteral("Click Open Keyboard Shortcuts, then turn off the desktop\u2019s screenshot keys that Kivo "
                                     "Vesk uses (Ctrl+Shift+4, Ctrl+Shift+5, Ctrl+Shift+3)."));
    startRecording("area");
    ASSERT_TRUE(recorderXdotool({ "key", "ctrl+alt+7" }));
    ASSERT_TRUE(test::waitFor([this] { return setup->feature().hotKey(CaptureMode::area) == HotKey { 26, 0x900 }; }));
    ASSERT_TRUE(test::waitFor([&] { return note().contains(QStringLiteral("(Ctrl+Shift+5, Ctrl+Shift+3)")); })) << note().toStdString();
    setup->feature().setHotKey(std::nullopt, CaptureMode::window);
    setup->feature().setHotKey(std::nullopt, CaptureMode::fullscreen);
    startRecording("scrolling");
    ASSERT_TRUE(recorderXdotool({ "key", "ctrl+alt+8" }));
    ASSERT_TRUE(test::waitFor([&] {
        return note() == QStringLiteral("Click Open Keyboard Shortcuts to check that no other program uses Kivo Vesk\u2019s keys (Ctrl+Alt+7, "
                                        "Ctrl+Alt+8).");
    })) << note().toStdString();
}

TEST_F(SettingsShortcutRecorderX11, EscapeCancelsAndKeysWithoutCtrlAltOrSuperAreRefused)
{
    VeskShortcutRecorder* cap = startRecording("window");
    ASSERT_TRUE(recorderXdotool({ "key", "a", "key", "shift+a" }));
    ASSERT_TRUE(test::waitFor([cap] { return cap->refusedKeys() == 2; }));
    EXPECT_TRUE(cap->isRecording());
    EXPECT_EQ(cap->capText(), QStringLiteral("Type keys…"));
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR"))
        controller->window()->grab().save(QString::fromLocal8Bit(folder) + "/settings-recorder-recording.png");
    ASSERT_TRUE(recorderXdotool({ "key", "ctrl+Escape" }));
    ASSERT_TRUE(test::waitFor([cap] { return !cap->isRecording(); }));
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_EQ(setup->feature().hotKey(CaptureMode::window), (HotKey { 23, 0x300 }));
    EXPECT_FALSE(defaults->contains("vesk.hotkey.window"));
    EXPECT_EQ(cap->capText(), QStringLiteral("Ctrl+Shift+5"));
}

TEST_F(SettingsShortcutRecorderX11, AKeyAnotherClientHoldsGetsTheCaptureFlowsCollisionText)
{
    RecorderKeyHolder holder;
    ASSERT_TRUE(holder.hold('8', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    startRecording("fullscreen");
    ASSERT_TRUE(recorderXdotool({ "key", "ctrl+alt+8" }));
    ASSERT_TRUE(test::waitFor([this] { return setup->feature().hotKey(CaptureMode::fullscreen) == HotKey { 28, 0x900 }; }));
    EXPECT_FALSE(setup->feature().registeredHotKeyModes().count(CaptureMode::fullscreen));
    const QString expected
        = QStringLiteral("Its Ctrl+Alt+8 shortcut is taken by another program. Free it there, or change Kivo’s shortcut.");
    const auto shown = [this, &expected] {
        for (QLabel* label : tab->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == expected)
                return true;
        return false;
    };
    EXPECT_TRUE(test::waitFor(shown));
    // And the capture flow says the same in its notice once its retries are over.
    ASSERT_TRUE(test::waitFor([this] { return setup->collisionNotice().isVisible(); }));
    EXPECT_EQ(setup->collisionNotice().bodyText(), expected);
    setup->collisionNotice().hide();
}
