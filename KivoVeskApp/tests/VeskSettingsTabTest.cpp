/*
 * Builds single panes of the settings tab over an in-memory store and checks what they show, what
 * they write and which callbacks they run. An environment struct carries the store, the recording
 * capabilities and the callbacks; a test changes a copy of it before it builds the tab. Widgets
 * are found by accessible name and driven as a user would, by clicks or the combo box's own
 * signal. Results that come back through the event loop or a worker thread are seen only after
 * settle or waitForAnswer, so these come before the checks that need them.
 */
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsTab.h"
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsSwitch.h"
#include "KivoVeskApp/VeskSettingsPanes/VeskShortcutRecorder.h"
#include "KivoVeskApp/EditorModel/VeskUploadWorkflow.h"
#include "KivoVeskApp/Recording/VeskRecordingMicrophonePermission.h"
#include "KivoVeskApp/Recording/VeskRecordingPermissionPopover.h"
#include "Platform/Defaults.h"
#include "Platform/MainThread.h"
#include "PlissaSettings/SettingsSection.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/ForcedDesktopSession.h"
#include "testsupport/TemporaryFolder.h"
#include "workflow/WorkflowError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

using namespace kivo;

namespace veskSettingsTabTestLocal {

class VeskSettingsTabTest : public ::testing::Test {
protected:
    // The usual starting point: permission granted, H.264 as the one video format, no migration
    // notice. The tab gets a raw pointer to the store, so the store has to outlive each tab built
    // from this.
    VeskSettingsTab::Environment environment()
    {
        VeskSettingsTab::Environment e;
        e.defaults = defaults.get();
        e.capabilities = RecordingCapabilities { true, true, false, "libx264", "" };
        e.permissionGranted = true;
        // The callbacks only count, so a test can tell that one ran and how often.
        e.postNeedsSettings = [this] { ++needsSettings; };
        e.openUploads = [this] { ++uploadsOpened; };
        return e;
    }
    // Matches the whole text. Many tests never show their tab, and then isVisible would be false
    // for every label; isHidden is true only for a label that was itself hidden. A label inside a
    // hidden parent therefore still counts.
    static bool anyLabel(QWidget* root, const QString& text)
    {
        for (QLabel* label : root->findChildren<QLabel*>())
            if (label->text() == text && !label->isHidden())
                return true;
        return false;
    }
    // Returns the first match or null, and some tests use the null to show that a widget is
    // absent. Buttons are also found by their text. The choice is made at compile time because a
    // class such as QComboBox has no text() to call.
    template <class Widget>
    static Widget* named(QWidget* root, const QString& name)
    {
        for (Widget* widget : root->findChildren<Widget*>())
            if constexpr (std::is_base_of_v<QAbstractButton, Widget>) {
                if (widget->accessibleName() == name || widget->text() == name)
                    return widget;
            } else if (widget->accessibleName() == name) {
                return widget;
            }
        return nullptr;
    }
    // Lets queued work finish. Deferred deletions are sent explicitly, since processEvents does
    // not carry them out here and a replaced page would still be found. It goes round three times
    // because handling one event can queue the next.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            MainThread::drainForTesting();
        }
    }

    // The readiness check answers from its worker thread.
    static void waitForAnswer(const bool& answered)
    {
        // Returns after 30 seconds even without an answer, so callers still have to check the
        // flag. They pass it by reference, and the callback that sets it runs while settle handles
        // events.
        QElapsedTimer timer;
        timer.start();
        while (!answered && timer.elapsed() < 30000)
            settle();
    }

    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    test::TemporaryFolder folder;
    int needsSettings = 0;
    int uploadsOpened = 0;
};

}
using namespace veskSettingsTabTestLocal;

TEST_F(VeskSettingsTabTest, ShowingAPaneWritesNothing)
{
    int writes = 0;
    // Counts each change the store reports, even one that writes back the value already there if
    // the store reports it.
    defaults->observe([&](const std::string&) { ++writes; });
    for (const auto pane : VeskSettingsPanes::allCases) {
        VeskSettingsTab tab(pane, environment());
        tab.show();
        settle();
        // Builds the page a second time on the same tab, which must be as silent as the first.
        tab.rebuild();
        settle();
    }
    EXPECT_EQ(writes, 0);
}

