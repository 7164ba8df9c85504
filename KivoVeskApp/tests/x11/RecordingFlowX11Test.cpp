// The recording road on the real X server of scripts/test-session, with a
// private sound server playing a tone into its default output: the record hot
// key pressed through XTest, an area dragged over a window counting frames on
// the capture overlay, Record clicked on the control bar, the countdown, three
// seconds recorded, the stop hot key. ffprobe and ffmpeg read the movie.

#include "RecordingFlowX11Fixture.h"

#include "KivoVeskApp/Recording/VeskRecordingMenuSection.h"

#include <QtWidgets/QMenu>

using namespace kivo;
using namespace kivo::recordingflowtest;
using recordingtest::CounterWindow;

// The settings window and the recording flow share one store: 60 fps chosen
// in the Recording pane is what the next recording's control bar starts with.
TEST_F(RecordingFlowX11, AFrameRateChosenInSettingsIsTheNextRecordingsFrameRate)
{
    VeskSettingsTab::Environment environment;
    environment.defaults = m_defaults.get();
    environment.capabilities = RecordingCapabilities::current();
    environment.permissionGranted = true;
    VeskSettingsTab tab(VeskSettingsPane::recording, environment);
    QComboBox* frameRate = nullptr;
    for (QComboBox* picker : tab.findChildren<QComboBox*>())
        if (picker->accessibleName() == "Frame Rate")
            frameRate = picker;
    ASSERT_TRUE(frameRate);
    ASSERT_EQ(frameRate->itemText(1), "60 fps");
    emit frameRate->activated(1);

    ASSERT_TRUE(chooseArea(QRect(300, 300, 320, 240)));
    ASSERT_TRUE(m_setup->sessionStart().model());
    EXPECT_EQ(m_setup->sessionStart().model()->options().frameRate, RecordingFrameRate::fps60);
}

TEST_F(RecordingFlowX11, HotKeyAreaRecordCountdownStopMakesTheMovieOfThatArea)
{
    CounterWindow counter(std::chrono::milliseconds(33), 300, 300);
    RecordingTonePlayer tone;
    const QRect area(300, 300, 320, 240);
    ASSERT_TRUE(chooseArea(area));
    // The bar sits below the area, the veil around it.
    const QRect bar = m_setup->overlay().controlPanel()->geometry();
    EXPECT_FALSE(bar.intersects(area));
    EXPECT_EQ(bar.size(), QSize(708, 60));
    EXPECT_FALSE(m_setup->overlay().dimPanels().empty());
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR")) {
        QProcess::execute("import", { "-window", "root", "-crop", "1400x900+0+0", QString(folder) + "/recording-preparation.png" });
    }
    ASSERT_TRUE(clickRecord());
    ASSERT_TRUE(test::waitFor([this] { return m_setup->overlay().isCountingDown(); }));
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR")) {
        QProcess::execute("import", { "-window", "root", "-crop", "1400x900+0+0", QString(folder) + "/recording-countdown.png" });
    }
    // The countdown's three seconds, then the recorder's start, slow on a busy machine.
    ASSERT_TRUE(test::waitFor([this] { return m_setup->flow().phase() == VeskRecordingFlow::Phase::active; }, 60000));
    EXPECT_TRUE(m_setup->overlay().dimPanels().empty());
    ASSERT_TRUE(m_setup->overlay().border());
    EXPECT_EQ(m_setup->overlay().borderState(), VeskRecordingOverlay::BorderState::recording);
    EXPECT_EQ(m_setup->overlay().border()->geometry(), area.adjusted(-2, -2, 2, 2));
    EXPECT_TRUE(m_setup->flow().registeredShortcuts().contains(VeskRecordingShortcut::stop));
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR")) {
        QProcess::execute("import", { "-window", "root", "-crop", "1400x900+0+0", QString(folder) + "/recording-border.png" });
    }
    recordingtest::runFor(3);
    ASSERT_TRUE(recordingXdotool({ "key", "ctrl+shift+s" }));
    ASSERT_TRUE(test::waitFor([this] { return !m_reviewed.empty() || !m_errors.empty(); }, 30000));
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    EXPECT_EQ(m_setup->flow().phase(), VeskRecordingFlow::Phase::idle);
    EXPECT_FALSE(m_setup->overlay().border());

    const auto movie = recordingtest::probeMovie(m_reviewed.front());
    ASSERT_TRUE(movie.readable);
    const auto* video = movie.stream("video");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->width, 320);
    EXPECT_EQ(video->height, 240);
    EXPECT_EQ(video->frameRate, "30/1");
    const double recorded = recordedAtStop();
    EXPECT_GE(movie.duration, 2.8);
    EXPECT_LE(std::abs(movie.duration - recorded), 0.2 + 1.0 / 30) << "recorded " << recorded;
    ASSERT_TRUE(movie.stream("audio"));

    // Every frame shows the counter, no panel over it, and the values only move
    // on: by a few at most (a loaded machine skips frame slots; the 8-bit
    // counter wraps at 256).
    const auto frames = recordingtest::decodeGreyFrames(m_reviewed.front(), 320, 240);
    ASSERT_GE(frames.size(), 80u);
    int previous = -1, distinct = 0, unreadable = 0, index = -1;
    for (const auto& frame : frames) {
        ++index;
        const int value = CounterWindow::decode(frame, 320);
        if (value < 0) {
            ++unreadable;
            continue;
        }
        if (previous >= 0) {
            EXPECT_LE((value - previous + 256) % 256, 16) << "frame " << index << ": " << previous << " then " << value;
        }
        distinct += value != previous;
        previous = value;
    }
    EXPECT_EQ(unreadable, 0);
    EXPECT_GE(distinct, 60);

    // The tone is in the sound track.
    const std::string volume = recordingtest::commandOutput(
        "ffmpeg -v info -i " + recordingtest::quoted(m_reviewed.front()) + " -map 0:a -af volumedetect -f null - 2>&1");
    std::smatch mean;
    ASSERT_TRUE(std::regex_search(volume, mean, std::regex("mean_volume: (-?[0-9.]+) dB"))) << volume;
    EXPECT_GT(std::stod(mean[1]), -30.0);
}

