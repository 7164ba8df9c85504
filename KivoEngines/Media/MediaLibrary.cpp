/*
 * Wraps FFmpeg's error codes and object lifetimes for C++ callers: deleters for unique_ptr, and
 * factories that never return null.
 */
#include "KivoEngines/Media/MediaLibrary.h"

#include <cerrno>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace kivo {

std::string mediaErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] {};
    av_strerror(code, text, sizeof text);
    return text;
}

std::optional<std::error_code> mediaWriteRefusal(int code)
{
    // FFmpeg negates errno values, so both signs are brought to the positive number: -ENOSPC and
    // ENOSPC give the same result.
    const int number = code < 0 ? AVUNERROR(code) : code;
    if (number == ENOSPC || number == EDQUOT || number == EFBIG)
        return std::error_code(number, std::generic_category());
    return std::nullopt;
}

// These FFmpeg functions take the address of a pointer and null it. Here that is the parameter's
// own copy, which suffices because unique_ptr gives up its pointer itself.
void MediaPacketFree::operator()(AVPacket* packet) const { av_packet_free(&packet); }
void MediaFrameFree::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void MediaCodecFree::operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
void MediaFilterGraphFree::operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
void MediaInputClose::operator()(AVFormatContext* input) const { avformat_close_input(&input); }

void MediaOutputClose::operator()(AVFormatContext* output) const
{
    // Formats flagged AVFMT_NOFILE do their own input and output, so pb is not closed for them.
    // The file must be closed before the context that holds it is freed.
    if (output->pb && !(output->oformat->flags & AVFMT_NOFILE))
        avio_closep(&output->pb);
    avformat_free_context(output);
}

MediaPacket makeMediaPacket()
{
    MediaPacket packet(av_packet_alloc());
    if (!packet)
        throw std::bad_alloc();
    return packet;
}

MediaFrame makeMediaFrame()
{
    MediaFrame frame(av_frame_alloc());
    if (!frame)
        throw std::bad_alloc();
    return frame;
}

}
