/*
 * Drives the recording control model and its microphone permission through user actions and system
 * answers, then compares the resulting state with what was saved and signalled. Microphone prompts
 * in the rig are answered at once, while camera prompts are stored for the test to answer later,
 * which lets it change the wish before the answer comes. Time passes only when a test advances the
 * virtual clock. Several tests run as tables, with a new rig for each row so that no state carries
 * over.
 */
#include "KivoVeskApp/Recording/VeskRecordingControlModel.h"
#include "KivoVeskApp/Recording/VeskRecordingMicrophonePermission.h"
#include "Platform/VirtualClock.h"

#include <gtest/gtest.h>

using namespace kivo;
using Model = VeskRecordingControlModel;

namespace {

// A control model over fakes: the microphone's system answer and request, the
// camera's access and request (answered by hand), persistence counted, the
// notice timer on a virtual clock.
struct ControlModelRig {
    // Declared before the model, which keeps its address and must be destroyed first.
    VirtualClock clock;
    int systemMicrophone = 0; // not determined
    int microphonePrompts = 0;
    bool microphoneAnswer = true;
    // Empty means the system has not decided, false denied and true granted; the model reads it
    // whenever it refreshes.
    std::optional<bool> cameraAccess;
    std::vector<std::function<void(bool)>> cameraPrompts;
    std::vector<RecordingOptions> persisted;
    std::vector<bool> persistedCountdown;
    int cameraChanges = 0;
    int targetChanges = 0;
    int cancels = 0;
    int relaunches = 0;
    // Shared by the microphone's and the camera's settings, so a test has to know which one it
    // opened.
    int settingsOpened = 0;
    int changes = 0;
    std::unique_ptr<Model> model;

    explicit ControlModelRig(RecordingCapabilities capabilities = fullMachine())
    {
        Model::Setup setup;
        setup.capabilities = capabilities;
        setup.permission = std::make_shared<VeskRecordingMicrophonePermission>(
            [this] { return systemMicrophone; },
            [this](std::function<void(bool)> done) {
                ++microphonePrompts;
                // The system's state changes before the answer is delivered, as a status read from
                // inside the callback would otherwise still say undecided. A yes gives 3, a no 2.
                systemMicrophone = microphoneAnswer ? 3 : 2;
                done(microphoneAnswer);
            });
        setup.persist = [this](const RecordingOptions& options) { persisted.push_back(options); };
        setup.persistCountdown = [this](bool on) { persistedCountdown.push_back(on); };
        // Nothing is answered here: a test calls cameraPrompts[n] with the answer, at the moment
        // it chooses.
        setup.requestCamera = [this](std::function<void(bool)> done) { cameraPrompts.push_back(std::move(done)); };
        setup.refreshCamera = [this] { return cameraAccess; };
        setup.clock = &clock;
        model = std::make_unique<Model>(std::move(setup));
        model->cameraDidChange = [this] { ++cameraChanges; };
        model->targetDidChange = [this] { ++targetChanges; };
        model->cancel = [this] { ++cancels; };
        model->relaunch = [this] { ++relaunches; };
        model->openMicrophoneSettings = [this] { ++settingsOpened; };
        model->openCameraSettings = [this] { ++settingsOpened; };
        // Connected after construction, so changes starts at 0 whatever the constructor emits.
        QObject::connect(model.get(), &Model::changed, [this] { ++changes; });
    }

    // Static, so that it can serve as the constructor's default argument and as a base for rows
    // that take one ability away.
    static RecordingCapabilities fullMachine()
    {
        RecordingCapabilities capabilities;
        capabilities.supportsMicrophone = true;
        capabilities.supportsClickHighlight = true;
        capabilities.supportsHEVC = true;
        return capabilities;
    }
};

CapturableWindow controlModelWindow(std::uint32_t id, const std::string& title)
{
    CapturableWindow window;
    window.id = id;
    window.title = title;
    window.frame = QRectF(10, 20, 300, 200);
    return window;
}

}

