// Overlay latency: from an XTest key press to the capture overlay mapped and its
// whole first frame on screen (its last band included: every row of a column
// of the screen has changed, read back from the X server by a second client
// that polls a few points of it lightly and confirms with the whole column).
// Presses alternate between that probe and an outside one (a process of its
// own reading one pixel of the bottom row), which shows what the benchmark's
// own probe costs the server. Runs on the display in $DISPLAY
// (scripts/bench-overlay starts one per size).
//
//   OverlayBenchmark [--idle S] --app [runs] -- kivo-vesk  the real program (Ctrl+Shift+4)
//   OverlayBenchmark [--idle S] --peer [runs] -- cmd…      another tool started by a command
//   OverlayBenchmark [--idle S] [runs]                     breakdown: the capture flow in this process
//   OverlayBenchmark --watch                               the outside probe (started by the others)
//
// --app is the figure a user meets: the program runs as its own process, with
// its own settings folder, and sleeps in its event loop between presses. The
// in-process run keeps the flow awake (this process runs its events every few
// milliseconds while "idle"), so it shows what the capture itself costs, not
// what a sleeping program takes to wake; it is labelled as a breakdown.
//
// Between runs the tool sits idle for S seconds (default 0.6 for Kivo Vesk, 0.7
// for a peer: back to back); --idle 10 is a user's capture after a pause, when
// whatever is kept only for a burst of captures has been given back.
// Every press counts, the first after the start (the slowest) too; a press that
// shows nothing within 10 s is told as lost.
// Prints one line: tool, screen size, idle time, median / min / max / first in
// milliseconds, presses and lost presses; and one for the outside probe's presses.
// KIVO_BENCH_APP_LOG=file keeps the real program's log there (its capture stages
// at debug level, on the steady clock) and prints each press on the same clock.

#include "KivoInteraction/HotKeyCenter.h"
#include "KivoInteraction/X11HotKeyGrabber.h"
#include "KivoVesk/VeskDocument.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayController.h"
#include "KivoVeskApp/CaptureFlow/VeskCaptureSetup.h"
#include "KivoVeskApp/Shell/AppDelegate.h"
#include "KivoVeskApp/Shell/VeskApplicationMain.h"
#include "Platform/Defaults.h"
#include "Platform/MainThread.h"

#include <QtCore/QElapsedTimer>
#include <optional>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>

using namespace kivo;

namespace {

constexpr std::uint32_t backdrop = 0x808080;
using BenchClock = std::chrono::steady_clock;

// A second client: paints the backdrop, presses keys through XTest, and reads
// back a column of the screen, top row to bottom row, to see when something
// covers all of it. An overlay's first frame arrives in bands from the top
// down, so a frame counts as on the screen once its last band is: every row
// of the column has changed.
struct ScreenProbe {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // Near the right edge: away from the pointer's loupe and the labels in the middle.
    int x = screen->width_in_pixels - 8;

    ~ScreenProbe() { xcb_disconnect(connection); }

