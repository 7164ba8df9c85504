#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Recording/ScreenRecording.h"
#include "KivoVeskApp/Recording/VeskRecordingFlow.h"
#include "KivoVeskApp/Recording/VeskRecordingMenuSection.h"
#include "KivoVeskApp/Recording/VeskRecordingPreferences.h"
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsRecordingShortcuts.h"
#include "KivoVeskApp/VeskSettingsPanes/VeskShortcutRecorder.h"
#include "Platform/Defaults.h"
#include "Platform/MainThread.h"
#include "Platform/VirtualClock.h"
#include "testsupport/PrivateMounts.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <fstream>
#include <tuple>
#include <iterator>

using namespace kivo;
using Flow = VeskRecordingFlow;
using Phase = VeskRecordingFlow::Phase;

namespace {

// An engine whose completions the test delivers by hand.
class FlowFakeEngine final : public ScreenRecording {
public:
    const RecordingState& state() const override { return m_state; }
    void prepare(const RecordingTarget& target, const RecordingOptions&, const std::string& excluded,
        const std::filesystem::path& directory, std::optional<CameraOverlay>, PrepareCompletion completion) override
    {
        started.push_back(target);
        excludedBundle = excluded;
        startDirectory = directory;
        pendingPrepare = std::move(completion);
        note("prepare");
    }
    void begin(StartCompletion completion) override
    {
        pendingStart = std::move(completion);
        note("begin");
    }
    void expectRecording(const RecordingOptions& options) override
    {
        expected.push_back(options);
        expectedBeforePrepare = started.empty();
    }
    void pause() override { ++pauses; }
    void resume() override { ++resumes; }
    void stop(StopCompletion completion) override { pendingStop = std::move(completion); }
    std::vector<RecordingSoundGap> soundGaps() const override { return gaps; }
    void cancel() override
    {
        ++cancels;
        note("cancel");
        if (onCancel)
            onCancel();
    }

    void report(const RecordingState& state)
    {
        m_state = state;
        if (onStateChange)
            onStateChange(state);
    }

    void note(const std::string& step)
    {
        if (steps)
            steps->push_back(step);
    }

    RecordingState m_state;
    std::vector<std::string>* steps = nullptr; // the order of the calls, where a test follows it
    std::vector<RecordingTarget> started;
    std::vector<RecordingOptions> expected; // what the flow said may be recorded, ahead of it
    bool expectedBeforePrepare = false;
    std::string excludedBundle;
    std::filesystem::path startDirectory;
    PrepareCompletion pendingPrepare;
    StartCompletion pendingStart;
    StopCompletion pendingStop;
    std::function<void()> onCancel;
    std::vector<RecordingSoundGap> gaps;
    int pauses = 0, resumes = 0, cancels = 0;
};

struct FlowRig {
    test::TemporaryFolder folder;
    VirtualClock clock;
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    FlowFakeEngine engine;
    std::vector<VeskAsync<Flow::Prepared>> prepares;
    std::vector<std::optional<CapturableWindow>> preparedWindows;
    std::vector<std::filesystem::path> reviewed;
    // Each told after the review it follows: the movie, its gaps, how many had been reviewed then.
    std::vector<std::tuple<std::filesystem::path, std::vector<RecordingSoundGap>, std::size_t>> toldGaps;
    std::vector<std::string> alerts;
    int permissionHelps = 0;
    int overlayCloses = 0;
    int changes = 0;
    std::map<std::uint32_t, std::function<void()>> hotKeys;
    std::map<std::uint32_t, HotKey> registeredKeys; // the combination of each entry of hotKeys
    std::set<HotKey> refusedKeys;
    VeskShortcutState desktopKeys = VeskShortcutState::off;
    std::filesystem::path quickSave;
    std::unique_ptr<Flow> flow;

    FlowRig()
    {
        quickSave = folder.path() / "Downloads";
        Flow::Effects effects;
        effects.prepare = [this](std::optional<CapturableWindow> window, VeskAsync<Flow::Prepared> done) {
            preparedWindows.push_back(window);
            prepares.push_back(std::move(done));
        };
        effects.review = [this](const std::filesystem::path& movie) { reviewed.push_back(movie); };
        effects.presentError = [this](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                alerts.push_back(e.what());
            }
        };
        effects.tellSoundGaps = [this](const std::filesystem::path& movie, const std::vector<RecordingSoundGap>& gaps) {
            toldGaps.emplace_back(movie, gaps, reviewed.size());
        };
        effects.permissionHelp = [this] { ++permissionHelps; };
        effects.closeOverlay = [this] {
            ++overlayCloses;
            // The overlay's pending choice ends as dismissed, as the real one does.
            for (auto& pending : std::exchange(prepares, {}))
                pending(std::nullopt, std::make_exception_ptr(CaptureError::cancelled()));
        };
        effects.registerHotKey = [this](const HotKey& key, std::uint32_t id, std::function<void()> action) {
            if (refusedKeys.contains(key))
                throw std::runtime_error("taken");
            hotKeys[id] = std::move(action);
            registeredKeys[id] = key;
        };
        effects.unregisterHotKey = [this](std::uint32_t id) { hotKeys.erase(id); };
        effects.requestNow = [this] { return clock.now(); };
        effects.shortcutConflicts = [this](const std::vector<HotKey>&) { return desktopKeys; };
        effects.quickSaveFolder = [this] { return quickSave; };
        flow = std::make_unique<Flow>(engine, *defaults, folder.path() / "cache" / "Recordings", std::move(effects));
        flow->onChange = [this] { ++changes; };
        engine.onStateChange = [this](const RecordingState& state) { flow->handleEngineState(state); };
    }

