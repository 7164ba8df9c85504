#pragma once

#include <memory>
#include <optional>
#include <string>
#include <system_error>

struct AVCodecContext;
struct AVFilterGraph;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace kivo {

// The small pieces every user of FFmpeg's libraries shares (the recording
// engine, the movie editor, the media engines): the library's own text for an
// error code, and owners that free the library's objects on every path.

// The library's sentence for a negative error code ("Invalid data found when
// processing input").
std::string mediaErrorText(int code);

// The system's reason in a negative error code (or a plain errno) where only
// a write meets it: no room on the disk, a quota, a file size limit. What it
// says of the file the user asked for when the refused file was a step on
// the way to it.
std::optional<std::error_code> mediaWriteRefusal(int code);

struct MediaPacketFree {
    void operator()(AVPacket* packet) const;
};
struct MediaFrameFree {
    void operator()(AVFrame* frame) const;
};
struct MediaCodecFree {
    void operator()(AVCodecContext* codec) const;
};
struct MediaFilterGraphFree {
    void operator()(AVFilterGraph* graph) const;
};
// An input opened with avformat_open_input.
struct MediaInputClose {
    void operator()(AVFormatContext* input) const;
};
// An output made with avformat_alloc_output_context2; its file is closed too
// when it was opened.
struct MediaOutputClose {
    void operator()(AVFormatContext* output) const;
};

using MediaPacket = std::unique_ptr<AVPacket, MediaPacketFree>;
using MediaFrame = std::unique_ptr<AVFrame, MediaFrameFree>;
using MediaCodec = std::unique_ptr<AVCodecContext, MediaCodecFree>;
using MediaFilterGraph = std::unique_ptr<AVFilterGraph, MediaFilterGraphFree>;
using MediaInput = std::unique_ptr<AVFormatContext, MediaInputClose>;
using MediaOutput = std::unique_ptr<AVFormatContext, MediaOutputClose>;

MediaPacket makeMediaPacket();
MediaFrame makeMediaFrame();

}
