// Movies joined from pieces with `cat` whose clocks restart (each piece made
// by ffmpeg counts from the same time): the review's length, the picture it
// shows at a time and what Save writes of a trim agree on one continuous
// movie, the pieces one after another, checked against ffprobe and ffmpeg's
// decode of what was saved.

#include "KivoVesk/VideoEdit/MovieFrameReader.h"
#include "KivoVesk/VideoEdit/VideoEditExport.h"
#include "KivoVesk/VideoEdit/VideoEditList.h"
#include "KivoVesk/VideoEdit/VideoSourceInfo.h"
#include "KivoVesk/tests/JoinedMovieSupport.h"
#include "KivoVesk/tests/ReviewedPictureSupport.h"
#include "testsupport/FileContents.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstring>
#include <sstream>
#include <tuple>

using namespace kivo;
using namespace kivo::recordingtest;

namespace movieJoinedPiecesTestLocal {

// Red for 2 s, green for 3 s, blue for 1 s: a longer piece in the middle,
// the shortest last, so that no piece's own clock reaches the movie's end.
const std::vector<MoviePiece> joinedPieces { { "red", 2 }, { "green", 3 }, { "blue", 1 } };

double probedSeconds(const std::filesystem::path& file, const std::string& entries)
{
    const std::string said = commandOutput("ffprobe -v error " + entries + " -of csv=p=0 " + quoted(file));
    return said.empty() || said == "N/A\n" ? -1 : std::stod(said);
}

}

using namespace movieJoinedPiecesTestLocal;

class MovieJoinedPieces : public testing::Test {
protected:
    void SetUp() override { SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe"); }

    test::TemporaryFolder folder;
};

TEST_F(MovieJoinedPieces, LastAsLongAsTheirPiecesInTheReviewItsPicturesAndWhatATrimSaves)
{
    struct Case {
        std::string name;
        std::string arguments;
        bool sound;
    };
    // Of what ffmpeg writes, MPEG-TS is read on across the pieces joined so;
    // a fragmented MP4 joined so is read as its first piece alone.
    const std::vector<Case> cases {
        { "with sound.ts", "-c:a aac", true },
        { "without sound \u2014 \u05e7\u05dc\u05d9\u05e4.ts", "-an", false },
        { "HEVC with sound.ts", "-c:a aac -c:v libx265 -x265-params log-level=error:pools=1:frame-threads=1", true },
        // Pictures whose own units do not say which are key pictures: read put together.
        { "MPEG-2 without sound.ts", "-an -c:v mpeg2video", false },
    };
    const double frame = 1.0 / 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = joinedMovie(folder, c.name, c.arguments, joinedPieces);
        const VideoSourceInfo info = VideoSourceInfo::load(source);
        EXPECT_NEAR(info.duration.seconds(), 6.0, frame + 1e-3) << "the review's length is every piece's";

        // The picture the review shows at a time inside each piece.
        MovieFrameReader reader(source, MovieFrameReader::Kind::video);
        for (const auto& [at, colour] : std::vector<std::pair<double, std::string>> {
                 { 5.5, "blue" }, { 0.5, "red" }, { 2.2, "green" }, { 4.9, "green" }, { 1.9, "red" }, { 5.05, "blue" } }) {
            reader.seek(at);
            const auto picture = reader.nextVideoFrom(at, frame / 2);
            ASSERT_TRUE(picture) << at;
            EXPECT_EQ(colourOf(picture->image), colour) << "at " << at;
            EXPECT_NEAR(picture->time, at, frame) << "at " << at;
        }

        // A trim inside the last piece, and one across the first joint: Save
        // writes the pictures the review shows between its ends, in order.
        for (const auto& [from, to, colour] : std::vector<std::tuple<double, double, std::string>> { { 5.2, 5.8, "blue" }, { 1.5, 2.5, "" } }) {
            SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
            std::vector<std::string> shown;
            reader.seek(from);
            while (const auto picture = reader.nextVideo()) {
                if (picture->time >= to - frame / 2)
                    break;
                if (picture->time >= from - frame / 2)
                    shown.push_back(colourOf(picture->image));
            }
            EXPECT_NEAR(static_cast<double>(shown.size()), (to - from) / frame, 1.01);
            if (!colour.empty())
                EXPECT_EQ(std::count(shown.begin(), shown.end(), colour), static_cast<long>(shown.size()));
            else if (!shown.empty())
                EXPECT_TRUE(shown.front() == "red" && shown.back() == "green") << shown.front() << " " << shown.back();
            VideoEditList list(info);
            list.setInPoint(MediaTime::fromSeconds(from, 600000));
            list.setOutPoint(MediaTime::fromSeconds(to, 600000));
            const auto destination = folder / ("trim " + std::to_string(from) + " " + c.name + ".mp4");
            exportEditedMovie(source, list, destination, [](double) { });
            EXPECT_EQ(pictureColours(destination), shown);
            EXPECT_NEAR(probedSeconds(destination, "-show_entries format=duration"), to - from, 0.05);
            if (c.sound)
                EXPECT_NEAR(probedSeconds(destination, "-select_streams a:0 -show_entries stream=duration"), to - from, 0.05);
        }

        // Saved whole, the movie lasts as long as the review says.
        const auto whole = folder / ("whole " + c.name + ".mp4");
        exportEditedMovie(source, VideoEditList(info), whole, [](double) { });
        EXPECT_NEAR(probedSeconds(whole, "-show_entries format=duration"), info.duration.seconds(), 0.05);
        const auto colours = pictureColours(whole);
        EXPECT_EQ(colours.size(), 180u);
        EXPECT_EQ(std::count(colours.begin(), colours.end(), "green"), 90);
    }
}

