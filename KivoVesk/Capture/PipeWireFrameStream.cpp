/*
 * Receives a shared screen's pictures from a PipeWire node and hands them out as opaque QImages.
 * PipeWire's own thread runs the callbacks, which negotiate the format, keep the newest buffer
 * that has a picture, and record pointer, arrival times and failures in Connection. Callers on
 * other threads take the loop's lock, wait for its signal where needed, and copy pixels out of the
 * held buffer. A failure seen in a callback is stored there and thrown later, on the caller's
 * thread, by the methods that wait for the first frame or fetch pictures.
 */
#include "KivoVesk/Capture/PipeWireFrameStream.h"

#include "KivoVesk/Capture/CaptureService.h"
#include "KivoVesk/Capture/FrameBufferPool.h"
#include "KivoVesk/Capture/OpaquePixelCopy.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

namespace kivo {

namespace {

// call_once lets several streams be constructed from different threads while pw_init runs a single
// time.
void pipeWireStreamInitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// For the caller's thread only: the loop's callbacks are called from C code and must not throw, so
// they record the error through Connection::fail instead.
[[noreturn]] void pipeWireStreamFail(const std::string& message, int code = CaptureServiceError::failed)
{
    throw CaptureServiceError(code, "Screen stream: " + message);
}

// Room for a pointer picture of up to 256 x 256 pixels in the metadata; the
// server sends a picture only when the pointer's look changes.
constexpr int pipeWireCursorSide = 256;
// The cursor header, the bitmap header and four bytes per pixel: a side of 64 needs 16384 bytes on
// top of the two headers.
constexpr std::size_t pipeWireCursorMetaSize(int side)
{
    return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + static_cast<std::size_t>(side) * side * 4;
}

// A bitmap of the pointer metadata as premultiplied ARGB (the server sends
// straight alpha in one of the four 32-bit orders).
QImage pipeWireCursorImage(const spa_meta_bitmap* bitmap)
{
    // The offset counts from the start of the bitmap header, not from the start of the metadata.
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(bitmap) + bitmap->offset;
    const int width = static_cast<int>(bitmap->size.width);
    const int height = static_cast<int>(bitmap->size.height);
    // Sizes beyond the negotiated room are refused, as their pixels could not fit in the metadata.
    if (width <= 0 || height <= 0 || width > pipeWireCursorSide || height > pipeWireCursorSide)
        return {};
    QImage::Format format;
    switch (bitmap->format) {
    case SPA_VIDEO_FORMAT_BGRA:
    case SPA_VIDEO_FORMAT_BGRx:
        format = QImage::Format_ARGB32;
        break;
    case SPA_VIDEO_FORMAT_RGBA:
    case SPA_VIDEO_FORMAT_RGBx:
        format = QImage::Format_RGBA8888;
        break;
    default:
        return {};
    }
    // A stride of zero or less is replaced by tightly packed rows.
    const int stride = bitmap->stride > 0 ? bitmap->stride : width * 4;
    // The inner QImage only wraps the server's memory. The conversion gives the result pixels of
    // its own, so it outlives the buffer.
    return QImage(pixels, width, height, stride, format).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}

// State shared by the PipeWire thread, which writes it in callbacks, and the callers, who read it.
// Its address is the user data of both listeners, so it must stay in place while they are
// registered.
struct PipeWireFrameStream::Connection {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener {};
    spa_hook streamListener {};

    // Below: the loop's lock guards it all.
    QRectF part;
    spa_video_format format = SPA_VIDEO_FORMAT_UNKNOWN;
    QSize size;
    // At most one buffer is kept back; it is queued again when a newer picture replaces it or the
    // stream is destroyed.
    pw_buffer* held = nullptr; // the newest frame with a picture, kept from the server
    QRect heldContent; // the picture's part of the held buffer
    // Goes up with each picture held. It differs from copiedNumber while the held picture has not
    // been copied yet.
    std::uint64_t heldNumber = 0;
    std::uint64_t copiedNumber = 0;
    QImage copied;
    std::unique_ptr<FrameBufferPool> pool;
    std::optional<Cursor> cursor;
    // The first failure stays and is never cleared, so a failed stream remains failed.
    std::optional<std::string> failure;
    bool shareEnded = false; // the failure is the user's end of the share
    // Set once and not reset; it tells the end of a running share from the unconnected state
    // before it starts.
    bool streaming = false;
    long frames = 0;
    // Oldest first and at most keptArrivals long; waitForPicturesAfter searches it as a sorted
    // range.
    std::deque<std::chrono::steady_clock::time_point> arrivals; // of the newest pictures

