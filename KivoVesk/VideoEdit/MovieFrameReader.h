#pragma once

#include "KivoVesk/Recording/AudioSampleBuffer.h"
#include "KivoVesk/Recording/VideoPicturePlanes.h"

#include <QtGui/QImage>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

struct AVFrame;
struct AVStream;
class QTransform;

namespace kivo {

class MovieContainerHandoff;

// Decodes one stream of a movie file from a chosen time: pictures as RGB32
// images turned upright as the movie asks to show them, sound as 48 kHz stereo
// float, each with its time in seconds on the movie's one clock (zero at the
// earliest start of its streams). The end of the file ends a stream; a read
// error, or a picture format that cannot be converted, throws MediaFileError.
class MovieFrameReader {
public:
    enum class Kind { video, audio };
    // How several decoder threads share the work: a picture's slices at once
    // where the pictures are cut into slices (else several pictures at once),
    // or always several pictures at once (more pictures a second on a busy
    // machine, one or two pictures more in flight).
    enum class Threading { slicesWhenCut, pictures };

    struct VideoFrame {
        QImage image;
        double time = 0;
        // The decoded picture the image was converted from, kept while a
        // picture limit is set so that it can be converted again at another
        // size (refit); none otherwise.
        std::shared_ptr<const AVFrame> decoded;
    };

    // Throws VideoEditError::noVideoTrack (video) or MediaFileError (also for
    // a picture format that cannot be converted). `decoderThreads` above 1
    // decodes several pictures at once (0: one thread per core), for a reader
    // that must get through many pictures quickly (a player's exact seeks).
    // With `opened`, the container waiting there for this file is read rather
    // than opening the file again (a fresh one when another reader took it).
    MovieFrameReader(const std::filesystem::path& file, Kind kind, int decoderThreads = 1, MovieContainerHandoff* opened = nullptr,
        Threading threading = Threading::slicesWhenCut);
    ~MovieFrameReader();
    MovieFrameReader(const MovieFrameReader&) = delete;
    MovieFrameReader& operator=(const MovieFrameReader&) = delete;