TEST_F(MovieJoinedPieces, ShortPiecesAtTheStartAreFoundToo)
{
    // The short pieces lie within the first thirty-third of the file, between
    // the places read evenly across it: the review took such a movie for one
    // piece and showed it as long as its longest, while Save followed one
    // piece with the next.
    const double frame = 1.0 / 30;
    const std::vector<std::pair<std::string, std::vector<MoviePiece>>> cases {
        { "0.3 s before 10 s \u2014 \u05e7\u05dc\u05d9\u05e4.ts", { { "red", 0.3 }, { "green", 10 } } },
        { "0.3 s before 0.3 s and 10 s.ts", { { "red", 0.3 }, { "blue", 0.3 }, { "green", 10 } } },
    };
    for (const auto& [name, pieces] : cases) {
        SCOPED_TRACE(name);
        const auto source = joinedMovie(folder, name, "-c:a aac", pieces);
        double length = 0;
        for (const auto& piece : pieces)
            length += std::round(piece.seconds / frame) * frame;
        const VideoSourceInfo info = VideoSourceInfo::load(source);
        EXPECT_NEAR(info.duration.seconds(), length, frame + 1e-3) << "the review's length is every piece's";

        MovieFrameReader reader(source, MovieFrameReader::Kind::video);
        reader.seek(length - frame);
        const auto last = reader.nextVideoFrom(length - frame, frame / 2);
        ASSERT_TRUE(last);
        EXPECT_EQ(colourOf(last->image), pieces.back().colour) << "the last picture the review shows";

        const auto whole = folder / ("whole " + name + ".mp4");
        exportEditedMovie(source, VideoEditList(info), whole, [](double) { });
        EXPECT_NEAR(probedSeconds(whole, "-show_entries format=duration"), info.duration.seconds(), 0.05) << "Save lasts as long as the review";
        const auto colours = pictureColours(whole);
        ASSERT_FALSE(colours.empty());
        EXPECT_EQ(colours.front(), pieces.front().colour);
        EXPECT_EQ(colours.back(), pieces.back().colour);
    }
}

