// Key press to the first frame on the screen that shows a capture UI, on the
// headless GNOME Wayland session (scripts/wayland-session), for each tool in
// turn, as a user sees it:
//   WaylandShortcutBenchmark [--runs N] [--app-log FILE] TOOL...
//   TOOL: NAME=KEYS or NAME=KEYS@FILE, KEYS: keysym names joined by '+'
//   (Control_L+Shift_L+4, Print)
// bench/wayland-shortcut-benchmark.sh writes the GNOME shortcuts and starts the
// tools. This program covers the monitor with a still pattern, watches the
// screen from outside through mutter's own screen cast (PipeWire frames
// timestamped as they arrive, no pointer), presses a tool's keys through
// mutter's remote desktop and waits for the first frame in which a quarter of
// the screen is darker than the still pattern: every one of them dims the
// screen around what may be picked. Escape then closes the UI, and the next
// run starts once the pattern is back and the screen has been quiet.
// A tool given with @FILE waits instead for FILE to change: a GNOME shortcut
// running `touch FILE` (the floor: the least any command started by a
// shortcut costs), or a program that touches FILE once it has started. With
// --app-log, the times at which the running app's log tells of
// the request, of the portal's screenshot and of the overlay's windows are
// printed beside the time to the screen.

#include "KivoVesk/Capture/PipeWireFrameStream.h"
#include "bench/BenchEventWait.h"
#include "testsupport/GnomeRemoteInput.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QRasterWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kivo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int patternSquare = 80;
constexpr int sampleStep = 16;
// A sample counts as dimmed when its mean channel fell by this much (a UI that
// darkens the screen by a third or more does; anti-aliasing and colour
// conversion do not).
constexpr int dimmedDrop = 32;
constexpr double shownShare = 0.25;
constexpr double goneShare = 0.02;

double msSince(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Two light colours in large squares: anything drawn over them, dimming above
// all, changes many samples at once.
class PatternWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        for (int y = 0; y < height(); y += patternSquare)
            for (int x = 0; x < width(); x += patternSquare)
                painter.fillRect(x, y, patternSquare, patternSquare,
                    ((x + y) / patternSquare) % 2 ? QColor(0xf0, 0xe6, 0x8c) : QColor(0xad, 0xd8, 0xe6));
    }
};

QDBusMessage mutterCall(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.ScreenCast"), path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage answer = QDBusConnection::sessionBus().call(message, QDBus::Block, 20000);
    if (answer.type() != QDBusMessage::ReplyMessage)
        throw std::runtime_error(method.toStdString() + ": " + answer.errorMessage().toStdString());
    return answer;
}

// The session's PipeWire server, reached as any local client reaches it.
int pipeWireSocket()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray path = runtime + "/pipewire-0";
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (runtime.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof address.sun_path)
        throw std::runtime_error("no PipeWire socket in XDG_RUNTIME_DIR");
    std::copy(path.begin(), path.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("PipeWire's socket refused the connection");
    }
    return fd;
}

// Mutter's own screen cast of the monitor (no dialog, no pointer drawn).
class ScreenWatch : public QObject {
    Q_OBJECT
public:
    explicit ScreenWatch(const QString& monitor)
    {
        const QString screenCast = QStringLiteral("org.gnome.Mutter.ScreenCast");
        m_session = mutterCall(QStringLiteral("/org/gnome/Mutter/ScreenCast"), screenCast, QStringLiteral("CreateSession"), { QVariantMap() })
                        .arguments()
                        .value(0)
                        .value<QDBusObjectPath>()
                        .path();
        const QVariantMap options { { QStringLiteral("cursor-mode"), QVariant::fromValue(0u) } };
        const QString stream = mutterCall(m_session, screenCast + ".Session", QStringLiteral("RecordMonitor"), { monitor, options })
                                   .arguments()
                                   .value(0)
                                   .value<QDBusObjectPath>()
                                   .path();
        QDBusConnection::sessionBus().connect(screenCast, stream, screenCast + ".Stream", QStringLiteral("PipeWireStreamAdded"),
            this, SLOT(streamAdded(uint)));
        mutterCall(m_session, screenCast + ".Session", QStringLiteral("Start"), {});
        if (!bench::sleepingWait([this] { return m_node.has_value(); }, 60000))
            throw std::runtime_error("mutter's screen cast gave no PipeWire stream");
        m_stream = std::make_unique<PipeWireFrameStream>(pipeWireSocket(), *m_node, QRectF(0, 0, 1, 1));
        m_stream->waitForFirstFrame(std::chrono::seconds(60));
    }
    ~ScreenWatch() override
    {
        m_stream.reset();
        QDBusMessage stop = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.ScreenCast"), m_session,
            QStringLiteral("org.gnome.Mutter.ScreenCast.Session"), QStringLiteral("Stop"));
        QDBusConnection::sessionBus().call(stop, QDBus::Block, 5000);
    }

    // A frame that came since the last look, with the time it was seen.
    std::optional<std::pair<Clock::time_point, QImage>> newFrame()
    {
        const long received = m_stream->framesReceived();
        if (received == m_seen)
            return std::nullopt;
        m_seen = received;
        const Clock::time_point at = Clock::now();
        return std::make_pair(at, m_stream->latestFrame());
    }
    QImage latest() { return m_stream->latestFrame(); }