    struct Lock {
        explicit Lock(pw_thread_loop* l)
            : loop(l)
        {
            pw_thread_loop_lock(loop);
        }
        ~Lock() { pw_thread_loop_unlock(loop); }
        pw_thread_loop* loop;
    };

    // Later errors are often only consequences of the first, so the first message is kept. The
    // signal wakes a waiting caller, who then finds the failure.
    void fail(std::string message)
    {
        if (!failure)
            failure = std::move(message);
        pw_thread_loop_signal(loop, false);
    }

    // Runs whenever the server settles on a format, also in mid-stream. Records the layout and
    // size that the copying code depends on, then answers with the buffer and metadata
    // requirements.
    void formatChanged(const spa_pod* param)
    {
        spa_video_info_raw info {};
        if (spa_format_video_raw_parse(param, &info) < 0) {
            fail("the server's picture format could not be read");
            return;
        }
        format = info.format;
        size = QSize(static_cast<int>(info.size.width), static_cast<int>(info.size.height));

        // Buffers in memory this process can map, and the metadata this stream reads.
        std::uint8_t room[1024];
        spa_pod_builder builder {};
        spa_pod_builder_init(&builder, room, sizeof room);
        const spa_pod* params[4];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamBuffers,
            SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
            SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
        params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
            SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
        // The pointer metadata is offered as a range: 64 pixels a side by default, from 1 up to
        // pipeWireCursorSide.
        params[3] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
            SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(static_cast<int>(pipeWireCursorMetaSize(64)), static_cast<int>(pipeWireCursorMetaSize(1)),
                static_cast<int>(pipeWireCursorMetaSize(pipeWireCursorSide)))));
        pw_stream_update_params(stream, params, 4);
    }

