#include "KivoVesk/VideoEdit/VideoEditExport.h"

#include "KivoVesk/Recording/RecordingEncoder.h"
#include "KivoVesk/Recording/RecordingError.h"
#include "KivoVesk/VideoEdit/MovieFrameReader.h"
#include "KivoVesk/VideoEdit/MoviePieceJoints.h"
#include "KivoVesk/VideoEdit/MovieStreamCopy.h"
#include "KivoVesk/VideoEdit/VideoEditError.h"
#include "KivoVesk/VideoEdit/VideoEditFrameRenderer.h"
#include "KivoVesk/VideoEdit/VideoEditPlaneRenderer.h"
#include "Platform/CancelledError.h"
#include "Platform/FileStage.h"
#include "Platform/UserFileMode.h"

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>

namespace kivo {

namespace {

constexpr std::array<const char*, 23> mpeg4Brands { "isom", "iso2", "iso3", "iso4", "iso5", "iso6", "iso7", "iso8", "iso9", "mp41", "mp42",
    "dash", "avc1", "avc2", "avc3", "avc4", "MSNV", "M4V ", "M4VH", "M4VP", "M4A ", "M4B ", "M4P " };

std::uint64_t bigEndian(const unsigned char* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// The hidden name an export is written under beside its destination,
// followed by a UUID: what a killed export left goes at the next start.
constexpr std::string_view exportStagePrefix = ".kivo-export-staging-";

void throwIfCancelled(const CancellationToken& cancellation)
{
    if (cancellation.isCancelled())
        throw CancelledError();
}

// Encodes the kept stretches of the source into file.
void encodeEditedMovie(const std::filesystem::path& source, const VideoEditList& list, const std::filesystem::path& file,
    const std::function<void(double)>& progress, const CancellationToken& cancellation)
{
    // The decoder works on its own threads (one per core) while this one
    // blurs, crops and encodes: one after the other on a single thread, the
    // export took a quarter longer than ffmpeg doing the same edit.
    MovieFrameReader video(source, MovieFrameReader::Kind::video, 0);
    // A file cut short ends where its pictures do, as its list's source says
    // (a file cut after the list was made still fails there).
    const bool endsAtCut = list.source().cutShort;
    video.setEndsAtCut(endsAtCut);
    const auto kept = list.keptRanges();
    const QSizeF exportSize = list.exportSize(list.quality);
    const QSize renderSize(static_cast<int>(exportSize.width()), static_cast<int>(exportSize.height()));
    const QRectF crop = list.cropRect().value_or(QRectF(0, 0, 1, 1));
    const MediaTime frame = list.source().frameDuration;
    const double frameSeconds = frame.seconds();
    const bool withSound = !list.isMuted && list.source().hasAudio;

    RecordingEncoder::Settings settings;
    settings.file = file;
    settings.width = renderSize.width();
    settings.height = renderSize.height();
    settings.options.codec = list.source().codec == fourCharCode("hvc1") ? RecordingCodec::hevc : RecordingCodec::h264;
    settings.hasAudio = withSound;
    settings.frameDuration = frame;
    settings.fragmented = false;
    // The encoder opens at the first picture kept, in the colours that picture
    // is read in: those the source is tagged with or, untagged, those players
    // assume for it. One matrix for the whole movie: a picture edited on its
    // planes keeps its values, and with them those colours (as ffmpeg's
    // filters keep them); one edited as RGB (a size or picture format that
    // changes midway) was read by that matrix and goes back by it.
    std::optional<RecordingEncoder> encoder;
    std::optional<VideoEditPlaneRenderer> planeRenderer;
    const auto open = [&](const std::optional<MovieFrameReader::VideoPlanes>& planes) {
        if (const auto colours = video.decodedColours())
            settings.colour = *colours;
        if (planes && VideoEditPlaneRenderer::fits(QSize(planes->planes.width, planes->planes.height), crop, renderSize))
            planeRenderer.emplace();
        encoder.emplace(settings);
    };

    const double total = std::max(1e-9, list.keptDuration().seconds());
    double accumulated = 0;
    std::int64_t lastIndex = -1;
    // Where each stretch's pieces were moved on to follow each other: the
    // sound follows its pictures.
    std::vector<MoviePieceJoints> joints(kept.size());
    for (std::size_t stretch = 0; stretch < kept.size(); ++stretch) {
        const auto& range = kept[stretch];
        const double start = range.start.seconds(), end = range.end().seconds();
        // A stretch to the end of the source keeps every picture that shows
        // before it: a file cut short may end within its last picture.
        const double endGrace = range.end() >= list.source().duration ? 1e-6 : frameSeconds / 2;
        video.seek(start);
        while (const auto time = video.decodeVideo()) {
            throwIfCancelled(cancellation);
            // A frame belongs to the stretch when its time lies in it (half a frame's grace for rounding).
            if (*time < start - frameSeconds / 2)
                continue;
            if (*time >= end - endGrace)
                break;
            const double outputTime = accumulated + std::max(0.0, joints[stretch].placePicture(*time, frameSeconds) - start);
            const std::int64_t index = std::llround(outputTime / frameSeconds);
            if (index <= lastIndex)
                continue;
            const auto blurs = list.activeBlurs(MediaTime::fromSeconds(*time, 600000));
            const auto planes = video.decodedPlanes();
            if (!encoder)
                open(planes);
            // Pictures that do not fit the planes' way (a stream that changes
            // its picture format midway) still go the RGB way.
            if (planeRenderer && planes && planes->colour == settings.colour
                && VideoEditPlaneRenderer::fits(QSize(planes->planes.width, planes->planes.height), crop, renderSize)) {
                encoder->encodeVideoPlanes(
                    [&](const VideoPicturePlanes& target) { planeRenderer->render(planes->planes, blurs, crop, target); }, index);
            } else {
                const auto picture = video.decodedVideo();
                encoder->encodeVideo(VideoEditFrameRenderer::render(picture->image, blurs, crop, renderSize), index);
            }
            lastIndex = index;
            progress(std::min(0.99, outputTime / total * (withSound ? 0.9 : 1.0)));
        }
        accumulated += joints[stretch].movedEnd(frameSeconds).value_or(end) - start;
    }
    if (lastIndex < 0)
        throw VideoEditError(VideoEditError::Case::noVideoTrack, source.filename().string());

    if (withSound) {
        MovieFrameReader audio(source, MovieFrameReader::Kind::audio);
        audio.setEndsAtCut(endsAtCut);
        double rangeOutputStart = 0;
        for (std::size_t stretch = 0; stretch < kept.size(); ++stretch) {
            const auto& range = kept[stretch];
            const double start = range.start.seconds(), end = range.end().seconds();
            MoviePieceJoints& pieces = joints[stretch];
            const double rangeOutputEnd = rangeOutputStart + pieces.movedEnd(frameSeconds).value_or(end) - start;
            audio.seek(start);
            while (auto buffer = audio.nextAudio()) {
                throwIfCancelled(cancellation);
                const double t = buffer->presentationTime.seconds();
                std::int64_t frames = buffer->frameCount();
                std::int64_t from = std::clamp<std::int64_t>(std::llround((start - t) * 48000), 0, frames);
                std::int64_t to = std::clamp<std::int64_t>(std::llround((end - t) * 48000), 0, frames);
                if (t >= end)
                    break;
                if (to <= from)
                    continue;
                const double placed = pieces.placeSound(t, static_cast<double>(frames) / 48000);
                // Each piece keeps its distance to the picture: sound that starts
                // late in the source starts as late in the export.
                AudioSampleBuffer piece;
                piece.presentationTime = MediaTime::fromSeconds(rangeOutputStart + (placed - start) + double(from) / 48000, 48000);
                piece.samples.assign(buffer->samples.begin() + from * 2, buffer->samples.begin() + to * 2);
                encoder->encodeAudio(piece);
            }
            rangeOutputStart = rangeOutputEnd;
        }
    }
    encoder->finish(std::llround(accumulated / frameSeconds));
}

}

bool isMPEG4Container(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const auto fileSize = static_cast<std::uint64_t>(in.tellg());
    in.seekg(0);
    unsigned char header[8];
    if (!in.read(reinterpret_cast<char*>(header), 8) || std::memcmp(header + 4, "ftyp", 4) != 0)
        return false;
    std::uint64_t size = bigEndian(header, 4);
    std::uint64_t headerLength = 8;
    if (size == 0) {
        size = fileSize;
    } else if (size == 1) {
        unsigned char large[8];
        if (!in.read(reinterpret_cast<char*>(large), 8))
            return false;
        size = bigEndian(large, 8);
        headerLength = 16;
    }
    if (size < headerLength + 8 || size > fileSize || size % 4 != 0)
        return false;
    std::string payload(static_cast<std::size_t>(size - headerLength), '\0');
    if (!in.read(payload.data(), static_cast<std::streamsize>(payload.size())))
        return false;
    for (std::size_t at = 0; at + 4 <= payload.size(); at += 4) {
        if (at == 4)
            continue;
        for (const char* brand : mpeg4Brands)
            if (payload.compare(at, 4, brand) == 0)
                return true;
    }
    return false;
}

void exportEditedMovie(const std::filesystem::path& source, const VideoEditList& list, const std::filesystem::path& destination,
    const std::function<void(double)>& progress, const CancellationToken& cancellation)
{
    if (std::filesystem::weakly_canonical(source) == std::filesystem::weakly_canonical(destination))
        throw VideoEditError(VideoEditError::Case::sourceIsDestination, destination.filename().string());
    if (std::filesystem::exists(destination))
        throw std::filesystem::filesystem_error("The file exists", destination, std::make_error_code(std::errc::file_exists));
    throwIfCancelled(cancellation);
    FileStage stage(destination, exportStagePrefix);
    const std::filesystem::path& staging = stage.path();
    progress(0);
    if (list.isSourceItself() && isMPEG4Container(source)) {
        stage.copyFrom(source);
    } else {
        if (list.isUnedited() && list.source().endsInsideABox) {
            // The movie is whole, only its file is not: its pictures and
            // sound as they are, in a whole file.
            copyMovieStreams(source, staging, progress, cancellation);
        } else {
            try {
                encodeEditedMovie(source, list, staging, progress, cancellation);
            } catch (const RecordingError& error) {
                auto failure = VideoEditError::exportFailed(error.errorDescription());
                failure.setWriteRefusal(error.writeRefusal());
                throw failure;
            }
        }
        // The staging file was made private; the movie is a new file of the user's.
        std::filesystem::permissions(staging, userFilePermissions(), std::filesystem::perm_options::replace);
    }
    throwIfCancelled(cancellation);
    stage.placeWithoutReplacing();
    progress(1);
}

QImage makeEditedPreview(const std::filesystem::path& source, const VideoEditList& list, const MediaTime& time)
{
    MovieFrameReader video(source, MovieFrameReader::Kind::video);
    video.setEndsAtCut(list.source().cutShort);
    const MediaTime target = list.clampedSourceTime(time);
    const double seconds = target.seconds();
    const double frame = list.source().frameDuration.seconds();
    video.seek(seconds);
    QImage picked;
    while (auto picture = video.nextVideo()) {
        picked = picture->image;
        if (picture->time >= seconds - frame / 2)
            break;
    }
    if (picked.isNull())
        throw VideoEditError(VideoEditError::Case::noVideoTrack, source.filename().string());
    const QSizeF size = list.outputSize();
    return VideoEditFrameRenderer::render(picked, list.activeBlurs(target), list.cropRect().value_or(QRectF(0, 0, 1, 1)),
        QSize(static_cast<int>(size.width()), static_cast<int>(size.height())));
}

}