    // A request through to an answered preparation and a started engine.
    void recordUntilActive(std::uint32_t display = 1)
    {
        flow->requestRecording();
        MainThread::drainForTesting();
        ASSERT_EQ(prepares.size(), 1u);
        answerPreparation(display);
        answerEngine();
        engine.report(RecordingState::recording(std::chrono::nanoseconds(0)));
        ASSERT_EQ(flow->phase(), Phase::active);
    }

    // A request with the stop key stored and the tray menu's recording
    // items on `tray`, which the answer is.
    VeskRecordingMenuSection* requestWithStopKeyAndTray(QMenu& tray)
    {
        defaults->setData("vesk.hotkey.stop", storedKey({ 1, HotKey::commandBit }));
        flow->enabled = true;
        VeskRecordingMenuSection* section = VeskRecordingMenuSection::install(&tray, *flow, nullptr, false, clock);
        flow->requestRecording();
        MainThread::drainForTesting();
        return section;
    }

    // The recorder opened, and then its first frame taken.
    void answerEngine()
    {
        ASSERT_TRUE(engine.pendingPrepare);
        std::exchange(engine.pendingPrepare, nullptr)(nullptr);
        ASSERT_TRUE(engine.pendingStart);
        std::exchange(engine.pendingStart, nullptr)(nullptr);
    }

    void answerPreparation(std::uint32_t display = 1)
    {
        std::exchange(prepares, {}).front()(Flow::Prepared { RecordingTarget::display(display), RecordingOptions {}, nullptr }, nullptr);
    }

    std::filesystem::path writeMovie(const std::string& name)
    {
        std::filesystem::create_directories(flow->directory());
        const auto path = flow->directory() / name;
        std::ofstream(path) << "movie";
        return path;
    }

    static Defaults::Data storedKey(const HotKey& key)
    {
        const std::string text = key.toJson().dump();
        return Defaults::Data(text.begin(), text.end());
    }
};

}

TEST(VeskRecordingFlow, RequestsWithinHalfASecondAreOneRequest)
{
    FlowRig rig;
    rig.flow->requestRecording();
    rig.flow->requestRecording(); // accepted, its session task not begun yet
    MainThread::drainForTesting();
    ASSERT_EQ(rig.prepares.size(), 1u);
    rig.prepares.front()(std::nullopt, std::make_exception_ptr(CaptureError::noContent())); // the first fails at once
    rig.prepares.clear();
    EXPECT_EQ(rig.flow->phase(), Phase::idle);
    EXPECT_EQ(rig.alerts.size(), 1u);

    rig.clock.advance(std::chrono::milliseconds(300));
    rig.flow->requestRecording();
    MainThread::drainForTesting();
    EXPECT_TRUE(rig.prepares.empty()); // still within 0.5 s of the accepted one
    rig.clock.advance(std::chrono::milliseconds(200));
    rig.flow->requestRecording();
    MainThread::drainForTesting();
    EXPECT_EQ(rig.prepares.size(), 1u);
}

TEST(VeskRecordingFlow, StartRecordsWithTheOwnIdentifierIntoTheMadeFolderAndRegistersStop)
{
    FlowRig rig;
    rig.defaults->setData("vesk.hotkey.stop", FlowRig::storedKey({ 1, HotKey::commandBit }));
    rig.flow->enabled = true;
    rig.flow->updateHotKeys();
    EXPECT_FALSE(rig.hotKeys.contains(15)); // only once recording
    rig.recordUntilActive(7);
    EXPECT_EQ(rig.engine.started, (std::vector<RecordingTarget> { RecordingTarget::display(7) }));
    EXPECT_EQ(rig.engine.excludedBundle, "dev.kivo.KivoVesk");
    EXPECT_TRUE(std::filesystem::is_directory(rig.engine.startDirectory));
    EXPECT_TRUE(rig.hotKeys.contains(15));

    rig.flow->stop(); // finishing: the stop key goes
    EXPECT_FALSE(rig.hotKeys.contains(15));
    EXPECT_EQ(rig.flow->phase(), Phase::finishing);
    const auto movie = rig.writeMovie("Kivo Vesk Recording 1.mp4");
    std::exchange(rig.engine.pendingStop, nullptr)(movie);
    EXPECT_EQ(rig.flow->phase(), Phase::idle);
    EXPECT_EQ(rig.reviewed, (std::vector<std::filesystem::path> { movie }));
    EXPECT_FALSE(rig.flow->hasPreparation());
}

// The recorder hears what may be recorded as soon as a request starts, while
// the user still chooses the target, so that it can open its encoder before
// the click on Record: at the stored codec, rate and resolution. Once per
// request.
TEST(VeskRecordingFlow, TheRecorderHearsOfARecordingAheadWhileTheTargetIsChosen)
{
    FlowRig rig;
    rig.defaults->setString(VeskRecordingPreferences::frameRateKey, "fps60");
    rig.defaults->setString(VeskRecordingPreferences::resolutionKey, "native");
    rig.flow->requestRecording();
    MainThread::drainForTesting();
    ASSERT_EQ(rig.prepares.size(), 1u);
    ASSERT_EQ(rig.engine.expected.size(), 1u) << "nothing opened ahead while the target is chosen";
    EXPECT_TRUE(rig.engine.expectedBeforePrepare);
    EXPECT_EQ(rig.engine.expected[0].frameRate, RecordingFrameRate::fps60);
    EXPECT_EQ(rig.engine.expected[0].resolution, RecordingResolution::native);
    EXPECT_EQ(rig.engine.expected[0].codec, RecordingCodec::h264);
    rig.answerPreparation();
    rig.answerEngine();
    EXPECT_EQ(rig.engine.expected.size(), 1u);
}