private slots:
    void streamAdded(uint node) { m_node = node; }

private:
    QString m_session;
    std::optional<std::uint32_t> m_node;
    std::unique_ptr<PipeWireFrameStream> m_stream;
    long m_seen = 0;
};

// The share of samples darker than the still by dimmedDrop or more.
double dimmedShare(const QImage& still, const QImage& frame)
{
    if (frame.size() != still.size())
        return 0;
    long dimmed = 0, samples = 0;
    for (int y = sampleStep / 2; y < still.height(); y += sampleStep) {
        const auto* s = reinterpret_cast<const QRgb*>(still.constScanLine(y));
        const auto* f = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        for (int x = sampleStep / 2; x < still.width(); x += sampleStep) {
            const int before = qRed(s[x]) + qGreen(s[x]) + qBlue(s[x]);
            const int after = qRed(f[x]) + qGreen(f[x]) + qBlue(f[x]);
            dimmed += (before - after) >= 3 * dimmedDrop;
            ++samples;
        }
    }
    return samples ? double(dimmed) / samples : 0;
}

// Whether the frame shows the pattern as PatternWindow draws it (a tenth of
// the samples may differ: GNOME's own corners and the like).
bool showsPattern(const QImage& frame)
{
    long matching = 0, samples = 0;
    for (int y = sampleStep / 2; y < frame.height(); y += sampleStep)
        for (int x = sampleStep / 2; x < frame.width(); x += sampleStep) {
            const QColor want = ((x / patternSquare + y / patternSquare) % 2) ? QColor(0xf0, 0xe6, 0x8c) : QColor(0xad, 0xd8, 0xe6);
            const QRgb got = frame.pixel(x, y);
            matching += std::abs(qRed(got) - want.red()) + std::abs(qGreen(got) - want.green()) + std::abs(qBlue(got) - want.blue()) < 24;
            ++samples;
        }
    return samples && matching >= samples * 9 / 10;
}

// Lines the app's log gained since the last look.
class LogWatch {
public:
    explicit LogWatch(QString path)
        : m_file(std::move(path))
    {
    }
    // The whole lines written since the last call.
    QByteArray more()
    {
        if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
            return {};
        m_file.seek(m_offset);
        const QByteArray more = m_file.readAll();
        const qsizetype end = more.lastIndexOf('\n');
        if (end < 0)
            return {};
        m_offset += end + 1;
        return more.left(end + 1);
    }

private:
    QFile m_file;
    qint64 m_offset = 0;
};

// What Kivo Vesk's log tells on its way from the key to the overlay: the
// running app has the request, the desktop's portal has answered, its file
// is read and decoded, the screens are frozen, the overlay's windows are up.
const std::vector<std::pair<QByteArray, const char*>> appMilestones { { "action capture-area", "request in the app" },
    { "Screenshot portal answered", "portal answered" }, { "Screenshot read", "screenshot decoded" },
    { "Frozen displays ready", "screens frozen" }, { "Overlay ready", "overlay windows up" } };

struct Tool {
    QString name;
    std::vector<unsigned> keys;
    QString stamp; // not empty: the tool has run when this file changes
    std::vector<double> shown;
    std::vector<std::vector<double>> milestones = std::vector<std::vector<double>>(appMilestones.size());
    int missed = 0;
};

unsigned keysym(const QString& name)
{
    static const std::vector<std::pair<QString, unsigned>> names { { "Control_L", 0xffe3 }, { "Shift_L", 0xffe1 },
        { "Alt_L", 0xffe9 }, { "Print", 0xff61 }, { "Escape", 0xff1b } };
    for (const auto& [known, code] : names)
        if (name == known)
            return code;
    if (name.size() == 1 && name.at(0).unicode() < 0x80)
        return name.at(0).toLower().unicode();
    throw std::runtime_error("unknown key " + name.toStdString());
}

