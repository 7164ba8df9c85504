// Records the first display of the session at 1920 x 1080, 60 fps, H.264, while
// a full-screen window animates, and lets ffmpeg's x11grab record the same for
// the same time with the encoder settings ours started with (its preset, then
// every setting libx264 wrote into our movie's SEI, the GOP among them, our bit
// rate and pixel layout), so the CPU figures compare the same work; both SEI
// strings are printed and any field they disagree on. Ours and ffmpeg run in
// turns whose order alternates (ours first, then ffmpeg first). Prints what
// each file holds (frames, repeated pictures, the slots its duration spans),
// the CPU use of each (ffmpeg's whole process) and the load.
// With "sound" after the seconds, a private sound server plays a steady tone
// into its default output and ours records it too; it prints how long the
// movie's pictures and sound last beside the time recorded.
// With "area" instead, ours records a 320 x 240 area at 30 fps (the size of
// the recording flow's tests) and ffmpeg does not run: what a busy machine
// costs such a recording (slots missed, frames dropped, the deepest queue).
// Where the encoder's time went is printed too: its thread's work, its waits
// (for its helper threads, a write) and the times other work took its core;
// and where frames were lost: captures begun late, the movie times of frames
// dropped behind the encoder, when the faster preset was asked for. Each
// movie's repeated pictures are told apart by the animation's own frame
// numbers as the animation's (it drew nothing new in time) or the recorder's.
// KIVO_RECORDING_ENCODER_THREADS=n forces the software encoder's threads (0:
// the encoder's own choice) to compare with the recorder's choice.
// Run under scripts/test-session, pinned:
//   taskset -c 0,1 build/bench/RecordingBenchmark [seconds] [turns] [sound|area]

#include "Platform/MainThread.h"
#include "bench/MovieFrameCount.h"
#include "bench/RecordingBenchAnimation.h"
#include "bench/RecordingBenchSupport.h"
#include "KivoVesk/Recording/RecordingEncoder.h"
#include "testsupport/PrivateSoundServer.h"
#include "testsupport/SteadyTone.h"
#include "testsupport/X11TestRecorder.h"

#include <QCoreApplication>

#include <sys/time.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

using namespace kivo;
using namespace kivo::recordingbench;