// The countdown is the last thing the user sees before the first frame: it
// comes once the recorder has opened (on Wayland once the desktop's share
// was answered), however late that is, and the first frame follows it. What
// ends the session in between leaves nothing of the recorder open.
TEST(VeskRecordingFlow, TheCountdownComesOnceTheRecorderHasOpenedAndTheFirstFrameAfterIt)
{
    enum class Then { countDown, dismissCountdown, cancelFromTheTray };
    struct Case {
        const char* name;
        std::exception_ptr opened; // what the recorder's prepare answers
        bool countsDown; // false: nothing to show before the first frame (a window the desktop picks)
        Then then;
        std::vector<std::string> steps;
        Phase phase;
        int permissionHelps;
    };
    const std::vector<Case> cases {
        { "opened late, counted down", nullptr, true, Then::countDown, { "prepare", "countdown", "counted", "begin", "active" },
            Phase::active, 0 },
        { "nothing to count down", nullptr, false, Then::countDown, { "prepare", "begin", "active" }, Phase::active, 0 },
        { "share refused", std::make_exception_ptr(CaptureError::permissionDenied()), true, Then::countDown, { "prepare" }, Phase::idle,
            1 },
        { "countdown dismissed", nullptr, true, Then::dismissCountdown, { "prepare", "countdown", "cancel" }, Phase::idle, 0 },
        { "cancelled during the countdown", nullptr, true, Then::cancelFromTheTray, { "prepare", "countdown", "cancel" }, Phase::idle,
            0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlowRig rig;
        std::vector<std::string> steps;
        rig.engine.steps = &steps;
        Flow::Done countdown;
        std::function<void()> countedDown;
        rig.flow->requestRecording();
        MainThread::drainForTesting();
        ASSERT_EQ(rig.prepares.size(), 1u);
        Flow::Prepared prepared { RecordingTarget::display(1), RecordingOptions {}, nullptr };
        if (c.countsDown)
            prepared.beforeFirstFrame = [&](std::function<void()> counted, Flow::Done done) {
                steps.push_back("countdown");
                countedDown = std::move(counted);
                countdown = std::move(done);
            };
        std::exchange(rig.prepares, {}).front()(prepared, nullptr);
        MainThread::drainForTesting();
        // The recorder is still opening (the desktop's dialog is up): no countdown yet.
        EXPECT_EQ(steps, (std::vector<std::string> { "prepare" }));
        EXPECT_EQ(rig.flow->phase(), Phase::preparing);
        ASSERT_TRUE(rig.engine.pendingPrepare);
        std::exchange(rig.engine.pendingPrepare, nullptr)(c.opened);
        if (countdown) {
            EXPECT_FALSE(rig.engine.pendingStart) << "the first frame before the countdown ended";
            if (c.then == Then::countDown) {
                countedDown();
                steps.push_back("counted");
                std::exchange(countdown, nullptr)(nullptr);
            } else if (c.then == Then::dismissCountdown) {
                std::exchange(countdown, nullptr)(std::make_exception_ptr(CaptureError::cancelled()));
            } else {
                rig.flow->cancel();
                std::exchange(countdown, nullptr)(std::make_exception_ptr(CaptureError::cancelled())); // late: changes nothing
            }
        }
        if (rig.engine.pendingStart) {
            std::exchange(rig.engine.pendingStart, nullptr)(nullptr);
            if (rig.flow->phase() == Phase::active)
                steps.push_back("active");
        }
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(rig.flow->phase(), c.phase);
        EXPECT_TRUE(rig.alerts.empty());
        EXPECT_EQ(rig.permissionHelps, c.permissionHelps);
    }
}

// What each failure shows, by the kind of error.
// The half second guards a preparation still coming or up against the key's
// repeat; once the user has backed out of it, the next request is a new one.
TEST(VeskRecordingFlow, ARequestAfterTheUserBackedOutIsNotARepeat)
{
    struct Row {
        const char* how;
        std::function<void(FlowRig&)> backOut;
    };
    const Row rows[] = {
        { "Escape on the target's overlay",
            [](FlowRig& rig) { std::exchange(rig.prepares, {}).front()(std::nullopt, std::make_exception_ptr(CaptureError::cancelled())); } },
        { "Cancel", [](FlowRig& rig) { rig.flow->cancel(); } },
    };
    for (const auto& [how, backOut] : rows) {
        SCOPED_TRACE(how);
        FlowRig rig;
        rig.flow->requestRecording();
        MainThread::drainForTesting();
        ASSERT_EQ(rig.prepares.size(), 1u);
        rig.clock.advance(std::chrono::milliseconds(100));
        backOut(rig);
        ASSERT_EQ(rig.flow->phase(), Phase::idle);
        rig.clock.advance(std::chrono::milliseconds(100));
        rig.flow->requestRecording();
        MainThread::drainForTesting();
        EXPECT_EQ(rig.prepares.size(), 1u) << "the new request was taken for the key's repeat";
    }
}

TEST(VeskRecordingFlow, PreparationFailuresAreReportedByKind)
{
    struct Row {
        const char* name;
        std::exception_ptr error;
        int alerts;
        int permissionHelps;
    };
    const std::vector<Row> rows {
        { "permission", std::make_exception_ptr(CaptureError::permissionDenied()), 0, 1 },
        { "dismissed", std::make_exception_ptr(CaptureError::cancelled()), 0, 0 },
        { "no content", std::make_exception_ptr(CaptureError::noContent()), 1, 0 },
        { "file system", std::make_exception_ptr(std::runtime_error("disk full")), 1, 0 },
    };
    for (const Row& row : rows) {
        FlowRig rig;
        rig.flow->requestRecording();
        MainThread::drainForTesting();
        std::exchange(rig.prepares, {}).front()(std::nullopt, row.error);
        EXPECT_EQ(rig.flow->phase(), Phase::idle) << row.name;
        EXPECT_EQ(rig.alerts.size(), std::size_t(row.alerts)) << row.name;
        EXPECT_EQ(rig.permissionHelps, row.permissionHelps) << row.name;
        EXPECT_GE(rig.overlayCloses, 1) << row.name;
    }
}

TEST(VeskRecordingFlow, StopWhilePreparingDoesNothingAndCancelClosesQuietly)
{
    FlowRig rig;
    rig.flow->requestRecording();
    MainThread::drainForTesting();
    rig.flow->stop();
    EXPECT_EQ(rig.flow->phase(), Phase::preparing);
    rig.flow->cancel();
    EXPECT_EQ(rig.flow->phase(), Phase::idle);
    EXPECT_TRUE(rig.alerts.empty());
    EXPECT_EQ(rig.permissionHelps, 0);
    EXPECT_TRUE(rig.engine.started.empty());
    EXPECT_FALSE(rig.flow->hasPreparation());
}

// From the countdown's end the recorder may still open its encoder (over a
// second on a busy machine): a stop then, by the stop key, the tray menu's
// Stop or the command line, reaches the recorder at once, which ends the
// capture there; begin's answer after it leaves the session finishing, and
// the movie the stop answers with is reviewed. A quit then (the tray's Quit,
// `kivo-vesk quit`) stops it the same way and keeps the movie in the
// quick-save folder, as a quit while recording does, where it threw the
// recording away. A begin that fails after the stop is told once (and holds
// the quit back).
TEST(VeskRecordingFlow, AStopWhileTheRecorderBeginsReachesItAtOnce)
{
    std::optional<bool> mayQuit;
    struct Route {
        const char* name;
        std::function<void(FlowRig&, QAction&)> stop;
        bool quits = false;
    };
    const Route routes[] = {
        { "the stop key",
            [](FlowRig& rig, QAction&) {
                ASSERT_TRUE(rig.hotKeys.contains(15));
                rig.hotKeys[15]();
                MainThread::drainForTesting();
            } },
        { "the tray menu's Stop", [](FlowRig&, QAction& stop) { stop.trigger(); } },
        { "the command line", [](FlowRig& rig, QAction&) { rig.flow->stop(); } },
        { "a quit", [&mayQuit](FlowRig& rig, QAction&) { rig.flow->prepareForQuit([&mayQuit](bool quit) { mayQuit = quit; }); }, true },
    };
    for (const bool beginFails : { false, true }) {
        for (const Route& route : routes) {
            SCOPED_TRACE(std::string(route.name) + (beginFails ? ", begin failing" : ""));
            mayQuit.reset();
            FlowRig rig;
            QMenu tray;
            VeskRecordingMenuSection* section = rig.requestWithStopKeyAndTray(tray);
            ASSERT_EQ(rig.prepares.size(), 1u);
            rig.answerPreparation();
            EXPECT_FALSE(section->stopItem()->isVisible()) << "before begin, Cancel is the way out";
            std::exchange(rig.engine.pendingPrepare, nullptr)(nullptr);
            ASSERT_TRUE(rig.engine.pendingStart); // begun, not answered
            EXPECT_EQ(rig.flow->phase(), Phase::preparing);
            EXPECT_TRUE(section->stopItem()->isVisible());
            EXPECT_TRUE(section->stopItem()->isEnabled());
            EXPECT_FALSE(section->pauseItem()->isEnabled());

            route.stop(rig, *section->stopItem());
            EXPECT_EQ(rig.flow->phase(), Phase::finishing);
            EXPECT_EQ(rig.engine.cancels, 0) << "the recording was thrown away";
            ASSERT_TRUE(rig.engine.pendingStop) << "the stop did not reach the recorder";
            EXPECT_FALSE(rig.hotKeys.contains(15));
            EXPECT_FALSE(section->stopItem()->isEnabled());
            EXPECT_FALSE(mayQuit.has_value()) << "quit before the movie was kept";
            if (beginFails) {
                std::exchange(rig.engine.pendingStart, nullptr)(std::make_exception_ptr(std::runtime_error("The encoder could not open.")));
                std::exchange(rig.engine.pendingStop, nullptr)(std::make_exception_ptr(std::runtime_error("The encoder could not open.")));
                EXPECT_EQ(rig.flow->phase(), Phase::idle);
                EXPECT_EQ(rig.alerts, (std::vector<std::string> { "The encoder could not open." }));
                EXPECT_TRUE(rig.reviewed.empty());
                EXPECT_EQ(mayQuit, route.quits ? std::optional<bool>(false) : std::nullopt);
                continue;
            }
            std::exchange(rig.engine.pendingStart, nullptr)(nullptr);
            rig.engine.report(RecordingState::recording(std::chrono::nanoseconds(0)));
            EXPECT_EQ(rig.flow->phase(), Phase::finishing) << "the begin's answer made the recording run on";
            const auto movie = rig.writeMovie("Kivo Vesk Recording 1.mp4");
            std::exchange(rig.engine.pendingStop, nullptr)(movie);
            EXPECT_EQ(rig.flow->phase(), Phase::idle);
            EXPECT_TRUE(rig.alerts.empty());
            if (route.quits) {
                EXPECT_EQ(mayQuit, std::optional<bool>(true));
                EXPECT_TRUE(rig.reviewed.empty());
                EXPECT_TRUE(std::filesystem::exists(rig.quickSave / "Kivo Vesk Recording 1.mp4"));
                EXPECT_FALSE(std::filesystem::exists(movie));
            } else {
                EXPECT_EQ(rig.reviewed, (std::vector<std::filesystem::path> { movie }));
            }
        }
    }
}

// The countdown's last digit gone, its marks still leaving the screen
// (on GNOME the compositor's pictures without them, then its top bar's
// return, up to a second): the user takes the recording for begun. A stop
// then, by the stop key, the tray menu's Stop or the command line, calls the
// session off, as nothing was recorded yet: the recorder that opened goes,
// no recording begins once the marks are gone, and there is nothing to
// review or to tell. During the countdown itself Escape on its badge is the
// way out.
TEST(VeskRecordingFlow, AStopPastTheCountdownBeforeTheRecorderBeginsCallsTheSessionOff)
{
    struct Route {
        const char* name;
        std::function<void(FlowRig&, QAction&)> stop;
    };
    const Route routes[] = {
        { "the stop key",
            [](FlowRig& rig, QAction&) {
                ASSERT_TRUE(rig.hotKeys.contains(15)) << "no stop key past the countdown";
                rig.hotKeys[15]();
                MainThread::drainForTesting();
            } },
        { "the tray menu's Stop",
            [](FlowRig&, QAction& stop) {
                ASSERT_TRUE(stop.isVisible() && stop.isEnabled()) << "no Stop in the tray menu past the countdown";
                stop.trigger();
            } },
        { "the command line", [](FlowRig& rig, QAction&) { rig.flow->stop(); } },
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        FlowRig rig;
        QMenu tray;
        VeskRecordingMenuSection* section = rig.requestWithStopKeyAndTray(tray);
        ASSERT_EQ(rig.prepares.size(), 1u);
        std::function<void()> countedDown;
        Flow::Done marksGone;
        Flow::Prepared prepared { RecordingTarget::display(1), RecordingOptions {}, nullptr };
        prepared.beforeFirstFrame = [&](std::function<void()> counted, Flow::Done done) {
            countedDown = std::move(counted);
            marksGone = std::move(done);
        };
        std::exchange(rig.prepares, {}).front()(prepared, nullptr);
        std::exchange(rig.engine.pendingPrepare, nullptr)(nullptr);
        ASSERT_TRUE(countedDown) << "no countdown";
        EXPECT_FALSE(rig.flow->canStop()) << "a stop during the countdown";
        countedDown();
        ASSERT_FALSE(rig.engine.pendingStart);

        route.stop(rig, *section->stopItem());
        EXPECT_EQ(rig.flow->phase(), Phase::idle) << "the stop was not taken";
        EXPECT_EQ(rig.engine.cancels, 1) << "the recorder that opened stayed";
        EXPECT_FALSE(rig.hotKeys.contains(15));
        EXPECT_FALSE(section->stopItem()->isEnabled());
        marksGone(nullptr); // late: changes nothing
        EXPECT_FALSE(rig.engine.pendingStart) << "the recording began after the stop";
        EXPECT_EQ(rig.flow->phase(), Phase::idle);
        EXPECT_TRUE(rig.reviewed.empty());
        EXPECT_TRUE(rig.alerts.empty());
        EXPECT_EQ(rig.permissionHelps, 0);
        rig.flow->requestRecording();
        MainThread::drainForTesting();
        EXPECT_EQ(rig.prepares.size(), 1u) << "the next request was refused";
    }
}

TEST(VeskRecordingFlow, TheEngineEndingByItselfOpensReviewAndAFailureShowsItsMessage)
{
    FlowRig rig;
    rig.recordUntilActive();
    rig.engine.report(RecordingState::finished("/cache/Recordings/a.mp4"));
    EXPECT_EQ(rig.flow->phase(), Phase::idle);
    EXPECT_EQ(rig.reviewed, (std::vector<std::filesystem::path> { "/cache/Recordings/a.mp4" }));

    rig.clock.advance(std::chrono::seconds(1));
    rig.recordUntilActive();
    rig.engine.report(RecordingState::failed("The display went away."));
    EXPECT_EQ(rig.alerts, (std::vector<std::string> { "The display went away." }));
    EXPECT_EQ(rig.flow->phase(), Phase::idle);
}

// Where the sound server went away during the recording, the user is told
// once the movie is in review: after a stop, and after an engine that ended
// by itself; a recording whose sound never broke tells nothing.
TEST(VeskRecordingFlow, SoundTheServerLostIsToldOnceTheMovieIsInReview)
{
    const std::vector<RecordingSoundGap> gaps { { AudioInputKind::systemAudio, MediaTime(12, 1), MediaTime(15, 1) },
        { AudioInputKind::microphone, MediaTime(40, 1), std::nullopt } };
    FlowRig rig;
    rig.recordUntilActive();
    rig.flow->stop();
    std::exchange(rig.engine.pendingStop, nullptr)(rig.writeMovie("quiet.mp4"));
    EXPECT_TRUE(rig.toldGaps.empty()) << "nothing went missing";

    rig.clock.advance(std::chrono::seconds(1));
    rig.recordUntilActive();
    rig.engine.gaps = gaps;
    rig.flow->stop();
    const auto movie = rig.writeMovie("gaps.mp4");
    std::exchange(rig.engine.pendingStop, nullptr)(movie);
    ASSERT_EQ(rig.toldGaps.size(), 1u);
    EXPECT_EQ(std::get<0>(rig.toldGaps[0]), movie);
    EXPECT_EQ(std::get<1>(rig.toldGaps[0]), gaps);
    EXPECT_EQ(std::get<2>(rig.toldGaps[0]), 2u) << "told after its review opened";

    rig.clock.advance(std::chrono::seconds(1));
    rig.recordUntilActive();
    rig.engine.report(RecordingState::finished("/cache/Recordings/ended.mp4"));
    ASSERT_EQ(rig.toldGaps.size(), 2u);
    EXPECT_EQ(std::get<0>(rig.toldGaps[1]), "/cache/Recordings/ended.mp4");
    EXPECT_EQ(std::get<2>(rig.toldGaps[1]), 3u);
}

// The recorder lets go with nothing recorded (the user ended the desktop's
// share before its first picture): the session ends as a cancel does, with
// nothing reviewed or told, and the next request is a new one.
TEST(VeskRecordingFlow, TheEngineLettingGoWithNothingRecordedEndsQuietly)
{
    FlowRig rig;
    rig.defaults->setData("vesk.hotkey.stop", FlowRig::storedKey({ 1, HotKey::commandBit }));
    rig.flow->enabled = true;
    rig.recordUntilActive();
    ASSERT_TRUE(rig.flow->registeredShortcuts().contains(VeskRecordingShortcut::stop)) << "no stop key while recording";
    rig.engine.report(RecordingState::idle());
    EXPECT_EQ(rig.flow->phase(), Phase::idle);
    EXPECT_FALSE(rig.flow->registeredShortcuts().contains(VeskRecordingShortcut::stop));
    EXPECT_TRUE(rig.reviewed.empty());
    EXPECT_TRUE(rig.alerts.empty());
    EXPECT_EQ(rig.engine.cancels, 0) << "the recorder let go already";
    rig.flow->requestRecording();
    MainThread::drainForTesting();
    EXPECT_EQ(rig.prepares.size(), 1u) << "the next request was not taken";
}

TEST(VeskRecordingFlow, AFailureWhileFinishingIsLeftToTheStop)
{
    FlowRig rig;
    rig.recordUntilActive();
    rig.flow->stop();
    rig.engine.report(RecordingState::failed("writer"));
    EXPECT_TRUE(rig.alerts.empty());
    EXPECT_EQ(rig.flow->phase(), Phase::finishing);
    std::exchange(rig.engine.pendingStop, nullptr)(std::make_exception_ptr(std::runtime_error("writer")));
    EXPECT_EQ(rig.alerts, (std::vector<std::string> { "writer" }));
    EXPECT_EQ(rig.flow->phase(), Phase::idle);
}

TEST(VeskRecordingFlow, StatesReportedWhileCancellingChangeNothing)
{
    FlowRig rig;
    rig.recordUntilActive();
    rig.engine.onCancel = [&] { rig.engine.report(RecordingState::recording(std::chrono::seconds(9))); };
    rig.flow->cancel();
    EXPECT_EQ(rig.flow->phase(), Phase::idle);
    EXPECT_EQ(rig.flow->state(), RecordingState::idle());
    EXPECT_EQ(rig.flow->elapsed(), std::chrono::nanoseconds(0));
    EXPECT_EQ(rig.engine.cancels, 1);
    EXPECT_TRUE(rig.reviewed.empty());
}

TEST(VeskRecordingFlow, PauseAndResumeFollowTheReportedState)
{
    FlowRig rig;
    rig.flow->togglePause(); // idle: nothing
    rig.recordUntilActive();
    rig.flow->togglePause();
    EXPECT_EQ(rig.engine.pauses, 1);
    rig.engine.report(RecordingState::paused(std::chrono::seconds(2)));
    rig.flow->togglePause();
    EXPECT_EQ(rig.engine.resumes, 1);
}

// The tray's title: once per elapsed second and at once on pause and resume,
// not on every tick of the engine.
TEST(VeskRecordingFlow, StatusTitleChangesOncePerSecondAndOnPause)
{
    FlowRig rig;
    EXPECT_FALSE(rig.flow->statusTitle().has_value());
    rig.recordUntilActive();
    const int before = rig.changes;
    using std::chrono::milliseconds;
    for (int tick = 1; tick <= 10; ++tick) // 0.2 s ticks to 2.0 s
        rig.engine.report(RecordingState::recording(milliseconds(200 * tick)));
    EXPECT_EQ(rig.changes - before, 2);
    EXPECT_EQ(rig.flow->statusTitle(), std::optional<std::string>("\u25CF 00:02"));
    rig.engine.report(RecordingState::paused(milliseconds(2100)));
    EXPECT_EQ(rig.changes - before, 3);
    rig.engine.report(RecordingState::recording(milliseconds(2100)));
    EXPECT_EQ(rig.changes - before, 4);

    const std::vector<std::pair<std::chrono::nanoseconds, std::string>> rows {
        { milliseconds(59900), "\u25CF 00:59" },
        { std::chrono::seconds(3725), "\u25CF 62:05" },
        { std::chrono::seconds(6005), "\u25CF 100:05" },
        { std::chrono::seconds(-3), "\u25CF 00:00" },
    };
    for (const auto& [elapsed, title] : rows)
        EXPECT_EQ(Flow::statusTitleFor(elapsed), title);
}

TEST(VeskRecordingFlow, QuitWhileRecordingMovesTheMovieBesideATakenName)
{
    FlowRig rig;
    rig.recordUntilActive();
    std::filesystem::create_directories(rig.quickSave);
    std::ofstream(rig.quickSave / "Kivo Vesk Recording 2026.mp4") << "older";
    std::optional<bool> answer;
    rig.flow->prepareForQuit([&](bool quit) { answer = quit; });
    EXPECT_EQ(rig.flow->phase(), Phase::finishing);
    const auto movie = rig.writeMovie("Kivo Vesk Recording 2026.mp4");
    std::exchange(rig.engine.pendingStop, nullptr)(movie);
    ASSERT_EQ(answer, std::optional<bool>(true));
    EXPECT_EQ(rig.flow->phase(), Phase::idle);
    EXPECT_TRUE(rig.reviewed.empty());
    EXPECT_FALSE(std::filesystem::exists(movie));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(rig.quickSave))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    // The quick saves' rule for a taken name, not a UUID after it.
    EXPECT_EQ(names[0], "Kivo Vesk Recording 2026 (2).mp4");
    EXPECT_EQ(names[1], "Kivo Vesk Recording 2026.mp4");
    std::ifstream older(rig.quickSave / "Kivo Vesk Recording 2026.mp4");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(older), {}), "older");
}

