#pragma once

// The recording road on the real X server of scripts/test-session: a private
// sound server, the recording setup over the real recorder, the record and
// stop hot keys through XTest.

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
#include <condition_variable>
#include <mutex>
#include <regex>


namespace kivo::recordingflowtest {

using recordingtest::CounterWindow;

inline bool recordingXdotool(const QStringList& arguments)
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

// Holds the recorder's encoder opening back while set, as a busy machine's
// first recording does for seconds; at most 20 s, so that a test that never
// lets it go fails instead of hanging.
class RecordingWriterGate {
public:
    void setHeld(bool held)
    {
        std::lock_guard lock(m_mutex);
        m_held = held;
        if (held)
            m_reached = false;
        m_changed.notify_all();
    }
    void passWhenLetGo()
    {
        std::unique_lock lock(m_mutex);
        m_reached = m_held;
        m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return !m_held; });
    }
    // Whether an opening waits at the gate (or waited there since it was set).
    bool reached()
    {
        std::lock_guard lock(m_mutex);
        return m_reached;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_reached = false;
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
        options.writerOpening = [gate = m_writerGate] { gate->passWhenLetGo(); };
        options.beforeBegin = [this](std::function<void()> begin) {
            if (m_holdBegin)
                m_heldBegin = std::move(begin);
            else
                begin();
        };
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
            const auto now = std::chrono::steady_clock::now();
            if (state.kind == RecordingState::Kind::recording || state.kind == RecordingState::Kind::paused) {
                m_lastElapsed = state.elapsed;
                m_lastElapsedAt = now;
                m_lastReportWasRecording = state.kind == RecordingState::Kind::recording;
            }
            if (state.kind == RecordingState::Kind::finishing)
                m_finishingAt = now;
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
        m_writerGate->setHeld(false);
        if (m_setup && m_setup->flow().phase() != VeskRecordingFlow::Phase::idle)
            m_setup->flow().cancel();
        m_setup.reset();
        m_hotKeys.reset();
        m_sound.reset();
    }

    // The record hot key, then a drag over `area` (Qt global) on the capture
    // overlay; answers when the control bar is up on the screen, where a click
    // reaches it (shown by Qt is not yet mapped by a busy X server).
    bool chooseArea(const QRect& area)
    {
        return dragArea(area) && test::waitFor([this] {
            const VeskRecordingControlBar* bar = m_setup->overlay().controlBar();
            return bar && bar->isVisible() && bar->window()->windowHandle() && bar->window()->windowHandle()->isExposed();
        });
    }

    // The record hot key, then a drag over `area` on the capture overlay,
    // as far as the drag's end.
    bool dragArea(const QRect& area)
    {
        if (!recordingXdotool({ "mousemove", "50", "50", "key", "ctrl+shift+r" }))
            return false;
        if (!test::waitFor([this] { return m_overlayReady > 0; }))
            return false;
        return recordingXdotool({ "mousemove", QString::number(area.left()), QString::number(area.top()), "mousedown", "1", "mousemove",
            QString::number(area.center().x()), QString::number(area.center().y()), "mousemove",
            QString::number(area.left() + area.width()), QString::number(area.top() + area.height()), "mouseup", "1" });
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
    std::shared_ptr<RecordingWriterGate> m_writerGate = std::make_shared<RecordingWriterGate>();
    // While set, the recorder's begin past the countdown waits in
    // m_heldBegin, as it waits on GNOME for the countdown's marks to leave
    // the screen.
    bool m_holdBegin = false;
    std::function<void()> m_heldBegin;
    std::unique_ptr<VeskRecordingSetup> m_setup;
    std::vector<std::filesystem::path> m_reviewed;
    std::vector<std::string> m_errors;
    // The recorder reports its elapsed time every 200 ms (later on a busy
    // machine): what it had recorded when the stop came is the last report
    // plus the time since, unless it was paused then.
    double recordedAtStop() const
    {
        auto elapsed = m_lastElapsed;
        if (m_lastReportWasRecording && m_finishingAt > m_lastElapsedAt)
            elapsed += m_finishingAt - m_lastElapsedAt;
        return std::chrono::duration<double>(elapsed).count();
    }

    std::chrono::nanoseconds m_lastElapsed { 0 };
    std::chrono::steady_clock::time_point m_lastElapsedAt;
    std::chrono::steady_clock::time_point m_finishingAt;
    bool m_lastReportWasRecording = false;
    int m_pausedReports = 0;
    int m_overlayReady = 0;
};

}
