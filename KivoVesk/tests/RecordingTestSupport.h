#pragma once

#include "testsupport/MadeOnce.h"
#include "testsupport/PeerRequirement.h"

// Shared by the recording tests: movie probing with ffprobe/ffmpeg, a counter
// window drawn on the test display, and waiting on the main thread.

#include "KivoVesk/Recording/RecordingOutputRefusal.h"
#include "KivoVesk/Recording/ScreenRecorder.h"
#include "KivoVesk/Recording/ScreenRecording.h"
#include "Platform/MainThread.h"

#include <QCoreApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <xcb/xcb.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kivo::recordingtest {

inline bool inCI()
{
    return test::peersAreRequired();
}

inline std::string commandOutput(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

inline std::string quoted(const std::filesystem::path& path)
{
    std::string text = "'";
    for (char c : path.string())
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// The files under a folder, in its subfolders too (none when it is missing).
inline std::vector<std::filesystem::path> regularFilesUnder(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error); !error && it != std::filesystem::recursive_directory_iterator();
         it.increment(error))
        if (it->is_regular_file())
            files.push_back(it->path());
    return files;
}

inline bool haveFFmpegTools()
{
    return std::system("command -v ffprobe >/dev/null 2>&1 && command -v ffmpeg >/dev/null 2>&1") == 0;
}

// Runs ffmpeg with the arguments and the output file `folder / name`; the file it made.
inline std::filesystem::path ffmpegMakes(const std::filesystem::path& folder, const std::string& arguments, const std::string& name)
{
    const auto file = folder / name;
    const std::string output = commandOutput("ffmpeg -v error -y " + arguments + " " + quoted(file) + " 2>&1");
    EXPECT_TRUE(std::filesystem::exists(file)) << output;
    return file;
}

struct ProbedStream {
    std::string codecType;
    std::string codecName;
    int width = 0;
    int height = 0;
    std::string frameRate;
    int sampleRate = 0;
    int channels = 0;
    double startTime = 0;
    double duration = 0;
};

struct ProbedMovie {
    bool readable = false;
    double duration = 0;
    std::vector<ProbedStream> streams;

    const ProbedStream* stream(const std::string& type) const
    {
        for (const auto& s : streams)
            if (s.codecType == type)
                return &s;
        return nullptr;
    }
};

inline ProbedMovie probeMovie(const std::filesystem::path& file)
{
    ProbedMovie movie;
    auto json = nlohmann::json::parse(
        commandOutput("ffprobe -v error -print_format json -show_format -show_streams " + quoted(file) + " 2>/dev/null"), nullptr, false);
    if (!json.is_object() || !json.contains("format"))
        return movie;
    movie.readable = true;
    movie.duration = std::stod(json["format"].value("duration", "0"));
    for (const auto& s : json.value("streams", nlohmann::json::array())) {
        ProbedStream stream;
        stream.codecType = s.value("codec_type", "");
        stream.codecName = s.value("codec_name", "");
        stream.width = s.value("width", 0);
        stream.height = s.value("height", 0);
        stream.frameRate = s.value("r_frame_rate", "");
        stream.sampleRate = std::atoi(s.value("sample_rate", "0").c_str());
        stream.channels = s.value("channels", 0);
        stream.startTime = std::atof(s.value("start_time", "0").c_str());
        stream.duration = std::atof(s.value("duration", "0").c_str());
        movie.streams.push_back(stream);
    }
    return movie;
}

// Every decoded frame as 8-bit grey, width × height bytes each.
inline std::vector<std::string> decodeGreyFrames(const std::filesystem::path& file, int width, int height)
{
    std::string raw = commandOutput("ffmpeg -v error -i " + quoted(file) + " -vsync passthrough -f rawvideo -pix_fmt gray - 2>/dev/null");
    std::vector<std::string> frames;
    const std::size_t size = static_cast<std::size_t>(width) * height;
    for (std::size_t at = 0; at + size <= raw.size(); at += size)
        frames.push_back(raw.substr(at, size));
    return frames;
}

