// Records the first display of a Wayland session at 1920 x 1080, 60 fps, H.264,
// through the desktop's screen share (ScreenCast portal and PipeWire), while a
// full-screen window animates; prints the same figures as RecordingBenchmark
// (frames appended, slots skipped by the capture, frames dropped by the encoder
// queue, what the file holds: frames, repeated pictures, the slots its duration
// spans) and the CPU of this process, of the compositor and of PipeWire over
// the recording. GNOME's "Screen Share" dialog is answered as the Wayland tests
// answer it. Run both paths in one go with bench/recording-wayland-benchmark.sh,
// or alone, pinned with the session:
//   KIVO_WAYLAND_MONITOR=1920x1080 taskset -c 0,1 scripts/wayland-session build/bench/RecordingPipeWireBenchmark [seconds]

#include "KivoVesk/Capture/PortalCaptureService.h"
#include "KivoVesk/Capture/ScreenCastRegions.h"
#include "KivoVesk/Recording/ScreenRecorder.h"
#include "Platform/MainThread.h"
#include "Platform/VirtualClock.h"
#include "bench/MovieFrameCount.h"
#include "bench/RecordingBenchSupport.h"
#include "testsupport/ScreenShareAnswerer.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QRasterWindow>
#include <QtGui/QScreen>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

using namespace kivo;
using namespace kivo::recordingbench;

namespace {

// Bars that move every frame the desktop asks for (its frame callbacks, 60 a
// second), so every frame of the screen differs, as in the X11 benchmark: and,
// as there, only the bars are drawn each frame (over what was there), so the
// desktop composes what changed rather than the whole screen.
class PipeWireBenchAnimation final : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        if (!m_cleared) {
            painter.fillRect(QRect(QPoint(0, 0), size()), Qt::black);
            m_cleared = true;
        }
        static const QColor colours[] = { QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255) };
        for (int bar = 0; bar < 24; ++bar)
            painter.fillRect(barRect(bar, m_frame), colours[(bar + m_frame) % 3]);
        ++m_frame;
        QRegion next;
        for (int bar = 0; bar < 24; ++bar)
            next += barRect(bar, m_frame);
        Q_UNUSED(event);
        update(next);
    }

private:
    static QRect barRect(int bar, int frame) { return QRect(bar * 80, (frame * 7 + bar * 45) % 1080, 80, 120); }

    int m_frame = 0;
    bool m_cleared = false;
};

void pipeWireBenchPump(const std::function<bool()>& done)
{
    while (!done()) {
        MainThread::drainForTesting();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Asleep between looks: a spinning driver took a core of the two the
        // compositor and the encoder share.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// CPU seconds of every process of this user whose name is `name` (the
// session's compositor, its PipeWire server).
double pipeWireBenchProcessCpu(const std::string& name)
{
    double seconds = 0;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        std::getline(comm, command);
        if (command != name)
            continue;
        std::ifstream statFile(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        double user = 0, system = 0;
        // Fields 14 and 15 of the line (utime, stime); the text after ')' starts at field 3.
        for (int index = 3; index <= 15 && fields >> field; ++index) {
            if (index == 14)
                user = std::atof(field.c_str());
            if (index == 15)
                system = std::atof(field.c_str());
        }
        seconds += (user + system) / ticks;
    }
    return seconds;
}

}

int main(int argc, char** argv)
{
    if (!std::getenv("KIVO_WAYLAND_SESSION")) {
        std::cerr << "run inside scripts/wayland-session (KIVO_WAYLAND_MONITOR=1920x1080)\n";
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    QGuiApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20;
    const auto folder = std::filesystem::temp_directory_path() / ("kivo-pipewire-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);

    PipeWireBenchAnimation animation;
    animation.showFullScreen();
    pipeWireBenchPump([&] { return animation.isExposed(); });
    const QSize monitor = QGuiApplication::primaryScreen()->geometry().size();

    std::optional<std::string> token;
    ScreenCastRegions::TokenStore tokens;
    tokens.load = [&] { return token; };
    tokens.save = [&](const std::string& given) { token = given; };
    auto regions = std::make_shared<ScreenCastRegions>(tokens, std::chrono::seconds(80));
    auto service = std::make_shared<PortalCaptureService>(PortalCaptureService::outputsFromScreens());
    service->setRegionStreams(regions);
    VirtualClock clock;
    ScreenRecorder::Environment environment;
    environment.service = service;
    environment.permission = [] { return true; };
    environment.clock = &clock;
    environment.pointer = [regions] { return regions->pointerSource(); };
    ScreenRecorder recorder(environment);
    RecordingOptions options;
    options.frameRate = RecordingFrameRate::fps60;

    bool started = false, answered = false;
    {
        test::ScreenShareAnswerer answerer(test::ScreenShareAnswerer::Answer::shareFirstSource);
        recorder.start(RecordingTarget::display(1), options, "", folder, std::nullopt, [&](std::exception_ptr e) {
            started = !e;
            answered = true;
            if (e)
                std::cerr << "start failed: " << recordingFailureMessage(e) << "\n";
        });
        pipeWireBenchPump([&] { return answered || !answerer.failure().empty(); });
        if (!answerer.failure().empty())
            std::cerr << "the dialog could not be answered: " << answerer.failure() << "\n";
    }
    if (!started)
        return 1;
    const double ownBefore = cpuSeconds(RUSAGE_SELF);
    const double shellBefore = pipeWireBenchProcessCpu("gnome-shell");
    const double pipeWireBefore = pipeWireBenchProcessCpu("pipewire");
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    pipeWireBenchPump([&] { return std::chrono::steady_clock::now() >= until; });
    std::optional<ScreenRecording::StopResult> result;
    recorder.stop([&](ScreenRecording::StopResult r) { result = r; });
    pipeWireBenchPump([&] { return result.has_value(); });
    const double ownCpu = cpuSeconds(RUSAGE_SELF) - ownBefore;
    const double shellCpu = pipeWireBenchProcessCpu("gnome-shell") - shellBefore;
    const double pipeWireCpu = pipeWireBenchProcessCpu("pipewire") - pipeWireBefore;

    const auto counters = recorder.lastCounters();
    std::printf("pipewire: %.0f s at %dx%d, %ld frames appended, %ld slots skipped by capture, %ld frames dropped by the encoder queue, "
                "CPU %.0f%%\n",
        seconds, monitor.width(), monitor.height(), counters.appended, counters.skippedSlots, counters.droppedByWriter,
        100 * ownCpu / seconds);
    std::printf("pipewire: encoder %s, capture %.2f ms a frame on its thread\n", counters.videoEncoder.c_str(), counters.captureMilliseconds);
    std::printf("pipewire: recorded %.3f s\n", counters.recordedSeconds);
    std::printf("pipewire: compositor (gnome-shell) CPU %.0f%%, PipeWire server CPU %.0f%%\n", 100 * shellCpu / seconds,
        100 * pipeWireCpu / seconds);
    if (const auto* movie = std::get_if<std::filesystem::path>(&*result)) {
        const auto counted = countMovieFrames(*movie);
        std::printf("pipewire: file %.1f MB\n", fileMegabytes(*movie));
        if (counted)
            std::printf("pipewire: file: %ld frames, %ld repeated pictures, %ld distinct of %ld slots (%.2f s)\n", counted->frames,
                counted->repeats, counted->distinct(), counted->framePeriods(60), counted->seconds);
    }
    std::printf("load average at the end: %s\n", loadAverage().c_str());
    std::filesystem::remove_all(folder);
    return 0;
}
