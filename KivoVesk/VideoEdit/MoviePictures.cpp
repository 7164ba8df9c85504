/*
 * Judges the last kept packet by decoding the whole run of packets twice, the second time with
 * 0xff bytes after the last one's data, and comparing the samples that come out. Both trials open
 * a decoder of their own and send it copies, so the kept packets stay as they were added. The run
 * has to begin at a key picture for its later pictures to decode, which is why a key picture
 * empties the list before it goes in.
 */
#include "KivoVesk/VideoEdit/MoviePictures.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace kivo {

namespace {

// Bytes put after the last picture to see whether its decoding reads them:
// not zeros, which a decoder reads past the end anyway.
constexpr int trailingProbeBytes = 64;

struct DecodedPicture {
    // The frame's decode_error_flags, a set of bits rather than a count: only zero or not zero
    // matters.
    int errors = 0;
    std::vector<std::uint8_t> pixels;
};

// The picture's samples, without the padding at the ends of its rows, which
// no decode writes.
std::vector<std::uint8_t> framePixels(const AVFrame& frame)
{
    std::vector<std::uint8_t> pixels;
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
    for (int plane = 0; layout && plane < AV_NUM_DATA_POINTERS && frame.data[plane]; ++plane) {
        const int rowBytes = av_image_get_linesize(format, frame.width, plane);
        // Planes 1 and 2 have their rows rounded up, so a 4:2:0 picture 1081 high has 541 chroma
        // rows. A format with no descriptor gives no samples at all.
        const int rows = plane == 1 || plane == 2 ? AV_CEIL_RSHIFT(frame.height, layout->log2_chroma_h) : frame.height;
        for (int y = 0; rowBytes > 0 && y < rows; ++y) {
            const std::uint8_t* row = frame.data[plane] + static_cast<std::ptrdiff_t>(y) * frame.linesize[plane];
            pixels.insert(pixels.end(), row, row + rowBytes);
        }
    }
    return pixels;
}

// The last packet's picture, decoded after those before it; `trailing` bytes
// are put after the last packet's data. None where the decoder makes none.
template <typename Pictures>
std::optional<DecodedPicture> decodedLastPicture(const AVCodecParameters& parameters, const Pictures& pictures, int trailing)
{
    const AVCodec* decoder = avcodec_find_decoder(parameters.codec_id);
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> codec(
        decoder ? avcodec_alloc_context3(decoder) : nullptr, [](AVCodecContext* c) { avcodec_free_context(&c); });
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    if (!codec || !packet || !frame || avcodec_parameters_to_context(codec.get(), &parameters) < 0)
        return std::nullopt;
    codec->thread_count = 1;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return std::nullopt;
    const std::int64_t last = pictures.back()->pts;
    std::optional<DecodedPicture> shown;
    const auto receive = [&] {
        // Emptied after each packet, so the decoder has room for the next. Pictures come out in
        // showing order, not packet order, so the last packet's is known by its time and not by
        // coming out last.
        while (avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
            if (frame->pts == last)
                shown = DecodedPicture { frame->decode_error_flags, framePixels(*frame) };
            av_frame_unref(frame.get());
        }
    };
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const AVPacket& source = *pictures[i];
        const int extra = i + 1 == pictures.size() ? trailing : 0;
        // The extra bytes count in the packet's size, so the decoder takes them for picture data
        // and not for padding.
        if (av_new_packet(packet.get(), source.size + extra) < 0)
            return std::nullopt;
        std::memcpy(packet->data, source.data, static_cast<std::size_t>(source.size));
        std::memset(packet->data + source.size, 0xff, static_cast<std::size_t>(extra));
        // Only after av_new_packet, which resets the packet's fields: without the time copied here
        // no picture would match `last`.
        av_packet_copy_props(packet.get(), &source);
        avcodec_send_packet(codec.get(), packet.get());
        av_packet_unref(packet.get());
        receive();
    }
    // An empty packet makes the decoder hand out the pictures it still holds back for reordering,
    // the last one perhaps among them.
    avcodec_send_packet(codec.get(), nullptr);
    receive();
    return shown;
}

}

void MoviePictures::PacketFree::operator()(AVPacket* packet) const
{
    av_packet_free(&packet);
}

void MoviePictures::add(const AVPacket& picture)
{
    if (picture.flags & AV_PKT_FLAG_KEY)
        m_pictures.clear();
    if (AVPacket* kept = av_packet_clone(&picture))
        m_pictures.emplace_back(kept);
}

bool MoviePictures::lastWhole(const AVCodecParameters& codec) const
{
    // The first test also guards back(), here and in decodedLastPicture; a picture with no time
    // could not be found again among the decoded ones.
    if (m_pictures.empty() || m_pictures.back()->pts == AV_NOPTS_VALUE || !avcodec_find_decoder(codec.codec_id))
        return true;
    const auto asHeld = decodedLastPicture(codec, m_pictures, 0);
    if (!asHeld || asHeld->errors)
        return false;
    // Decoded again only when the first trial gave a picture without errors.
    const auto followed = decodedLastPicture(codec, m_pictures, trailingProbeBytes);
    return followed && followed->errors == 0 && followed->pixels == asHeld->pixels;
}

}