// The option setters: one field each, then the whole value persisted (HEVC only
// where the machine encodes it).
TEST(VeskRecordingControlModel, OptionSettersStoreOneFieldAndPersistTheWholeValue)
{
    // act makes one call on a fresh model, and stored tells whether the saved options hold the
    // expected field.
    struct Row {
        const char* name;
        bool hevcMachine;
        std::function<void(Model&)> act;
        std::function<bool(const RecordingOptions&)> stored;
    };
    const std::vector<Row> rows {
        { "hevc without an encoder", false, [](Model& m) { m.setCodec(RecordingCodec::hevc); },
            [](const RecordingOptions& o) { return o.codec == RecordingCodec::h264; } },
        { "hevc with an encoder", true, [](Model& m) { m.setCodec(RecordingCodec::hevc); },
            [](const RecordingOptions& o) { return o.codec == RecordingCodec::hevc; } },
        { "60 fps", true, [](Model& m) { m.setFrameRate(RecordingFrameRate::fps60); },
            [](const RecordingOptions& o) { return o.frameRate == RecordingFrameRate::fps60; } },
        { "native", true, [](Model& m) { m.setResolution(RecordingResolution::native); },
            [](const RecordingOptions& o) { return o.resolution == RecordingResolution::native; } },
        { "system audio", true, [](Model& m) { m.setSystemAudio(true); }, [](const RecordingOptions& o) { return o.systemAudio; } },
        { "no cursor", true, [](Model& m) { m.setShowsCursor(false); }, [](const RecordingOptions& o) { return !o.showsCursor; } },
        { "clicks", true, [](Model& m) { m.setHighlightsClicks(true); }, [](const RecordingOptions& o) { return o.highlightsClicks; } },
        { "device", true, [](Model& m) { m.setMicrophoneDevice("alsa_input.usb"); },
            [](const RecordingOptions& o) { return o.microphoneDeviceID == std::optional<std::string>("alsa_input.usb"); } },
    };
    for (const Row& row : rows) {
        RecordingCapabilities capabilities = ControlModelRig::fullMachine();
        // Set before the rig is built, because the model receives its capabilities at
        // construction.
        capabilities.supportsHEVC = row.hevcMachine;
        ControlModelRig rig(capabilities);
        row.act(*rig.model);
        // ASSERT rather than EXPECT, since the next lines call back(), which needs an element.
        ASSERT_EQ(rig.persisted.size(), 1u) << row.name;
        EXPECT_TRUE(row.stored(rig.persisted.back())) << row.name;
        EXPECT_EQ(rig.persisted.back(), rig.model->options()) << row.name;
        // The refused HEVC row ends with the default options, so it saves once but signals
        // nothing. Rows that end with other options signal exactly once.
        EXPECT_EQ(rig.changes, rig.persisted.back() == RecordingOptions {} ? 0 : 1) << row.name; // a redraw only for a change
    }
}

TEST(VeskRecordingControlModel, AnEqualAssignmentStillPersistsButDoesNotRedraw)
{
    ControlModelRig rig;
    rig.model->setFrameRate(RecordingFrameRate::fps30); // already 30
    // Both calls assign what is already there. Each one is saved, which makes two, yet neither is
    // a change to draw.
    rig.model->setOptions(rig.model->options());
    EXPECT_EQ(rig.persisted.size(), 2u);
    EXPECT_EQ(rig.changes, 0);
    rig.model->setCountdownEnabled(true);
    rig.model->setCountdownEnabled(false);
    EXPECT_EQ(rig.persistedCountdown, (std::vector<bool> { true, false }));
    // The countdown is on by default, so setting it to true changes nothing and only the step to
    // false signals; both values are still handed to be saved.
    EXPECT_EQ(rig.changes, 1);
}

// The camera and microphone wishes with their access answers, each a row: what
// the system says, what the user does, and what the model holds afterwards.
TEST(VeskRecordingControlModel, CameraWishFollowsTheAccessAnswerAndDropsALateOne)
{
    ControlModelRig rig;
    rig.model->setCameraWanted(true);
    // A wish for the camera asks at once. The answer is held back, so the model shows the wish as
    // on while the permission is still open.
    ASSERT_EQ(rig.cameraPrompts.size(), 1u);
    EXPECT_TRUE(rig.model->cameraWanted());
    rig.model->setCameraWanted(false); // off again before the user answered
    // The yes arrives after the wish was withdrawn. It must not switch the camera on, and the
    // permission stays undecided because the whole answer is dropped.
    rig.cameraPrompts[0](true);
    EXPECT_FALSE(rig.model->options().camera);
    EXPECT_FALSE(rig.model->cameraWanted());
    EXPECT_EQ(rig.model->cameraPermission(), Model::PermissionState::notDetermined);
    EXPECT_EQ(rig.cameraChanges, 1); // only the switch off

    rig.model->setCameraWanted(true);
    // Each wish asks anew, so the second answer is at index 1; the first one is spent.
    rig.cameraPrompts[1](true);
    EXPECT_TRUE(rig.model->options().camera);
    EXPECT_EQ(rig.model->cameraPermission(), Model::PermissionState::granted);
    EXPECT_TRUE(rig.persisted.back().camera);

    rig.model->setCameraWanted(false);
    // The permission was granted before, yet wishing again makes a third request, which can now be
    // refused.
    rig.model->setCameraWanted(true);
    rig.cameraPrompts[2](false);
    EXPECT_EQ(rig.model->cameraPermission(), Model::PermissionState::denied);
    EXPECT_FALSE(rig.model->cameraWanted());
    EXPECT_TRUE(rig.model->cameraNoticeRequested()); // kept from the wish
    // The refusal is saved as well, so the camera does not come back as wanted from the stored
    // options.
    EXPECT_FALSE(rig.persisted.back().camera);
}

