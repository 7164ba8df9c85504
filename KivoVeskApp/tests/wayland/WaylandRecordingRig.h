#pragma once

#include "KivoVesk/Recording/ScreenRecorder.h"
#include "KivoVesk/tests/RecordingTestSupport.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayController.h"
#include "KivoVeskApp/Recording/VeskRecordingFlow.h"
#include "KivoVeskApp/Recording/VeskRecordingPreferences.h"
#include "KivoVeskApp/Recording/VeskRecordingSetup.h"
#include "Platform/Defaults.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/ScreenShareAnswerer.h"
#include "testsupport/TemporaryFolder.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kivo::test {

// The recording flow as the app builds it, for the Wayland session's
// recording tests: picture only (the session has no sound server), movies
// into a folder of its own, each finished movie kept as the review would get
// it and each failure as the alert would say it.
class WaylandRecordingRig {
public:
    WaylandRecordingRig()
    {
        m_defaults->setBool(VeskRecordingPreferences::systemAudioKey, false);
        m_defaults->setBool(VeskRecordingPreferences::microphoneKey, false);
        m_defaults->setBool(VeskRecordingPreferences::cameraKey, false);
        VeskRecordingSetup::Options options;
        options.directory = m_folder.path() / "Recordings";
        options.review = [this](const std::filesystem::path& movie) { reviewed.push_back(movie); };
        options.presentError = [this](std::exception_ptr error) { errors.push_back(recordingFailureMessage(error)); };
        options.beforeBegin = [this](std::function<void()> begin) {
            if (holdBegin)
                heldBegin = std::move(begin);
            else
                begin();
        };
        m_setup = std::make_unique<VeskRecordingSetup>(*m_defaults, options);
        QObject::connect(&m_setup->captureOverlay(), &CaptureOverlayController::overlayReady, [this] { ++m_ready; });
        m_setup->flow().enabled = true;
    }

    VeskRecordingSetup& setup() { return *m_setup; }

    // Asks for a recording as the user does; true once the target overlay is up.
    bool requestOverlay()
    {
        m_ready = 0;
        m_setup->flow().requestRecording();
        return waitWithEvents([&] { return m_ready > 0; }, 60000) && !m_setup->captureOverlay().views().empty();
    }

    // Shares the first screen or window the desktop's dialog offers, should
    // it ask, and waits until the recording runs: empty then, else why not.
    std::string shareUntilRecording()
    {
        ScreenShareAnswerer answerer(ScreenShareAnswerer::Answer::shareFirstSource);
        const bool started = waitWithEvents([&] {
            return m_setup->engine().state().kind == RecordingState::Kind::recording || !errors.empty() || !answerer.failure().empty();
        }, 90000);
        if (!answerer.failure().empty())
            return "the desktop's dialog could not be answered: " + answerer.failure();
        if (!errors.empty())
            return errors.front();
        return started ? std::string() : "the recording never started; the desktop's dialog when last looked at: " + answerer.lastSeen();
    }

    // The movies the recorder writes, finished or not.
    std::vector<std::filesystem::path> recordedFiles() const { return recordingtest::regularFilesUnder(m_folder.path() / "Recordings"); }

    std::vector<std::filesystem::path> reviewed;
    std::vector<std::string> errors;
    // While set, the recorder's begin past the countdown waits in heldBegin,
    // as it waits for the countdown's marks to leave the screen.
    bool holdBegin = false;
    std::function<void()> heldBegin;

private:
    TemporaryFolder m_folder;
    std::shared_ptr<Defaults> m_defaults = Defaults::inMemory();
    std::unique_ptr<VeskRecordingSetup> m_setup;
    int m_ready = 0;
};

}
