// Movies cut short (copied or downloaded in part), made by ffmpeg and cut in
// the middle of one of their packets: how long they are, what the review
// shows at their end and what an export holds, against ffprobe's packets of
// the whole file and ffmpeg's decode of the export.

#include "KivoVesk/VideoEdit/MovieFrameReader.h"
#include "KivoVesk/VideoEdit/VideoEditError.h"
#include "KivoVesk/VideoEdit/VideoEditExport.h"
#include "KivoVesk/VideoEdit/VideoSourceInfo.h"
#include "RecordingTestSupport.h"
#include "ReviewedPictureSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

using namespace kivo;
using namespace kivo::recordingtest;

namespace movieCutShortTestLocal {

struct MoviePacket {
    std::string type; // "video" or "audio"
    double pts = 0;
    long long pos = 0;
    long long size = 0;
    bool key = false;
};

// ffprobe's packets of a file, in the order the file holds them.
std::vector<MoviePacket> probedPackets(const std::filesystem::path& file)
{
    std::vector<MoviePacket> packets;
    std::istringstream lines(
        commandOutput("ffprobe -v error -show_entries packet=codec_type,pts_time,pos,size,flags -of csv=p=0 " + quoted(file)));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ',');)
            fields.push_back(field);
        // MPEG-TS places some sound packets nowhere in the file.
        if (fields.size() < 5 || fields[1] == "N/A" || fields[3] == "N/A")
            continue;
        // ffprobe writes its own order: type, time, size, position, flags.
        packets.push_back({ fields[0], std::stod(fields[1]), std::stoll(fields[3]), std::stoll(fields[2]), fields[4].find('K') != std::string::npos });
    }
    return packets;
}

// What a file cut at `size` bytes holds, by ffprobe's packets of the whole
// file: where each stream runs out (the earliest time a packet it no longer
// holds whole would show at), where the first of them does (the cut; none
// for a whole file), and the times of the pictures before it, in order, on
// the movie's clock.
struct HeldPart {
    std::map<std::string, double> runsOut;
    std::set<std::string> holdsSome;
    double cut = std::numeric_limits<double>::infinity();
    std::vector<double> pictureTimes;
};

HeldPart heldPart(const std::vector<MoviePacket>& packets, double start, long long size)
{
    HeldPart held;
    for (const auto& packet : packets) {
        if (packet.pos + packet.size > size && (!held.runsOut.count(packet.type) || packet.pts - start < held.runsOut[packet.type]))
            held.runsOut[packet.type] = packet.pts - start;
        if (packet.pos + packet.size <= size)
            held.holdsSome.insert(packet.type);
    }
    // A stream of which the file holds nothing whole (sound cut inside its
    // first packet) ends nothing: the pictures play without it.
    for (const auto& [type, at] : held.runsOut)
        if (held.holdsSome.count(type))
            held.cut = std::min(held.cut, at);
    for (const auto& packet : packets)
        if (packet.type == "video" && packet.pts - start < held.cut - 1e-4)
            held.pictureTimes.push_back(packet.pts - start);
    std::sort(held.pictureTimes.begin(), held.pictureTimes.end());
    return held;
}

// MPEG-TS carries each packet in small packets of its own, one after
// another: where a packet lies in the file runs from its position to the next
// one's in the file (or the file's end), more than its size. ffprobe lists a
// stream's packet only once the next one of that stream begins.
std::vector<MoviePacket> withTransportSpans(std::vector<MoviePacket> packets, long long fileSize)
{
    std::sort(packets.begin(), packets.end(), [](const MoviePacket& a, const MoviePacket& b) { return a.pos < b.pos; });
    for (std::size_t i = 0; i < packets.size(); ++i)
        packets[i].size = (i + 1 < packets.size() ? packets[i + 1].pos : fileSize) - packets[i].pos;
    return packets;
}

double probedStart(const std::filesystem::path& file)
{
    return std::stod(commandOutput("ffprobe -v error -show_entries format=start_time -of csv=p=0 " + quoted(file)));
}

// Where the index of the fragment (moof box) before a place in a fragmented MP4 begins.
long long fragmentIndexAt(const std::filesystem::path& file, long long before)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::size_t type = bytes.rfind("moof", static_cast<std::size_t>(before));
    EXPECT_NE(type, std::string::npos);
    return type == std::string::npos ? 0 : static_cast<long long>(type) - 4;
}