// A short recording keeps its pictures: with no countdown, the stop key
// pressed 0.3 s and 1.5 s after the recording began (on a busy machine the
// capture's first picture came over a second after that), each movie shows
// the counter from its first picture and lasts up to the stop.
TEST_F(RecordingFlowX11, AShortRecordingKeepsItsPicturesUpToTheStop)
{
    m_defaults->setBool(VeskRecordingPreferences::countdownKey, false);
    m_defaults->setBool(VeskRecordingPreferences::systemAudioKey, false);
    CounterWindow counter(std::chrono::milliseconds(33), 300, 300);
    const QRect area(300, 300, 320, 240);
    for (const double seconds : { 0.3, 1.5 }) {
        SCOPED_TRACE(std::to_string(seconds) + " s");
        m_reviewed.clear();
        m_overlayReady = 0;
        ASSERT_TRUE(chooseArea(area));
        ASSERT_TRUE(clickRecord());
        ASSERT_TRUE(test::waitFor([this] { return m_setup->flow().phase() == VeskRecordingFlow::Phase::active; }, 60000));
        recordingtest::runFor(seconds);
        ASSERT_TRUE(recordingXdotool({ "key", "ctrl+shift+s" }));
        ASSERT_TRUE(test::waitFor([this] { return !m_reviewed.empty() || !m_errors.empty(); }, 30000));
        ASSERT_TRUE(m_errors.empty()) << m_errors.front();
        const auto movie = recordingtest::probeMovie(m_reviewed.front());
        ASSERT_TRUE(movie.readable);
        ASSERT_TRUE(movie.stream("video"));
        const double recorded = recordedAtStop();
        EXPECT_GE(recorded, seconds);
        EXPECT_LE(std::abs(movie.duration - recorded), 0.2 + 1.0 / 30) << "recorded " << recorded;
        const auto frames = recordingtest::decodeGreyFrames(m_reviewed.front(), 320, 240);
        ASSERT_GE(frames.size(), 1u);
        for (const auto& frame : frames)
            EXPECT_GE(CounterWindow::decode(frame, 320), 0) << "a picture without the counter";
    }
}

// A stop given as the countdown ends, before the recorder has begun (held
// there as GNOME holds it while the countdown's marks leave the screen): by
// the stop key, the tray menu's Stop or the command line (`kivo-vesk stop`
// and GNOME's shortcut ask the flow so), with and without a countdown. The
// session is called off: no recording runs afterwards, no movie is left,
// nothing is reviewed or told, and the next request is taken.
TEST_F(RecordingFlowX11, AStopAsTheCountdownEndsLeavesNoRecordingRunning)
{
    m_defaults->setBool(VeskRecordingPreferences::systemAudioKey, false);
    QMenu tray;
    VeskRecordingMenuSection* section = VeskRecordingMenuSection::install(&tray, m_setup->flow(), nullptr, false, Clock::system());
    struct Route {
        const char* name;
        bool countsDown;
        std::function<void()> stop;
    };
    const Route routes[] = {
        { "the stop key, counted down", true, [] { ASSERT_TRUE(recordingXdotool({ "key", "ctrl+shift+s" })); } },
        { "the tray menu's Stop", false,
            [section] {
                section->refresh();
                ASSERT_TRUE(section->stopItem()->isVisible() && section->stopItem()->isEnabled()) << "no Stop in the tray menu";
                section->stopItem()->trigger();
            } },
        { "the command line", false, [this] { m_setup->flow().stop(); } },
    };
    m_holdBegin = true;
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        m_defaults->setBool(VeskRecordingPreferences::countdownKey, route.countsDown);
        m_overlayReady = 0;
        m_heldBegin = nullptr;
        ASSERT_TRUE(chooseArea(QRect(300, 300, 320, 240)));
        ASSERT_TRUE(clickRecord());
        ASSERT_TRUE(test::waitFor([this] { return m_heldBegin || !m_errors.empty(); }, 60000)) << "the countdown never ended";
        ASSERT_TRUE(m_errors.empty()) << m_errors.front();
        route.stop();
        EXPECT_TRUE(test::waitFor([this] { return m_setup->flow().phase() == VeskRecordingFlow::Phase::idle; }, 10000))
            << "the stop was not taken";
        // The marks gone, the begin comes: nothing records.
        std::exchange(m_heldBegin, nullptr)();
        recordingtest::runFor(1.0);
        EXPECT_EQ(m_setup->flow().phase(), VeskRecordingFlow::Phase::idle);
        EXPECT_NE(m_setup->engine().state().kind, RecordingState::Kind::recording) << "a recording runs after the stop";
        EXPECT_FALSE(m_setup->flow().registeredShortcuts().contains(VeskRecordingShortcut::stop));
        EXPECT_TRUE(m_reviewed.empty());
        EXPECT_TRUE(m_errors.empty());
        // A movie the recorder had opened goes on its own threads, a moment later.
        EXPECT_TRUE(test::waitFor([this] { return recordingtest::regularFilesUnder(m_folder.path() / "Recordings").empty(); }))
            << "a movie was left";
    }
}
