#pragma once

// Movies joined from MPEG-TS pieces with `cat`, as a user joins a camera's
// or a stream's pieces: each piece made by ffmpeg counts from the same time,
// and is one colour, so that a picture tells which piece it belongs to.

#include "KivoVesk/tests/RecordingTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <QtGui/QColor>
#include <QtGui/QImage>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kivo::recordingtest {

struct MoviePiece {
    const char* colour;
    double seconds;
    // Made without sound whatever the movie's other pieces have.
    bool silent = false;
    // Given to ffmpeg after the movie's own (another codec for this piece).
    std::string arguments = "";
};

// The pieces, 160x120 at 30 pictures a second with a tone, made with
// `pieceArguments` and joined in order into `folder / name`.
inline std::filesystem::path joinedMovie(
    const test::TemporaryFolder& folder, const std::string& name, const std::string& pieceArguments, const std::vector<MoviePiece>& pieces)
{
    std::string joined;
    for (const auto& [colour, seconds, silent, ownArguments] : pieces) {
        const std::string length = std::to_string(seconds);
        const auto piece = ffmpegMakes(folder.path(),
            "-f lavfi -i color=" + std::string(colour) + ":s=160x120:r=30:d=" + length + " -f lavfi -i sine=d=" + length
                + " -c:v libx264 -g 30 -pix_fmt yuv420p " + pieceArguments + " " + ownArguments + (silent ? " -an" : ""),
            std::string(colour) + " piece of " + name);
        std::ifstream in(piece, std::ios::binary);
        joined.append(std::istreambuf_iterator<char>(in), {});
    }
    return folder.write(name, joined);
}

// Which of the pieces' colours a picture is, by its middle.
inline std::string colourOf(const QImage& picture)
{
    const QColor middle = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    if (middle.red() > 200 && middle.green() < 60 && middle.blue() < 60)
        return "red";
    if (middle.green() > 100 && middle.red() < 60 && middle.blue() < 60)
        return "green";
    if (middle.blue() > 200 && middle.red() < 60 && middle.green() < 60)
        return "blue";
    return "other";
}

// The colours of a movie's pictures as ffmpeg decodes them, in order;
// `input` names what the file holds where ffmpeg's probe is not to guess it.
inline std::vector<std::string> pictureColours(const std::filesystem::path& file, const std::string& input = "")
{
    const std::string raw
        = commandOutput("ffmpeg -v error " + input + " -i " + quoted(file) + " -vsync passthrough -vf scale=1:1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    std::vector<std::string> colours;
    for (std::size_t at = 0; at + 3 <= raw.size(); at += 3) {
        QImage pixel(1, 1, QImage::Format_RGB32);
        pixel.setPixelColor(
            0, 0, QColor(static_cast<unsigned char>(raw[at]), static_cast<unsigned char>(raw[at + 1]), static_cast<unsigned char>(raw[at + 2])));
        colours.push_back(colourOf(pixel));
    }
    return colours;
}

}
