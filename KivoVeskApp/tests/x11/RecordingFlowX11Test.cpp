// The recording road on the real X server of scripts/test-session, with a
// private sound server playing a tone into its default output: the record hot
// key pressed through XTest, an area dragged over a window counting frames on
// the capture overlay, Record clicked on the control bar, the countdown, three
// seconds recorded, the stop hot key. ffprobe and ffmpeg read the movie.

#include "X11ClipboardFixture.h"

#include "KivoInteraction/HotKeyCenter.h"
#include "KivoInteraction/X11HotKeyGrabber.h"
#include "KivoVesk/Recording/ScreenRecording.h"
#include "KivoVesk/tests/RecordingTestSupport.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayController.h"
#include "KivoVeskApp/CaptureFlow/ScrollingCaptureHud.h"
#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskSettingsStore.h"
#include "KivoVeskApp/Recording/VeskRecordingControlBar.h"
#include "KivoVeskApp/Recording/VeskRecordingControlModel.h"
#include "KivoVeskApp/Recording/VeskRecordingOverlay.h"
#include "KivoVeskApp/Recording/VeskRecordingPreferences.h"
#include "KivoVeskApp/Recording/VeskRecordingSessionStart.h"
#include "KivoVeskApp/Recording/VeskRecordingSetup.h"
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsTab.h"
#include "Platform/Defaults.h"
#include "testsupport/PrivateSoundServer.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QProcess>
#include <QtWidgets/QComboBox>
#include <pulse/simple.h>

#include <cmath>
#include <regex>

using namespace kivo;
using recordingtest::CounterWindow;