    void paintBackdrop()
    {
        const std::uint32_t values[] = { backdrop };
        xcb_change_window_attributes(connection, screen->root, XCB_CW_BACK_PIXEL, values);
        xcb_clear_area(connection, 0, screen->root, 0, 0, 0, 0);
        sync();
    }
    void sync() { std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); }
    // The column's pixels, top to bottom.
    std::vector<std::uint32_t> column()
    {
        const int height = screen->height_in_pixels;
        auto cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<std::int16_t>(x), 0, 1,
            static_cast<std::uint16_t>(height), ~0u);
        auto* reply = xcb_get_image_reply(connection, cookie, nullptr);
        std::vector<std::uint32_t> values(static_cast<std::size_t>(height), 0);
        if (reply && xcb_get_image_data_length(reply) >= 4 * height)
            std::memcpy(values.data(), xcb_get_image_data(reply), 4 * static_cast<std::size_t>(height));
        std::free(reply);
        for (auto& value : values)
            value &= 0xffffff;
        return values;
    }
    // One pixel of the column at each of the rows, asked for together (one round trip).
    std::vector<std::uint32_t> points(const std::vector<int>& rows)
    {
        std::vector<xcb_get_image_cookie_t> cookies;
        for (int row : rows)
            cookies.push_back(xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<std::int16_t>(x),
                static_cast<std::int16_t>(row), 1, 1, ~0u));
        std::vector<std::uint32_t> values;
        for (auto cookie : cookies) {
            auto* reply = xcb_get_image_reply(connection, cookie, nullptr);
            std::uint32_t value = 0;
            if (reply && xcb_get_image_data_length(reply) >= 4)
                std::memcpy(&value, xcb_get_image_data(reply), 4);
            std::free(reply);
            values.push_back(value & 0xffffff);
        }
        return values;
    }
    xcb_keycode_t keycode(xcb_keysym_t symbol)
    {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        auto cookie = xcb_get_keyboard_mapping(connection, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1);
        auto* reply = xcb_get_keyboard_mapping_reply(connection, cookie, nullptr);
        xcb_keycode_t found = 0;
        if (reply) {
            const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply);
            const int per = reply->keysyms_per_keycode;
            for (int code = setup->min_keycode; code <= setup->max_keycode && !found; ++code)
                for (int i = 0; i < per; ++i)
                    if (symbols[(code - setup->min_keycode) * per + i] == symbol)
                        found = static_cast<xcb_keycode_t>(code);
            std::free(reply);
        }
        return found;
    }
    void press(std::initializer_list<xcb_keysym_t> chord)
    {
        std::vector<xcb_keycode_t> codes;
        for (auto symbol : chord)
            codes.push_back(keycode(symbol));
        for (auto code : codes)
            xcb_test_fake_input(connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            xcb_test_fake_input(connection, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection);
    }
    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(connection,
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return found;
    }
    std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        auto* reply = xcb_get_property_reply(connection,
            xcb_get_property(connection, 0, window, property, type, 0, 4096), nullptr);
        std::vector<std::uint32_t> values;
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }
    // Asks the window manager to minimise every window of a process, as a user
    // keeps the launcher minimised while the program waits for its shortcut
    // (a window on screen is hidden before each capture, which is a wait of
    // its own). Answers how many windows it asked for.
    int minimiseWindowsOf(std::uint32_t pid)
    {
        const xcb_atom_t pidAtom = atom("_NET_WM_PID"), changeState = atom("WM_CHANGE_STATE");
        int asked = 0;
        for (std::uint32_t window : cardinals(screen->root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
            const auto owner = cardinals(window, pidAtom, XCB_ATOM_CARDINAL);
            if (owner.empty() || owner.front() != pid)
                continue;
            xcb_client_message_event_t message {};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window;
            message.type = changeState;
            message.data.data32[0] = 3; // IconicState
            xcb_send_event(connection, 0, screen->root,
                XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                reinterpret_cast<const char*>(&message));
            ++asked;
        }
        sync();
        return asked;
    }
    void movePointer(int px, int py)
    {
        xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root, px, py, 0);
        sync();
    }
};

constexpr xcb_keysym_t keyControl = 0xffe3, keyShift = 0xffe1, keyFour = 0x34, keyEscape = 0xff1b;

using Column = std::vector<std::uint32_t>;

// Every row differs from the reference (covered), or every row is the
// reference again (uncovered).
bool columnIs(const Column& column, const Column& reference, bool asReference)
{
    if (column.size() != reference.size())
        return false;
    for (std::size_t row = 0; row < column.size(); ++row)
        if ((column[row] == reference[row]) != asReference)
            return false;
    return true;
}

// The rows a light poll reads, one pixel each: the top row, the bottom row
// and a few between. The overlay's frame arrives in bands from the top down,
// so its bottom row is the last band's.
std::vector<int> sampleRows(int height)
{
    constexpr int between = 7;
    std::vector<int> rows;
    for (int i = 0; i <= between + 1; ++i)
        rows.push_back(std::min(height - 1, i * height / (between + 1)));
    return rows;
}

// The pause between two light polls: short against the figures measured
// (tens of milliseconds), long against one poll's few requests, so that the
// X server spends its time on the program being timed, not on the probe.
constexpr auto pollPause = std::chrono::milliseconds(1);