TEST_F(MovieJoinedPieces, PiecesOfAPictureOrAFewAreReviewedAndSavedToTheirEveryPicture)
{
    // ffmpeg decodes every picture of such a joined movie: the review shows
    // each one up to its end (the one-picture last piece too) and Save writes
    // each one, in ffmpeg's order. A movie of one picture, with sound or
    // without, was said to hold none. MPEG-2 pieces cut after ten of their
    // 188-byte packets (three pictures) were taken for an MPEG program
    // stream (ffmpeg's probe, too, wants more packets to tell MPEG-TS): the
    // review opened an empty movie that Save refused.
    const double frame = 1.0 / 30;
    struct Case {
        std::string name;
        std::vector<MoviePiece> pieces;
        std::string arguments = "-c:a aac";
        std::uintmax_t cutAt = 0; // bytes kept (within the first piece); 0: all
    };
    const std::vector<Case> cases {
        { "one picture before 10 s \u2014 \u05e7\u05dc\u05d9\u05e4.ts", { { "red", frame }, { "green", 10 } } },
        { "0.1 s before 2 s.ts", { { "red", 0.1 }, { "green", 2 } } },
        { "2 s before one picture.ts", { { "green", 2 }, { "blue", frame } } },
        { "one picture \u2014 \u0645\u0642\u0637\u0639.ts", { { "red", frame } } },
        { "one picture, no sound \u2014 \u05e7\u05dc\u05d9\u05e4.ts", { { "blue", frame, true } } },
        { "MPEG-2 cut at its tenth packet \u2014 \u00bd.ts", { { "red", 1 }, { "green", 1 } }, "-c:v mpeg2video -c:a aac", 10 * 188 },
    };
    for (const auto& [name, pieces, arguments, cutAt] : cases) {
        SCOPED_TRACE(name);
        const auto source = joinedMovie(folder, name, arguments, pieces);
        if (cutAt)
            std::filesystem::resize_file(source, cutAt);
        const auto decoded = pictureColours(source, "-f mpegts");
        ASSERT_FALSE(decoded.empty());
        ASSERT_EQ(decoded.front(), pieces.front().colour);
        ASSERT_EQ(decoded.back(), cutAt ? pieces.front().colour : pieces.back().colour);
        VideoSourceInfo info;
        ASSERT_NO_THROW(info = VideoSourceInfo::load(source));
        const double length = info.duration.seconds();

        MovieFrameReader reader(source, MovieFrameReader::Kind::video);
        reader.setEndsAtCut(info.cutShort);
        reader.seek(0);
        std::vector<std::string> shown;
        std::optional<double> first;
        while (const auto picture = reader.nextVideo()) {
            first = first.value_or(picture->time);
            if (picture->time < length - frame / 2)
                shown.push_back(colourOf(picture->image));
        }
        EXPECT_EQ(shown, decoded) << "the pictures the review shows up to its end";
        ASSERT_TRUE(first);
        // The sound begins a little before the first picture, the movie with it.
        EXPECT_NEAR(length, *first + static_cast<double>(decoded.size()) * frame, frame / 2) << "the review's length is every picture's";
        reader.seek(length - frame);
        const auto last = reader.nextVideoFrom(length - frame, frame / 2);
        ASSERT_TRUE(last);
        EXPECT_EQ(colourOf(last->image), decoded.back()) << "the last picture, sought";

        const auto whole = folder / ("whole " + name + ".mp4");
        exportEditedMovie(source, VideoEditList(info), whole, [](double) { });
        EXPECT_EQ(pictureColours(whole), decoded);
        EXPECT_NEAR(probedSeconds(whole, "-show_entries format=duration"), length, 0.05) << "Save lasts as long as the review";
    }
}