namespace {

bool recordingXdotool(const QStringList& arguments)
{
    return QProcess::execute("xdotool", arguments) == 0;
}

// A tone played into the default output until stopped, on a thread of its own.
class RecordingTonePlayer {
public:
    RecordingTonePlayer()
    {
        m_thread = std::thread([this] {
            pa_sample_spec format { PA_SAMPLE_FLOAT32LE, 48000, 1 };
            int error = 0;
            pa_simple* stream = pa_simple_new(nullptr, "tone", PA_STREAM_PLAYBACK, "spk", "tone", &format, nullptr, nullptr, &error);
            if (!stream)
                return;
            std::vector<float> piece(480);
            for (long block = 0; m_running; ++block) {
                for (int i = 0; i < 480; ++i)
                    piece[std::size_t(i)] = 0.5f * float(std::sin(2 * M_PI * 1000 * (block * 480 + i) / 48000.0));
                pa_simple_write(stream, piece.data(), piece.size() * sizeof(float), &error);
            }
            pa_simple_free(stream);
        });
    }
    ~RecordingTonePlayer()
    {
        m_running = false;
        m_thread.join();
    }

private:
    std::atomic<bool> m_running { true };
    std::thread m_thread;
};

class RecordingFlowX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_OR_FAIL_WITHOUT_PEER(qGuiApp && QGuiApplication::platformName() == "xcb", "an X display (DISPLAY unset)");
        SKIP_OR_FAIL_WITHOUT_PEER(test::programIsAvailable("xdotool"), "xdotool");
        SKIP_OR_FAIL_WITHOUT_PEER(recordingtest::haveFFmpegTools(), "ffmpeg and ffprobe");
        SKIP_OR_FAIL_WITHOUT_PEER(test::PrivateSoundServer::toolsAvailable(), "pulseaudio and pactl");
        m_sound = std::make_unique<test::PrivateSoundServer>(m_folder.path() / "runtime");
        ASSERT_TRUE(m_sound->ready());
        m_defaults = Defaults::inMemory();
        const auto keyData = [](const HotKey& key) {
            const std::string text = key.toJson().dump();
            return Defaults::Data(text.begin(), text.end());
        };
        m_defaults->setData("vesk.hotkey.record", keyData({ 15, HotKey::commandBit | HotKey::shiftBit })); // Ctrl+Shift+R
        m_defaults->setData("vesk.hotkey.stop", keyData({ 1, HotKey::commandBit | HotKey::shiftBit })); // Ctrl+Shift+S
        m_defaults->setBool(VeskRecordingPreferences::systemAudioKey, true);
        m_defaults->setString(VeskRecordingPreferences::codecKey, "h264");
        std::filesystem::create_directories(m_folder.path() / "saved");
        VeskSettingsStore(*m_defaults).setQuickSaveFolder(m_folder.path() / "saved");
        m_hotKeys = std::make_unique<HotKeyCenter>(X11HotKeyGrabber::forApplication());
        VeskRecordingSetup::Options options;
        options.hotKeys = m_hotKeys.get();
        options.directory = m_folder.path() / "Recordings";
        options.review = [this](const std::filesystem::path& movie) { m_reviewed.push_back(movie); };
        options.presentError = [this](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                m_errors.push_back(e.what());
            }
        };
        m_setup = std::make_unique<VeskRecordingSetup>(*m_defaults, options);
        auto forward = m_setup->engine().onStateChange;
        m_setup->engine().onStateChange = [this, forward](const RecordingState& state) {
            if (state.kind == RecordingState::Kind::recording || state.kind == RecordingState::Kind::paused)
                m_lastElapsed = state.elapsed;
            if (state.kind == RecordingState::Kind::paused)
                ++m_pausedReports;
            forward(state);
        };
        QObject::connect(&m_setup->captureOverlay(), &CaptureOverlayController::overlayReady, [this] { ++m_overlayReady; });
        m_setup->flow().enabled = true;
        m_setup->flow().updateHotKeys();
        ASSERT_EQ(m_setup->flow().registeredShortcuts().size(), 1u);
    }

    void TearDown() override
    {
        if (m_setup && m_setup->flow().phase() != VeskRecordingFlow::Phase::idle)
            m_setup->flow().cancel();
        m_setup.reset();
        m_hotKeys.reset();
        m_sound.reset();
    }

    // The record hot key, then a drag over `area` (Qt global) on the capture
    // overlay; answers when the control bar is up.
    bool chooseArea(const QRect& area)
    {
        if (!recordingXdotool({ "mousemove", "50", "50", "key", "ctrl+shift+r" }))
            return false;
        if (!test::waitFor([this] { return m_overlayReady > 0; }))
            return false;
        if (!recordingXdotool({ "mousemove", QString::number(area.left()), QString::number(area.top()), "mousedown", "1", "mousemove",
                QString::number(area.center().x()), QString::number(area.center().y()), "mousemove",
                QString::number(area.left() + area.width()), QString::number(area.top() + area.height()), "mouseup", "1" }))
            return false;
        return test::waitFor([this] { return m_setup->overlay().controlBar() && m_setup->overlay().controlBar()->isVisible(); });
    }

    bool clickRecord()
    {
        VeskBarButton* record = m_setup->overlay().controlBar()->recordButton();
        const QPoint centre = record->mapToGlobal(record->rect().center());
        return recordingXdotool({ "mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1" });
    }

    test::TemporaryFolder m_folder;
    std::unique_ptr<test::PrivateSoundServer> m_sound;
    std::shared_ptr<Defaults> m_defaults;
    std::unique_ptr<HotKeyCenter> m_hotKeys;
    std::unique_ptr<VeskRecordingSetup> m_setup;
    std::vector<std::filesystem::path> m_reviewed;
    std::vector<std::string> m_errors;
    std::chrono::nanoseconds m_lastElapsed { 0 };
    int m_pausedReports = 0;
    int m_overlayReady = 0;
};

}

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
    ASSERT_TRUE(test::waitFor([this] { return m_setup->flow().phase() == VeskRecordingFlow::Phase::active; }));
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
    const double recorded = std::chrono::duration<double>(m_lastElapsed).count();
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