    // Merges a buffer's pointer metadata into the last known cursor. Without valid metadata the
    // old cursor stands; a plain move changes the position and keeps image and hotspot.
    void readCursor(spa_buffer* buffer)
    {
        auto* meta = static_cast<spa_meta_cursor*>(spa_buffer_find_meta_data(buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
        if (!meta || !spa_meta_cursor_is_valid(meta))
            return;
        Cursor next = cursor.value_or(Cursor {});
        next.position = QPoint(meta->position.x, meta->position.y);
        // An offset smaller than the cursor header means that no bitmap came with this update.
        if (meta->bitmap_offset >= sizeof(spa_meta_cursor)) {
            const auto* bitmap = reinterpret_cast<const spa_meta_bitmap*>(reinterpret_cast<const std::uint8_t*>(meta) + meta->bitmap_offset);
            if (bitmap->format != 0) {
                // A bitmap header without pixel data stands for an invisible pointer, which
                // becomes a null image. The serial rises in that case too, so a reader comparing
                // serials sees the change.
                next.image = bitmap->offset >= sizeof(spa_meta_bitmap) ? pipeWireCursorImage(bitmap) : QImage();
                next.hotspot = QPoint(meta->hotspot.x, meta->hotspot.y);
                ++next.serial;
            }
        }
        cursor = std::move(next);
    }

    // Whether the buffer carries a picture (not only the pointer, not a broken one).
    static bool hasPicture(spa_buffer* buffer)
    {
        if (buffer->n_datas < 1 || !buffer->datas[0].data || !buffer->datas[0].chunk)
            return false;
        const spa_chunk* chunk = buffer->datas[0].chunk;
        if (chunk->size == 0 || (chunk->flags & SPA_CHUNK_FLAG_CORRUPTED))
            return false;
        // The header metadata is optional: a buffer without it is judged by its chunk alone.
        auto* header = static_cast<spa_meta_header*>(spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        return !header || !(header->flags & SPA_META_HEADER_FLAG_CORRUPTED);
    }

    // The crop region is where the picture lies in the buffer. It is clipped to the negotiated
    // size, so the result can be empty but never reaches outside the frame.
    QRect contentOf(spa_buffer* buffer) const
    {
        const QRect whole(QPoint(0, 0), size);
        auto* crop = static_cast<spa_meta_region*>(spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
        if (!crop || !spa_meta_region_is_valid(crop))
            return whole;
        return QRect(crop->region.position.x, crop->region.position.y, static_cast<int>(crop->region.size.width),
            static_cast<int>(crop->region.size.height))
            .intersected(whole);
    }

    // Runs on the loop's thread with its lock held, as the stream is connected without the
    // real-time flag; that is why it touches the shared fields without locking.
    void process()
    {
        // Only the newest picture counts: older ones go back to the server at once.
        while (pw_buffer* next = pw_stream_dequeue_buffer(stream)) {
            // Read before the picture test, since a buffer may bring only a pointer move.
            readCursor(next->buffer);
            if (!hasPicture(next->buffer)) {
                pw_stream_queue_buffer(stream, next);
                continue;
            }
            // The older picture is returned before the new one takes its place, so buffers do not
            // pile up here and starve the server.
            if (held)
                pw_stream_queue_buffer(stream, held);
            held = next;
            heldContent = contentOf(next->buffer);
            ++heldNumber;
            ++frames;
            arrivals.push_back(std::chrono::steady_clock::now());
            if (arrivals.size() > keptArrivals)
                arrivals.pop_front();
            // Wakes a waiting caller; false means that the loop does not wait for the caller to
            // acknowledge it.
            pw_thread_loop_signal(loop, false);
        }
    }

    // The kept part of a content rectangle, in the buffer's pixels.
    QRect partOf(const QRect& content) const { return partOf(content, part); }

    // Rounds the edges rather than the size, so parts that share an edge neither overlap nor leave
    // a gap. With content 1920 wide at x 0, a left of 0.25 and a width of 0.5 give edges 480 and
    // 1440. QRect's corner is inclusive, hence 1439 and a width of 960. Fractions outside 0 to 1
    // are clipped to the content.
    static QRect partOf(const QRect& content, const QRectF& fractions)
    {
        const double left = content.x() + fractions.left() * content.width();
        const double top = content.y() + fractions.top() * content.height();
        const double right = content.x() + fractions.right() * content.width();
        const double bottom = content.y() + fractions.bottom() * content.height();
        return QRect(QPoint(int(std::lround(left)), int(std::lround(top))), QPoint(int(std::lround(right)) - 1, int(std::lround(bottom)) - 1))
            .intersected(content);
    }

    // Copies the kept part of the held buffer out; the loop is locked.
    QImage copyHeld()
    {
        // The caller must have checked that a buffer is held.
        const QRect rect = partOf(heldContent);
        if (rect.isEmpty())
            pipeWireStreamFail("the recorded part lies outside the shared screen");
        // The pool serves one size, so it is replaced when the kept part changes size, as after a
        // new format.
        if (!pool || pool->size() != rect.size())
            pool = std::make_unique<FrameBufferPool>(rect.size(), QImage::Format_ARGB32_Premultiplied, 8);
        QImage image = pool->take();
        copyHeldInto(rect, image);
        return image;
    }

    // Copies `rect` of the held buffer into `image`, of its size; the loop is locked.
    void copyHeldInto(const QRect& rect, QImage& image)
    {
        const spa_data& data = held->buffer->datas[0];
        // The fallback uses the whole frame's width, not the part's, because the buffer's rows
        // span the frame.
        const int stride = data.chunk->stride > 0 ? data.chunk->stride : size.width() * 4;
        // The comparison keeps the unsigned subtraction from wrapping to a huge value when the
        // offset lies past the end.
        const std::size_t available = data.maxsize > data.chunk->offset ? data.maxsize - data.chunk->offset : 0;
        // The last row counts only up to the part's right edge, so a buffer without padding after
        // its final row still passes. A full 1920 x 1080 frame with a stride of 7680 needs 1079 *
        // 7680 + 7680 = 8294400 bytes.
        const std::size_t needed = static_cast<std::size_t>(rect.bottom()) * static_cast<std::size_t>(stride)
            + static_cast<std::size_t>(rect.right() + 1) * 4;
        if (needed > available)
            pipeWireStreamFail("a frame is smaller than its format says");
        const auto* base = static_cast<const std::uint8_t*>(data.data) + data.chunk->offset;
        // The image stores B, G, R, A in memory, so the two formats that start with R need their
        // red and blue exchanged.
        const bool swapped = format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_RGBA;
        for (int y = 0; y < rect.height(); ++y) {
            const std::uint8_t* in = base + static_cast<std::size_t>(rect.y() + y) * static_cast<std::size_t>(stride)
                + static_cast<std::size_t>(rect.x()) * 4;
            if (swapped)
                copyOpaqueSwappedPixels(in, image.scanLine(y), static_cast<std::size_t>(rect.width()));
            else
                copyOpaquePixels(in, image.scanLine(y), static_cast<std::size_t>(rect.width()));
        }
    }
};

namespace {

// Only an error on the core itself ends the stream here; errors on other objects are passed over.
// The result is a negative errno, used when no message comes along.
void pipeWireOnCoreError(void* data, std::uint32_t id, int, int result, const char* message)
{
    auto* c = static_cast<PipeWireFrameStream::Connection*>(data);
    if (id == PW_ID_CORE)
        c->fail(std::string("the server failed: ") + (message ? message : std::strerror(-result)));
}

void pipeWireOnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error)
{
    auto* c = static_cast<PipeWireFrameStream::Connection*>(data);
    if (state == PW_STREAM_STATE_ERROR)
        c->fail(std::string("the stream failed: ") + (error ? error : "no reason given"));
    else if (state == PW_STREAM_STATE_STREAMING)
        c->streaming = true;
    else if (state == PW_STREAM_STATE_UNCONNECTED && c->streaming) {
        // Must come before fail(), which fills in the failure: an error recorded earlier means the
        // stream broke and was not ended by the user.
        c->shareEnded = !c->failure;
        c->fail("the screen is no longer shared");
    }
}

// A null param means the format was cleared; the last one is kept until a new one arrives.
void pipeWireOnParamChanged(void* data, std::uint32_t id, const spa_pod* param)
{
    auto* c = static_cast<PipeWireFrameStream::Connection*>(data);
    if (id == SPA_PARAM_Format && param)
        c->formatChanged(param);
}

void pipeWireOnProcess(void* data)
{
    static_cast<PipeWireFrameStream::Connection*>(data)->process();
}

// The buffer's memory goes away after this call, so the held pointer is dropped and not queued
// back. Until the next picture, latestFrame returns its last copy.
void pipeWireOnRemoveBuffer(void* data, pw_buffer* buffer)
{
    auto* c = static_cast<PipeWireFrameStream::Connection*>(data);
    if (c->held == buffer)
        c->held = nullptr;
}

const pw_core_events pipeWireCoreEvents = {
    .version = PW_VERSION_CORE_EVENTS,
    .info = nullptr,
    .done = nullptr,
    .ping = nullptr,
    .error = pipeWireOnCoreError,
    .remove_id = nullptr,
    .bound_id = nullptr,
    .add_mem = nullptr,
    .remove_mem = nullptr,
};

// PipeWire keeps a pointer to this table for as long as the listener is registered, so it must
// have static lifetime. Null entries are skipped.
const pw_stream_events pipeWireStreamEvents = {
    .version = PW_VERSION_STREAM_EVENTS,
    .destroy = nullptr,
    .state_changed = pipeWireOnStateChanged,
    .control_info = nullptr,
    .io_changed = nullptr,
    .param_changed = pipeWireOnParamChanged,
    .add_buffer = nullptr,
    .remove_buffer = pipeWireOnRemoveBuffer,
    .process = pipeWireOnProcess,
    .drained = nullptr,
    .command = nullptr,
    .trigger_done = nullptr,
};

}

// Takes over fd: pw_context_connect_fd closes it on failure or at disconnect, and the exits before
// that call close it themselves. The destructor does not run when a constructor throws, so the
// early exits also free what they have made.
PipeWireFrameStream::PipeWireFrameStream(int fd, std::uint32_t node, QRectF part)
    : m_connection(std::make_unique<Connection>())
{
    pipeWireStreamInitOnce();
    Connection& c = *m_connection;
    c.part = part;
    c.loop = pw_thread_loop_new("kivo-screen-stream", nullptr);
    if (!c.loop) {
        ::close(fd);
        pipeWireStreamFail("no PipeWire loop");
    }
    c.context = pw_context_new(pw_thread_loop_get_loop(c.loop), nullptr, 0);
    if (!c.context || pw_thread_loop_start(c.loop) < 0) {
        ::close(fd);
        if (c.context)
            pw_context_destroy(c.context);
        pw_thread_loop_destroy(c.loop);
        pipeWireStreamFail("the PipeWire loop did not start");
    }
    std::string failure;
    {
        // The loop's thread is already running, so from here on PipeWire objects are touched under
        // its lock.
        Connection::Lock lock(c.loop);
        c.core = pw_context_connect_fd(c.context, fd, nullptr, 0);
        if (!c.core) {
            failure = "the portal's PipeWire connection was refused";
        } else {
            pw_core_add_listener(c.core, &c.coreListener, &pipeWireCoreEvents, &c);
            c.stream = pw_stream_new(c.core, "Kivo Vesk screen",
                pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        }
        if (c.stream) {
            // Registered before connecting, so that the first state and format events are not
            // missed.
            pw_stream_add_listener(c.stream, &c.streamListener, &pipeWireStreamEvents, &c);
            std::uint8_t room[1024];
            spa_pod_builder builder {};
            spa_pod_builder_init(&builder, room, sizeof room);
            spa_rectangle preferredSize { 1920, 1080 }, smallestSize { 1, 1 }, largestSize { 16384, 16384 };
            // A slowest rate of 0/1 admits streams with a variable rate, which send a picture only
            // when the screen changes.
            spa_fraction preferredRate { 60, 1 }, slowestRate { 0, 1 }, fastestRate { 360, 1 };
            const spa_pod* formats[1];
            // The first id in the format choice is the default and the rest are the alternatives,
            // which is why BGRx stands twice and the count is 5. All four formats use four bytes
            // per pixel, which copyHeldInto relies on.
            formats[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
                SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                SPA_FORMAT_VIDEO_format,
                SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx,
                    SPA_VIDEO_FORMAT_RGBA),
                SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&preferredSize, &smallestSize, &largestSize),
                SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&preferredRate, &slowestRate, &fastestRate)));
            // Not moved to another node when the share's goes: the user ended
            // the share (GNOME's indicator in the top bar), and the stream
            // ends then, rather than wait paused for a node that never comes.
            const auto flags = static_cast<pw_stream_flags>(
                PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_DONT_RECONNECT);
            const int connected = pw_stream_connect(c.stream, PW_DIRECTION_INPUT, node, flags, formats, 1);
            if (connected < 0)
                failure = std::string("the screen's stream could not be joined: ") + std::strerror(-connected);
        } else if (failure.empty()) {
            failure = "no PipeWire stream";
        }
    }
    if (!failure.empty()) {
        m_connection.reset();
        pipeWireStreamFail(failure);
    }
}