TEST(VeskRecordingFlow, QuitIntoAnUnusableFolderShowsTheErrorReviewsTheMovieAndRefuses)
{
    FlowRig rig;
    rig.recordUntilActive();
    std::ofstream(rig.folder.path() / "not-a-folder") << "file";
    rig.quickSave = rig.folder.path() / "not-a-folder" / "Downloads";
    std::optional<bool> answer;
    rig.flow->prepareForQuit([&](bool quit) { answer = quit; });
    const auto movie = rig.writeMovie("m.mp4");
    std::exchange(rig.engine.pendingStop, nullptr)(movie);
    EXPECT_EQ(answer, std::optional<bool>(false));
    EXPECT_EQ(rig.alerts.size(), 1u);
    EXPECT_EQ(rig.reviewed, (std::vector<std::filesystem::path> { movie }));
    EXPECT_TRUE(std::filesystem::exists(movie));
}

// A quick-save folder on a full disk of its own (the movie is copied there):
// the alert names the folder in the app's words, never the system's
// "filesystem error" with its two paths; the movie stays and is reviewed, and
// the folder keeps no half copy.
TEST(VeskRecordingFlow, QuitIntoAFullFolderNamesTheFolderInPlainWords)
{
    if (!test::inPrivateMountNamespace())
        return test::runInPrivateMountNamespace();
    FlowRig rig;
    rig.recordUntilActive();
    rig.quickSave = rig.folder.path() / "Películas";
    std::filesystem::create_directories(rig.quickSave);
    test::mountPrivateTmpfs(rig.quickSave, 16 * 1024, false);
    std::optional<bool> answer;
    rig.flow->prepareForQuit([&](bool quit) { answer = quit; });
    const auto movie = rig.writeMovie("Kivo Vesk Recording 2026.mp4");
    std::ofstream(movie, std::ios::app) << std::string(256 * 1024, 'm');
    std::exchange(rig.engine.pendingStop, nullptr)(movie);
    EXPECT_EQ(answer, std::optional<bool>(false));
    ASSERT_EQ(rig.alerts.size(), 1u);
    EXPECT_EQ(rig.alerts.front(),
        "There isn\u2019t enough space in the folder \u201c\u2068Películas\u2069\u201d for the recording \u201c\u2068Kivo Vesk Recording 2026.mp4\u2069\u201d.");
    EXPECT_EQ(rig.reviewed, (std::vector<std::filesystem::path> { movie }));
    EXPECT_EQ(std::filesystem::file_size(movie), 256u * 1024 + 5);
    EXPECT_TRUE(std::filesystem::is_empty(rig.quickSave));
}