TEST(VeskRecordingControlModel, ToggleCameraWhileDeniedAsksNothingAndRequestsTheNotice)
{
    ControlModelRig rig;
    rig.cameraAccess = false;
    RecordingOptions options = rig.model->options();
    options.camera = true;
    rig.model->setOptions(options);
    // Sets the wish without asking for access: no prompt has been recorded when the test looks
    // below. Together with the option it gives a camera that was on before access was lost.
    rig.model->setCameraWantedFlag(true);
    rig.persisted.clear();
    bool finished = false;
    // The completion has to run even when nothing is asked, otherwise a caller waiting for it
    // would hang.
    rig.model->toggleCamera([&] { finished = true; });
    EXPECT_TRUE(finished);
    EXPECT_TRUE(rig.cameraPrompts.empty());
    EXPECT_FALSE(rig.model->options().camera);
    // Switching the option off is saved once, not once for the wish and again for the permission.
    ASSERT_EQ(rig.persisted.size(), 1u);
    EXPECT_FALSE(rig.persisted[0].camera);
    EXPECT_EQ(rig.cameraChanges, 1);
    EXPECT_TRUE(rig.model->cameraNoticeRequested());

    rig.cameraAccess = true; // allowed in the settings meanwhile
    // The toggle reads the access again before it decides. The earlier denial no longer holds, so
    // this time it asks.
    rig.model->toggleCamera();
    ASSERT_EQ(rig.cameraPrompts.size(), 1u);
    rig.cameraPrompts[0](true);
    EXPECT_TRUE(rig.model->cameraWanted());
}

TEST(VeskRecordingControlModel, MicrophoneRows)
{
    // prompts and the fields after it are the expected results; the ones before act set up the
    // machine and the answer.
    struct Row {
        const char* name;
        bool supported;
        int system; // before the action
        bool answer;
        std::function<void(Model&)> act;
        int prompts;
        bool wanted;
        bool noticeRequested;
        bool optionOn;
    };
    // A toggle requests the notice whatever the answer is, even when access was granted long ago.
    // Setting the wish on and off again ends without that request.
    const std::vector<Row> rows {
        { "toggle on, undecided, granted", true, 0, true, [](Model& m) { m.toggleMicrophone(); }, 1, true, true, true },
        { "toggle on, undecided, refused", true, 0, false, [](Model& m) { m.toggleMicrophone(); }, 1, false, true, false },
        { "toggle while denied: no prompt", true, 2, true, [](Model& m) { m.toggleMicrophone(); }, 0, false, true, false },
        { "toggle when granted asks nothing", true, 3, true, [](Model& m) { m.toggleMicrophone(); }, 0, true, true, true },
        { "unsupported changes nothing", false, 0, true, [](Model& m) { m.toggleMicrophone(); m.setMicrophoneWanted(true); }, 0, false, false, false },
        { "wanted then not", true, 3, true, [](Model& m) { m.setMicrophoneWanted(true); m.setMicrophoneWanted(false); }, 0, false, false, false },
    };
    for (const Row& row : rows) {
        RecordingCapabilities capabilities = ControlModelRig::fullMachine();
        capabilities.supportsMicrophone = row.supported;
        ControlModelRig rig(capabilities);
        // Set after the rig was built, so the model has to read the system's answer at the time of
        // the action and not keep an earlier one.
        rig.systemMicrophone = row.system;
        rig.microphoneAnswer = row.answer;
        row.act(*rig.model);
        EXPECT_EQ(rig.microphonePrompts, row.prompts) << row.name;
        EXPECT_EQ(rig.model->microphoneWanted(), row.wanted) << row.name;
        EXPECT_EQ(rig.model->microphoneNoticeRequested(), row.noticeRequested) << row.name;
        EXPECT_EQ(rig.model->options().microphone, row.optionOn) << row.name;
        // A row may save nothing, and back() on an empty list is undefined. Where something was
        // saved, the last value must agree with the model.
        if (!rig.persisted.empty()) {
            EXPECT_EQ(rig.persisted.back().microphone, row.optionOn) << row.name;
        }
    }
}