// Tears down in reverse order of creation: the stream before the core it was made on, both under
// the lock, and the context once the thread has stopped.
PipeWireFrameStream::~PipeWireFrameStream()
{
    if (!m_connection)
        return;
    Connection& c = *m_connection;
    {
        Connection::Lock lock(c.loop);
        if (c.stream) {
            // Goes back while the stream is still connected; after the disconnect its buffers are
            // gone.
            if (c.held)
                pw_stream_queue_buffer(c.stream, c.held);
            c.held = nullptr;
            pw_stream_disconnect(c.stream);
            pw_stream_destroy(c.stream);
        }
        if (c.core)
            pw_core_disconnect(c.core);
    }
    // Called after the lock is released: stop joins the loop's thread, which needs the lock to
    // finish.
    pw_thread_loop_stop(c.loop);
    pw_context_destroy(c.context);
    pw_thread_loop_destroy(c.loop);
}

// Returns at once if a picture is already held. Throws when the limit passes without one or when
// the stream has failed, with shareEnded as the code if the user ended the share.
void PipeWireFrameStream::waitForFirstFrame(std::chrono::milliseconds limit)
{
    Connection& c = *m_connection;
    Connection::Lock lock(c.loop);
    timespec until {};
    // One absolute deadline for the whole loop, so wake-ups for other reasons do not extend the
    // wait.
    pw_thread_loop_get_time(c.loop, &until, std::chrono::nanoseconds(limit).count());
    while (!c.held && !c.failure) {
        // Waiting releases the lock so that callbacks can run. The state is checked again after a
        // time-out, as a picture may have come in just before the lock was regained.
        if (pw_thread_loop_timed_wait_full(c.loop, &until) != 0 && !c.held && !c.failure)
            pipeWireStreamFail("the shared screen sent no picture");
    }
    if (c.failure)
        pipeWireStreamFail(*c.failure, c.shareEnded ? CaptureServiceError::shareEnded : CaptureServiceError::failed);
}