std::string figures(std::vector<double> values)
{
    if (values.empty())
        return "-";
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    char text[96];
    std::snprintf(text, sizeof text, "median %.0f ms, %.0f-%.0f ms", median, values.front(), values.back());
    return text;
}

}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({ "runs", "runs per tool", "N", "10" });
    parser.addOption({ "app-log", "the running Kivo Vesk's log", "FILE" });
    parser.addPositionalArgument("tools", "NAME=KEYS[@FILE] ...");
    parser.process(app);
    const int runs = parser.value("runs").toInt();
    std::vector<Tool> tools;
    try {
        for (const QString& argument : parser.positionalArguments()) {
            Tool tool;
            tool.name = argument.section(QLatin1Char('='), 0, 0);
            const QString keys = argument.section('=', 1);
            tool.stamp = keys.section('@', 1);
            for (const QString& key : keys.section('@', 0, 0).split('+'))
                tool.keys.push_back(keysym(key));
            tools.push_back(std::move(tool));
        }
        if (tools.empty())
            throw std::runtime_error("no tool given");

        PatternWindow pattern;
        pattern.showFullScreen();
        test::GnomeRemoteInput keyboard;
        if (!keyboard.started())
            throw std::runtime_error("no remote desktop: " + keyboard.failure());
        ScreenWatch screen(test::GnomeRemoteInput::firstMonitor());
        if (!bench::sleepingWait([&] { return showsPattern(screen.latest()); }, 60000))
            throw std::runtime_error("the pattern never showed on the screen");
        const QImage still = screen.latest();
        std::optional<LogWatch> appLog;
        if (parser.isSet("app-log"))
            appLog.emplace(parser.value("app-log"));

        // The pattern is back and nothing has moved on the screen for a while.
        const auto settle = [&] {
            QElapsedTimer quiet;
            quiet.start();
            bench::sleepingWait([&] {
                if (screen.newFrame())
                    quiet.restart();
                return quiet.elapsed() > 700 && dimmedShare(still, screen.latest()) < goneShare;
            }, 30000);
        };
        struct Attempt {
            std::optional<double> shown;
            std::vector<std::optional<double>> milestones = std::vector<std::optional<double>>(appMilestones.size());
        };
        // One press of the tool's keys and the wait for what it shows, the UI
        // closed again and the screen quiet after it.
        const auto attempt = [&](const Tool& tool, int limitMs) {
            const bool stamped = !tool.stamp.isEmpty();
            const QDateTime stampBefore = QFileInfo(tool.stamp).lastModified();
            while (screen.newFrame()) { }
            if (appLog)
                appLog->more();
            for (std::size_t k = 0; k + 1 < tool.keys.size(); ++k)
                keyboard.key(tool.keys[k], true);
            const Clock::time_point pressed = Clock::now();
            keyboard.key(tool.keys.back(), true);
            for (auto key = tool.keys.rbegin(); key != tool.keys.rend(); ++key)
                keyboard.key(*key, false);

            std::optional<Clock::time_point> shown;
            Attempt result;
            bench::sleepingWait([&] {
                if (stamped) {
                    if (QFileInfo(tool.stamp).lastModified() != stampBefore)
                        shown = Clock::now();
                    return shown.has_value();
                }
                if (appLog) {
                    const QByteArray lines = appLog->more();
                    for (std::size_t m = 0; m < appMilestones.size(); ++m)
                        if (!result.milestones[m] && lines.contains(appMilestones[m].first))
                            result.milestones[m] = msSince(pressed, Clock::now());
                }
                while (auto frame = screen.newFrame())
                    if (!shown && dimmedShare(still, frame->second) >= shownShare)
                        shown = frame->first;
                return shown.has_value();
            }, limitMs);
            if (shown)
                result.shown = msSince(pressed, *shown);
            if (shown && !stamped)
                keyboard.press({ keysym("Escape") });
            settle();
            return result;
        };

        settle();
        // GNOME's media-keys daemon asks the shell for its keys a while after
        // it starts, and a press before that goes nowhere: each tool is
        // pressed until it answers once before anything is timed.
        for (const Tool& tool : tools) {
            QElapsedTimer warming;
            warming.start();
            while (!attempt(tool, 5000).shown)
                if (warming.elapsed() > 120000)
                    throw std::runtime_error(tool.name.toStdString() + " never answered its keys");
        }
        for (int run = 1; run <= runs; ++run) {
            for (Tool& tool : tools) {
                const Attempt got = attempt(tool, 30000);
                std::printf("run %d %s:", run, qPrintable(tool.name));
                if (got.shown) {
                    tool.shown.push_back(*got.shown);
                    std::printf(" %s %.0f ms", tool.stamp.isEmpty() ? "shown" : "ran", *got.shown);
                } else {
                    ++tool.missed;
                    std::printf(" nothing within 30 s");
                }
                for (std::size_t m = 0; m < appMilestones.size(); ++m)
                    if (got.milestones[m]) {
                        tool.milestones[m].push_back(*got.milestones[m]);
                        std::printf(", %s %.0f ms", appMilestones[m].second, *got.milestones[m]);
                    }
                std::printf("\n");
                std::fflush(stdout);
            }
        }
        std::printf("\n%d runs each, key down to the first frame showing the UI:\n", runs);
        for (const Tool& tool : tools) {
            std::printf("%-22s %s%s\n", qPrintable(tool.name), figures(tool.shown).c_str(),
                tool.missed ? qPrintable(QStringLiteral(" (%1 missed)").arg(tool.missed)) : "");
            for (std::size_t m = 0; m < appMilestones.size(); ++m)
                if (!tool.milestones[m].empty())
                    std::printf("  %-20s %s\n", appMilestones[m].second, figures(tool.milestones[m]).c_str());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "WaylandShortcutBenchmark: %s\n", error.what());
        return 1;
    }
    return 0;
}

#include "WaylandShortcutBenchmark.moc"