TEST_F(MovieJoinedPieces, SoundThatBeginsInALaterPieceIsReviewedAndSavedWhereItPlays)
{
    // The first piece has no sound: the sound stream is announced only in the
    // second piece's tables, and begins with that piece's pictures.
    const double frame = 1.0 / 30;
    const auto source
        = joinedMovie(folder, "silent, then sound \u2014 \u05e7\u05dc\u05d9\u05e4.ts", "-c:a aac", { { "red", 2, true }, { "green", 1 } });
    const VideoSourceInfo info = VideoSourceInfo::load(source);
    EXPECT_NEAR(info.duration.seconds(), 3, frame + 1e-3) << "the review's length is every piece's";
    EXPECT_TRUE(info.hasAudio);

    // The review's sound, read as its player reads it: from the start and from a seek.
    MovieFrameReader sound(source, MovieFrameReader::Kind::audio);
    ASSERT_TRUE(sound.hasStream());
    for (const double at : { 0.0, 2.5 }) {
        sound.seek(at);
        std::optional<double> heard;
        while (const auto buffer = sound.nextAudio()) {
            const double end = buffer->presentationTime.seconds() + static_cast<double>(buffer->frameCount()) / 48000;
            if (end > at) {
                heard = std::max(at, buffer->presentationTime.seconds());
                break;
            }
        }
        ASSERT_TRUE(heard) << "from " << at;
        EXPECT_NEAR(*heard, std::max(at, 2.0), 0.03) << "the first sound heard from " << at;
    }

    const auto whole = folder / "whole silent, then sound.mp4";
    exportEditedMovie(source, VideoEditList(info), whole, [](double) { });
    EXPECT_NEAR(probedSeconds(whole, "-show_entries format=duration"), info.duration.seconds(), 0.05) << "Save lasts as long as the review";
    // Its sound on the saved movie's clock, silence put before its first sample.
    const std::string raw = commandOutput(
        "ffmpeg -v error -i " + quoted(whole) + " -vn -af aresample=async=1:first_pts=0 -ac 1 -ar 48000 -f f32le - 2>/dev/null");
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    EXPECT_NEAR(firstWindow(samples, 0, true), 2, 0.06) << "the saved sound begins with the second piece";
    EXPECT_NEAR(static_cast<double>(samples.size()) / 48000, 3, 0.06);
}

TEST_F(MovieJoinedPieces, APictureWhoseTimeIsDamagedDoesNotStretchTheMovie)
{
    // One bit flipped in a time of a picture of the second piece (hours on)
    // while its other time holds: ffmpeg plays the movie for
    // its two seconds, and so do the review and Save.
    const auto source = joinedMovie(folder, "damaged time \u2014 \u05e7\u05dc\u05d9\u05e4.ts", "-c:a aac", { { "red", 1 }, { "green", 1 } });
    const std::string joined = test::readFile(source);
    struct Case {
        const char* time;
        std::size_t headerByte; // of the time's top bits, in the picture's packet header
        unsigned char bit; // of those: 0x08 is 13 hours, 0x02 3.3 hours
    };
    for (const auto& [time, headerByte, bit] : { Case { "showing", 9, 0x08 }, Case { "decoding", 14, 0x08 }, Case { "decoding", 14, 0x02 } }) {
        SCOPED_TRACE(std::string(time) + " time, bit " + std::to_string(bit));
        std::string bytes = joined;
        constexpr std::size_t packetBytes = 188;
        int picturesWithBothTimes = 0;
        bool damaged = false;
        for (std::size_t at = 0; at + packetBytes <= bytes.size() && !damaged; at += packetBytes) {
            auto* packet = reinterpret_cast<unsigned char*>(bytes.data() + at);
            const bool startsPes = packet[0] == 0x47 && (packet[1] & 0x40) && (packet[3] & 0x10);
            const std::size_t payload = 4 + ((packet[3] & 0x20) ? 1 + packet[4] : 0);
            if (!startsPes || payload + 19 > packetBytes)
                continue;
            unsigned char* pes = packet + payload;
            // A picture's packet whose header carries both its times.
            if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || pes[3] != 0xe0 || (pes[7] >> 6) != 3)
                continue;
            if (++picturesWithBothTimes == 40) {
                pes[headerByte] ^= bit;
                damaged = true;
            }
        }
        ASSERT_TRUE(damaged) << "the second piece's pictures carry both times";
        const auto damagedSource = folder.write(std::string("damaged ") + time + " time " + std::to_string(bit) + ".ts", bytes);
        EXPECT_NEAR(probedSeconds(damagedSource, "-show_entries format=duration"), 1, 0.1) << "ffmpeg's own length, each piece's clock";

        VideoSourceInfo info;
        ASSERT_NO_THROW(info = VideoSourceInfo::load(damagedSource));
        ASSERT_NEAR(info.duration.seconds(), 2, 0.1) << "the review lasts as long as its two pieces";
        const auto saved = folder / (std::string("saved ") + time + " " + std::to_string(bit) + ".mp4");
        exportEditedMovie(damagedSource, VideoEditList(info), saved, [](double) { });
        EXPECT_NEAR(probedSeconds(saved, "-show_entries format=duration"), info.duration.seconds(), 0.05) << "Save lasts as long as the review";
    }
}


