#include "KivoVesk/VideoEdit/ReviewVideoDecoder.h"

#include "KivoVesk/VideoEdit/ReviewPlaybackClock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace kivo {

namespace {

// In a file without an index of its key pictures, steps forward up to this far read on rather than seek.
constexpr double reviewDecoderReadAhead = 1.0;
// Frame times compare with this much room for rounding.
constexpr double reviewDecoderSlack = 1e-6;
// Pictures decoded at once: a seek decodes up to a key frame interval (a second
// of our recordings) to reach its frame. Two pictures at a time get through
// more pictures a second on two cores than three threads sharing each
// picture's slices (which wait for the slowest slice at every picture, and
// more so on a busy machine), at one picture more in flight.
constexpr int reviewDecoderThreads = 2;
// A seek's key picture is shown first only when the frame asked for lies more
// than this many frames after it: nearer, the exact frame follows too soon for
// a picture in between to help.
constexpr double reviewDecoderInterimFrames = 3;
// A time this far before the cut of a file cut short stands for every later
// time: the picture showing there is the last one the file holds.
constexpr double reviewDecoderCutRoom = 1e-4;
// The longest wait before a waiting decoder looks at its orders again.
constexpr auto reviewDecoderPoll = std::chrono::milliseconds(4);
// The decoded pictures kept for steps and scrubs back: 16 of 1080p (a
// quarter of a second at 60 fps; each takes two whole huge pages), 4 of 4K.
constexpr std::int64_t reviewDecoderKeptBytes = 64LL << 20;
// A played frame is handed over this long before its time, and the main thread
// shows it at its time: one wake-up at the time (the main thread's, which
// sleeps between frames) instead of two in a row (this thread's, busy
// decoding, and then the main thread's), each of which waits for a core on a
// busy machine.
constexpr double reviewDecoderHandOverLead = 0.010;
// A decoder too slow for the clock never shows a picture that lags it by more
// than this: the picture keeps with the sound, which the user hears on time.
constexpr double reviewDecoderLagBound = 0.3;
// A jump ahead to a key picture leaves the picture showing standing until
// the clock reaches that key picture: only to one it reaches this soon after
// the picture showing was handed over. Longer (at play start on a busy
// machine, 0.6 s) is what the user sees as a freeze.
constexpr double reviewDecoderLongestStand = 0.3;
// Past the bound, with no key picture near enough to jump to, a late picture
// is shown when none has been for this long.
constexpr double reviewDecoderLateStand = 0.2;
// While behind, a late picture is shown when none has been for this long: a
// jerky picture rather than none, without converting every late one (which
// would slow the decoder further).
constexpr double reviewDecoderLateGap = 0.05;

}

ReviewVideoDecoder::ReviewVideoDecoder(
    std::filesystem::path source, ReviewPlaybackClock& clock, Deliver deliver, Fail fail, std::shared_ptr<MovieContainerHandoff> opened)
    : m_source(std::move(source))
    , m_opened(std::move(opened))
    , m_clock(clock)
    , m_deliver(std::move(deliver))
    , m_fail(std::move(fail))
    , m_kept(reviewDecoderKeptBytes)
{
    m_thread = std::thread([this] { run(); });
}

ReviewVideoDecoder::~ReviewVideoDecoder()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void ReviewVideoDecoder::show(double seconds, std::uint64_t order, bool interim)
{
    {
        std::lock_guard lock(m_mutex);
        m_order = Order { Task::show, seconds, order, interim };
        m_latest = order;
    }
    m_changed.notify_all();
}

void ReviewVideoDecoder::play(double seconds, std::uint64_t order)
{
    {
        std::lock_guard lock(m_mutex);
        m_order = Order { Task::play, seconds, order };
        m_latest = order;
    }
    m_changed.notify_all();
}

void ReviewVideoDecoder::setCutReport(std::function<void(double seconds, bool keepsSampleIndex)> report)
{
    std::lock_guard lock(m_mutex);
    m_cutReport = std::move(report);
}