// Polls a few points of the probe's column on its own thread, with a short
// pause, until every one has left the reference (or, with toReference, every
// one is back to it); then reads the whole column once to confirm that every
// row has (else it polls on, column by column). Stops when a bound passes; the
// main thread keeps running the application's events meanwhile. Answers the
// milliseconds from start to the poll that saw the last point change, -1 when
// the bound passed; firstRow, when given, gets when the first point changed
// (-1: none did). A poll reading the whole column without a pause kept the
// one X server busy and read 1.7-1.9 times the figure an outside probe did.
double waitForChange(QApplication* app, ScreenProbe& probe, BenchClock::time_point start, bool toReference,
    const Column& reference, double* firstRow = nullptr, std::chrono::milliseconds bound = std::chrono::seconds(10))
{
    std::atomic<bool> done { false };
    BenchClock::time_point seen {};
    BenchClock::time_point begun {};
    std::thread poller([&] {
        ScreenProbe reader;
        reader.x = probe.x;
        const std::vector<int> rows = sampleRows(static_cast<int>(reference.size()));
        Column sampled(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            sampled[i] = reference[static_cast<std::size_t>(rows[i])];
        bool confirming = false;
        while (BenchClock::now() - start < bound) {
            const Column points = confirming ? Column {} : reader.points(rows);
            const auto answered = BenchClock::now();
            if (begun == BenchClock::time_point {} && !confirming && !columnIs(points, sampled, !toReference))
                begun = answered;
            if (confirming || columnIs(points, sampled, toReference)) {
                if (columnIs(reader.column(), reference, toReference)) {
                    seen = answered;
                    break;
                }
                confirming = true; // a band between the points is not there yet
            }
            std::this_thread::sleep_for(pollPause);
        }
        done = true;
    });
    while (!done) {
        if (app)
            app->processEvents(QEventLoop::AllEvents, 1);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        MainThread::drainForTesting();
    }
    poller.join();
    const auto since = [start](BenchClock::time_point at) {
        return at == BenchClock::time_point {} ? -1.0 : std::chrono::duration<double, std::milli>(at - start).count();
    };
    if (firstRow)
        *firstRow = since(begun);
    return since(seen);
}

void settle(QApplication* app, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        if (app)
            app->processEvents(QEventLoop::AllEvents, 5);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        MainThread::drainForTesting();
    }
}

// VmRSS and RssShmem of a process ("self" for this one), from the kernel.
std::string residentMemory(const std::string& process = "self")
{
    std::FILE* status = std::fopen(("/proc/" + process + "/status").c_str(), "r");
    if (!status)
        return "unknown";
    std::string found;
    char line[256];
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmRSS:", 6) == 0 || std::strncmp(line, "RssShmem:", 9) == 0) {
            std::string text(line);
            text.erase(text.find_last_not_of(" \n") + 1);
            found += (found.empty() ? "" : ", ") + text;
        }
    std::fclose(status);
    return found;
}

// Every press counts, the first after the start included: a press that
// brought nothing up within the bound is told as lost, not left out.
// The figures that are not -1 (a press that showed nothing), in order.
std::vector<double> sortedSeen(const std::vector<double>& samples)
{
    std::vector<double> valid;
    for (double sample : samples)
        if (sample >= 0)
            valid.push_back(sample);
    std::sort(valid.begin(), valid.end());
    return valid;
}

// The outside probe: this program again (--watch), a process and a connection
// of its own, reading one pixel of the bottom row every millisecond, as a
// light probe from outside the benchmark would. It says "ready" once it has
// the pixel as it was, then the steady clock's milliseconds when the pixel
// changed (-1 when it did not within the bound). The steady clock is the
// system's monotonic clock, the same in both processes.
int watchBottomPixel()
{
    ScreenProbe probe;
    const std::vector<int> bottom { probe.screen->height_in_pixels - 1 };
    const std::uint32_t before = probe.points(bottom).front();
    std::printf("ready\n");
    std::fflush(stdout);
    const auto start = BenchClock::now();
    double changed = -1;
    while (BenchClock::now() - start < std::chrono::seconds(10)) {
        if (probe.points(bottom).front() != before) {
            changed = std::chrono::duration<double, std::milli>(BenchClock::now().time_since_epoch()).count();
            break;
        }
        std::this_thread::sleep_for(pollPause);
    }
    std::printf("%.3f\n", changed);
    return 0;
}