// A generated test movie: ffmpeg's test picture with the frame number drawn over
// its top half as eight black or white blocks (bit 0 leftmost; grey in their
// upper half, the test picture's colours below), 320 x 240 at 30 fps, and a
// 1 kHz tone, which may last longer than the picture. videoFilter is applied
// after the counter is drawn (say, a select that drops frames).
//
// ffmpeg draws the counter pixel by pixel, a few CPU-seconds a movie, and the
// suites ask for the same few case after case: each is made once per test binary,
// and every call gets a copy of its own in `folder`.
inline std::filesystem::path makeCounterMovie(const std::filesystem::path& folder, double seconds = 4, double soundSeconds = 0,
    const std::string& videoFilter = "")
{
    const auto file = folder / "source.mp4";
    const std::string graph = "testsrc=size=320x240:rate=30,format=yuv420p,"
                              "geq=lum='if(lt(Y\\,120)\\,16+219*mod(floor(N/pow(2\\,floor(X/40)))\\,2)\\,lum(X\\,Y))'"
                              ":cb='if(lt(Y\\,60)\\,128\\,cb(X\\,Y))':cr='if(lt(Y\\,60)\\,128\\,cr(X\\,Y))'"
        + (videoFilter.empty() ? std::string() : "," + videoFilter);
    const std::string arguments = "-v error -y -t " + std::to_string(seconds) + " -f lavfi -i \"" + graph + "\" -t "
        + std::to_string(soundSeconds > 0 ? soundSeconds : seconds) + " -f lavfi -i sine=frequency=1000:sample_rate=48000"
        + (videoFilter.empty() ? "" : " -vsync passthrough") + " -c:v libx264 -g 30 -pix_fmt yuv420p -c:a aac";
    std::string output;
    const bool made = test::copyMadeOnce(arguments, file, [&](const std::filesystem::path& stored) {
        output = commandOutput("ffmpeg " + arguments + " " + quoted(stored) + " 2>&1");
        return std::filesystem::exists(stored);
    });
    EXPECT_TRUE(made) << output;
    return file;
}