void ReviewVideoDecoder::setComposition(std::shared_ptr<const VideoPlaybackComposition> composition)
{
    std::lock_guard lock(m_mutex);
    m_composition = std::move(composition);
}

void ReviewVideoDecoder::setDisplaySize(const QSize& pixels)
{
    std::lock_guard lock(m_mutex);
    m_displaySize = pixels;
}

std::uint64_t ReviewVideoDecoder::droppedFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

std::uint64_t ReviewVideoDecoder::catchUpJumps() const
{
    std::lock_guard lock(m_mutex);
    return m_catchUpJumps;
}

void ReviewVideoDecoder::setPictureDecodedHook(std::function<void()> hook)
{
    std::lock_guard lock(m_mutex);
    m_pictureDecoded = std::move(hook);
}

std::uint64_t ReviewVideoDecoder::keptPicturesShown() const
{
    std::lock_guard lock(m_mutex);
    return m_keptShown;
}

bool ReviewVideoDecoder::orderWaiting()
{
    std::lock_guard lock(m_mutex);
    return m_quit || m_order.has_value();
}

bool ReviewVideoDecoder::stillCurrent(std::uint64_t number)
{
    std::lock_guard lock(m_mutex);
    return !m_quit && !m_order && m_latest == number;
}

void ReviewVideoDecoder::run()
{
    while (true) {
        Order order;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_quit || m_order; });
            if (m_quit)
                return;
            order = *m_order;
            m_order.reset();
        }
        if (order.task == Task::idle)
            continue;
        try {
            if (!m_reader) {
                // The container handed over is taken once: a reader made again after a failure opens the file afresh.
                m_reader = std::make_unique<MovieFrameReader>(
                    m_source, MovieFrameReader::Kind::video, reviewDecoderThreads, m_opened.get(), MovieFrameReader::Threading::pictures);
                m_opened.reset();
                followCut();
            }
            // Past the cut of a file cut short, the last picture there is shows.
            if (m_cut)
                order.seconds = std::min(order.seconds, *m_cut - reviewDecoderCutRoom);
            followDisplay();
            m_reader->setPassingOver(false); // only a play order behind its clock passes over
            if (order.task == Task::show) {
                // A newer show order taken over on the way is answered instead.
                double seconds = order.seconds;
                std::optional<std::uint64_t> answering = order.interim ? std::optional(order.number) : std::nullopt;
                if (showKept(seconds, order.number))
                    continue;
                if (moveTo(seconds, answering))
                    deliverCurrent(answering.value_or(order.number), true);
            } else {
                playFrom(order.seconds, order.number);
            }
        } catch (const std::exception& error) {
            // The reader is left where the failure found it; the next order starts afresh.
            m_reader.reset();
            m_kept.clear();
            m_current.reset();
            m_next.reset();
            m_nextFrame = NextFrame::ready;
            m_currentShown = false;
            m_fail(error.what(), order.number);
        }
    }
}

void ReviewVideoDecoder::followCut()
{
    m_reader->setEndsAtCut(true);
    const bool first = !m_cut;
    // Where the first of the pictures and sound runs out: sound cut short
    // ends what plays as much as pictures do.
    m_cut = m_reader->movieCutAt();
    std::function<void(double, bool)> report;
    {
        std::lock_guard lock(m_mutex);
        report = m_cutReport;
    }
    // Said once: a reader made again after a failure finds the same cut.
    if (m_cut && first && report)
        report(*m_cut, m_reader->keepsSampleIndex());
}

