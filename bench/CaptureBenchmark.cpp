// Capture engine figures: the scroll stitcher on Retina-sized frames (goal: 120
// frames a second on one core) and stills of every monitor the X server reports,
// through the X11 capture service (goal: under 30 ms each), and what the first
// still after an idle spell pays for making the shared segment anew (the
// service gives it back when idle). Prints figures; asserts nothing. Under scripts/test-session the monitors are two of 1920x1080.
//
//   scripts/test-session build/bench/CaptureBenchmark     (stills need a display)

#include "KivoVesk/Capture/ScreenCapturer.h"
#include "KivoVesk/Capture/ScrollStitcher.h"
#include "KivoVesk/Capture/X11CaptureService.h"
#include "Platform/MainThread.h"
#include "Platform/VirtualClock.h"

#include <QtCore/QCoreApplication>

#include <QtGui/QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

using namespace kivo;
using SteadyClock = std::chrono::steady_clock;

namespace {

// CPU time of the calling thread: on a loaded machine the wall time counts the
// slices other processes take, this only the work itself.
double threadCpuMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double milliseconds(SteadyClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Figures {
    double median = 0;
    double p95 = 0;
    double mean = 0;
};

Figures summarize(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    Figures f;
    f.median = samples[samples.size() / 2];
    f.p95 = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
    for (double s : samples)
        f.mean += s;
    f.mean /= static_cast<double>(samples.size());
    return f;
}

// A page of varied rows, like text and pictures, in the X11 pixel layout.
QImage document(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; x += 8) {
            state = state * 1664525u + 1013904223u;
            const std::uint32_t pixel = 0xff000000u | (state >> 8);
            for (int i = x; i < std::min(width, x + 8); ++i)
                line[i] = pixel;
        }
    }
    return image;
}

void benchmarkStitcher()
{
    constexpr int width = 3024;
    constexpr int height = 1964;
    constexpr int header = 104;
    constexpr int footer = 56;
    constexpr int step = 36; // rows scrolled between frames
    constexpr int frames = 150;
    const int viewport = height - header - footer;
    const QImage page = document(width, viewport + step * frames + 1);
    const QImage bars = document(width, header + footer);

    ScrollStitcher stitcher(30000, 134'217'728, 2);
    std::vector<double> accepted;
    std::vector<double> unchanged;
    std::vector<double> acceptedCpu;
    QImage frame(width, height, QImage::Format_ARGB32_Premultiplied);
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int i = 0; i <= frames; ++i) {
        // Every fifth frame the user pauses: the same content again.
        const int position = (i - i / 5) * step;
        frame = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        std::memcpy(frame.bits(), bars.constBits(), row * header);
        std::memcpy(frame.scanLine(header), page.constScanLine(position), row * static_cast<std::size_t>(viewport));
        std::memcpy(frame.scanLine(height - footer), bars.constScanLine(header), row * footer);
        const double cpuStart = threadCpuMilliseconds();
        const auto start = SteadyClock::now();
        const ScrollStitcher::Update update = stitcher.append(frame);
        const double took = milliseconds(SteadyClock::now() - start);
        const double cpu = threadCpuMilliseconds() - cpuStart;
        if (i == 0)
            continue;
        if (update == ScrollStitcher::Update::accepted) {
            accepted.push_back(took);
            acceptedCpu.push_back(cpu);
        }
        else if (update == ScrollStitcher::Update::unchanged)
            unchanged.push_back(took);
        else
            std::printf("  frame %d: unexpected result %d\n", i, static_cast<int>(update));
    }
    const Figures a = summarize(accepted);
    const Figures u = summarize(unchanged);
    const Figures c = summarize(acceptedCpu);
    std::printf("scroll stitcher, %dx%d frames, one core:\n", width, height);
    std::printf("  moved frames     (%zu): median %.2f ms, p95 %.2f ms, mean %.2f ms -> %.0f fps\n", accepted.size(), a.median,
        a.p95, a.mean, 1000.0 / a.mean);
    std::printf("  moved frames, CPU of the thread: median %.2f ms, p95 %.2f ms, mean %.2f ms -> %.0f fps on one core\n",
        c.median, c.p95, c.mean, 1000.0 / c.mean);
    std::printf("  unchanged frames (%zu): median %.2f ms, p95 %.2f ms, mean %.2f ms -> %.0f fps\n", unchanged.size(), u.median,
        u.p95, u.mean, 1000.0 / u.mean);
    std::printf("  composed height %lld rows\n", stitcher.height());
}

