#pragma once

// A screen recorder on the session's X display, as the recording tests and the
// recording benchmark drive it: capture permission granted, the elapsed-time
// ticker on a virtual clock, audio from the sound server unless told otherwise.

#include "KivoVesk/Capture/X11CaptureService.h"
#include "KivoVesk/Recording/ScreenRecorder.h"
#include "Platform/VirtualClock.h"

#include <functional>
#include <memory>

namespace kivo::test {

struct X11TestRecorder {
    std::shared_ptr<X11CaptureService> service = std::make_shared<X11CaptureService>();
    VirtualClock clock;
    std::unique_ptr<ScreenRecorder> recorder;

    explicit X11TestRecorder(std::function<bool()> permission = [] { return true; }, AudioSourceFactory audio = {})
    {
        ScreenRecorder::Environment environment;
        environment.service = service;
        environment.permission = std::move(permission);
        environment.audio = std::move(audio);
        environment.clock = &clock;
        recorder = std::make_unique<ScreenRecorder>(environment);
    }
};

}