bool ReviewVideoDecoder::moveTo(double& seconds, std::optional<std::uint64_t>& interim)
{
    const auto* shown = m_current ? &*m_current : m_next ? &*m_next : nullptr;
    // Reading on would miss a picture passed over after it while playing behind the clock.
    bool seeking = !shown || seconds < shown->time - reviewDecoderSlack || m_reader->passedOverAfter(shown->time);
    if (!seeking) {
        // Ahead: reading on while no key picture lies between is never more
        // work than a seek (which decodes from the key picture before the
        // time); past one, decoding from it is less. Without an index, short
        // steps read on.
        const std::optional<double> key = m_reader->keyPictureBefore(seconds);
        seeking = key ? *key > shown->time + reviewDecoderSlack : seconds > shown->time + reviewDecoderReadAhead;
    }
    if (!seeking && m_current && std::abs(seconds - m_current->time) <= reviewDecoderSlack)
        return true; // the very time of the current frame (shown again)
    if (!seeking && m_nextFrame != NextFrame::ready)
        readNext();
    if (!seeking && (!m_next || m_next->time > seconds + reviewDecoderSlack))
        return true; // the frame showing at that time is the current one
    // Decoding only, from the key frame before the time or on from the next
    // frame: the picture showing at the time is the only one converted (its
    // successor, decoded to learn where the time ends, is converted when it is
    // needed). A seek passes over the pictures nothing refers to well before the time.
    const auto arrived = seeking ? decodeFrom(seconds, true, interim) : readOn(seconds, interim);
    if (!arrived)
        return false;
    if (seeking && m_current && m_reader->passedOverAfter(m_current->time))
        return decodeFrom(seconds, false, interim); // a gap in the pictures: one passed over may show there
    return true;
}

bool ReviewVideoDecoder::decodeFrom(double& seconds, bool passOver, std::optional<std::uint64_t>& interim)
{
    m_reader->seek(std::max(0.0, seconds), passOver);
    m_current.reset();
    m_next.reset();
    m_nextFrame = NextFrame::ready;
    m_currentShown = false;
    return decodeUpTo(seconds, std::nullopt, std::nullopt, interim);
}

bool ReviewVideoDecoder::worthShowingOnTheWay(double picture, double seconds) const
{
    if (picture >= seconds - reviewDecoderInterimFrames * m_frameLength)
        return false;
    // Never a step away from the time: stepping back a frame shows no earlier key picture in between.
    return !m_shownTime || seconds - picture < std::abs(seconds - *m_shownTime) - reviewDecoderSlack;
}

bool ReviewVideoDecoder::takeOverWaitingOrder(double decoded, double& seconds, std::optional<std::uint64_t>& interim)
{
    if (!interim)
        return false;
    Order waiting;
    {
        std::lock_guard lock(m_mutex);
        if (m_quit || !m_order || m_order->task != Task::show || !m_order->interim)
            return false;
        waiting = *m_order;
    }
    // Only a time this decode reaches by reading on: at or after the picture
    // just decoded, with no key picture between (past one, a seek is less work).
    const std::optional<double> key = m_reader->keyPictureBefore(waiting.seconds);
    if (waiting.seconds < decoded - reviewDecoderSlack || !key || *key > decoded + reviewDecoderSlack)
        return false;
    std::lock_guard lock(m_mutex);
    if (!m_order || m_order->number != waiting.number)
        return false; // replaced again meanwhile
    m_order.reset();
    seconds = waiting.seconds;
    interim = waiting.number;
    return true;
}

bool ReviewVideoDecoder::readOn(double& seconds, std::optional<std::uint64_t>& interim)
{
    // Its time read where it is kept, before the move: read from the moved-to
    // local, GCC took it for possibly unset.
    const double before = m_next->time;
    std::optional<MovieFrameReader::VideoFrame> carried = std::move(m_next); // the next frame, already converted
    m_next.reset();
    m_currentShown = false;
    return decodeUpTo(seconds, std::move(carried), before, interim);
}