// Values are read when the tab is constructed, and rebuild works from those. The old tab therefore
// still says PNG after a rebuild, while a tab made afterwards reads WebP.
TEST_F(VeskSettingsTabTest, APaneKeepsTheValuesItReadAndALaterChangeElsewhereDoesNotShow)
{
    VeskSettingsTab tab(VeskSettingsPane::output, environment());
    defaults->setString("vesk.quickSaveFormat", "webp");
    tab.rebuild();
    settle();
    EXPECT_EQ(named<QComboBox>(&tab, "Quick-save format")->currentText(), "PNG");
    VeskSettingsTab later(VeskSettingsPane::output, environment());
    EXPECT_EQ(named<QComboBox>(&later, "Quick-save format")->currentText(), "WebP");
}

TEST_F(VeskSettingsTabTest, TheGeneralPaneShowsTheMigrationNoticeBetweenRecentAndPermissions)
{
    VeskSettingsTab plain(VeskSettingsPane::general, environment());
    // The error line sits in a section of its own even while hidden, which is why two visible
    // sections count as three.
    EXPECT_EQ(plain.findChildren<SettingsSection*>().size(), 3u) << "Recent, Permissions and the hidden error line";
    EXPECT_EQ(named<QPushButton>(&plain, "Open Uploads Settings"), nullptr);
    auto e = environment();
    e.migrationNotice = "Settings migration is incomplete.";
    VeskSettingsTab noticed(VeskSettingsPane::general, e);
    const auto sections = noticed.findChildren<SettingsSection*>();
    ASSERT_EQ(sections.size(), 4u);
    // Index 1 is the place after Recent and before Permissions; the notice raises the count from
    // three to four.
    EXPECT_TRUE(anyLabel(sections[1], "Settings migration is incomplete."));
    named<QPushButton>(&noticed, "Open Uploads Settings")->click();
    EXPECT_EQ(uploadsOpened, 1);
    EXPECT_TRUE(anyLabel(&noticed, "Allowed"));
}

TEST_F(VeskSettingsTabTest, TheFolderNoticeGoesWithAChosenFolderAndStaysWhenCancelled)
{
    defaults->setString("vesk.migration.previousFolder.v1", "/old/shots");
    // The folder callback reads this by reference, so changing it between clicks plays the user's
    // three answers: cancelled while empty, then a missing folder, then a real one.
    std::optional<std::filesystem::path> answer;
    auto e = environment();
    e.chooseFolder = [&](const std::filesystem::path&, QWidget*) { return answer; };
    VeskSettingsTab tab(VeskSettingsPane::output, e);
    EXPECT_TRUE(anyLabel(&tab, "Choose your save folder again"));
    named<QPushButton>(&tab, "Quick-save folder")->click();
    settle();
    EXPECT_TRUE(defaults->contains("vesk.migration.previousFolder.v1")) << "cancelled";
    EXPECT_FALSE(defaults->contains("vesk.quickSaveBookmark"));
    // Never created, so the choice must be refused: an error line appears and the old request
    // stays.
    answer = folder.path() / "gone";
    named<QPushButton>(&tab, "Quick-save folder")->click();
    settle();
    EXPECT_FALSE(tab.errorLine()->text().isEmpty()) << "a folder that is not there is refused";
    EXPECT_TRUE(defaults->contains("vesk.migration.previousFolder.v1"));
    answer = folder.path();
    // The button is looked up again for every click, because a rebuild of the page would leave an
    // earlier pointer dangling.
    named<QPushButton>(&tab, "Quick-save folder")->click();
    settle();
    // Both keys change together: the chosen folder's bookmark is stored and the request for the
    // old folder goes.
    EXPECT_FALSE(defaults->contains("vesk.migration.previousFolder.v1"));
    EXPECT_TRUE(defaults->contains("vesk.quickSaveBookmark"));
    EXPECT_FALSE(anyLabel(&tab, "Choose your save folder again"));
}