// Runs the outside probe around a press: starts it, presses once it is
// ready, and answers the milliseconds from the press to the change it saw
// (-1: none, or the probe failed).
double timeWithOutsideProbe(const std::function<void()>& pressKeys, QApplication* app)
{
    QProcess watcher;
    watcher.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--watch") });
    auto line = [&]() -> QByteArray {
        QElapsedTimer waited;
        waited.start();
        while (!watcher.canReadLine() && waited.elapsed() < 12000 && watcher.state() != QProcess::NotRunning) {
            watcher.waitForReadyRead(1);
            if (app)
                app->processEvents(QEventLoop::AllEvents, 1);
            MainThread::drainForTesting();
        }
        return watcher.readLine().trimmed();
    };
    if (!watcher.waitForStarted(5000) || line() != "ready")
        return -1;
    const auto start = BenchClock::now();
    pressKeys();
    bool parsed = false;
    const double changed = line().toDouble(&parsed);
    watcher.waitForFinished(1000);
    if (!parsed || changed < 0)
        return -1;
    return changed - std::chrono::duration<double, std::milli>(start.time_since_epoch()).count();
}

// The presses of one tool, alternating between the benchmark's own light
// probe (when the whole frame was on the screen, and when its first row was)
// and the outside probe (when the bottom row changed), so that both see the
// same sitting.
struct Presses {
    std::vector<double> wholeFrame;
    std::vector<double> firstRow;
    std::vector<double> outside;

    // Presses (pressKeys) over the column `before` and waits for the frame. The
    // time of the last press taken by the benchmark's own probe goes to start.
    void add(ScreenProbe& probe, const Column& before, const std::function<void()>& pressKeys, QApplication* app = nullptr,
        double* lastFigure = nullptr)
    {
        const bool outsideTurn = wholeFrame.size() > outside.size();
        if (outsideTurn) {
            outside.push_back(timeWithOutsideProbe(pressKeys, app));
            if (lastFigure)
                *lastFigure = outside.back();
            return;
        }
        double first = -1;
        const auto start = BenchClock::now();
        pressKeys();
        wholeFrame.push_back(waitForChange(app, probe, start, false, before, &first));
        firstRow.push_back(first);
        if (lastFigure)
            *lastFigure = wholeFrame.back();
    }
};

void report(const char* tool, ScreenProbe& probe, const Presses& presses, int idleMilliseconds)
{
    const std::vector<double>& samples = presses.wholeFrame;
    const std::vector<double> valid = sortedSeen(samples);
    const std::vector<double> firstRows = sortedSeen(presses.firstRow);
    if (valid.empty()) {
        std::printf("%-24s %dx%d  idle %.1f s  no overlay seen\n", tool, probe.screen->width_in_pixels,
            probe.screen->height_in_pixels, idleMilliseconds / 1000.0);
        return;
    }
    char first[32] = "lost";
    if (samples.front() >= 0)
        std::snprintf(first, sizeof first, "%.1f", samples.front());
    std::printf("%-24s %dx%d  idle %.1f s  median %.1f ms  min %.1f  max %.1f  first %s  (%zu presses, %zu lost; whole frame; "
                "its first row at median %.1f)\n",
        tool, probe.screen->width_in_pixels, probe.screen->height_in_pixels, idleMilliseconds / 1000.0, valid[valid.size() / 2],
        valid.front(), valid.back(), first, samples.size(), samples.size() - valid.size(),
        firstRows.empty() ? -1.0 : firstRows[firstRows.size() / 2]);
    const std::vector<double> outside = sortedSeen(presses.outside);
    if (!outside.empty())
        std::printf("%-24s %dx%d  idle %.1f s  outside probe (bottom row, a process of its own): median %.1f ms  min %.1f  "
                    "max %.1f  (%zu presses, %zu lost); whole frame / outside %.2f\n",
            tool, probe.screen->width_in_pixels, probe.screen->height_in_pixels, idleMilliseconds / 1000.0,
            outside[outside.size() / 2], outside.front(), outside.back(), presses.outside.size(),
            presses.outside.size() - outside.size(), valid[valid.size() / 2] / outside[outside.size() / 2]);
}

