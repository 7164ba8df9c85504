#pragma once

#include "KivoVesk/VideoEdit/MovieFrameReader.h"
#include "KivoVesk/VideoEdit/ReviewPictureCache.h"
#include "KivoVesk/VideoEdit/VideoPlaybackComposition.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kivo {

class MovieContainerHandoff;
class ReviewPlaybackClock;

// The review player's pictures, decoded on a thread of its own. It does one
// thing at a time, the latest order replacing any earlier one still waiting (a
// scrub's old targets are never decoded): show the exact frame at a time, or
// play on from the frame showing, handing each frame over a little before the
// clock reaches it (Frame::time: when it is to be shown). Reading on is
// preferred to a seek for short steps forward, and the pictures decoded lately
// are kept (a bounded number), so that stepping or scrubbing back to one of
// them only converts it.
class ReviewVideoDecoder {
public:
    struct Frame {
        QImage image;
        double time = 0;
        std::uint64_t order = 0;
        bool sought = false; // the answer to a show order, not a played frame
    };
    // Both run on the decoder's thread.
    using Deliver = std::function<void(Frame frame)>;
    using Fail = std::function<void(const std::string& message, std::uint64_t order)>;

    // `opened`: the source's container already open, read instead of opening
    // the file again (none: the decoder opens it).
    ReviewVideoDecoder(std::filesystem::path source, ReviewPlaybackClock& clock, Deliver deliver, Fail fail,
        std::shared_ptr<MovieContainerHandoff> opened = nullptr);
    ~ReviewVideoDecoder();
    ReviewVideoDecoder(const ReviewVideoDecoder&) = delete;
    ReviewVideoDecoder& operator=(const ReviewVideoDecoder&) = delete;

    // Shows the frame at `seconds` (the latest at or before it; the first one
    // before the first), drawn with the composition. With `interim`, a far seek
    // first hands over the key picture it decodes from (not `sought`) when that
    // lies nearer the time than the picture showing: the user sees the place
    // at once, and the exact frame once it is decoded.
    void show(double seconds, std::uint64_t order, bool interim = false);
    // Plays on from `seconds` (the frame showing there, when it is not shown
    // yet, first), on the clock, until told otherwise or the pictures end. A
    // frame that the clock has passed by more than one frame is dropped rather
    // than shown late, while pictures keep coming. A decoder that cannot keep
    // up (a busy machine) keeps the picture with the clock: a late frame is
    // shown when none has been for a moment, one that lags the clock by more
    // than a bound only when none has been for longer; past the bound, the
    // decode jumps on to a key picture that shows soon (the pictures between
    // are never decoded), so that the picture is jerky but live.
    void play(double seconds, std::uint64_t order);
    // Runs once, on the decoder's thread, when the file turns out to be cut
    // short of what its index names, with the time its pictures end: the
    // decoder then shows and plays up to there (the last picture there is
    // stands for any later time), and whether the file keeps an index of its
    // samples (MP4). Set it before the first order.
    void setCutReport(std::function<void(double seconds, bool keepsSampleIndex)> report);
    // Draws the frames from now on (none: as decoded).
    void setComposition(std::shared_ptr<const VideoPlaybackComposition> composition);
    // The box, in pixels, the frames are shown in: without a composition,
    // frames are converted to fit it rather than whole (empty: whole).
    void setDisplaySize(const QSize& pixels);

    // Played frames handed over and dropped since the decoder began (for the benchmark).
    std::uint64_t droppedFrames() const;
    // Jumps of a decode behind the clock to a key picture ahead (for the benchmark and tests).
    std::uint64_t catchUpJumps() const;
    // Runs on the decoder's thread after each picture decoded while playing:
    // a test slows the decoder down with it, as a busy machine does. Set it
    // before playing.
    void setPictureDecodedHook(std::function<void()> hook);
    // Show orders answered from the pictures kept, without decoding (for the
    // benchmark, and for tests to know which way they went).
    std::uint64_t keptPicturesShown() const;

private:
    enum class Task { idle, show, play };
    struct Order {
        Task task = Task::idle;
        double seconds = 0;
        std::uint64_t number = 0;
        bool interim = false;
    };