TEST(VeskRecordingControlModel, ALateMicrophoneAnswerIsDropped)
{
    ControlModelRig rig;
    std::function<void(bool)> pending;
    Model::Setup setup;
    setup.capabilities = ControlModelRig::fullMachine();
    setup.permission = std::make_shared<VeskRecordingMicrophonePermission>(
        [] { return 0; }, [&](std::function<void(bool)> done) { pending = std::move(done); });
    Model model(std::move(setup));
    model.setMicrophoneWanted(true);
    model.setMicrophoneWanted(false);
    // The yes comes after the wish was withdrawn. Following it would switch the microphone on
    // against the user's last choice.
    pending(true);
    EXPECT_FALSE(model.options().microphone);
    EXPECT_FALSE(model.microphoneWanted());
}

TEST(VeskRecordingControlModel, RestartIsOfferedOnlyAfterTheSettingsWereOpenedWhileDenied)
{
    ControlModelRig rig;
    rig.systemMicrophone = 2;
    rig.model->toggleMicrophone(); // notice requested, denied
    // Nothing is offered yet, so this must neither cancel nor relaunch; being denied is not
    // enough.
    rig.model->reopenIfOffered();
    EXPECT_EQ(rig.cancels, 0);
    EXPECT_FALSE(rig.model->isRestartOffered(Model::PermissionKind::microphone));
    // Opening the settings while access is denied is what the model remembers. A refresh that
    // still finds it denied then turns this into the offer to restart.
    rig.model->openPermissionSettings(Model::PermissionKind::microphone);
    EXPECT_EQ(rig.settingsOpened, 1);
    EXPECT_TRUE(rig.model->microphoneSettingsOpenedWhileDenied());
    rig.model->refreshPermissions(); // still denied
    EXPECT_TRUE(rig.model->isRestartOffered(Model::PermissionKind::microphone));
    // The offers are kept apart for each kind, so the microphone's does not bring up the camera's.
    EXPECT_FALSE(rig.model->isRestartOffered(Model::PermissionKind::camera));
    // Accepting the offer does both: it cancels the recording's preparation and relaunches, once
    // each.
    rig.model->reopenIfOffered();
    EXPECT_EQ(rig.cancels, 1);
    EXPECT_EQ(rig.relaunches, 1);

    // The camera's offer follows the same rule.
    rig.cameraAccess = false;
    rig.model->toggleCamera();
    rig.model->openPermissionSettings(Model::PermissionKind::camera);
    rig.model->refreshPermissions();
    EXPECT_TRUE(rig.model->isRestartOffered(Model::PermissionKind::camera));
    rig.cameraAccess = true; // allowed: no restart needed any more
    // The offer lasts while the refusal does; a refresh that finds access granted withdraws it.
    rig.model->refreshPermissions();
    EXPECT_FALSE(rig.model->isRestartOffered(Model::PermissionKind::camera));
}

TEST(VeskRecordingControlModel, RefreshTurnsADeniedMicrophoneOffAndSaves)
{
    ControlModelRig rig;
    rig.systemMicrophone = 3;
    rig.model->setMicrophoneWanted(true);
    ASSERT_TRUE(rig.model->options().microphone);
    // Changes the system's answer behind the model's back. The model learns of it at the refresh
    // and then drops both the wish and the saved option.
    rig.systemMicrophone = 2; // revoked
    rig.model->refreshPermissions();
    EXPECT_FALSE(rig.model->microphoneWanted());
    EXPECT_FALSE(rig.persisted.back().microphone);
}

TEST(VeskRecordingControlModel, NoticeClearsAfterFourSecondsOnTheClockAndANewerOneRestarts)
{
    ControlModelRig rig;
    rig.model->showNotice("first");
    rig.clock.advance(std::chrono::seconds(2));
    rig.model->showNotice("second");
    // The first notice would end at 4 seconds and the second, shown at 2, ends at 6. This stops at
    // 5.999 seconds, past the first deadline but just before the second.
    rig.clock.advance(std::chrono::milliseconds(3999));
    EXPECT_EQ(rig.model->notice(), std::optional<std::string>("second")); // the first's clearing did nothing
    rig.clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(rig.model->notice().has_value());

    rig.model->showNotice("third");
    rig.model->selectTarget(RecordingTarget::display(1), {}); // a target choice clears it at once
    EXPECT_FALSE(rig.model->notice().has_value());
    // Clearing the notice early must also cancel its timer; one left behind could later clear a
    // newer notice.
    EXPECT_EQ(rig.clock.pendingTimerCount(), 0u);
}