// Has the session bus start the desktop portal and its back-ends, as a user's
// session has them long before a capture, and waits until the portal answers.
// On the fresh bus each display gets here, the tool's start (through Qt)
// activated them instead, and beside busy loops their 20-30 s of starting
// shared the tool's and the probe's cores through the first presses: the
// probe then read frames the program's log had drawn 40 ms after the press
// as late as 1.6 s, once 9 s.
void startDesktopPortal()
{
    QProcess call;
    call.start(QStringLiteral("gdbus"),
        { QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--timeout"), QStringLiteral("90"),
            QStringLiteral("--dest"), QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("--object-path"),
            QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("--method"),
            QStringLiteral("org.freedesktop.portal.Settings.Read"), QStringLiteral("org.freedesktop.appearance"),
            QStringLiteral("color-scheme") });
    // No gdbus or no portal: the tool starts them, as before.
    if (call.waitForStarted(5000))
        call.waitForFinished(100000);
}

// The real program, started once as a user starts it, with a settings folder of
// its own (the shortcut's first-use notice already seen, as in the in-process
// run). It counts as up once its launcher shows; every press after that is
// timed, the first included.
void timeProgram(ScreenProbe& probe, const QStringList& command, int runs, int idleMilliseconds)
{
    const char* tool = "Kivo Vesk (real program)";
    QTemporaryDir home;
    const QString settingsFolder = home.filePath(QStringLiteral("config/kivo"));
    QDir().mkpath(settingsFolder);
    QFile settings(settingsFolder + QStringLiteral("/dev.kivo.KivoVesk.json"));
    if (!settings.open(QIODevice::WriteOnly)
        || settings.write(R"({"vesk.onboarding.shortcutsAcknowledged": true, "vesk.copyRawOnCapture": false})") < 0) {
        std::fprintf(stderr, "OverlayBenchmark: cannot write the program's settings in %s\n", qPrintable(home.path()));
        return;
    }
    settings.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "CONFIG", "DATA", "CACHE", "STATE" })
        environment.insert(QStringLiteral("XDG_%1_HOME").arg(QLatin1String(name)),
            home.filePath(QString::fromLatin1(name).toLower()));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setStandardOutputFile(QProcess::nullDevice());
    // KIVO_BENCH_APP_LOG=file keeps the program's log, whose capture stages
    // carry the steady clock printed here beside each press.
    const QString log = qEnvironmentVariable("KIVO_BENCH_APP_LOG");
    program.setStandardErrorFile(log.isEmpty() ? QProcess::nullDevice() : log);
    program.start(command.front(), command.mid(1));
    if (!program.waitForStarted(10000)) {
        std::fprintf(stderr, "OverlayBenchmark: cannot start %s\n", qPrintable(command.front()));
        return;
    }
    const auto pid = static_cast<std::uint32_t>(program.processId());
    // Up once its launcher is: the shortcut is taken before the launcher's
    // first frame. No press before the counted ones, so the first after the
    // start (the slowest) counts like every other.
    bool up = false;
    for (int wait = 0; wait < 300 && !up && program.state() == QProcess::Running; ++wait) {
        up = probe.minimiseWindowsOf(pid) > 0;
        if (!up)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Presses presses;
    for (int run = 0; up && run < runs; ++run) {
        probe.minimiseWindowsOf(pid); // should it have shown one again
        // A plain sleep: nothing here wakes the program during the pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(idleMilliseconds));
        const Column before = probe.column();
        BenchClock::time_point start;
        double figure = -1;
        presses.add(
            probe, before,
            [&] {
                start = BenchClock::now();
                probe.press({ keyControl, keyShift, keyFour });
            },
            nullptr, &figure);
        if (!log.isEmpty())
            std::fprintf(stderr, "press steady=%.1fms frame after=%.1fms\n",
                std::chrono::duration<double, std::milli>(start.time_since_epoch()).count(), figure);
        probe.press({ keyEscape });
        waitForChange(nullptr, probe, BenchClock::now(), true, before);
    }
    if (!up)
        std::fprintf(stderr, "OverlayBenchmark: %s never showed a window\n", qPrintable(command.front()));
    report(tool, probe, presses, idleMilliseconds);
    if (up && idleMilliseconds > CaptureOverlayController::spareViewMilliseconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(idleMilliseconds));
        std::printf("%-24s resident after an idle wait: %s\n", tool,
            residentMemory(std::to_string(program.processId())).c_str());
    }
    program.terminate();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished(5000);
    }
}

}