// The mono samples of a movie's sound at 48 kHz.
inline std::vector<float> decodeSound(const std::filesystem::path& file)
{
    std::string raw = commandOutput("ffmpeg -v error -i " + quoted(file) + " -vn -ac 1 -ar 48000 -f f32le - 2>/dev/null");
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

// The first time (s) from `from` at which 50 ms of sound are loud (or quiet).
inline double firstWindow(const std::vector<float>& samples, double from, bool loud)
{
    const std::size_t window = 2400;
    for (std::size_t at = static_cast<std::size_t>(from * 48000); at + window < samples.size(); at += 240) {
        double energy = 0;
        for (std::size_t i = at; i < at + window; ++i)
            energy += samples[i] * samples[i];
        if ((std::sqrt(energy / window) > 0.05) == loud)
            return at / 48000.0;
    }
    return -1;
}

// The frequency of a steady tone from its zero crossings.
inline double toneFrequency(const std::vector<float>& samples, double from, double to)
{
    int crossings = 0;
    for (auto i = static_cast<std::size_t>(from * 48000) + 1; i < static_cast<std::size_t>(to * 48000) && i < samples.size(); ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    return crossings / 2.0 / (to - from);
}

// Where (s) a tone of `length` seconds from `from` falters: the first 20 ms
// window that is quiet or off its frequency; -1 when it is whole.
inline double brokenToneAt(const std::vector<float>& samples, double from, double length, double frequency)
{
    for (double at = from; at + 0.02 <= from + length; at += 0.01) {
        double energy = 0;
        for (auto i = static_cast<std::size_t>(at * 48000); i < static_cast<std::size_t>((at + 0.02) * 48000) && i < samples.size(); ++i)
            energy += samples[i] * samples[i];
        if (std::sqrt(energy / 960) < 0.3 || std::abs(toneFrequency(samples, at, at + 0.02) - frequency) > 0.1 * frequency)
            return at;
    }
    return -1;
}

// The decoded pictures of a movie that are key frames; `pictures` counts them all.
inline std::vector<int> movieKeyFrames(const std::filesystem::path& file, int* pictures = nullptr)
{
    std::istringstream keys(commandOutput("ffprobe -v error -select_streams v -show_entries frame=key_frame -of compact " + quoted(file)));
    std::vector<int> keyFrames;
    int index = 0;
    for (std::string line; std::getline(keys, line);) {
        if (line.rfind("frame|", 0) != 0)
            continue;
        if (line.rfind("frame|key_frame=1", 0) == 0)
            keyFrames.push_back(index);
        ++index;
    }
    if (pictures)
        *pictures = index;
    return keyFrames;
}

// The settings each libx264 encoder that wrote a movie notes in the stream
// where it starts (" cabac=1 ref=1 deblock=1:0:0 ..."), in order.
inline std::vector<std::string> libx264SettingsInMovie(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> settings;
    for (std::size_t at = bytes.find("x264 - core"); at != std::string::npos; at = bytes.find("x264 - core", at + 1)) {
        const std::size_t options = bytes.find("options:", at);
        if (options == std::string::npos)
            break;
        const std::size_t end = bytes.find('\0', options);
        settings.push_back(bytes.substr(options + 8, end == std::string::npos ? std::string::npos : end - options - 8) + " ");
    }
    return settings;
}

// The presets of the libx264 encoders that wrote a movie, in order, by the
// settings each writes into the stream where it starts ("subme=2" is
// veryfast's, "subme=1" superfast's, "subme=0" ultrafast's).
inline std::vector<std::string> libx264PresetsInMovie(const std::filesystem::path& file)
{
    std::vector<std::string> presets;
    for (const std::string& settings : libx264SettingsInMovie(file)) {
        const std::size_t subme = settings.find(" subme=");
        if (subme == std::string::npos || subme + 7 >= settings.size())
            break;
        const char level = settings[subme + 7];
        presets.push_back(level == '2' ? "veryfast"
                : level == '1'             ? "superfast"
                : level == '0'             ? "ultrafast"
                                           : std::string("subme ") + level);
    }
    return presets;
}

// The video stream's profile as ffprobe names it ("High", "Constrained Baseline").
inline std::string movieVideoProfile(const std::filesystem::path& file)
{
    std::string profile = commandOutput("ffprobe -v error -select_streams v:0 -show_entries stream=profile -of csv=p=0 " + quoted(file));
    while (!profile.empty() && (profile.back() == '\n' || profile.back() == '\r'))
        profile.pop_back();
    return profile;
}

// A picture as the 8-bit grey bytes that CounterWindow::decode reads.
inline std::string greyBytes(const QImage& image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    std::string bytes;
    for (int y = 0; y < grey.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(grey.constScanLine(y)), static_cast<std::size_t>(grey.width()));
    return bytes;
}

// Offsets of the first top-level boxes of an MP4 file, by type.
inline std::vector<std::string> topLevelBoxes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> boxes;
    while (in) {
        unsigned char header[8];
        if (!in.read(reinterpret_cast<char*>(header), 8))
            break;
        std::uint64_t size = (std::uint64_t(header[0]) << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
        boxes.emplace_back(reinterpret_cast<char*>(header) + 4, 4);
        if (size == 1) {
            unsigned char large[8];
            in.read(reinterpret_cast<char*>(large), 8);
            size = 0;
            for (unsigned char b : large)
                size = (size << 8) | b;
            in.seekg(static_cast<std::streamoff>(size - 16), std::ios::cur);
        } else if (size < 8) {
            break;
        } else {
            in.seekg(static_cast<std::streamoff>(size - 8), std::ios::cur);
        }
    }
    return boxes;
}

// A child process runs `record` (a recording into a file), which calls
// `waitToBeKilled` with its recording still open: the child says so and waits
// there to be killed, as an app killed while it recorded. The child's process
// id; -1 when none could be started.
inline pid_t recordingChildWaitingToBeKilled(const std::function<void(const std::function<void()>& waitToBeKilled)>& record)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        record([&] {
            (void)!::write(ready[1], "r", 1);
            for (;;)
                ::pause();
        });
        ::_exit(1);
    }
    ::close(ready[1]);
    char answer = 0;
    const bool recorded = ::read(ready[0], &answer, 1) == 1;
    ::close(ready[0]);
    if (!recorded)
        ::waitpid(child, nullptr, 0);
    return recorded ? child : -1;
}