// The frame numbers drawn in a movie's pictures, as ffmpeg decodes them.
std::vector<int> counters(const std::filesystem::path& file)
{
    std::vector<int> shown;
    for (const auto& frame : decodeGreyFrames(file, 320, 240))
        shown.push_back(CounterWindow::decode(frame, 320));
    return shown;
}

std::vector<int> countersFrom(int first, int end)
{
    std::vector<int> expected;
    for (int n = first; n < end; ++n)
        expected.push_back(n);
    return expected;
}

// The picture the review shows for a time, and where it says the file's pictures and sound end.
struct ReviewedPicture {
    double time = -1;
    int counter = -1;
    std::optional<double> cut;
};

ReviewedPicture reviewedPictureAt(const std::filesystem::path& movie, double seconds)
{
    const ReviewedFrame shown = reviewedFrameAt(movie, seconds);
    EXPECT_EQ(shown.failure, "");
    ReviewedPicture result;
    result.cut = shown.cut;
    if (!shown.image.isNull()) {
        result.time = shown.time;
        QImage grey = shown.image.convertToFormat(QImage::Format_Grayscale8);
        std::string luma;
        for (int y = 0; y < grey.height(); ++y)
            luma.append(reinterpret_cast<const char*>(grey.constScanLine(y)), static_cast<std::size_t>(grey.width()));
        result.counter = CounterWindow::decode(luma, 320);
    }
    return result;
}

// A Matroska file's clusters made to say no size, as a browser's recorder
// writes them while it records (ffmpeg writes each cluster's size, even to a
// pipe): each cluster's size, in the width it has, set to all ones.
void sayNoClusterSizes(const std::filesystem::path& file)
{
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto width = [&](std::size_t at) { return at < bytes.size() && bytes[at] ? std::countl_zero(std::uint8_t(bytes[at])) + 1 : 0; };
    int clusters = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t sizeAt = at + static_cast<std::size_t>(width(at));
        const int sizeWidth = width(sizeAt);
        ASSERT_GT(sizeWidth, 0) << "an element at " << at;
        std::uint64_t size = std::uint8_t(bytes[sizeAt]) & (0xff >> sizeWidth);
        for (int i = 1; i < sizeWidth; ++i)
            size = size << 8 | std::uint8_t(bytes[sizeAt + static_cast<std::size_t>(i)]);
        const std::size_t data = sizeAt + static_cast<std::size_t>(sizeWidth);
        if (bytes.compare(at, 4, "\x1f\x43\xb6\x75") == 0) {
            bytes[sizeAt] = static_cast<char>(0xff >> (sizeWidth - 1));
            for (int i = 1; i < sizeWidth; ++i)
                bytes[sizeAt + static_cast<std::size_t>(i)] = static_cast<char>(0xff);
            ++clusters;
        }
        // The segment (of no size, written to a pipe) is read into.
        at = bytes.compare(at, 4, "\x18\x53\x80\x67") == 0 ? data : data + size;
    }
    ASSERT_GT(clusters, 1);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

class MovieCutShort : public testing::Test {
protected:
    void SetUp() override { SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe"); }

    test::TemporaryFolder folder;
};

}
using namespace movieCutShortTestLocal;