int main(int argc, char** argv)
{
    int runs = 20;
    bool peer = false;
    bool program = false;
    std::optional<int> idleMilliseconds;
    QStringList command;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--peer") == 0)
            peer = true;
        else if (std::strcmp(argv[i], "--app") == 0)
            program = true;
        else if (std::strcmp(argv[i], "--idle") == 0 && i + 1 < argc)
            idleMilliseconds = static_cast<int>(std::atof(argv[++i]) * 1000);
        else if (std::strcmp(argv[i], "--") == 0) {
            for (++i; i < argc; ++i)
                command << argv[i];
        } else
            runs = std::max(1, std::atoi(argv[i]));
    }
    if (argc == 2 && std::strcmp(argv[1], "--watch") == 0)
        return watchBottomPixel();
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    ScreenProbe probe;
    probe.paintBackdrop();
    probe.movePointer(40, 40);
    Presses presses;

    if (program) {
        if (command.isEmpty()) {
            std::fprintf(stderr, "OverlayBenchmark: --app needs the program after --\n");
            return 2;
        }
        QCoreApplication core(argc, argv); // for the QProcess that holds the program
        startDesktopPortal();
        timeProgram(probe, command, runs, idleMilliseconds.value_or(600));
        return 0;
    }
    if (peer) {
        QCoreApplication core(argc, argv); // where the outside probe is started from
        startDesktopPortal();
        for (int run = 0; run < runs; ++run) {
            const Column before = probe.column();
            presses.add(probe, before, [&] { QProcess::startDetached(command.front(), command.mid(1)); });
            probe.press({ keyEscape });
            if (waitForChange(nullptr, probe, BenchClock::now(), true, before) < 0)
                break;
            settle(nullptr, idleMilliseconds.value_or(700));
        }
        report(command.join(' ').toUtf8().constData(), probe, presses, idleMilliseconds.value_or(700));
        return 0;
    }

    // The allocator settings of the real program (see runApplication).
    keepCaptureMemoryWarm();
    QApplication app(argc, argv);
    auto defaults = Defaults::inMemory();
    defaults->setBool("vesk.onboarding.shortcutsAcknowledged", true);
    defaults->setBool("vesk.copyRawOnCapture", false);
    HotKeyCenter hotKeys(X11HotKeyGrabber::forApplication());
    VeskCaptureSetup::Options options;
    options.hotKeys = &hotKeys;
    options.openEditor = [](VeskDocument, bool, std::optional<QUuid>) { };
    VeskCaptureSetup setup(*defaults, options);
    setup.feature().start();
    // The tray app's idle trim (AppDelegate): free heap pages go back to the
    // system between captures, so a capture after a pause finds them gone.
    QTimer idleTrim;
    idleTrim.callOnTimeout([&setup] {
        if (!setup.feature().isCapturing())
            malloc_trim(0);
    });
    idleTrim.start(AppDelegate::idleMemoryReleaseInterval);
    for (int run = 0; run < runs; ++run) {
        const Column before = probe.column();
        presses.add(probe, before, [&] { probe.press({ keyControl, keyShift, keyFour }); }, &app);
        probe.press({ keyEscape });
        waitForChange(&app, probe, BenchClock::now(), true, before);
        settle(&app, idleMilliseconds.value_or(600)); // at least beyond the repeat window of one mode
    }
    const char* breakdown = "Kivo Vesk (in-process breakdown, kept awake)";
    report(breakdown, probe, presses, idleMilliseconds.value_or(600));
    // What the driver holds after the last idle wait, as the tray app would
    // (the spare windows, their frames and the stills' memory go after 5 s).
    if (idleMilliseconds.value_or(600) > CaptureOverlayController::spareViewMilliseconds)
        std::printf("%-24s resident after the last idle wait: %s\n", breakdown, residentMemory().c_str());
    return 0;
}