TEST(VeskRecordingFlow, QuitAnswersByPhase)
{
    FlowRig idle;
    std::optional<bool> answer;
    idle.flow->prepareForQuit([&](bool quit) { answer = quit; });
    EXPECT_EQ(answer, std::optional<bool>(true));

    FlowRig preparing;
    preparing.flow->requestRecording();
    MainThread::drainForTesting();
    answer.reset();
    preparing.flow->prepareForQuit([&](bool quit) { answer = quit; });
    EXPECT_EQ(answer, std::optional<bool>(true));
    EXPECT_EQ(preparing.flow->phase(), Phase::idle);

    FlowRig finishing;
    finishing.recordUntilActive();
    finishing.flow->stop();
    answer.reset();
    finishing.flow->prepareForQuit([&](bool quit) { answer = quit; });
    EXPECT_EQ(answer, std::optional<bool>(false));

    FlowRig cancelling;
    cancelling.recordUntilActive();
    cancelling.engine.onCancel = [&] {
        cancelling.flow->prepareForQuit([&](bool quit) { answer = quit; });
    };
    answer.reset();
    cancelling.flow->cancel();
    EXPECT_EQ(answer, std::optional<bool>(false));
}

TEST(VeskRecordingFlow, HotKeysFollowTheEnabledFlagTheMenuAndThePhase)
{
    FlowRig rig;
    const HotKey record { 15, HotKey::commandBit | HotKey::shiftBit }; // Ctrl+Shift+R
    const HotKey stop { 1, HotKey::commandBit | HotKey::shiftBit };
    rig.flow->setHotKey(record, VeskRecordingShortcut::record);
    rig.flow->setHotKey(stop, VeskRecordingShortcut::stop);
    EXPECT_TRUE(rig.hotKeys.empty()); // not enabled yet
    rig.flow->enabled = true;
    rig.flow->updateHotKeys();
    EXPECT_EQ(rig.flow->registeredShortcuts(), (std::set<VeskRecordingShortcut> { VeskRecordingShortcut::record }));
    EXPECT_EQ(rig.flow->displayedHotKey(VeskRecordingShortcut::record), std::optional<HotKey>(record));
    EXPECT_FALSE(rig.flow->displayedHotKey(VeskRecordingShortcut::stop).has_value());
    // The launcher's Record Screen row reads the same key as the menu shows.
    EXPECT_EQ(VeskRecordingMenuSection::shortcutText(*rig.flow, VeskRecordingShortcut::record),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R).toString(QKeySequence::NativeText));
    EXPECT_EQ(VeskRecordingMenuSection::shortcutText(*rig.flow, VeskRecordingShortcut::stop), QString());

    // The menu takes the record key away directly and gives it back on closing.
    rig.flow->recordHotKeySuspendedForMenu = true;
    rig.hotKeys.erase(14);
    rig.flow->updateHotKeys();
    EXPECT_FALSE(rig.hotKeys.contains(14));
    rig.flow->recordHotKeySuspendedForMenu = false;
    rig.flow->updateHotKeys();
    ASSERT_TRUE(rig.hotKeys.contains(14));

    int closedMenus = 0;
    rig.flow->beforeHotKey = [&] { ++closedMenus; };
    rig.hotKeys[14]();
    MainThread::drainForTesting();
    EXPECT_EQ(closedMenus, 1);
    ASSERT_EQ(rig.prepares.size(), 1u);
    rig.answerPreparation();
    rig.answerEngine();
    ASSERT_TRUE(rig.hotKeys.contains(15));
    rig.hotKeys[15]();
    MainThread::drainForTesting();
    EXPECT_EQ(rig.flow->phase(), Phase::finishing);

    rig.flow->setHotKey(std::nullopt, VeskRecordingShortcut::record);
    EXPECT_FALSE(rig.defaults->contains("vesk.hotkey.record"));
    EXPECT_FALSE(rig.hotKeys.contains(14));
}