bool ReviewVideoDecoder::decodeUpTo(
    double& seconds, std::optional<MovieFrameReader::VideoFrame> carried, std::optional<double> before, std::optional<std::uint64_t>& interim)
{
    const auto previousPicture = [&]() -> std::optional<MovieFrameReader::VideoFrame> {
        if (!before)
            return std::nullopt;
        if (carried && carried->time == *before)
            return std::move(carried);
        return m_reader->decodedVideo(true);
    };
    while (auto time = m_reader->decodeVideo()) {
        if (before)
            keepPrevious(*time);
        // A newer order (the scrub moved on) gives the position up, unless
        // this decode is on its way there: a drag forward reads on towards
        // its latest position, showing the pictures it passes.
        bool tookOver = false;
        if (orderWaiting() && !(tookOver = takeOverWaitingOrder(*time, seconds, interim))) {
            m_current.reset();
            return false;
        }
        if (*time > seconds + reviewDecoderSlack) {
            m_current = previousPicture();
            if (m_current)
                m_nextFrame = NextFrame::unconverted;
            else
                m_next = m_reader->decodedVideo(); // before the first picture: this one shows
            return true;
        }
        if (*time >= seconds - reviewDecoderSlack) {
            // A picture at the very time asked for is the one showing there: it is
            // handed over before its successor is decoded (read when needed).
            m_current = m_reader->decodedVideo();
            m_nextFrame = NextFrame::undecoded;
            return true;
        }
        if (interim && (!before || tookOver) && worthShowingOnTheWay(*time, seconds)) {
            // The key picture the seek decodes from (or, for an order taken
            // over, the picture reached), shown while the rest is decoded.
            if (auto first = m_reader->decodedVideo())
                deliver(*first, *interim, false);
        }
        if (before && *time > *before)
            m_frameLength = *time - *before;
        before = time;
    }
    // The pictures ended at or before the time: the last one shows.
    m_current = carried && before && carried->time == *before ? std::move(carried) : m_reader->decodedVideo();
    return true;
}

bool ReviewVideoDecoder::showKept(double seconds, std::uint64_t number)
{
    auto kept = m_kept.find(seconds);
    if (!kept || (m_current && std::abs(kept->time - m_current->time) <= reviewDecoderSlack))
        return false; // the frame the reader stands at is converted already
    MovieFrameReader::VideoFrame frame = m_reader->convertedFrame(std::move(kept->picture));
    // The reader's own frame is no longer what shows: playing on from here
    // hands its frame over first.
    m_currentShown = false;
    {
        std::lock_guard lock(m_mutex);
        ++m_keptShown;
    }
    deliver(frame, number, true);
    return true;
}

void ReviewVideoDecoder::keepPrevious(double latest)
{
    auto previous = m_reader->decodedPicture(true);
    if (!previous)
        return;
    const double time = m_reader->pictureTime(*previous);
    if (!m_reader->passedOverAfter(time))
        m_kept.keep(std::move(previous), time, latest);
}

void ReviewVideoDecoder::readNext()
{
    const NextFrame next = std::exchange(m_nextFrame, NextFrame::ready);
    m_next = next == NextFrame::unconverted ? m_reader->decodedVideo() : m_reader->nextVideo();
    if (next == NextFrame::undecoded && m_next)
        keepPrevious(m_next->time);
}

void ReviewVideoDecoder::deliverCurrent(std::uint64_t number, bool sought)
{
    // Before the first picture, the first one shows.
    auto& shown = m_current ? m_current : m_next;
    m_currentShown = true;
    if (shown) {
        deliver(*shown, number, sought);
        return;
    }
    m_shownTime.reset();
    m_deliver(Frame { QImage(), 0, number, sought });
}

void ReviewVideoDecoder::deliver(MovieFrameReader::VideoFrame& frame, std::uint64_t number, bool sought)
{
    if (frame.image.isNull() && frame.decoded)
        frame = m_reader->convertedFrame(std::move(frame.decoded)); // passed over while playing, never converted
    m_shownTime = frame.time;
    m_deliver(Frame { composed(frame), frame.time, number, sought });
}