namespace {

std::optional<MovieFrames> printMovieFrames(const char* who, const std::filesystem::path& movie, int fps = 60)
{
    auto counted = countMovieFrames(movie);
    if (!counted) {
        std::printf("%s file: unreadable\n", who);
        return counted;
    }
    std::printf("%s file: %ld frames, %ld repeated pictures, %ld distinct of %ld slots (%.2f s)\n", who, counted->frames,
        counted->repeats, counted->distinct(), counted->framePeriods(fps), counted->seconds);
    const auto gaps = counted->slotGaps(fps, 0.5);
    std::printf("%s slots without a frame: %ld in the first 0.5 s, %ld after; the longest a picture stood %.0f ms\n", who, gaps.early,
        gaps.later, 1000 * gaps.longestSeconds);
    // Where the pictures stood longest: the movie times of the first freezes
    // of over three frame periods.
    std::string freezes;
    int listed = 0;
    for (std::size_t j = 1; j < counted->times.size() && listed < 24; ++j)
        if (const double stood = counted->times[j] - counted->times[j - 1]; stood * fps > 3.5) {
            char freeze[64];
            std::snprintf(freeze, sizeof freeze, " %.2f s (%ld ms)", counted->times[j - 1], std::lround(stood * 1000));
            freezes += freeze;
            ++listed;
        }
    if (!freezes.empty())
        std::printf("%s pictures that stood over three periods, at:%s\n", who, freezes.c_str());
    return counted;
}

// Tells a movie's repeated pictures (a frame identical to the one before)
// apart by the animation's frame number they show: a repeat while the
// animation drew nothing new for over a frame period and a quarter is the
// animation's (its thread got no time), one while it drew in time is the
// recorder's (two looks within one frame of the screen). Numbers passed over
// are frames of the animation no picture shows: frames the recorder lost, or
// two drawn within one period by a late animation catching up.
void printRepeatCauses(const char* who, const std::filesystem::path& movie, const std::optional<MovieFrames>& counted,
    const RecordingBenchAnimation& animation, std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    const auto numbers = readFrameNumbers(movie, RecordingBenchAnimation::blocks, RecordingBenchAnimation::blockSize);
    if (!counted || !numbers || static_cast<long>(numbers->size()) != counted->frames) {
        std::printf("%s frame numbers: unreadable\n", who);
        return;
    }
    const auto drawn = animation.drawnAt();
    const auto late = std::chrono::microseconds(16667 * 5 / 4);
    long animationLate = 0, recorderLate = 0, heldToTheEnd = 0, passedOver = 0, misread = 0;
    for (long j : counted->repeated) {
        const long shown = (*numbers)[static_cast<std::size_t>(j)];
        if (j + 1 == counted->frames)
            ++heldToTheEnd;
        else if (shown + 1 < static_cast<long>(drawn.size()) && drawn[shown + 1] - drawn[shown] > late)
            ++animationLate;
        else
            ++recorderLate;
    }
    for (std::size_t j = 1; j < numbers->size(); ++j) {
        const long gap = (*numbers)[j] - (*numbers)[j - 1];
        if (gap > 1)
            passedOver += gap - 1;
        else if (gap < 0)
            ++misread;
    }
    std::printf("%s frames show animation frames %ld to %ld; repeated pictures: %ld the animation's (it drew nothing new for over "
                "1.25 periods), %ld the recorder's (drawn in time), %ld the last frame held to the stop; %ld animation frames passed "
                "over%s; the animation left %ld periods of the recording without a drawing\n",
        who, numbers->front(), numbers->back(), animationLate, recorderLate, heldToTheEnd, passedOver,
        misread ? " (some numbers out of order: misread)" : "", animation.periodsWithoutADrawing(from, to));
}

// Where the recorder's own repeated pictures came from, by its capture stamps
// beside the animation's: a repeat is two captures that saw the same frame of
// the animation. Either the earlier capture began late, after the animation had
// drawn the next slot's frame (a late capture), or the animation began drawing
// its next frame only after the later capture was over (the screen had not moved
// at the recorder's slot, though the animation was within its 1.25 periods).
// Also prints where the recorder's slots fall within the animation's periods.
void printRecorderRepeatCauses(const std::filesystem::path& movie, const std::optional<MovieFrames>& counted,
    const RecordingBenchAnimation& animation, const std::vector<ScreenFramePacer::CaptureStamp>& stamps)
{
    const auto numbers = readFrameNumbers(movie, RecordingBenchAnimation::blocks, RecordingBenchAnimation::blockSize);
    if (!counted || !numbers || static_cast<long>(numbers->size()) != counted->frames || stamps.empty())
        return;
    const auto drawn = animation.drawnAt();
    const auto began = animation.drawBegan();
    const auto period = std::chrono::microseconds(16667);
    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::map<long, const ScreenFramePacer::CaptureStamp*> bySlot;
    for (const auto& stamp : stamps)
        bySlot[stamp.slot] = &stamp;
    const auto stampOf = [&](long frame) -> const ScreenFramePacer::CaptureStamp* {
        const auto found = bySlot.find(stamps.front().slot + std::lround(counted->times[static_cast<std::size_t>(frame)] * 60));
        return found == bySlot.end() ? nullptr : found->second;
    };
    // Where in the animation's period the recorder's slots fall: its slot
    // minus the animation's due time before it.
    const auto phaseOf = [&](const ScreenFramePacer::CaptureStamp& stamp) {
        return std::fmod(std::fmod(ms(stamp.due - animation.dueAt(0)), ms(period)) + ms(period), ms(period));
    };
    long lateCapture = 0, animationAfter = 0, neither = 0;
    std::printf("kivo:   the recorder's captures were due %.1f ms after the animation's due times at the start, %.1f ms at the end\n",
        phaseOf(stamps.front()), phaseOf(stamps.back()));
    for (long j : counted->repeated) {
        const long shown = (*numbers)[static_cast<std::size_t>(j)];
        if (j + 1 == counted->frames || shown + 1 >= static_cast<long>(began.size()))
            continue;
        if (drawn[shown + 1] - drawn[shown] > period * 5 / 4)
            continue; // the animation's own
        const auto* before = stampOf(j - 1);
        const auto* at = stampOf(j);
        if (!before || !at)
            continue;
        const bool late = before->began - before->due > period / 4 && began[shown] > before->due;
        const bool after = !late && began[shown + 1] > at->ended;
        lateCapture += late ? 1 : 0;
        animationAfter += after && !late ? 1 : 0;
        neither += !late && !after ? 1 : 0;
        std::printf("kivo:     repeat at %.3f s (animation frame %ld): captures began %+.1f and %+.1f ms from their slots (took %.1f, %.1f ms); "
                    "the animation began frame %ld %+.1f ms from the later capture's start, %+.1f ms from its own due time%s\n",
            counted->times[static_cast<std::size_t>(j)], shown, ms(before->began - before->due), ms(at->began - at->due),
            ms(before->ended - before->began), ms(at->ended - at->began), shown + 1, ms(began[shown + 1] - at->began),
            ms(began[shown + 1] - animation.dueAt(shown + 1)), late ? "; the earlier capture began late, after the frame it shows was begun" : "");
    }
    std::printf("kivo:   the recorder's repeats: %ld after a late capture, %ld the animation drawing after the later capture, %ld neither "
                "(on-time captures at the moment the animation drew)\n",
        lateCapture, animationAfter, neither);
    // Why captures began late: the one before ran into their slot, or the
    // thread woke late from its wait for the slot.
    long overran = 0, wokeLate = 0;
    std::vector<double> took;
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        took.push_back(ms(stamps[i].ended - stamps[i].began));
        if (stamps[i].began - stamps[i].due <= period / 4)
            continue;
        if (i > 0 && stamps[i - 1].ended > stamps[i].due)
            ++overran;
        else
            ++wokeLate;
    }
    std::sort(took.begin(), took.end());
    const auto at = [&](double q) { return took[static_cast<std::size_t>(q * static_cast<double>(took.size() - 1))]; };
    // Where the capture lost slots: the slots it passed over after a capture
    // that ran long or began late, by their time from the first capture's slot.
    std::string passed;
    int listed = 0;
    for (std::size_t i = 1; i < stamps.size() && listed < 24; ++i)
        if (const long skipped = stamps[i].slot - stamps[i - 1].slot - 1; skipped > 0) {
            char pass[128];
            std::snprintf(pass, sizeof pass, " %.2f s (%ld after a capture of %ld ms begun %ld ms late)",
                ms(stamps[i - 1].due - stamps.front().due) / 1000, skipped, std::lround(ms(stamps[i - 1].ended - stamps[i - 1].began)),
                std::lround(ms(stamps[i - 1].began - stamps[i - 1].due)));
            passed += pass;
            ++listed;
        }
    if (!passed.empty())
        std::printf("kivo:   slots the capture passed over, at:%s\n", passed.c_str());
    std::printf("kivo:   captures begun over a quarter frame late: %ld after the one before ran into their slot, %ld woke late; "
                "a capture took %.1f ms (median), %.1f (90 %%), %.1f (99 %%), %.1f ms (longest)\n",
        overran, wokeLate, at(0.5), at(0.9), at(0.99), took.back());
}