// R2 chosen: the key says "r2" whatever follows; a store that cannot be opened
// is one error line, a store without R2 set up opens the Uploads pane, and
// Filebin clears the line.
TEST_F(VeskSettingsTabTest, ChoosingR2ChecksItsSetupOffTheMainThread)
{
    auto e = environment();
    // Plays a store that cannot be opened. The exception is thrown where the workflow is made, and
    // must end as text in the error line.
    e.uploadWorkflow = []() -> VeskUploadWorkflow { throw WorkflowError(WorkflowError::Case::containerUnavailable); };
    VeskSettingsTab tab(VeskSettingsPane::output, e);
    bool answered = false;
    tab.afterDestinationCheck = [&] { answered = true; };
    QComboBox* destination = named<QComboBox>(&tab, "Default upload destination");
    // Emits the signal a user's choice would send; setting the index from code does not send it.
    // Index 1 is R2 and index 2 is Filebin, as the stored values show.
    emit destination->activated(1);
    // Checked before the wait: the choice is stored at once and does not depend on the answer.
    EXPECT_EQ(defaults->stringValue("vesk.uploadDestination"), "r2");
    waitForAnswer(answered);
    ASSERT_TRUE(answered);
    // A search that may match only at position 0, so this asks for the beginning of the message
    // and leaves its end open.
    EXPECT_EQ(tab.errorLine()->text().toStdString().rfind("Shared container unavailable", 0), 0u) << tab.errorLine()->text().toStdString();
    EXPECT_EQ(needsSettings, 0);
    emit destination->activated(2);
    EXPECT_EQ(defaults->stringValue("vesk.uploadDestination"), "filebin");
    EXPECT_TRUE(tab.errorLine()->text().isEmpty());

    auto ready = environment();
    // A workflow that opens well but has no R2 set up: a folder of its own and an empty store.
    VeskUploadWorkflow::Setup setup;
    setup.privateFallback = folder.path() / "workflow";
    setup.privateDefaults = Defaults::inMemory();
    ready.uploadWorkflow = [setup] { return VeskUploadWorkflow::make(setup); };
    VeskSettingsTab unset(VeskSettingsPane::output, ready);
    // The flag is still true from the first tab and has to be cleared, or the wait would end at
    // once.
    answered = false;
    unset.afterDestinationCheck = [&] { answered = true; };
    emit named<QComboBox>(&unset, "Default upload destination")->activated(1);
    waitForAnswer(answered);
    ASSERT_TRUE(answered);
    // The failure above left the counter at 0, so this one call belongs to the store without R2.
    EXPECT_EQ(needsSettings, 1);
    EXPECT_TRUE(unset.errorLine()->text().isEmpty());
}

TEST_F(VeskSettingsTabTest, WithoutAnHevcEncoderTheFormatOffersH264AndSaysWhatIsMissing)
{
    // A stored choice this machine cannot serve: the list shows H.264 alone while the key goes on
    // saying hevc.
    defaults->setString("vesk.recording.codec", "hevc");
    VeskSettingsTab tab(VeskSettingsPane::recording, environment());
    QComboBox* format = named<QComboBox>(&tab, "Format");
    ASSERT_EQ(format->count(), 1);
    EXPECT_EQ(format->currentText(), "MP4 (H.264)");
    EXPECT_TRUE(anyLabel(&tab, "MP4 (HEVC) needs an HEVC encoder in the installed FFmpeg"));
    EXPECT_EQ(defaults->stringValue("vesk.recording.codec"), "hevc") << "the pane does not rewrite it";
}

TEST_F(VeskSettingsTabTest, RecordingShortcutRowsFollowTheRecordingFlow)
{
    // No recording shortcut callbacks are set in this environment, and the rows then read as
    // disabled.
    VeskSettingsTab without(VeskSettingsPane::capture, environment());
    EXPECT_EQ(without.recorder("record")->capText(), "Disabled");
    EXPECT_EQ(without.recorder("stop")->capText(), "Disabled");

    // Plays the recording flow's own storage, which the two callbacks below read and change. Key
    // code 1 with these two modifier bits is shown as Ctrl+Alt+S.
    std::map<std::string, HotKey> keys { { "stop", HotKey { 1, HotKey::commandBit | HotKey::optionBit } } };
    auto e = environment();
    e.recordingShortcuts.hotKey = [&](const std::string& s) -> std::optional<HotKey> {
        const auto found = keys.find(s);
        return found == keys.end() ? std::nullopt : std::optional<HotKey>(found->second);
    };
    // An empty value means no shortcut, so the entry is erased and the reader above then finds
    // nothing.
    e.recordingShortcuts.setHotKey = [&](const std::string& s, std::optional<HotKey> key) {
        if (key)
            keys[s] = *key;
        else
            keys.erase(s);
    };
    VeskSettingsTab tab(VeskSettingsPane::capture, e);
    EXPECT_EQ(tab.recorder("stop")->capText(), "Ctrl+Alt+S");
    EXPECT_EQ(tab.recorder("record")->capText(), "Disabled");
    // Disable through the row's menu.
    QToolButton* options = nullptr;
    // Searches the row around the recorder; if it holds several tool buttons, the last one is
    // used.
    for (QToolButton* button : tab.recorder("stop")->parentWidget()->findChildren<QToolButton*>())
        options = button;
    ASSERT_TRUE(options && options->menu());
    const auto actions = options->menu()->actions();
    // Also makes sure that the action triggered next is the disable entry and not a reset.
    ASSERT_EQ(actions.size(), 1) << "recording rows have no reset";
    actions[0]->trigger();
    settle();
    // The pane must hand the change to the callback and not only redraw its own text.
    EXPECT_FALSE(keys.count("stop"));
    EXPECT_EQ(tab.recorder("stop")->capText(), "Disabled");
}