void ReviewVideoDecoder::playFrom(double seconds, std::uint64_t number)
{
    std::optional<std::uint64_t> neverOnTheWay; // playing: nothing between, no order taken over
    if (!moveTo(seconds, neverOnTheWay))
        return;
    if (!m_currentShown)
        deliverCurrent(number, false);
    std::function<void()> pictureDecoded;
    {
        std::lock_guard lock(m_mutex);
        pictureDecoded = m_pictureDecoded;
    }
    // When a picture was last handed over (on the clock), and how long a
    // picture takes to decode lately (a busy machine's share of the cores),
    // a key picture reached by a jump apart (it costs more than the others).
    double handedOver = m_clock.now();
    double decodeSeconds = m_frameLength;
    double keySeconds = 0;
    // The latest picture's decode alone: the mean follows a decoder that
    // slows down (a busy machine at play start) only after a few pictures.
    double lastDecodeSeconds = 0;
    bool jumped = false;
    while (stillCurrent(number)) {
        const bool decodes = !m_next && m_nextFrame == NextFrame::undecoded;
        const auto started = std::chrono::steady_clock::now();
        const std::optional<double> next = nextPictureTime();
        if (!next) {
            // The pictures ended: the last one shows, also when it was passed
            // over behind the clock (the end of a file cut short is seen).
            if (m_current && (!m_shownTime || std::abs(*m_shownTime - m_current->time) > reviewDecoderSlack))
                deliver(*m_current, number, false);
            return;
        }
        if (decodes) {
            if (pictureDecoded)
                pictureDecoded();
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (jumped) {
                keySeconds = keySeconds > 0 ? keySeconds + (took - keySeconds) / 2 : took;
            } else {
                decodeSeconds += (took - decodeSeconds) / 4;
                lastDecodeSeconds = took;
            }
        }
        const bool reachedByJump = std::exchange(jumped, false);
        const double due = *next;
        if (m_current && due > m_current->time && !m_reader->passedOverAfter(m_current->time))
            m_frameLength = due - m_current->time;
        const double now = m_clock.now();
        const double behind = now - due;
        // Behind, the pictures nothing refers to (B-frames; our recordings
        // have none) are not decoded at all; on time again, every one is.
        m_reader->setPassingOver(behind > m_frameLength);
        if (behind > m_frameLength) {
            // A key picture decoded at once has the clock at about `reach`
            // when it is ready. The one a jump reached is the nearest to the
            // clock there is: it is not jumped over again.
            const double reach = now + std::max(2 * decodeSeconds, 1.5 * keySeconds);
            if (const auto key = !reachedByJump && behind > reviewDecoderLagBound ? catchUpKey(reach, due, handedOver) : std::nullopt) {
                // The picture showing stands until the key picture shows (at
                // about `reach`, or at its time when that is later): one
                // handed over too long before, with a slow decode under way
                // (a busy machine at play start), stood 0.36 s. The late
                // picture at hand shows first then.
                if (std::max(reach, *key) - handedOver > reviewDecoderLongestStand) {
                    handOver(composed(convertedNext()), number);
                    handedOver = m_clock.now();
                }
                jumpTo(*key);
                jumped = true;
                continue;
            }
            // A frame whose successor is already due is passed over unseen,
            // unless none has been shown for a while and it is within the
            // bound, or none for longer and no key picture is near to jump to.
            // The stand is what it will be when the next picture could be
            // shown, a decode from now: a slow decoder that passed a picture
            // over at 0.1 s stood 0.2 s and then another decode's length.
            const double standing = now - handedOver + std::max(decodeSeconds, lastDecodeSeconds);
            if ((behind > reviewDecoderLagBound && !reachedByJump && standing < reviewDecoderLateStand) || standing < reviewDecoderLateGap) {
                passNext();
                std::lock_guard lock(m_mutex);
                ++m_dropped;
                continue;
            }
        }
        QImage picture = composed(convertedNext());
        while (stillCurrent(number) && m_clock.now() < due - reviewDecoderHandOverLead) {
            const double wait = due - reviewDecoderHandOverLead - m_clock.now();
            std::unique_lock lock(m_mutex);
            m_changed.wait_for(lock, std::min<std::chrono::nanoseconds>(reviewDecoderPoll,
                                         std::chrono::nanoseconds(static_cast<std::int64_t>(std::max(0.0, wait) * 1e9))));
        }
        if (!stillCurrent(number))
            return;
        handOver(std::move(picture), number);
        handedOver = m_clock.now();
    }
}

void ReviewVideoDecoder::handOver(QImage picture, std::uint64_t number)
{
    m_current = std::move(m_next);
    m_next.reset();
    m_nextFrame = NextFrame::undecoded;
    m_currentShown = true;
    m_shownTime = m_current->time;
    m_deliver(Frame { std::move(picture), m_current->time, number, false });
}