inline bool waitFor(const std::function<bool()>& done, double seconds = 20)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        MainThread::drainForTesting();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline void runFor(double seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    waitFor([&] { return std::chrono::steady_clock::now() >= until; }, seconds + 1);
}

// An override-redirect window at a fixed place on the test display showing a
// counter as eight black or white blocks (bit 0 leftmost), counting up every
// period on a thread of its own. Each value reaches the window whole, in one
// copy from a picture drawn beside it, so a capture never catches it half
// drawn; and each value stays up for at least a period, so a thread that wakes
// late on a busy machine moves on by one rather than catching up in a burst
// (a jump in a movie of it is then always the recorder's, never the counter's).
class CounterWindow {
public:
    static constexpr int width = 320;
    static constexpr int height = 240;
    static constexpr int blockWidth = 40;

    // managed: an ordinary window that the window manager frames and lists,
    // rather than an override-redirect one.
    explicit CounterWindow(std::chrono::milliseconds period, int x = 0, int y = 0, bool managed = false)
    {
        m_xcb = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_xcb)).data;
        m_window = xcb_generate_id(m_xcb);
        const std::uint32_t values[] = { screen->black_pixel, managed ? 0u : 1u };
        xcb_create_window(m_xcb, XCB_COPY_FROM_PARENT, m_window, screen->root, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
            width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        if (managed) {
            const char title[] = "Counter";
            xcb_change_property(m_xcb, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1, title);
            const char wmClass[] = "kivotest\0KivoTest";
            xcb_change_property(m_xcb, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
        }
        xcb_map_window(m_xcb, m_window);
        m_picture = xcb_generate_id(m_xcb);
        xcb_create_pixmap(m_xcb, screen->root_depth, m_picture, m_window, width, blockHeight);
        m_white = xcb_generate_id(m_xcb);
        m_black = xcb_generate_id(m_xcb);
        xcb_create_gc(m_xcb, m_white, m_window, XCB_GC_FOREGROUND, &screen->white_pixel);
        xcb_create_gc(m_xcb, m_black, m_window, XCB_GC_FOREGROUND, &screen->black_pixel);
        draw(0);
        m_thread = std::thread([this, period] {
            auto next = std::chrono::steady_clock::now();
            while (m_running) {
                next += period;
                std::this_thread::sleep_until(next);
                draw(++m_value);
                const auto drawn = std::chrono::steady_clock::now();
                if (drawn - next > period)
                    next = drawn;
            }
        });
    }
    ~CounterWindow()
    {
        m_running = false;
        m_thread.join();
        xcb_free_pixmap(m_xcb, m_picture);
        xcb_destroy_window(m_xcb, m_window);
        xcb_flush(m_xcb);
        xcb_disconnect(m_xcb);
    }

    int value() const { return m_value; }
    xcb_window_t window() const { return m_window; }

    // The counter read back from a grey frame of the same size; -1 when a block is unclear.
    static int decode(const std::string& grey, int frameWidth)
    {
        int value = 0;
        for (int bit = 0; bit < 8; ++bit) {
            auto level = static_cast<unsigned char>(grey[static_cast<std::size_t>(60 * frameWidth + bit * blockWidth + blockWidth / 2)]);
            if (level > 96 && level < 160)
                return -1;
            if (level >= 160)
                value |= 1 << bit;
        }
        return value;
    }

private:
    static constexpr int blockHeight = 120;

    void draw(int value)
    {
        for (int bit = 0; bit < 8; ++bit) {
            xcb_rectangle_t block { static_cast<std::int16_t>(bit * blockWidth), 0, blockWidth, blockHeight };
            xcb_poly_fill_rectangle(m_xcb, m_picture, (value >> bit) & 1 ? m_white : m_black, 1, &block);
        }
        xcb_copy_area(m_xcb, m_picture, m_window, m_white, 0, 0, 0, 0, width, blockHeight);
        xcb_flush(m_xcb);
    }

    xcb_connection_t* m_xcb = nullptr;
    xcb_window_t m_window = 0;
    xcb_pixmap_t m_picture = 0;
    xcb_gcontext_t m_white = 0;
    xcb_gcontext_t m_black = 0;
    std::atomic<bool> m_running { true };
    std::atomic<int> m_value { 0 };
    std::thread m_thread;
};