// Where the slots without a frame fall, second by second of the movie, and
// what lost them: frames the writer dropped behind the encoder, slots the
// capture passed over (after one that ran long or began late); a gap that
// neither explains is the file's alone. Only seconds that lost any are listed.
void printLostSlotsBySecond(const std::optional<MovieFrames>& counted, const ScreenRecorder::Counters& counters, int fps)
{
    if (!counted || counted->times.empty())
        return;
    std::map<long, std::array<long, 3>> bySecond; // gaps in the file, dropped, passed over
    for (std::size_t j = 1; j < counted->times.size(); ++j) {
        const long missing = std::lround((counted->times[j] - counted->times[j - 1]) * fps) - 1;
        for (long k = 1; k <= missing; ++k)
            ++bySecond[static_cast<long>(counted->times[j - 1] + static_cast<double>(k) / fps)][0];
    }
    for (double at : counters.droppedSeconds)
        ++bySecond[static_cast<long>(at)][1];
    const auto& stamps = counters.captureStamps;
    for (std::size_t i = 1; i < stamps.size(); ++i)
        if (const long skipped = stamps[i].slot - stamps[i - 1].slot - 1; skipped > 0)
            bySecond[(stamps[i - 1].slot - stamps.front().slot + 1) / fps][2] += skipped;
    std::string listed;
    for (const auto& [second, lost] : bySecond) {
        char bySecondText[96];
        std::snprintf(bySecondText, sizeof bySecondText, " %ld:%ld/%ld/%ld", second, lost[0], lost[1], lost[2]);
        listed += bySecondText;
    }
    std::printf("kivo:   slots lost by second of the movie (second: without a frame / dropped behind the encoder / passed over by the "
                "capture):%s\n",
        listed.empty() ? " none" : listed.c_str());
}