std::optional<double> ReviewVideoDecoder::nextPictureTime()
{
    if (m_next)
        return m_next->time;
    if (m_nextFrame == NextFrame::ready)
        return std::nullopt; // the pictures ended
    if (m_nextFrame == NextFrame::unconverted) {
        const auto latest = m_reader->decodedPicture();
        return latest ? std::optional(m_reader->pictureTime(*latest)) : std::nullopt;
    }
    const std::optional<double> time = m_reader->decodeVideo();
    m_nextFrame = time ? NextFrame::unconverted : NextFrame::ready;
    if (time)
        keepPrevious(*time);
    return time;
}

MovieFrameReader::VideoFrame& ReviewVideoDecoder::convertedNext()
{
    if (!m_next) {
        m_next = m_reader->decodedVideo();
        m_nextFrame = NextFrame::ready;
    }
    return *m_next;
}

void ReviewVideoDecoder::passNext()
{
    if (m_next) {
        m_current = std::move(m_next);
        m_next.reset();
    } else {
        // Kept as decoded: converted only if a pause shows it.
        auto latest = m_reader->decodedPicture();
        const double time = latest ? m_reader->pictureTime(*latest) : 0;
        m_current = MovieFrameReader::VideoFrame { QImage(), time, std::move(latest) };
    }
    m_nextFrame = NextFrame::undecoded;
    m_currentShown = true;
}

std::optional<double> ReviewVideoDecoder::catchUpKey(double reach, double due, double shown)
{
    // The nearest key picture that shows within the bound: the one the clock
    // has just passed, or else the first ahead of it when the clock reaches
    // it soon after the picture showing (`shown`, which stands until then).
    // A key picture further ahead is not waited for: at play start on a busy
    // machine the decoder falls behind for a moment and then keeps up, and a
    // jump a second ahead stood the picture still for most of that second;
    // decoding on, late pictures show meanwhile. Without an index, none.
    const std::optional<double> passed = m_reader->keyPictureBefore(reach);
    const bool passedAhead = passed && *passed > due + reviewDecoderSlack;
    if (passedAhead && reach - *passed <= reviewDecoderLagBound / 2)
        return passed;
    if (const auto ahead = m_reader->keyPictureAfter(reach); ahead && *ahead - shown <= reviewDecoderLongestStand && *ahead > due + reviewDecoderSlack)
        return ahead;
    // Neither: one the clock passed longer ago still shows nearer the clock
    // than the late pictures decoded on from `due`. A decoder at a sixth of
    // real time looks only once a decode (0.2 s), less often than the clock
    // takes to pass a key picture by the bound: passed over, the lag grew
    // past 1.5 s until the next key picture.
    return passedAhead ? passed : std::nullopt;
}

void ReviewVideoDecoder::jumpTo(double key)
{
    // The index gives a key picture's decoding time, which lies before the
    // time it shows where pictures are reordered (B-frames): the seek aims
    // between it and the next key picture, and lands on it either way.
    const std::optional<double> following = m_reader->keyPictureAfter(key + m_frameLength / 2);
    m_reader->seek(key + (following ? (*following - key) / 2 : 1.0));
    m_current.reset();
    m_next.reset();
    m_nextFrame = NextFrame::undecoded;
    std::lock_guard lock(m_mutex);
    ++m_catchUpJumps;
}

std::shared_ptr<const VideoPlaybackComposition> ReviewVideoDecoder::followDisplay()
{
    std::shared_ptr<const VideoPlaybackComposition> composition;
    QSize display;
    {
        std::lock_guard lock(m_mutex);
        composition = m_composition;
        display = m_displaySize;
    }
    // A composition draws its blur and crop on whole pictures.
    m_reader->setPictureLimit(composition ? QSize() : display);
    return composition;
}

QImage ReviewVideoDecoder::composed(MovieFrameReader::VideoFrame& frame)
{
    const auto composition = followDisplay();
    m_reader->refit(frame);
    if (!composition)
        return frame.image;
    return composition->frame(frame.image, MediaTime::fromSeconds(frame.time, 600000));
}

}