// Each file is cut in the middle of a packet of its pictures or sound; it then
// lasts until the first of its streams runs out: to the earliest time a packet
// it no longer holds would show at, by ffprobe's packets of the whole file.
// The review shows the last picture before that at any later time, an
// unedited export holds exactly the pictures before it and its sound (not a
// copy of the broken file), a trimmed one its own part, and ffmpeg decodes
// both without a complaint.
TEST_F(MovieCutShort, EndsWhereTheFirstStreamRunsOutInTheReviewAndTheExport)
{
    // The counter movies other suites of this binary make too (made once).
    const auto counter4 = makeCounterMovie(folder.path(), 4, 4);
    const auto bFrames = folder / "b-frames.mp4";
    std::filesystem::rename(counter4, bFrames);
    ASSERT_NE(commandOutput("ffprobe -v error -select_streams v -show_entries stream=has_b_frames -of csv=p=0 " + quoted(bFrames)), "0\n");
    const auto longerSound = makeCounterMovie(folder.path(), 1, 2);
    struct Case {
        std::string name;
        std::string arguments; // made from `from`
        std::filesystem::path from;
        std::string cutType; // the packet the cut lies in: the first of this type showing at or after `at` seconds
        double at; // below 0: the packet of that type this many from the file's end (the last sound after the last picture)
        bool trimmed; // exported trimmed too (an edit), besides unedited
        // MPEG-TS: the cut lies between two of the file's 188-byte packets
        // inside the picture or sound, where no packet is held in part.
        bool betweenPackets = false;
        // Above 0: the cut lies this many bytes into the packet, not in its
        // middle; below 0, this many into the fragment's index before it.
        long long bytesIn = 0;
        // The cut lies exactly where the packet ends (in MPEG-TS, where the
        // last of the small packets carrying it ends).
        bool atItsEnd = false;
    };
    // A movie at a high rate with one key picture: the pictures after it fill
    // many times the bytes the end of a file is first read from.
    const std::string highRate = "-t 2 -vf noise=alls=30:allf=t -c:v libx264 -threads 1 -preset ultrafast -qp 0 -g 600 -c:a copy";
    const std::vector<Case> cases {
        { "B-frames, index in front — ½.mp4", "-c copy -movflags faststart", bFrames, "video", 1.1, false },
        { "cut in its sound.mp4", "-c copy -movflags faststart", longerSound, "audio", 1.5, true },
        { "B-frames.mkv", "-c copy", bFrames, "video", 1.6, true },
        { "vp8 and vorbis.webm", "-c:v libvpx -deadline realtime -cpu-used 8 -threads 1 -b:v 1M -c:a libvorbis", bFrames, "video", 1.8, false },
        // Only the last sound is missing, every picture is whole.
        { "cut in its last sound — ½.mkv", "-c copy", bFrames, "audio", -4, true },
        { "cut in its last sound.webm", "-c:v libvpx -deadline realtime -cpu-used 8 -threads 1 -b:v 1M -c:a libopus", bFrames, "audio", -2, false },
        // Sound that outlasts the pictures, cut in its last packet, the one
        // before it a short block (128 samples): it ends 3 ms before the
        // length the file says, where the movie was taken for whole.
        { "vp8 and vorbis cut in its last sound \u2014 \u05e7\u05dc\u05d9\u05e4.webm",
            "-c:v libvpx -deadline realtime -cpu-used 8 -threads 1 -b:v 1M -c:a libvorbis", longerSound, "audio", -1, false },
        { "B-frames \u2014 \u05e7\u05dc\u05d9\u05e4.ts", "-c copy", bFrames, "video", 1.6, true },
        { "cut in its last sound \u2014 \u00bd.ts", "-c copy", bFrames, "audio", -1, false },
        { "cut in its last sound between packets.ts", "-c copy", bFrames, "audio", -1, false, true },
        // Inside the first 188-byte packet of the last sound: what the file
        // holds of it begins no sound, and the sound before it is whole.
        { "cut as its last sound begins \u2014 \u00bd.ts", "-c copy", bFrames, "audio", -1, false, false, 37 },
        // No sound to end it first: the picture held in part is never shown.
        { "no sound \u2014 \u0645\u0642\u0637\u0639.ts", "-an -c copy", bFrames, "video", 1.6, true },
        // A picture's packets end at the cut and its length is not said: only
        // its decode tells it is held in part.
        { "between packets \u2014 \u05e7\u05dc\u05d9\u05e4.ts", "-c copy", bFrames, "video", 1.6, true, true },
        { "between packets, no B-frames or sound.ts", "-an -c:v libx264 -bf 0 -g 30", bFrames, "video", 1.6, false, true },
        { "HEVC between packets, no B-frames \u2014 \u0645\u0642\u0637\u0639.ts",
            "-c:v libx265 -x265-params log-level=error:pools=1:frame-threads=1:bframes=0 -c:a copy", bFrames, "video", 1.6, false, true },
        { "HEVC between packets, no sound.ts", "-an -c:v libx265 -x265-params log-level=error:pools=1:frame-threads=1", bFrames, "video", 1.6, true,
            true },
        // The picture's length said (by its packets' headers), and not held.
        { "between packets, lengths said.ts", "-c copy -omit_video_pes_length 0", bFrames, "video", 1.6, false, true },
        // Cut before the sound's second packet (several tenths of a second of
        // it) in the file: the sound held plays to its end.
        { "cut in its first half second \u2014 \u0645\u0642\u0637\u0639.ts", "-c copy", bFrames, "video", 0.4, false },
        // Inside the first sound packet, its head held or not: no sound is
        // whole, and the pictures before it play without sound.
        { "first sound cut \u2014 \u05e7\u05dc\u05d9\u05e4.ts", "-c copy", bFrames, "audio", 0, false },
        { "first sound cut 10 bytes in.ts", "-c copy", bFrames, "audio", 0, false, false, 10 },
        { "first sound cut 250 bytes in \u2014 \u00bd.ts", "-c copy", bFrames, "audio", 0, false, false, 250 },
        // Inside the index of the last fragment, which its key picture opens
        // (its pictures show a fifteenth of a second late, B-frames).
        { "fragmented, cut in its last fragment's index.mp4", "-c copy -movflags frag_keyframe+empty_moov", bFrames, "video", 3.05, false, false, -20 },
        // A fragment holds its pictures first, then its sound: every picture
        // of the first is whole, and the movie is cut all the same.
        { "fragmented, first sound cut \u2014 \u05e7\u05dc\u05d9\u05e4.mp4", "-c copy -movflags frag_keyframe+empty_moov", bFrames, "audio", 0, true },
        // Cut exactly where a picture ends: with B-frames, pictures it shows
        // before are missing, and so is the sound the writer held back.
        { "at a picture's end \u2014 \u05e7\u05dc\u05d9\u05e4.ts", "-c copy", bFrames, "video", 1.6, true, false, 0, true },
        { "at a picture's end, no sound.ts", "-an -c copy", bFrames, "video", 1.6, false, false, 0, true },
        { "HEVC at a picture's end.ts", "-c:v libx265 -x265-params log-level=error:pools=1:frame-threads=1 -c:a copy", bFrames, "video", 1.6, false, false, 0,
            true },
        { "at a picture's end \u2014 \u00bd.mp4", "-c copy -movflags faststart", bFrames, "video", 1.6, false, false, 0, true },
        { "at a picture's end.mkv", "-c copy", bFrames, "video", 1.6, false, false, 0, true },
        // Over 4 MB of pictures after the last key picture.
        { "high rate at a picture's end.ts", highRate, bFrames, "video", 1.2, false, false, 0, true },
        { "high rate between packets.ts", highRate, bFrames, "video", 1.5, false, true },
        { "high rate at a picture's end \u2014 \u05e7\u05dc\u05d9\u05e4.mp4", highRate + " -movflags faststart", bFrames, "video", 1.5, false, false, 0, true },
        // In the key picture a cluster opens with (every second): the pictures
        // have no block in the cluster the file ends in, the sound may have.
        { "cut in the key picture opening its last cluster \u2014 \u00bd.webm",
            "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -threads 1 -g 30 -b:v 1M -c:a libopus", bFrames, "video", 3.0, true },
        { "cut in the key picture opening its last cluster.mkv", "-c copy", bFrames, "video", 3.0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = ffmpegMakes(folder.path(), "-i " + quoted(c.from) + " " + c.arguments, c.name);
        const auto probed = probedPackets(source);
        const auto packets = source.extension() == ".ts" ? withTransportSpans(probed, static_cast<long long>(std::filesystem::file_size(source))) : probed;
        const double start = probedStart(source);
        long long cutSize = 0;
        // Where a packet ends: where the next one in the file begins.
        const auto packetEnd = [&](const MoviePacket& packet) {
            long long end = static_cast<long long>(std::filesystem::file_size(source));
            for (const auto& other : probed)
                if (other.pos > packet.pos)
                    end = std::min(end, other.pos);
            return end;
        };
        const auto cutIn = [&](const MoviePacket& packet) {
            return c.bytesIn < 0 ? fragmentIndexAt(source, packet.pos) - c.bytesIn
                : c.bytesIn > 0 ? packet.pos + c.bytesIn
                : c.atItsEnd     ? packetEnd(packet)
                : c.betweenPackets ? (packet.pos + packet.size / 2) / 188 * 188
                                   : packet.pos + packet.size / 2;
        };
        int fromEnd = static_cast<int>(-c.at);
        for (auto packet = packets.rbegin(); c.at < 0 && packet != packets.rend(); ++packet)
            if (packet->type == c.cutType && --fromEnd == 0)
                cutSize = cutIn(*packet);
        for (const auto& packet : packets)
            if (c.at >= 0 && !c.betweenPackets && packet.type == c.cutType && packet.pts - start >= c.at) {
                cutSize = cutIn(packet);
                break;
            }
        // Between packets: in the first picture from then on carried in more
        // than two (a writer puts a picture's packets one after another).
        for (const auto& packet : probed)
            if (c.betweenPackets && c.at >= 0 && packet.type == c.cutType && packet.pts - start >= c.at && packet.size > 2 * 184) {
                cutSize = packet.pos + packet.size / 184 / 2 * 188;
                break;
            }
        ASSERT_GT(cutSize, 0);
        std::filesystem::resize_file(source, static_cast<std::uintmax_t>(cutSize));
        // On the clock of what is held: a file that holds no sound starts with its pictures.
        const HeldPart held = heldPart(packets, probedStart(source), cutSize);
        ASSERT_TRUE(held.runsOut.count(c.cutType));
        if (c.at < 0)
            ASSERT_FALSE(held.runsOut.count("video")) << "the pictures are whole";
        const double cut = held.cut;
        const std::vector<double>& pictureTimes = held.pictureTimes;
        const int pictures = static_cast<int>(pictureTimes.size());
        ASSERT_GT(pictures, c.trimmed ? 20 : 5);
        const double lastPicture = pictureTimes.back();

        const auto info = VideoSourceInfo::load(source);
        EXPECT_TRUE(info.cutShort);
        EXPECT_NEAR(info.duration.seconds(), cut, 2e-3) << "not the header's " << (packets.back().pts - start);

        const ReviewedPicture atEnd = reviewedPictureAt(source, 100);
        EXPECT_EQ(atEnd.counter, pictures - 1) << "the last whole picture shows past the end";
        EXPECT_NEAR(atEnd.time, lastPicture, 2e-3);
        EXPECT_TRUE(atEnd.cut.has_value()) << "the review says the file is cut short";
        EXPECT_NEAR(atEnd.cut.value_or(-1), cut, 2e-3);

        // Trimmed to start at picture 15.
        VideoEditList trimmed(info);
        trimmed.setInPoint(MediaTime::fromSeconds(pictureTimes[15], 600000));
        for (const auto& [name, list, first] : { std::tuple { "unedited", VideoEditList(info), 0 }, std::tuple { "trimmed", trimmed, 15 } }) {
            if (first > 0 && !c.trimmed)
                continue;
            SCOPED_TRACE(name);
            const auto destination = folder / (std::string(name) + ".mp4");
            std::filesystem::remove(destination);
            exportEditedMovie(source, list, destination, [](double) { });
            EXPECT_EQ(commandOutput("ffmpeg -v error -i " + quoted(destination) + " -f null - 2>&1"), "");
            EXPECT_EQ(counters(destination), countersFrom(first, pictures)) << "every whole picture, once, and no other";
            const auto exported = probeMovie(destination);
            if (!held.holdsSome.count("audio")) {
                EXPECT_EQ(exported.stream("audio"), nullptr) << "no sound";
                continue;
            }
            ASSERT_NE(exported.stream("audio"), nullptr);
            // From the movie's start (pictures that start late, as in a
            // fragmented file with B-frames, stay late) or the trim's.
            EXPECT_NEAR(exported.stream("audio")->duration, cut - (first > 0 ? pictureTimes[first] : 0.0), 0.05) << "the sound up to the cut";
        }
    }
}

// Whole MPEG-TS files are not cut short, also where the file ends with the
// last packet of a picture (no sound after it) or was joined from pieces
// with `cat` (each piece's packets counted from 0 again, its first pictures
// showing with the last of the piece before): they last to their last
// picture, the review shows it at the end without a word, and Save, unedited
// or trimmed, writes every picture from the first kept on once, in the file's
// order and a frame apart, which ffmpeg decodes without a complaint (HEVC
// with B-frames refers back to pictures before its key pictures).
TEST_F(MovieCutShort, AWholeTransportStreamIsNotCutShort)
{
    const auto counter = makeCounterMovie(folder.path(), 2, 2);
    const std::string hevc = "-c:v libx265 -x265-params log-level=error:pools=1:frame-threads=1";
    struct Case {
        std::string name;
        std::string arguments;
        int pieces;
        bool trimmed = false; // saved trimmed too, from picture 15 on
    };
    const std::vector<Case> cases {
        { "whole \u2014 \u00bd.ts", "-c copy", 1 },
        { "no sound.ts", "-an -c copy", 1 },
        { "HEVC, no sound \u2014 \u0645\u0642\u0637\u0639.ts", "-an " + hevc, 1 },
        { "HEVC with B-frames and sound \u2014 \u05e7\u05dc\u05d9\u05e4.ts", hevc + " -c:a copy", 1, true },
        { "joined \u2014 \u05e7\u05dc\u05d9\u05e4.ts", "-c copy", 2, true },
        { "HEVC joined, no sound.ts", "-an " + hevc, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string joined;
        for (int piece = 0; piece < c.pieces; ++piece) {
            const auto file = ffmpegMakes(folder.path(), "-i " + quoted(counter) + " " + c.arguments + " -output_ts_offset " + std::to_string(piece * 2),
                "piece " + std::to_string(piece) + ".ts");
            std::ifstream in(file, std::ios::binary);
            joined.append(std::istreambuf_iterator<char>(in), {});
        }
        const auto source = folder.write(c.name, joined);
        const auto pictures = probedPackets(source);
        const auto last = std::max_element(pictures.begin(), pictures.end(), [](const MoviePacket& a, const MoviePacket& b) {
            return (a.type == "video" ? a.pts : -1) < (b.type == "video" ? b.pts : -1);
        });
        const auto info = VideoSourceInfo::load(source);
        EXPECT_FALSE(info.cutShort);
        EXPECT_GT(info.duration.seconds(), last->pts - probedStart(source)) << "the last picture is in the movie";
        const ReviewedPicture atEnd = reviewedPictureAt(source, 100);
        EXPECT_EQ(atEnd.counter, 59) << "the last picture shows at the end";
        EXPECT_FALSE(atEnd.cut.has_value());
        EXPECT_EQ(reviewedPictureAt(source, 0).counter, 0) << "the first picture shows at the start";

        VideoEditList trimmed(info);
        const double firstPicture = std::min_element(pictures.begin(), pictures.end(), [](const MoviePacket& a, const MoviePacket& b) {
            return (a.type == "video" ? a.pts : 1e9) < (b.type == "video" ? b.pts : 1e9);
        })->pts;
        trimmed.setInPoint(MediaTime::fromSeconds(firstPicture - probedStart(source) + 15.0 / 30, 600000));
        for (const auto& [name, list, first] : { std::tuple { "unedited", VideoEditList(info), 0 }, std::tuple { "trimmed", trimmed, 15 } }) {
            if (first > 0 && !c.trimmed)
                continue;
            SCOPED_TRACE(name);
            const auto destination = folder / (std::string(name) + " " + c.name + ".mp4");
            exportEditedMovie(source, list, destination, [](double) { });
            EXPECT_EQ(commandOutput("ffmpeg -v error -i " + quoted(destination) + " -f null - 2>&1"), "");
            std::vector<int> expected;
            for (int piece = 0; piece < c.pieces; ++piece)
                for (const int n : countersFrom(piece == 0 ? first : 0, 60))
                    expected.push_back(n);
            EXPECT_EQ(counters(destination), expected) << "every picture, once";
            std::vector<double> times;
            std::istringstream frames(commandOutput("ffprobe -v error -select_streams v -show_entries frame=pts_time -of csv=p=0 " + quoted(destination)));
            for (std::string line; std::getline(frames, line);)
                if (!line.empty())
                    times.push_back(line.rfind("N/A", 0) == 0 ? -1 : std::stod(line));
            EXPECT_EQ(times.size(), expected.size());
            for (std::size_t i = 0; i < times.size(); ++i)
                EXPECT_NEAR(times[i], times[0] + static_cast<double>(i) / 30, 2e-3) << "picture " << i << " a frame after the one before";
        }
    }
}

// Pieces of different lengths, each made by ffmpeg on its own (so each one's
// clock starts where the others' do) and joined with `cat`, with and without
// sound: Save writes each piece after the one before from the first, and the
// movie lasts as long as its pictures, its sound as long. The last picture
// stood on without sound for the length of the pieces it was moved past, and
// without sound the search for the movie's start landed on the last piece.
TEST_F(MovieCutShort, PiecesJoinedWithCatWhoseClocksRestartAreSavedAsLongAsTheirPictures)
{
    const auto counter = makeCounterMovie(folder.path(), 3, 3);
    const std::vector<std::pair<double, double>> pieces { { 0, 1 }, { 1, 1.5 }, { 2.5, 0.5 } };
    for (const auto& [name, sound] : { std::pair { "with sound", "-c:a aac" }, std::pair { "without sound \u2014 \u05e7\u05dc\u05d9\u05e4", "-an" } }) {
        SCOPED_TRACE(name);
        std::string joined;
        for (const auto& [from, length] : pieces) {
            const auto file = ffmpegMakes(folder.path(),
                "-ss " + std::to_string(from) + " -i " + quoted(counter) + " -t " + std::to_string(length) + " -c:v libx264 -g 30 " + sound,
                "piece " + std::to_string(from) + ".ts");
            std::ifstream in(file, std::ios::binary);
            joined.append(std::istreambuf_iterator<char>(in), {});
        }
        const auto source = folder.write(std::string(name) + ".ts", joined);
        const auto destination = folder / (std::string(name) + ".mp4");
        exportEditedMovie(source, VideoEditList(VideoSourceInfo::load(source)), destination, [](double) { });
        EXPECT_EQ(counters(destination), countersFrom(0, 90)) << "every picture, once";
        const auto length = [&](const std::string& entries) {
            const std::string said = commandOutput("ffprobe -v error " + entries + " -of csv=p=0 " + quoted(destination));
            return said.empty() ? -1 : std::stod(said);
        };
        EXPECT_NEAR(length("-show_entries format=duration"), 3, 0.05);
        EXPECT_NEAR(length("-select_streams v:0 -show_entries stream=duration"), 3, 1.0 / 30 + 1e-3);
        if (std::string(sound) != "-an")
            EXPECT_NEAR(length("-select_streams a:0 -show_entries stream=duration"), 3, 0.05);
    }
}

// A movie cut before its first whole picture (its index and a little more,
// a fragmented file cut inside its first fragment, a Matroska or MPEG-TS file
// cut inside its first picture) holds no picture it plays: it is
// refused as the file it is, in the app's words, not reviewed as an empty
// movie; its name (right to left, too) is set apart from the sentence.
TEST_F(MovieCutShort, ACutBeforeTheFirstPictureHoldsNoPicture)
{
    const auto counter = makeCounterMovie(folder.path(), 4, 4);
    struct Case {
        std::string name;
        std::string arguments;
        std::string box; // the cut lies `after` this box's end; none: in the middle of the first packet of `cutIn`
        std::string cutIn = "video";
        long long after = 2048; // below 0: inside the box, this many bytes before its end
    };
    const std::vector<Case> cases {
        { "index in front — ½.mp4", "-c copy -movflags faststart", "moov" },
        { "without B-frames.mp4", "-c:v libx264 -bf 0 -c:a copy -movflags faststart", "moov" },
        { "fragmented.mp4", "-c copy -movflags frag_keyframe+empty_moov", "moof" },
        // Before any fragment's index: inside the data about the movie its
        // own index ends with.
        { "fragmented, cut in its index's last data \u2014 \u05e7\u05dc\u05d9\u05e4.mp4", "-c copy -movflags frag_keyframe+empty_moov", "moov", "video", -5 },
        // Kinds with no index of their samples: cut inside their first picture.
        { "first picture cut.mkv", "-c copy", "" },
        { "first picture cut \u2014 \u05e7\u05dc\u05d9\u05e4.ts", "-c copy", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = ffmpegMakes(folder.path(), "-i " + quoted(counter) + " " + c.arguments, c.name);
        std::string bytes;
        {
            std::ifstream in(source, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        std::size_t at = 0, end = 0;
        const auto probed = probedPackets(source);
        for (const auto& packet : source.extension() == ".ts" ? withTransportSpans(probed, static_cast<long long>(bytes.size())) : probed)
            if (c.box.empty() && packet.type == c.cutIn) {
                end = static_cast<std::size_t>(packet.pos + packet.size / 2);
                break;
            }
        while (!c.box.empty() && at + 8 <= bytes.size() && !end) {
            const auto size = (std::size_t(std::uint8_t(bytes[at])) << 24) | (std::size_t(std::uint8_t(bytes[at + 1])) << 16)
                | (std::size_t(std::uint8_t(bytes[at + 2])) << 8) | std::size_t(std::uint8_t(bytes[at + 3]));
            if (bytes.compare(at + 4, 4, c.box) == 0)
                end = at + size;
            at += std::max<std::size_t>(size, 8);
        }
        ASSERT_GT(end, 0u);
        std::filesystem::resize_file(source, c.box.empty() ? end : static_cast<std::size_t>(static_cast<long long>(end) + c.after));
        try {
            VideoSourceInfo::load(source);
            ADD_FAILURE() << "opened";
        } catch (const VideoEditError& error) {
            EXPECT_EQ(error.kind(), VideoEditError::Case::noVideoTrack);
            EXPECT_EQ(error.message(), "\u2068" + c.name + "\u2069: the file holds no picture") << "the name set apart from the sentence";
        }
    }
}

// A Matroska or WebM file written as it was recorded (to a pipe, or by a
// recorder that stopped before closing it) says no length in its header: it
// lasts as long as its pictures and sound or, cut short, until the first of
// them runs out; it is reviewed to its last whole picture (with B-frames, a
// picture the file holds after one it does not never shows) and saved with
// every picture before that.
TEST_F(MovieCutShort, AMatroskaFileWithoutALengthLastsAsLongAsItHolds)
{
    const auto counter = makeCounterMovie(folder.path(), 2, 2);
    struct Case {
        std::string name;
        std::string arguments;
        double cutAt; // the cut lies in the first picture showing at or after this time; none below 0
        bool unsizedClusters = false; // its clusters say no size
    };
    const std::vector<Case> cases {
        { "recorded — ½.mkv", "-c copy -f matroska", -1 },
        { "recorded and cut.webm", "-c:v libvpx -deadline realtime -cpu-used 8 -threads 1 -b:v 1M -c:a libvorbis -f webm", 1.2 },
        { "recorded with B-frames and cut.mkv", "-c copy -f matroska", 1.2 },
        { "recorded live and cut \u2014 \u05e7\u05dc\u05d9\u05e4.webm", "-c:v libvpx -deadline realtime -cpu-used 8 -threads 1 -b:v 1M -c:a libopus -f webm", 1.2,
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = folder / c.name;
        commandOutput("ffmpeg -v error -i " + quoted(counter) + " " + c.arguments + " - > " + quoted(source));
        ASSERT_EQ(commandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 " + quoted(source)), "N/A\n");
        if (c.unsizedClusters)
            sayNoClusterSizes(source);
        const auto packets = probedPackets(source);
        const double start = probedStart(source);
        long long size = static_cast<long long>(std::filesystem::file_size(source));
        for (const auto& packet : packets)
            if (c.cutAt >= 0 && packet.type == "video" && packet.pts - start >= c.cutAt) {
                size = packet.pos + packet.size / 2;
                break;
            }
        // A picture held after one that is not (B-frames) never shows.
        const std::vector<double> pictureTimes = heldPart(packets, start, size).pictureTimes;
        const int pictures = static_cast<int>(pictureTimes.size());
        ASSERT_GT(pictures, 20);
        std::filesystem::resize_file(source, static_cast<std::uintmax_t>(size));

        const auto info = VideoSourceInfo::load(source);
        EXPECT_EQ(info.cutShort, c.cutAt >= 0);
        EXPECT_GT(info.duration.seconds(), pictureTimes.back()) << "the last picture is in the movie";
        EXPECT_LT(info.duration.seconds(), pictureTimes.back() + 0.1);
        EXPECT_EQ(reviewedPictureAt(source, 100).counter, pictures - 1) << "the last whole picture shows at the end";
        const auto destination = folder / (c.name + ".mp4");
        exportEditedMovie(source, VideoEditList(info), destination, [](double) { });
        EXPECT_EQ(counters(destination), countersFrom(0, pictures)) << "every whole picture, once";
    }
}