// Each stream's start and duration as ffprobe reads them from the file (a
// sound that begins late starts after the pictures).
void printStreamDurations(const std::filesystem::path& movie)
{
    QByteArray lines;
    if (!runTool(QStringLiteral("ffprobe"),
            { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"), QStringLiteral("stream=codec_type,start_time,duration"),
                QStringLiteral("-of"), QStringLiteral("csv=p=0"), pathArgument(movie) },
            60'000, &lines))
        return;
    for (const QByteArray& line : lines.trimmed().split('\n'))
        std::printf("kivo:   stream %s s\n", line.constData());
}

// The settings libx264 wrote into a movie's first picture (an SEI message:
// "x264 - core N ... options: cabac=1 ref=1 ..."), empty when there are none.
std::string x264SettingsOf(const std::filesystem::path& movie)
{
    std::ifstream file(movie, std::ios::binary);
    std::string head(4 << 20, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(file.gcount()));
    const auto core = head.find("x264 - core");
    const auto options = core == std::string::npos ? core : head.find("options: ", core);
    if (options == std::string::npos)
        return {};
    const auto from = options + 9;
    return head.substr(from, head.find('\0', from) - from);
}

std::vector<std::pair<std::string, std::string>> x264Fields(const std::string& settings)
{
    std::vector<std::pair<std::string, std::string>> fields;
    std::istringstream words(settings);
    for (std::string word; words >> word;)
        if (const auto equals = word.find('='); equals != std::string::npos)
            fields.emplace_back(word.substr(0, equals), word.substr(equals + 1));
    return fields;
}

// The settings as libx264's own options (x264-params), for an ffmpeg that is
// to encode as the movie was: the fields libx264 reads back as written, and
// those it writes in another form (deblock, aq, deadzone, the partitions)
// turned into the options that set them. What only describes the machine or
// the rate control's state (threads, slices, the bit rate: given apart) is left out.
std::string x264ParamsFor(const std::string& settings)
{
    static const std::set<std::string> readBack { "cabac", "ref", "me", "subme", "psy", "mixed_ref", "me_range", "chroma_me", "trellis", "8x8dct",
        "fast_pskip", "chroma_qp_offset", "nr", "constrained_intra", "bframes", "b_pyramid", "b_adapt", "b_bias", "direct", "weightb", "open_gop",
        "weightp", "keyint", "keyint_min", "scenecut", "intra_refresh", "rc_lookahead", "mbtree", "qcomp", "qpmin", "qpmax", "qpstep",
        "sync_lookahead", "bluray_compat", "interlaced" };
    std::string params;
    const auto add = [&](const std::string& key, const std::string& value) { params += (params.empty() ? "" : ":") + key + "=" + value; };
    for (auto [key, value] : x264Fields(settings)) {
        if (key == "psy_rd") {
            std::replace(value.begin(), value.end(), ':', ',');
            add("psy-rd", value);
        } else if (key == "deblock") {
            const auto parts = QString::fromStdString(value).split(':');
            if (parts.value(0) == "0")
                add("no-deblock", "1");
            else
                add("deblock", (parts.value(1) + "," + parts.value(2)).toStdString());
        } else if (key == "aq") {
            const auto parts = QString::fromStdString(value).split(':');
            add("aq-mode", parts.value(0).toStdString());
            if (parts.size() > 1)
                add("aq-strength", parts.value(1).toStdString());
        } else if (key == "deadzone") {
            const auto parts = QString::fromStdString(value).split(',');
            add("deadzone-inter", parts.value(0).toStdString());
            add("deadzone-intra", parts.value(1).toStdString());
        } else if (key == "decimate") {
            add("dct-decimate", value);
        } else if (key == "ip_ratio") {
            add("ipratio", value);
        } else if (key == "analyse") {
            // intra:inter as bit masks; the inter mask names the partitions searched.
            const long inter = QString::fromStdString(value).section(':', 1).toLong(nullptr, 16);
            std::string partitions;
            for (const auto& [bit, name] : { std::pair { 0x1L, "i4x4" }, { 0x2L, "i8x8" }, { 0x10L, "p8x8" }, { 0x20L, "p4x4" }, { 0x100L, "b8x8" } })
                if (inter & bit) {
                    // Appended piece by piece: a temporary string begun with a
                    // literal made GCC 12 at -O3 warn of a copy of impossible size.
                    if (!partitions.empty())
                        partitions += ',';
                    partitions += name;
                }
            add("partitions", partitions.empty() ? "none" : partitions);
        } else if (readBack.count(key)) {
            add(key, value);
        }
    }
    return params;
}

// The fields two settings strings disagree on, "key ours/theirs".
std::string x264Differences(const std::string& ours, const std::string& theirs)
{
    std::map<std::string, std::string> theirFields;
    for (const auto& [key, value] : x264Fields(theirs))
        theirFields[key] = value;
    std::string differences;
    for (const auto& [key, value] : x264Fields(ours))
        if (theirFields[key] != value)
            differences += " " + key + " " + value + "/" + theirFields[key];
    return differences;
}

// ffmpeg's x11grab doing our encoder's work: our starting preset, then every
// setting our movie's SEI names (its GOP among them), our bit rate and pixel
// layout (NV12). Its cost is that of its whole process.
ProcessRun recordWithFfmpeg(const std::string& display, double seconds, const std::filesystem::path& movie, const std::string& preset,
    const std::string& ourSettings)
{
    const auto bitRate = RecordingEncoder::bitRate(RecordingCodec::h264, 1920, 1080, 60);
    std::vector<std::string> arguments { "-hide_banner", "-nostats", "-loglevel", "error", "-y", "-f", "x11grab", "-framerate", "60",
        "-video_size", "1920x1080", "-i", display + "+0,0", "-t", QString::number(seconds).toStdString(), "-c:v", "libx264", "-preset", preset,
        "-tune", "zerolatency", "-pix_fmt", "nv12", "-bf", "0", "-b:v", std::to_string(bitRate) };
    // The GOP, and the encoder's threads: ours chooses how many from the
    // cores free at its start, and the slices follow them (zero latency
    // encodes a picture's slices side by side), so they are part of the work.
    for (const auto& [key, value] : x264Fields(ourSettings))
        if (key == "keyint")
            arguments.insert(arguments.end(), { "-g", value });
        else if (key == "threads")
            arguments.insert(arguments.end(), { "-threads", value });
    if (const std::string params = x264ParamsFor(ourSettings); !params.empty())
        arguments.insert(arguments.end(), { "-x264-params", params });
    arguments.push_back(movie.string());
    return measureProcess("ffmpeg", arguments, static_cast<int>(seconds * 1000) + 60'000);
}

}

struct OurRecording {
    bool recorded = false;
    double cpuSeconds = 0;
    std::string preset; // the software encoder's preset at the start
    std::string settings; // libx264's settings as the movie's SEI holds them
};

// One recording by ours, its figures printed; its movie is removed once read.
OurRecording recordOurs(ScreenRecorder& recorder, const RecordingTarget& target, const RecordingOptions& options, double seconds,
    const std::filesystem::path& folder, const RecordingBenchAnimation& animation, bool smallArea)
{
    OurRecording run;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    const auto ownFrom = std::chrono::steady_clock::now();
    bool started = false, answered = false;
    recorder.start(target, options, "", folder, std::nullopt, [&](std::exception_ptr e) {
        started = !e;
        answered = true;
    });
    // The recording opens on the recorder's start worker; its answer comes through the main thread.
    while (!answered) {
        MainThread::drainForTesting();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!started)
        return run;
    const double startSeconds = wallSince(ownFrom);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        MainThread::drainForTesting();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::optional<ScreenRecording::StopResult> result;
    recorder.stop([&](ScreenRecording::StopResult r) { result = r; });
    while (!result) {
        MainThread::drainForTesting();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double ownCpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    const auto ownTo = std::chrono::steady_clock::now();
    auto counters = recorder.lastCounters();
    run.recorded = true;
    run.cpuSeconds = ownCpu;
    std::printf("kivo:   %.0f s, %ld frames appended, %ld slots skipped by capture, %ld frames dropped by the encoder queue, "
                "CPU %.0f%%\n",
        seconds, counters.appended, counters.skippedSlots, counters.droppedByWriter, 100 * ownCpu / seconds);
    std::printf("kivo:   encoder %s, capture %.2f ms a frame on its thread; %ld captures began over half a frame late (the "
                "latest %.0f ms); the captures moved within their slots %ld times\n",
        counters.videoEncoder.c_str(), counters.captureMilliseconds, counters.lateCaptures, counters.longestCaptureLateMilliseconds,
        counters.capturePhaseMoves);
    std::printf("kivo:   the recording started %.0f ms after it was asked for\n", 1000 * startSeconds);
    if (!counters.startingPreset.empty())
        std::printf("kivo:   the encoder started with the preset %s (%s cores free as it started)\n", counters.startingPreset.c_str(),
            counters.freeCoresAtStart ? QByteArray::number(*counters.freeCoresAtStart, 'f', 2).constData() : "unmeasured");
    if (counters.presetStepSeconds)
        std::printf("kivo:   the faster preset was asked for at %.2f s\n", *counters.presetStepSeconds);
    if (!counters.droppedSeconds.empty()) {
        std::printf("kivo:   frames dropped at");
        for (std::size_t i = 0; i < std::min<std::size_t>(counters.droppedSeconds.size(), 64); ++i)
            std::printf(" %.2f", counters.droppedSeconds[i]);
        std::printf(" s\n");
    }
    if (counters.frameBuffersMade)
        std::printf("kivo:   %ld frame buffers made for %ld captured frames\n", *counters.frameBuffersMade, counters.captured);
    std::printf("kivo:   recorded %.3f s\n", counters.recordedSeconds);
    std::printf("kivo:   at most %d frames (%.1f MB) waited for the encoder, one for up to %.0f ms\n", counters.deepestEncodeBacklog,
        counters.largestEncodeBacklogMegabytes, counters.encodeProfile.longestQueueSeconds * 1000);
    const RecordingEncodeProfile& profile = counters.encodeProfile;
    if (profile.pictures > 0)
        std::printf("kivo:   encoding %ld pictures took %.2f s (%.2f ms each, the longest %.0f ms), its thread on a core %.2f s; "
                    "%.1f waits and %.2f preemptions a picture; writes %.2f s, the longest %.1f ms\n",
            profile.pictures, profile.encodeSeconds, 1000 * profile.encodeSeconds / profile.pictures, 1000 * profile.longestEncodeSeconds,
            profile.encodeCpuSeconds, static_cast<double>(profile.waits) / profile.pictures,
            static_cast<double>(profile.preemptions) / profile.pictures, profile.writeSeconds, 1000 * profile.longestWriteSeconds);
    if (const char* busy = std::getenv("KIVO_RECORDING_BUSY_START_ENCODING"))
        std::printf("kivo:   the busy start's encoding forced to %s\n", busy);
    if (const char* threads = std::getenv("KIVO_RECORDING_ENCODER_THREADS"))
        std::printf("kivo:   encoder threads forced to %s\n", threads);
    if (const auto* movie = std::get_if<std::filesystem::path>(&*result)) {
        std::printf("kivo:   file %.1f MB\n", fileMegabytes(*movie));
        const auto counted = printMovieFrames("kivo:  ", *movie, smallArea ? 30 : 60);
        printLostSlotsBySecond(counted, counters, smallArea ? 30 : 60);
        if (!smallArea) {
            printRepeatCauses("kivo:  ", *movie, counted, animation, ownFrom, ownTo);
            printRecorderRepeatCauses(*movie, counted, animation, counters.captureStamps);
        }
        printStreamDurations(*movie);
        run.settings = x264SettingsOf(*movie);
        run.preset = counters.startingPreset;
        std::filesystem::remove(*movie);
    }
    return run;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20;
    bool withSound = false, smallArea = false;
    int turns = 4;
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        withSound = withSound || word == "sound";
        smallArea = smallArea || word == "area";
        if (std::atoi(argv[i]) > 0)
            turns = std::atoi(argv[i]);
    }
    const auto folder = std::filesystem::temp_directory_path() / ("kivo-recording-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::optional<test::PrivateSoundServer> soundServer;
    std::optional<test::SteadyTone> tone;
    if (withSound) {
        soundServer.emplace(folder / "runtime");
        if (!soundServer->ready() || !test::PrivateSoundServer::pactl({ "set-default-sink", "spk" })) {
            std::cerr << "no sound server\n";
            return 1;
        }
        tone.emplace("spk");
    }
    RecordingBenchAnimation animation;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    test::X11TestRecorder desk;
    auto service = desk.service;
    ScreenRecorder& recorder = *desk.recorder;
    RecordingOptions options;
    options.frameRate = smallArea ? RecordingFrameRate::fps30 : RecordingFrameRate::fps60;
    options.systemAudio = withSound;
    auto screens = service->screens();
    const ScreenDescription* first = nullptr;
    for (const auto& s : screens)
        if (s.displayID && s.appKitFrame.x() == 0)
            first = &s;
    if (!first) {
        std::cerr << "no display\n";
        return 1;
    }
    const RecordingTarget target = smallArea ? RecordingTarget::area(*first->displayID, QRectF(200, 200, 320, 240))
                                             : RecordingTarget::display(*first->displayID);
    if (smallArea) {
        recordOurs(recorder, target, options, seconds, folder, animation, true);
        std::printf("load average at the end: %s\n", loadAverage().c_str());
        std::filesystem::remove_all(folder);
        return 0;
    }

    // Turns of ours and ffmpeg, the order reversed on every other turn; ffmpeg
    // takes the preset and settings ours started with in the turn's recording
    // (the first turn's when ffmpeg goes first).
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ":0";
    const auto ffmpegMovie = folder / "ffmpeg.mp4";
    // By the preset ours started on: the busy start's and the usual one are different work.
    std::map<std::string, std::vector<double>> ourCpu, ffmpegCpu, ratios;
    OurRecording last;
    for (int turn = 0; turn < turns; ++turn) {
        double ownCpu = 0, theirCpu = 0;
        std::string theirSettings;
        for (int side = 0; side < 2; ++side) {
            std::printf("turn %d, %s, load %s\n", turn, (side == 0) == (turn % 2 == 0) ? "ours" : "ffmpeg", loadAverage().c_str());
            if ((side == 0) == (turn % 2 == 0)) {
                last = recordOurs(recorder, target, options, seconds, folder, animation, false);
                if (!last.recorded)
                    return 1;
                ownCpu = last.cpuSeconds;
                std::printf("kivo:   started on %s; its SEI: %s\n", last.preset.c_str(), last.settings.c_str());
                continue;
            }
            if (last.settings.empty()) {
                std::printf("ffmpeg: not run: our movie holds no x264 settings to give it\n");
                continue;
            }
            const auto ffmpegFrom = std::chrono::steady_clock::now();
            const ProcessRun run = recordWithFfmpeg(display, seconds, ffmpegMovie, last.preset.empty() ? "veryfast" : last.preset, last.settings);
            const auto ffmpegTo = std::chrono::steady_clock::now();
            if (!run.succeeded) {
                std::printf("ffmpeg: failed\n");
                continue;
            }
            theirCpu = run.cpuSeconds;
            theirSettings = x264SettingsOf(ffmpegMovie);
            std::printf("ffmpeg: CPU %.0f%%, file %.1f MB; preset %s; its SEI: %s\n", 100 * run.cpuSeconds / seconds, fileMegabytes(ffmpegMovie),
                last.preset.c_str(), theirSettings.c_str());
            const auto theirFrames = printMovieFrames("ffmpeg:", ffmpegMovie);
            printRepeatCauses("ffmpeg:", ffmpegMovie, theirFrames, animation, ffmpegFrom, ffmpegTo);
            if (!theirFrames || theirFrames->seconds < 0.95 * seconds) {
                std::printf("ffmpeg: it stopped before the time asked for: left out\n");
                theirCpu = 0;
            }
            std::filesystem::remove(ffmpegMovie);
        }
        // Ours chooses its starting encoding from the cores free as it starts;
        // when ffmpeg went first it was given the one ours chose before, and a
        // turn whose two movies were encoded differently is not the same work.
        const std::string differences = x264Differences(last.settings, theirSettings);
        if (ownCpu > 0 && theirCpu > 0 && !differences.empty())
            std::printf("turn %d: not the same work, left out: the SEI strings differ (ours/ffmpeg):%s\n", turn, differences.c_str());
        else if (ownCpu > 0 && theirCpu > 0)
            std::printf("turn %d: the SEI strings are the same\n", turn);
        if (ownCpu > 0 && theirCpu > 0 && differences.empty()) {
            ourCpu[last.preset].push_back(ownCpu);
            ffmpegCpu[last.preset].push_back(theirCpu);
            ratios[last.preset].push_back(ownCpu / theirCpu);
            std::printf("turn %d: CPU ours %.2f s, ffmpeg %.2f s: ours / ffmpeg %.2fx\n", turn, ownCpu, theirCpu, ownCpu / theirCpu);
        }
    }
    for (const auto& [preset, turnRatios] : ratios)
        std::printf("started on %s, over %zu turns: CPU ours %.0f%%, ffmpeg %.0f%% (medians); ours / ffmpeg %.2fx (median of the turns' ratios)\n",
            preset.c_str(), turnRatios.size(), 100 * median(ourCpu[preset]) / seconds, 100 * median(ffmpegCpu[preset]) / seconds, median(turnRatios));
    std::printf("load average at the end: %s\n", loadAverage().c_str());
    std::filesystem::remove_all(folder);
    return 0;
}