// True once count pictures have come after the moment, or at least one has and then none for the
// quiet time. With count 3 and quiet 50 ms, a single picture at 20 ms gives true at about 70 ms.
// False at the limit or on failure, without throwing. A count above keptArrivals can be met only
// through the quiet time.
bool PipeWireFrameStream::waitForPicturesAfter(std::chrono::steady_clock::time_point moment, std::size_t count,
    std::chrono::milliseconds quiet, std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    Connection& c = *m_connection;
    Connection::Lock lock(c.loop);
    const Clock::time_point end = Clock::now() + limit;
    while (!c.failure) {
        const Clock::time_point now = Clock::now();
        // upper_bound leaves out a picture that arrived exactly at the moment; only later ones
        // count.
        const auto after = static_cast<std::size_t>(
            c.arrivals.end() - std::upper_bound(c.arrivals.begin(), c.arrivals.end(), moment));
        const bool cameAfter = after > 0;
        // Tested before the limit, so a picture that arrives just as time runs out still counts.
        if (after >= count || (cameAfter && now - c.arrivals.back() >= quiet))
            return true;
        // Sleeps until the quiet time would be over or the limit is reached, whichever is sooner;
        // a new picture wakes the loop earlier and moves the quiet time on.
        const Clock::time_point until = cameAfter ? std::min(c.arrivals.back() + quiet, end) : end;
        if (now >= end)
            return false;
        timespec at {};
        // The loop's deadline is on a clock of its own, so the remaining time is passed on rather
        // than the steady_clock point.
        pw_thread_loop_get_time(c.loop, &at, std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count());
        pw_thread_loop_timed_wait_full(c.loop, &at);
    }
    return false;
}