TEST_F(MovieJoinedPieces, APieceOfAnotherKindOfPictureEndsWithTheLastPictureFFmpegDecodes)
{
    // An MPEG-2 piece followed by an H.264 piece: ffmpeg reads the file as
    // one MPEG-2 stream and decodes none of the H.264 pictures; the first
    // units of the H.264 piece lie in the packet of the last MPEG-2 picture,
    // where its decoder takes them for more slices of it. The review showed
    // that picture undecoded at the movie's end (its memory fresh while the
    // review keeps the pictures before it: black-green); it shows it as
    // ffmpeg decodes it, and Save ends with it too.
    const double frame = 1.0 / 30;
    for (const auto& [name, silent] : std::vector<std::pair<std::string, bool>> {
             { "MPEG-2, then H.264 \u2014 \u05e7\u05dc\u05d9\u05e4.ts", false }, { "MPEG-2, then H.264, no sound.ts", true } }) {
        SCOPED_TRACE(name);
        const auto source = joinedMovie(folder, name, "-c:a aac", { { "red", 1, silent, "-c:v mpeg2video" }, { "green", 1, silent } });
        const auto decoded = pictureColours(source);
        ASSERT_EQ(std::count(decoded.begin(), decoded.end(), "red"), static_cast<long>(decoded.size())) << "ffmpeg decodes the MPEG-2 pictures alone";
        // The time of the last picture ffmpeg decodes, on the movie's clock.
        std::istringstream times(
            commandOutput("ffprobe -v error -select_streams v -show_entries frame=best_effort_timestamp_time -of csv=p=0 " + quoted(source)));
        double lastPicture = -1;
        for (std::string line; std::getline(times, line);)
            lastPicture = line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])) ? lastPicture : std::stod(line);
        lastPicture -= probedSeconds(source, "-show_entries format=start_time");
        const VideoSourceInfo info = VideoSourceInfo::load(source);
        for (const double at : { lastPicture + frame / 2, info.duration.seconds() - frame / 2, info.duration.seconds() + 1 }) {
            const ReviewedFrame shown = reviewedFrameAt(source, at);
            ASSERT_FALSE(shown.image.isNull()) << "at " << at << " " << shown.failure;
            EXPECT_EQ(colourOf(shown.image), decoded.back()) << "the review's picture at " << at;
            EXPECT_NEAR(shown.time, lastPicture, 1e-3) << "at " << at;
        }
        const auto whole = folder / ("whole " + name + ".mp4");
        exportEditedMovie(source, VideoEditList(info), whole, [](double) { });
        EXPECT_EQ(pictureColours(whole), decoded) << "Save writes the pictures ffmpeg decodes";
    }
}