    void run();
    // Lets the new reader's stream end at a cut, and reports the cut once.
    void followCut();
    bool stillCurrent(std::uint64_t number);
    // Hands over the kept picture showing at `seconds`, if any (the reader
    // stays where it is); false when none is kept, or when the reader's own
    // current frame is the one (handed over as it is, not converted again).
    bool showKept(double seconds, std::uint64_t number);
    // Keeps the reader's picture before its latest one, which shows until
    // `latest` (the latest one's time), unless a picture between them may
    // have been passed over.
    void keepPrevious(double latest);
    // Puts the frame at `seconds` in m_current; false when a newer order came
    // while it decoded (the position is then lost, and the next order seeks).
    // `interim` (a paused show order's number, or none): pictures may be
    // handed over on the way, and a newer show order that lies ahead on the
    // same way may be taken over: `seconds` and `interim` then become its own.
    bool moveTo(double& seconds, std::optional<std::uint64_t>& interim);
    // The ways there, each false when a newer order came: from the key
    // frame before the time, or on from the next frame.
    bool decodeFrom(double& seconds, bool passOver, std::optional<std::uint64_t>& interim);
    bool readOn(double& seconds, std::optional<std::uint64_t>& interim);
    // Decodes on to the time; `carried` is the next frame already converted,
    // `before` the time of the last picture decoded.
    bool decodeUpTo(double& seconds, std::optional<MovieFrameReader::VideoFrame> carried, std::optional<double> before,
        std::optional<std::uint64_t>& interim);
    // Whether a picture decoded on the way to `seconds` (a seek's key picture)
    // is worth showing before the exact frame.
    bool worthShowingOnTheWay(double picture, double seconds) const;
    // Takes over the waiting order when it is a paused show order that this
    // decode, now at `decoded`, reaches by reading on.
    bool takeOverWaitingOrder(double decoded, double& seconds, std::optional<std::uint64_t>& interim);
    bool orderWaiting();
    void playFrom(double seconds, std::uint64_t number);
    // The time of the picture after m_current, decoding it (not converting it)
    // when it is not decoded yet; none when the pictures ended.
    std::optional<double> nextPictureTime();
    // m_next converted (it is decoded).
    MovieFrameReader::VideoFrame& convertedNext();
    // Moves on past m_next without showing it (it is not converted).
    void passNext();
    // Behind the clock: the key picture after `due` (the picture due next)
    // to move the decode on to, one that shows within the bound once
    // decoded, which the clock reaches at `reach`, or one ahead that shows
    // soon after `shown` (when the picture showing was handed over), or else
    // the latest the clock has passed; none when there is none after `due`.
    std::optional<double> catchUpKey(double reach, double due, double shown);
    // Moves the decode on to the key picture at `key`.
    void jumpTo(double key);
    // Hands m_next over, drawn as `picture`, as the current frame.
    void handOver(QImage picture, std::uint64_t number);
    // Decodes (unless decoded already) and converts the picture after m_current.
    void readNext();
    void deliverCurrent(std::uint64_t number, bool sought);
    void deliver(MovieFrameReader::VideoFrame& frame, std::uint64_t number, bool sought);
    // The picture of a frame as it is handed over: converted again when the
    // display's size changed since, then drawn with the composition.
    QImage composed(MovieFrameReader::VideoFrame& frame);
    // Gives the reader the picture limit the display and composition ask for now.
    std::shared_ptr<const VideoPlaybackComposition> followDisplay();

    std::filesystem::path m_source;
    std::shared_ptr<MovieContainerHandoff> m_opened;
    ReviewPlaybackClock& m_clock;
    Deliver m_deliver;
    Fail m_fail;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Order> m_order;
    std::uint64_t m_latest = 0;
    bool m_quit = false;
    std::shared_ptr<const VideoPlaybackComposition> m_composition;
    QSize m_displaySize;
    std::uint64_t m_dropped = 0;
    std::uint64_t m_keptShown = 0;
    std::uint64_t m_catchUpJumps = 0;
    std::function<void()> m_pictureDecoded;
    std::function<void(double seconds, bool keepsSampleIndex)> m_cutReport;

    // Touched only on the decoder's thread.
    std::unique_ptr<MovieFrameReader> m_reader;
    std::optional<MovieFrameReader::VideoFrame> m_current;
    std::optional<MovieFrameReader::VideoFrame> m_next;
    // Where m_next is when it is empty: still to be decoded (the reader stands
    // just after m_current), or decoded and not converted yet (the reader's
    // latest picture: a seek converts only the frame it shows).
    enum class NextFrame { ready, undecoded, unconverted };
    NextFrame m_nextFrame = NextFrame::ready;
    bool m_currentShown = false;
    // The time of the picture handed over last (what the user sees).
    std::optional<double> m_shownTime;
    double m_frameLength = 1.0 / 30;
    // Where the first of the file's pictures and sound runs out when it is
    // cut short (MovieFrameReader::movieCutAt).
    std::optional<double> m_cut;
    ReviewPictureCache m_kept;

    std::thread m_thread;
};

}