// The settings window's Record and Stop rows over the flow's own keys: they
// show what the flow holds, and a combination typed into the Record row is
// registered in place of the old one at once.
TEST(VeskRecordingFlow, TheSettingsRecordRowShowsAndReRegistersTheRecordKey)
{
    FlowRig rig;
    rig.flow->enabled = true;
    const HotKey old { 15, HotKey::commandBit | HotKey::shiftBit }; // Ctrl+Shift+R
    rig.flow->setHotKey(old, VeskRecordingShortcut::record);
    ASSERT_EQ(rig.registeredKeys.at(14), old);
    VeskSettingsTab::Environment environment;
    environment.defaults = rig.defaults.get();
    environment.capabilities = RecordingCapabilities {};
    environment.permissionGranted = true;
    environment.recordingShortcuts = settingsRecordingShortcuts([&rig]() -> VeskRecordingFlow& { return *rig.flow; });
    VeskSettingsTab tab(VeskSettingsPane::capture, environment);
    EXPECT_EQ(tab.recorder("record")->capText(), "Ctrl+Shift+R");
    EXPECT_EQ(tab.recorder("stop")->capText(), "Disabled");

    tab.recorder("record")->click();
    ASSERT_TRUE(tab.recorder("record")->isRecording());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
    QCoreApplication::sendEvent(tab.recorder("record"), &press);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const HotKey chosen { 15, HotKey::commandBit | HotKey::optionBit }; // Ctrl+Alt+R
    EXPECT_EQ(rig.flow->hotKey(VeskRecordingShortcut::record), std::optional<HotKey>(chosen));
    ASSERT_TRUE(rig.hotKeys.contains(14));
    EXPECT_EQ(rig.registeredKeys.at(14), chosen);
    EXPECT_EQ(tab.recorder("record")->capText(), "Ctrl+Alt+R");
    EXPECT_FALSE(rig.hotKeys.contains(15)) << "the stop key waits for a recording";
}