// "Change Kivo Shortcut" on the collision notice lands on the row that holds
// the key it named, ready for a new combination.
TEST_F(VeskSettingsTabTest, TheRowThatHoldsAKeyTakesTheFocus)
{
    const HotKey stop { 1, HotKey::commandBit | HotKey::optionBit };
    auto e = environment();
    // Only "stop" holds a key, so the focus can have just one right target.
    e.recordingShortcuts.hotKey = [&](const std::string& s) -> std::optional<HotKey> {
        return s == "stop" ? std::optional<HotKey>(stop) : std::nullopt;
    };
    e.recordingShortcuts.setHotKey = [](const std::string&, std::optional<HotKey>) { };
    VeskSettingsTab tab(VeskSettingsPane::capture, e);
    tab.show();
    settle();
    // Key code 2 belongs to no row, so nothing is focused and the answer is false.
    EXPECT_FALSE(tab.focusShortcut(HotKey { 2, HotKey::commandBit }));
    ASSERT_TRUE(tab.focusShortcut(stop));
    // Asks the window which child holds its focus. That works even when the desktop has not made
    // the window active, which hasFocus would need.
    EXPECT_EQ(tab.window()->focusWidget(), tab.recorder("stop"));
}

// The encoders are probed off the main thread: the pane opens at once with
// H.264 alone and shows what the probe found when it answers.
TEST_F(VeskSettingsTabTest, TheRecordingPaneOpensBeforeTheEncoderProbeAnswers)
{
    // The probe's result is kept for the whole process, so once another test has caused it the
    // moment before the answer can no longer be observed.
    if (RecordingCapabilities::ifProbed())
        GTEST_SKIP() << "the encoders were probed earlier in this process";
    auto e = environment();
    // Without given capabilities the pane has to start the probe itself.
    e.capabilities.reset();
    VeskSettingsTab tab(VeskSettingsPane::recording, e);
    EXPECT_FALSE(RecordingCapabilities::ifProbed()) << "the pane waited for the probe";
    EXPECT_EQ(named<QComboBox>(&tab, "Format")->count(), 1);
    ASSERT_TRUE(test::waitWithEvents([] { return RecordingCapabilities::ifProbed().has_value(); }, 60000));
    const bool hevc = RecordingCapabilities::ifProbed()->supportsHEVC;
    // The answer comes back through the event loop; the old page goes with it.
    EXPECT_TRUE(test::waitWithEvents([&] {
        // Carries out the deferred deletion of the old page, whose combo box and labels would
        // otherwise still be found by the searches below.
        settle();
        // With an HEVC encoder the list has two formats and the note about the missing encoder is
        // gone; without one it has a single format and the note is there.
        return named<QComboBox>(&tab, "Format")->count() == (hevc ? 2 : 1) && !anyLabel(&tab, "MP4 (HEVC) needs an HEVC encoder in the installed FFmpeg") == hevc;
    })) << "HEVC " << hevc;
}