    bool hasStream() const;
    // Where a file cut short (a movie copied or downloaded in part) stops
    // holding the stream's samples, though its index or header names more:
    // the time the first sample that cannot be shown would show at, on the
    // movie's clock. None for a whole file.
    std::optional<double> cutAt() const;
    // The same for the first of the movie's pictures and sound to run out.
    std::optional<double> movieCutAt() const;
    // Whether the file keeps an index of its samples (MP4): a cut is said in
    // its terms.
    bool keepsSampleIndex() const;
    // While set, the stream ends where the file is cut short, as at its end,
    // rather than throwing MediaFileError there: a player shows what there is,
    // while an export refuses the file.
    void setEndsAtCut(bool ends);
    // With several decoder threads: true when they share each picture (its
    // slices, in H.264 MP4 files whose first picture has several: our
    // recordings), false when they decode several pictures at once.
    bool threadsShareEachPicture() const;
    // Moves to the key picture at or before `seconds` (the first one when
    // none is), in any container, whether or not it has an index. With `passOver`, the
    // pictures nothing refers to (a file's B-frames; our recordings have none)
    // that lie more than a few frames before `seconds` are not decoded at all:
    // a reader headed for a time skips work it would throw away. Whether one of
    // them could have been the picture showing at a time: passedOverAfter().
    void seek(double seconds, bool passOver = false);
    // True when a picture passed over since the last seek lies after `seconds`
    // (the latest decoded picture at or before a time is then not surely the
    // one that shows there, and the caller seeks again without passing over).
    // Of H.264 in length-prefixed units (MP4, Matroska), only pictures nothing
    // refers to count (the others are decoded anyway); of other formats, every
    // one sent while passing over.
    bool passedOverAfter(double seconds) const;
    // While set, the pictures nothing refers to are passed over wherever they
    // lie, as after a seek that passes over (a player behind its clock); they
    // count for passedOverAfter until the next seek.
    void setPassingOver(bool passing);
    std::optional<VideoFrame> nextVideo();
    // Decodes on to the first picture that shows at or after `seconds` less
    // `tolerance` and converts only that one (the pictures before it are
    // decoded, never converted); none when the stream ends first.
    std::optional<VideoFrame> nextVideoFrom(double seconds, double tolerance);
    // Decodes the next picture without converting it and answers its time; the
    // picture before it is kept too, so that a reader skipping to a time
    // converts only the two pictures around it. At the end the last one stays.
    std::optional<double> decodeVideo();
    // The last decoded picture, or the one before it, converted; none when there is none.
    std::optional<VideoFrame> decodedVideo(bool previous = false);
    // The last decoded picture, or the one before it, unconverted: a reference
    // that stays valid (and unchanged) after later decodes and seeks; none when
    // there is none. Its time: pictureTime.
    std::shared_ptr<const AVFrame> decodedPicture(bool previous = false) const;
    double pictureTime(const AVFrame& picture) const;
    // A picture kept from decodedPicture, converted as decodedVideo converts.
    VideoFrame convertedFrame(std::shared_ptr<const AVFrame> picture);
    // The latest decoded picture's own planes, unconverted, when it is 8-bit
    // 4:2:0 in video range and shown as it is stored (no turn): for a caller
    // that edits the movie's values rather than RGB. They stay valid until the
    // next decode or seek, and must not be written to.
    struct VideoPlanes {
        VideoPicturePlanes planes;
        VideoColourTags colour;
        double time = 0;
    };
    std::optional<VideoPlanes> decodedPlanes() const;
    // The colours the latest decoded picture is read in (converted to RGB by,
    // and its planes' colour): its tags, where it names no matrix the one
    // players assume for the stream's first size. None when there is none.
    std::optional<VideoColourTags> decodedColours() const;
    std::optional<AudioSampleBuffer> nextAudio(); // presentationTime in seconds at 48 kHz

    // Pictures converted from now on are scaled down as they are converted,
    // their aspect kept, to fit within `fit` as they show (turned upright);
    // never scaled up. An empty size (the default) converts them whole. A
    // picture shown smaller than the movie costs a fraction of the work and
    // memory of a whole one scaled afterwards.
    void setPictureLimit(const QSize& fit);
    // Converts the frame again from its decoded picture when its image is not
    // the size the limit now gives (a view that grew or shrank); otherwise, or
    // when it kept no decoded picture, leaves it as it is.
    void refit(VideoFrame& frame);
    // Pictures halved before their conversion since the reader began (a
    // picture converted to half its size or less is halved first; for tests).
    std::uint64_t pictureHalvings() const;
    // Converted pictures given fresh memory rather than the memory of one
    // that ended (for tests: a player's pictures use a few blocks again).
    std::uint64_t freshConvertedPictures() const;
    // Decoded pictures' blocks mapped for huge pages (MoviePictureMemory; for tests).
    std::uint64_t hugePictureBlocks() const;
    // The time of the key picture at or before `seconds` by the file's index;
    // none when the index does not tell (a file without one, or whose index
    // lists more than key pictures: MPEG-TS).
    std::optional<double> keyPictureBefore(double seconds) const;
    // The time of the first key picture at or after `seconds` by the index;
    // none past the last one, or without an index.
    std::optional<double> keyPictureAfter(double seconds) const;

private:
    // The latest decoded picture (or the one before it), converted to an
    // upright RGB32 picture within the picture limit.
    VideoFrame convertedVideo(bool previous);
    QImage convertPicture(const AVFrame& picture);
    std::optional<double> keyPictureNear(double seconds, int direction) const;

    struct State;
    std::unique_ptr<State> m_state;
};

// How a video stream's pictures are turned for display: the quarter turn and
// mirror of its display matrix, never a scale; the identity when it has none
// or its matrix is neither.
QTransform movieDisplayTransform(const AVStream* stream);

}