TEST(VeskRecordingFlow, AScreenshotKeyOfTheDesktopIsRegisteredButNotShown)
{
    FlowRig rig;
    const HotKey area { 21, HotKey::commandBit | HotKey::shiftBit };
    rig.defaults->setData("vesk.hotkey.record", FlowRig::storedKey(area));
    rig.flow->enabled = true;
    rig.desktopKeys = VeskShortcutState::on;
    rig.flow->updateHotKeys();
    EXPECT_TRUE(rig.hotKeys.contains(14));
    EXPECT_FALSE(rig.flow->displayedHotKey(VeskRecordingShortcut::record).has_value());
    rig.desktopKeys = VeskShortcutState::unreadable;
    EXPECT_EQ(rig.flow->displayedHotKey(VeskRecordingShortcut::record), std::optional<HotKey>(area));
    rig.defaults->setBool("vesk.onboarding.systemShortcutsKnownOn", true);
    EXPECT_FALSE(rig.flow->displayedHotKey(VeskRecordingShortcut::record).has_value());

    // A key another program holds stays unregistered and unshown.
    FlowRig taken;
    taken.defaults->setData("vesk.hotkey.record", FlowRig::storedKey(area));
    taken.refusedKeys.insert(area);
    taken.flow->enabled = true;
    taken.flow->updateHotKeys();
    EXPECT_TRUE(taken.flow->registeredShortcuts().empty());
    EXPECT_FALSE(taken.flow->displayedHotKey(VeskRecordingShortcut::record).has_value());
}
