#include "KivoVesk/VideoEdit/MoviePictureMemory.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <sys/mman.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace kivo {

namespace {

constexpr std::size_t pictureHugePage = std::size_t(2) << 20;
// Room after each plane the decoders may read past its end (as FFmpeg's own pool leaves).
constexpr std::size_t picturePlaneSlack = 16;
// Planes start on this boundary (the widest vector loads FFmpeg makes).
constexpr std::size_t picturePlaneAlign = 64;

std::size_t pictureRoundUp(std::size_t bytes, std::size_t to)
{
    return (bytes + to - 1) / to * to;
}

void pictureUnmap(void* mapped, std::uint8_t* data)
{
    munmap(data, reinterpret_cast<std::uintptr_t>(mapped));
}

// A block on huge-page boundaries, the kernel asked to back it with huge
// pages (it may not: then it is ordinary memory); none when mapping fails.
AVBufferRef* pictureHugeBlock(std::size_t bytes)
{
    const std::size_t mapped = pictureRoundUp(bytes, pictureHugePage);
    void* area = mmap(nullptr, mapped + pictureHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return nullptr;
    auto* start = static_cast<std::uint8_t*>(area);
    auto* aligned = reinterpret_cast<std::uint8_t*>(pictureRoundUp(reinterpret_cast<std::uintptr_t>(start), pictureHugePage));
    if (aligned > start)
        munmap(start, static_cast<std::size_t>(aligned - start));
    if (const std::size_t tail = static_cast<std::size_t>(start + mapped + pictureHugePage - (aligned + mapped)); tail > 0)
        munmap(aligned + mapped, tail);
    madvise(aligned, mapped, MADV_HUGEPAGE);
    AVBufferRef* block = av_buffer_create(aligned, mapped, pictureUnmap, reinterpret_cast<void*>(mapped), 0);
    if (!block)
        munmap(aligned, mapped);
    return block;
}

}

struct MoviePictureMemory::State {
    std::mutex mutex; // the decoder's threads ask for pictures at once
    AVBufferPool* pool = nullptr;
    bool laidOut = false;
    int format = -1, width = 0, height = 0;
    int linesize[4] = {};
    std::size_t offsets[4] = {};
    std::size_t blockBytes = 0;
    std::atomic<std::uint64_t> hugeBlocks { 0 };

    ~State() { av_buffer_pool_uninit(&pool); }

    static AVBufferRef* makeBlock(void* opaque, std::size_t bytes)
    {
        auto& s = *static_cast<State*>(opaque);
        if (AVBufferRef* block = pictureHugeBlock(bytes)) {
            ++s.hugeBlocks;
            return block;
        }
        return av_buffer_allocz(bytes);
    }

    // The layout of a picture of the frame's format and size, as FFmpeg's own
    // pool lays one out (strides the decoder's alignment allows); false when
    // these pictures are better left to the decoder.
    bool layOut(AVCodecContext* codec, const AVFrame& frame)
    {
        if (laidOut && format == frame.format && width == frame.width && height == frame.height)
            return blockBytes > 0;
        av_buffer_pool_uninit(&pool); // its blocks end with their last pictures
        laidOut = true;
        format = frame.format;
        width = frame.width;
        height = frame.height;
        blockBytes = 0;
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
        if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM)))
            return false;
        int w = frame.width, h = frame.height;
        int strideAlign[AV_NUM_DATA_POINTERS] = {};
        avcodec_align_dimensions2(codec, &w, &h, strideAlign);
        bool unaligned = true;
        while (unaligned) {
            if (av_image_fill_linesizes(linesize, static_cast<AVPixelFormat>(frame.format), w) < 0)
                return false;
            w += w & ~(w - 1);
            unaligned = false;
            for (int i = 0; i < 4; ++i)
                unaligned = unaligned || (strideAlign[i] > 0 && linesize[i] % strideAlign[i] != 0);
        }
        std::ptrdiff_t strides[4];
        for (int i = 0; i < 4; ++i)
            strides[i] = linesize[i];
        std::size_t sizes[4] = {};
        if (av_image_fill_plane_sizes(sizes, static_cast<AVPixelFormat>(frame.format), h, strides) < 0)
            return false;
        std::size_t bytes = 0;
        for (int i = 0; i < 4; ++i) {
            offsets[i] = bytes;
            if (sizes[i])
                bytes = pictureRoundUp(bytes + sizes[i] + picturePlaneSlack, picturePlaneAlign);
        }
        // Small pictures take few pages anyway; a huge page would more than half again their memory.
        if (pictureRoundUp(bytes, pictureHugePage) * 2 > bytes * 3)
            return false;
        // Blocks are whole huge pages, and say so: what keeps pictures by their bytes counts the memory they take.
        pool = av_buffer_pool_init2(pictureRoundUp(bytes, pictureHugePage), this, makeBlock, nullptr);
        blockBytes = pool ? bytes : 0;
        return blockBytes > 0;
    }

    static int getBuffer(AVCodecContext* codec, AVFrame* frame, int flags)
    {
        auto& s = *static_cast<State*>(codec->opaque);
        std::unique_lock lock(s.mutex);
        if (!s.layOut(codec, *frame)) {
            lock.unlock();
            return avcodec_default_get_buffer2(codec, frame, flags);
        }
        frame->buf[0] = av_buffer_pool_get(s.pool);
        if (!frame->buf[0])
            return AVERROR(ENOMEM);
        for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
            const bool plane = i < 4 && s.linesize[i] > 0;
            frame->data[i] = plane ? frame->buf[0]->data + s.offsets[i] : nullptr;
            frame->linesize[i] = plane ? s.linesize[i] : 0;
        }
        frame->extended_data = frame->data;
        return 0;
    }
};

MoviePictureMemory::MoviePictureMemory(AVCodecContext* codec)
    : m_state(std::make_unique<State>())
{
    if (!codec || !codec->codec || !(codec->codec->capabilities & AV_CODEC_CAP_DR1))
        return;
    codec->opaque = m_state.get();
    codec->get_buffer2 = State::getBuffer;
#if FF_API_THREAD_SAFE_CALLBACKS
    // Older libavcodec asks to be told so (it is, by the state's lock), or warns at every open.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    codec->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
}

MoviePictureMemory::~MoviePictureMemory() = default;

std::uint64_t MoviePictureMemory::hugeBlocks() const
{
    return m_state->hugeBlocks;
}

}