// Copies only when a newer picture has come since the last call; otherwise the same image is
// returned again. It is null before the first picture.
QImage PipeWireFrameStream::latestFrame()
{
    Connection& c = *m_connection;
    Connection::Lock lock(c.loop);
    if (c.failure)
        pipeWireStreamFail(*c.failure, c.shareEnded ? CaptureServiceError::shareEnded : CaptureServiceError::failed);
    if (!c.held)
        return c.copied;
    if (c.copiedNumber != c.heldNumber) {
        // Copied under the lock, since the loop could otherwise requeue or remove the buffer
        // halfway through. If the copy throws, copiedNumber stays behind and the next call tries
        // again.
        c.copied = c.copyHeld();
        c.copiedNumber = c.heldNumber;
    }
    return c.copied;
}

// Here the part is a fraction of the whole picture, not of the part given to the constructor. Each
// call makes a new image and leaves latestFrame's copy alone. With no picture held or an empty
// part the result is null, not an exception.
QImage PipeWireFrameStream::latestPicturePart(const QRectF& part)
{
    Connection& c = *m_connection;
    Connection::Lock lock(c.loop);
    if (c.failure)
        pipeWireStreamFail(*c.failure, c.shareEnded ? CaptureServiceError::shareEnded : CaptureServiceError::failed);
    const QRect rect = c.held ? Connection::partOf(c.heldContent, part) : QRect();
    if (rect.isEmpty())
        return {};
    QImage image(rect.size(), QImage::Format_ARGB32_Premultiplied);
    c.copyHeldInto(rect, image);
    return image;
}

// The size of the whole negotiated frame, before crop and part; invalid until a format has
// arrived.
QSize PipeWireFrameStream::streamSize() const
{
    Connection::Lock lock(m_connection->loop);
    return m_connection->size;
}

// The size latestFrame would copy from the held buffer; invalid while none is held.
QSize PipeWireFrameStream::pictureSize() const
{
    Connection::Lock lock(m_connection->loop);
    return m_connection->held ? m_connection->partOf(m_connection->heldContent).size() : QSize();
}

// Returns a copy made under the lock, empty until a buffer has brought valid pointer metadata.
std::optional<PipeWireFrameStream::Cursor> PipeWireFrameStream::cursor() const
{
    Connection::Lock lock(m_connection->loop);
    return m_connection->cursor;
}

// Counts pictures received, including those replaced before anyone fetched them; buffers with only
// pointer data are left out.
long PipeWireFrameStream::framesReceived() const
{
    Connection::Lock lock(m_connection->loop);
    return m_connection->frames;
}

std::vector<std::chrono::steady_clock::time_point> PipeWireFrameStream::pictureArrivals() const
{
    Connection::Lock lock(m_connection->loop);
    return { m_connection->arrivals.begin(), m_connection->arrivals.end() };
}

}