// The Microphone switch asks the sound server before it writes on: a refusal
// turns it back off, writes off, and shows the notice below the row until the
// switch is turned off. A stored choice whose access went is kept, with the notice.
TEST_F(VeskSettingsTabTest, TheMicrophoneSwitchFollowsTheAnswerAndShowsTheDeniedNotice)
{
    // The asks column counts requests to the sound server. An allowed status needs none, a status
    // of refused is asked again once the switch is clicked, and a stored choice causes no request
    // just by being shown.
    struct Row {
        const char* name;
        bool storedOn;
        int status; // 0 not asked yet, 2 refused, 3 allowed
        bool answer;
        bool expectedOn;
        bool noticeShown;
        int expectedAsks;
    };
    const Row rows[] = {
        { "already allowed", false, 3, true, true, false, 0 },
        { "asked and allowed", false, 0, true, true, false, 1 },
        { "asked and refused", false, 0, false, false, true, 1 },
        { "refused earlier", false, 2, false, false, true, 1 },
        { "stored on, refused since", true, 2, false, true, true, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new store for each row, so that no choice carries over. It must be in place before
        // environment() takes its pointer.
        defaults = Defaults::inMemory();
        if (row.storedOn)
            defaults->setBool("vesk.recording.microphone", true);
        // Shared between the status reader and the request below, so a request changes what later
        // status reads return.
        auto status = std::make_shared<int>(row.status);
        auto asks = std::make_shared<int>(0);
        auto e = environment();
        e.microphonePermission = [&] {
            return std::make_shared<VeskRecordingMicrophonePermission>([status] { return *status; },
                [status, asks, answer = row.answer](std::function<void(bool)> done) {
                    ++*asks;
                    *status = answer ? 3 : 2;
                    // The answer is posted and not given inside the request, so the switch has to
                    // cope with a reply that comes later; settle delivers it.
                    MainThread::post([done, answer] { done(answer); });
                });
        };
        VeskSettingsTab tab(VeskSettingsPane::recording, e);
        tab.show();
        settle();
        auto* toggle = named<QAbstractButton>(&tab, "Microphone");
        ASSERT_TRUE(toggle);
        ASSERT_TRUE(tab.microphoneNotice());
        // The row that is stored as on is left alone: opening the pane must keep it on and show
        // the notice without a click.
        if (!row.storedOn)
            toggle->click();
        settle();
        EXPECT_EQ(toggle->isChecked(), row.expectedOn);
        // A key that was never written counts as off here.
        EXPECT_EQ(defaults->boolValue("vesk.recording.microphone").value_or(false), row.expectedOn);
        EXPECT_EQ(!tab.microphoneNotice()->isHidden(), row.noticeShown);
        EXPECT_EQ(*asks, row.expectedAsks);
        // Only the rows that ended with the switch on go on to test switching it off.
        if (!toggle->isChecked())
            continue; // refused: the notice stays below the switch
        toggle->click();
        settle();
        EXPECT_TRUE(tab.microphoneNotice()->isHidden()) << "switched off: no notice";
        // Stricter than the check above: turning the switch off must write an explicit false, and
        // a missing key would not pass.
        EXPECT_EQ(defaults->boolValue("vesk.recording.microphone"), std::optional<bool>(false));
    }
}

// The shortcut note says what works on the session's desktop: X11 frees the
// desktop's screenshot keys; on a Wayland desktop no key is freed for a
// client, so the note never asks for that there.
TEST_F(VeskSettingsTabTest, TheShortcutNoteTakesTheSessionsForm)
{
    struct Case {
        const char* name;
        const char* sessionType;
        const char* desktop;
        bool asksToFreeKeys;
    };
    const Case cases[] = {
        { "X11", "x11", "XFCE", true },
        { "Wayland without GNOME's shortcuts", "wayland", "sway", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forced before the tab is made, because the pane words its note while it is built. It
        // lasts for one round only.
        const test::ForcedDesktopSession session(c.sessionType, c.desktop);
        VeskSettingsTab tab(VeskSettingsPane::capture, environment());
        // Collects all texts, since the phrases looked for are parts of longer labels and anyLabel
        // compares whole ones. The curved apostrophe in the first phrase has to match exactly.
        QString texts;
        for (QLabel* label : tab.findChildren<QLabel*>())
            texts += label->text() + QLatin1Char('\n');
        EXPECT_EQ(texts.contains(QStringLiteral("turn off the desktop’s screenshot keys")), c.asksToFreeKeys) << texts.toStdString();
        EXPECT_EQ(texts.contains(QStringLiteral("On Wayland")), !c.asksToFreeKeys) << texts.toStdString();
    }
}

// Click rings need the clicks: X11 shows the recorder every button, Wayland
// none outside the app, so there the switch (a ring that never shows) gives
// way to the short reason.
TEST_F(VeskSettingsTabTest, TheClickHighlightIsOfferedOnlyWhereClicksCanBeSeen)
{
    struct Case {
        const char* name;
        const char* sessionType;
        bool offered;
    };
    const Case cases[] = { { "X11", "x11", true }, { "Wayland", "wayland", false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The desktop name is the same in both rounds, so only the session type can make the
        // difference.
        const test::ForcedDesktopSession session(c.sessionType, "sway");
        auto e = environment();
        // Made after the session is forced, because whether clicks can be seen is taken from it,
        // as the check below confirms.
        e.capabilities = RecordingCapabilities::provisional();
        // Set by hand, so the pane has an encoder to offer whatever is installed on the machine.
        e.capabilities->h264Encoder = "libx264";
        EXPECT_EQ(e.capabilities->supportsClickHighlight, c.offered);
        VeskSettingsTab tab(VeskSettingsPane::recording, e);
        // Where clicks cannot be seen the switch must be missing altogether, not just greyed out,
        // and the reason stands in its place.
        EXPECT_EQ(named<VeskSettingsSwitch>(&tab, "Highlight Clicks") != nullptr, c.offered);
        EXPECT_EQ(anyLabel(&tab, "Not on Wayland: apps cannot see clicks"), !c.offered);
    }
}