TEST(VeskRecordingControlModel, TargetSelectionAndRevalidation)
{
    ControlModelRig rig;
    const CapturableWindow editor = controlModelWindow(7, "Editor");
    // Window 9 is not in the list given with it. The target is stored all the same, but there is
    // no window to describe it.
    rig.model->selectTarget(RecordingTarget::window(9), { editor });
    EXPECT_EQ(rig.model->target(), std::optional<RecordingTarget>(RecordingTarget::window(9)));
    EXPECT_FALSE(rig.model->selectedWindow().has_value()); // not in the list: target kept, no window
    rig.model->selectTarget(RecordingTarget::window(7), { editor });
    EXPECT_EQ(rig.model->selectedWindow(), std::optional<CapturableWindow>(editor));
    EXPECT_EQ(rig.targetChanges, 2);

    CapturableWindow renamed = editor;
    renamed.title = "Editor - saved";
    // The window is found again by its id, so the result is true and the fallback is not used. The
    // stored copy takes the new title.
    EXPECT_TRUE(rig.model->revalidateWindowTarget({ renamed }, RecordingTarget::display(1)));
    EXPECT_EQ(rig.model->selectedWindow()->title, "Editor - saved");

    const RecordingTarget fallback = RecordingTarget::area(1, QRectF(10, 20, 300, 200));
    // Window 7 is gone from the list: the fallback becomes the target, the stored window is
    // cleared, and false tells the caller that the target was replaced.
    EXPECT_FALSE(rig.model->revalidateWindowTarget({}, fallback));
    EXPECT_EQ(rig.model->target(), std::optional<RecordingTarget>(fallback));
    EXPECT_FALSE(rig.model->selectedWindow().has_value());
    EXPECT_EQ(rig.model->notice(), std::optional<std::string>(Model::windowGoneNotice()));

    rig.model->showNotice("kept");
    // The target is now an area, so the empty list means nothing to it: the result is true, the
    // other fallback is ignored and the notice on show stays.
    EXPECT_TRUE(rig.model->revalidateWindowTarget({}, RecordingTarget::display(2))); // an area needs no window
    EXPECT_EQ(rig.model->notice(), std::optional<std::string>("kept"));
}

TEST(VeskRecordingControlModel, MicrophonePermissionMapsTheSystemAnswerAndNotifiesOnlyOnChange)
{
    int system = 0;
    int asked = 0;
    VeskRecordingMicrophonePermission permission([&] { return system; },
        [&](std::function<void(bool)> done) {
            ++asked;
            done(false);
        });
    int changes = 0;
    QObject::connect(&permission, &VeskRecordingMicrophonePermission::changed, [&] { ++changes; });
    // Each status differs from the one before it, starting from undetermined, so the five rows
    // make five changes. 1 and 2 both mean denied, and an unknown answer such as 7 counts as
    // undetermined.
    const std::vector<std::pair<int, VeskRecordingMicrophonePermission::Status>> rows {
        { 1, VeskRecordingMicrophonePermission::Status::denied },
        { 3, VeskRecordingMicrophonePermission::Status::granted },
        { 0, VeskRecordingMicrophonePermission::Status::undetermined },
        { 2, VeskRecordingMicrophonePermission::Status::denied },
        { 7, VeskRecordingMicrophonePermission::Status::undetermined },
    };
    for (const auto& [answer, status] : rows) {
        system = answer;
        permission.refresh();
        EXPECT_EQ(permission.status(), status) << answer;
    }
    EXPECT_EQ(changes, 5);
    // The system's answer is still 7, so the status stays the same and no sixth signal follows.
    permission.refresh();
    EXPECT_EQ(changes, 5);

    // No refresh follows this change: the status still says undetermined, so request() has to read
    // the system again to find it granted.
    system = 3;
    bool granted = false;
    permission.request([&](bool answer) { granted = answer; });
    EXPECT_TRUE(granted);
    EXPECT_EQ(asked, 0); // granted: nothing asked
    system = 2;
    permission.request([&](bool answer) { granted = answer; });
    EXPECT_FALSE(granted);
    EXPECT_EQ(asked, 1); // denied still asks, and hears no at once
    // The request also brings the status up to date, from granted to denied, without a separate
    // refresh.
    EXPECT_EQ(permission.status(), VeskRecordingMicrophonePermission::Status::denied);
}