void benchmarkStills(bool sharedMemory)
{
    auto service = std::make_shared<X11CaptureService>();
    service->setSharedMemoryAllowed(sharedMemory);
    ScreenCapturer capturer([] { return true; }, service);
    std::vector<double> perDisplay;
    std::vector<double> perCall;
    std::size_t displayCount = 0;
    QSize size;
    for (int i = 0; i < 40; ++i) {
        const auto start = SteadyClock::now();
        const std::vector<DisplayCapture> displays = capturer.captureDisplays();
        const double took = milliseconds(SteadyClock::now() - start);
        if (i < 3)
            continue; // warm-up: connection, extension queries
        if (displays.empty())
            continue;
        perCall.push_back(took);
        perDisplay.push_back(took / static_cast<double>(displays.size()));
        displayCount = displays.size();
        size = displays.front().image.size();
    }
    if (perCall.empty()) {
        std::printf("X11 stills: skipped (the X server reports no monitor)\n");
        return;
    }
    const Figures d = summarize(perDisplay);
    const Figures c = summarize(perCall);
    std::printf("X11 stills (%s), %zu display(s), the first %dx%d:\n", sharedMemory ? "MIT-SHM GetImage" : "plain GetImage",
        displayCount, size.width(), size.height());
    std::printf("  per display: median %.2f ms, p95 %.2f ms; whole captureDisplays: median %.2f ms\n", d.median, d.p95,
        c.median);
}

// The first captureDisplays after the segment went back against one that finds
// it kept: made in line (a service without the idle rule), or the app's way
// (with the idle rule: that still takes plain GetImage and the segment is made
// beside it, ready for the next).
void benchmarkSegmentRecreation()
{
    VirtualClock clock;
    auto inLine = std::make_shared<X11CaptureService>();
    auto ahead = std::make_shared<X11CaptureService>();
    ahead->releaseStillMemoryWhenIdle(clock, std::chrono::seconds(5));
    ScreenCapturer inLineCapturer([] { return true; }, inLine);
    ScreenCapturer aheadCapturer([] { return true; }, ahead);
    for (int i = 0; i < 3; ++i) {
        inLineCapturer.captureDisplays(); // warm-up: connection, extension queries
        aheadCapturer.captureDisplays();
    }
    auto timed = [](ScreenCapturer& capturer) {
        const auto start = SteadyClock::now();
        capturer.captureDisplays();
        return milliseconds(SteadyClock::now() - start);
    };
    std::vector<double> kept, madeInLine, madeAhead, release, ready;
    for (int i = 0; i < 30; ++i) {
        kept.push_back(timed(inLineCapturer));
        const auto start = SteadyClock::now();
        inLine->releaseStillMemory();
        release.push_back(milliseconds(SteadyClock::now() - start));
        madeInLine.push_back(timed(inLineCapturer));

        ahead->releaseStillMemory();
        const auto first = SteadyClock::now();
        madeAhead.push_back(timed(aheadCapturer));
        while (!ahead->stillSegmentID())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ready.push_back(milliseconds(SteadyClock::now() - first));
        MainThread::drainForTesting();
    }
    const Figures k = summarize(kept);
    const Figures l = summarize(madeInLine);
    const Figures a = summarize(madeAhead);
    std::printf("X11 stills after the segment went back (30 rounds, whole captureDisplays of all displays):\n");
    std::printf("  segment kept: median %.2f ms, p95 %.2f ms\n", k.median, k.p95);
    std::printf("  segment made in line: median %.2f ms, p95 %.2f ms (+%.2f ms)\n", l.median, l.p95, l.median - k.median);
    std::printf("  plain GetImage, segment made beside it: median %.2f ms, p95 %.2f ms (+%.2f ms); segment ready %.0f ms after the still began\n",
        a.median, a.p95, a.median - k.median, summarize(ready).median);
    std::printf("  giving it back: median %.2f ms\n", summarize(release).median);
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the idle rule's timers start on the main thread
    benchmarkStitcher();
    if (!std::getenv("DISPLAY")) {
        std::printf("X11 stills: skipped (no DISPLAY; run under scripts/test-session)\n");
        return 0;
    }
    // The monitors are the server's own (one screen, two side by side under
    // test-session): declaring others could put them off a smaller screen.
    benchmarkStills(true);
    benchmarkStills(false);
    benchmarkSegmentRecreation();
    return 0;
}