// A picture in the counter layout CounterWindow::decode reads, of its size:
// eight black or white blocks over the top half.
inline QImage counterPicture(int value)
{
    QImage picture(CounterWindow::width, CounterWindow::height, QImage::Format_RGB32);
    picture.fill(qRgb(30, 60, 90));
    QPainter painter(&picture);
    for (int bit = 0; bit < 8; ++bit)
        painter.fillRect(bit * CounterWindow::blockWidth, 0, CounterWindow::blockWidth, 120, (value >> bit) & 1 ? Qt::white : Qt::black);
    // Something that moves below, so the encoder has work in every picture.
    painter.fillRect((value * 7) % 300, 150, 20, 60, QColor(200, 40, 40));
    return picture;
}

// The counter values a recording of a CounterWindow shows, frame by frame
// (movies of another size: the counter at their top-left corner); frames
// whose blocks cannot be read are only counted.
struct CounterRun {
    std::vector<int> values;
    int unreadable = 0;
};

inline CounterRun readCounters(const std::filesystem::path& file, int width = CounterWindow::width, int height = CounterWindow::height)
{
    CounterRun run;
    for (const auto& frame : decodeGreyFrames(file, width, height)) {
        const int value = CounterWindow::decode(frame, width);
        if (value < 0)
            ++run.unreadable;
        else
            run.values.push_back(value);
    }
    return run;
}

// Stops the recording and waits for its movie; a failed stop is the test's
// failure and gives an empty path.
// What a refused start had to write through, for a failure that only another
// machine shows: the refusal's own reason, who the test runs as, and the
// owner and mode of every folder down to the recordings folder.
inline std::string refusedStartDiagnosis(std::exception_ptr error, const std::filesystem::path& folder)
{
    std::ostringstream text;
    text << recordingFailureMessage(error);
    try {
        std::rethrow_exception(error);
    } catch (const RecordingOutputRefusal& refusal) {
        text << " [" << refusal.code().message() << "]";
    } catch (...) {
    }
    text << " (euid " << ::geteuid() << ", umask line:";
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0)
            text << line.substr(6);
    text << ")";
    std::filesystem::path walked;
    for (const auto& part : folder) {
        walked /= part;
        struct stat info {};
        if (::lstat(walked.c_str(), &info) != 0) {
            text << "\n  " << walked.string() << ": " << std::strerror(errno);
            break;
        }
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
        text << "\n  " << walked.string() << ": mode " << mode << " owner " << info.st_uid;
    }
    return text.str();
}

inline std::filesystem::path stopAndWaitForMovie(ScreenRecording& recorder)
{
    std::optional<ScreenRecording::StopResult> result;
    recorder.stop([&](ScreenRecording::StopResult r) { result = r; });
    EXPECT_TRUE(waitFor([&] { return result.has_value(); }, 60));
    if (!result || !std::holds_alternative<std::filesystem::path>(*result)) {
        ADD_FAILURE() << "stop failed";
        return {};
    }
    return std::get<std::filesystem::path>(*result);
}

}
