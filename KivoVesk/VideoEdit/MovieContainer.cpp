#include "KivoVesk/VideoEdit/MovieContainer.h"

#include "KivoCore/Jobs/FileRefusalText.h"
#include "KivoVesk/VideoEdit/MP4Ending.h"
#include "KivoVesk/VideoEdit/MediaFileError.h"
#include "KivoVesk/VideoEdit/MovieReadStop.h"
#include "KivoVesk/VeskStrings.h"
#include "Platform/Localization.h"
#include "Platform/NameInSentence.h"

#include <algorithm>
#include <optional>
#include <string_view>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kivo {

namespace {

bool movieContainerIsMP4(const AVFormatContext& format)
{
    return format.iformat && std::string_view(format.iformat->name).substr(0, 4) == "mov,";
}

// Whether the header alone says what reading, describing and decoding a
// stream needs, so that probing it would only repeat it.
bool movieContainerStreamIsDescribed(const AVStream& stream)
{
    const AVCodecParameters& codec = *stream.codecpar;
    if (codec.codec_id == AV_CODEC_ID_NONE)
        return false;
    if (codec.codec_type == AVMEDIA_TYPE_VIDEO) {
        const auto usable = [](AVRational rate) { return rate.num > 0 && rate.den > 0; };
        return codec.width > 0 && codec.height > 0 && (usable(stream.r_frame_rate) || usable(stream.avg_frame_rate));
    }
    if (codec.codec_type == AVMEDIA_TYPE_AUDIO)
        return codec.sample_rate > 0 && codec.ch_layout.nb_channels > 0;
    return true; // other streams are never read
}

bool movieContainerIsDescribed(const AVFormatContext& format)
{
    // The MP4 and QuickTime reader takes each stream's facts from the
    // container's own boxes; other readers leave some to the probe.
    if (!movieContainerIsMP4(format))
        return false;
    bool anyVideo = false;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        anyVideo = anyVideo || stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        if (!movieContainerStreamIsDescribed(stream))
            return false;
    }
    return anyVideo && format.duration > 0;
}

// A file gone or forbidden is said as the app says it of any file.
MediaFileError movieFileOpenError(const std::string& name, int code)
{
    const FileRefusal refusal = fileRefusalOf(std::error_code(AVUNERROR(code), std::generic_category()));
    if (refusal == FileRefusal::missing || refusal == FileRefusal::noPermission)
        return MediaFileError(FileRefusalText::aboutFile(refusal, name, {}));
    return MediaFileError::fromCode(name, code);
}

MediaFileError notAMovieError(const std::string& name)
{
    return MediaFileError(fillingPlaceholders(veskString("%@: the file is not a movie Kivo Vesk can read"), { nameInSentence(name) }));
}

// Once the file is open, a failure that no read of it met lies in what it
// holds (a text file named .mp4, an empty file, a movie whose header or index
// was cut off; the readers answer those with "Invalid data", "End of file",
// "Input/output error" or "Invalid argument" alike): it is said to be no
// movie, in our words. A read of the file that failed is said as it failed.
MediaFileError movieContainerOpenError(const std::string& name, const AVIOContext& file)
{
    if (file.error < 0 && file.error != AVERROR_EOF)
        return movieFileOpenError(name, file.error);
    return notAMovieError(name);
}

}

AVFormatContext* openMovieContainer(const std::filesystem::path& file, const std::string& name)
{
    // The file is opened here rather than by the container, so that what its
    // reads met is still known when the container fails.
    AVIOContext* io = nullptr;
    if (int code = avio_open2(&io, file.c_str(), AVIO_FLAG_READ, &MovieReadStop::interrupt(), nullptr); code < 0)
        throw movieFileOpenError(name, code);
    AVFormatContext* format = avformat_alloc_context();
    if (!format) {
        avio_closep(&io);
        throw MediaFileError::fromCode(name, AVERROR(ENOMEM));
    }
    format->pb = io;
    format->interrupt_callback = MovieReadStop::interrupt();
    // FFmpeg's MPEG-TS probe wants ten packets: a file of fewer (one cut
    // short after its first few) was taken for an MPEG program stream that
    // held nothing to read, and opened as an empty movie.
    const AVInputFormat* kind = transportPacketSize(*io) ? av_find_input_format("mpegts") : nullptr;
    avio_seek(io, 0, SEEK_SET);
    if (avformat_open_input(&format, file.c_str(), kind, nullptr) < 0) {
        const MediaFileError error = movieContainerOpenError(name, *io);
        avio_closep(&io);
        throw error;
    }
    // From here the container owns the file and closes it with itself, as
    // every caller's avformat_close_input expects.
    format->flags &= ~AVFMT_FLAG_CUSTOM_IO;
    // An MP4 or QuickTime file that ends inside its index (the moov box, which
    // a writer puts last unless asked to put it first): the reader takes the
    // part it holds for the whole, the streams and samples named after the
    // cut gone without a word (the sound, or every picture), and a movie of
    // what is left is not the user's movie. One that lacks only the data
    // about the movie written after the tracks holds all of it.
    if (movieContainerIsMP4(*format)) {
        const MP4Ending ending = mp4Ending(*format->pb, MP4EndingReach::wholeIndex);
        if (ending.cutBox == MKTAG('m', 'o', 'o', 'v') && !ending.lacksOnlyTrailingData) {
            avformat_close_input(&format);
            throw notAMovieError(name);
        }
    }
    if (movieContainerIsDescribed(*format))
        return format;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        const MediaFileError error = movieContainerOpenError(name, *format->pb);
        avformat_close_input(&format);
        throw error;
    }
    return format;
}

std::optional<std::int64_t> transportPacketSize(AVIOContext& io)
{
    constexpr std::int64_t sizes[] = { 188, 192, 204 };
    unsigned char start[3 * 204 + 4] = {};
    if (avio_seek(&io, 0, SEEK_SET) < 0 || avio_read(&io, start, sizeof start) != static_cast<int>(sizeof start))
        return std::nullopt;
    for (const std::int64_t size : sizes) {
        const std::int64_t sync = size == 192 ? 4 : 0;
        if (start[sync] == 0x47 && start[sync + size] == 0x47 && start[sync + 2 * size] == 0x47)
            return size;
    }
    return std::nullopt;
}

bool movieContainerIndexesKeyPictures(const AVFormatContext& format)
{
    if (!format.iformat)
        return false;
    const std::string_view name(format.iformat->name);
    return name.substr(0, 4) == "mov," || name.substr(0, 8) == "matroska";
}

int movieStreamToRead(AVFormatContext& format, bool sound, const AVCodec** decoder)
{
    const int best = av_find_best_stream(&format, sound ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO, -1, -1, decoder, 0);
    if (best >= 0 || !sound)
        return best;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVCodecParameters& codec = *format.streams[i]->codecpar;
        const AVCodec* found = codec.codec_type == AVMEDIA_TYPE_AUDIO ? avcodec_find_decoder(codec.codec_id) : nullptr;
        if (found) {
            if (decoder)
                *decoder = found;
            return static_cast<int>(i);
        }
    }
    return -1;
}

double movieContainerStart(const AVFormatContext& format)
{
    if (format.start_time != AV_NOPTS_VALUE)
        return static_cast<double>(format.start_time) / AV_TIME_BASE;
    // Not probed: the earliest of the streams' own starts, as the probe would say.
    std::optional<double> earliest;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        const auto type = stream.codecpar->codec_type;
        if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) || stream.start_time == AV_NOPTS_VALUE)
            continue;
        const double start = static_cast<double>(stream.start_time) * av_q2d(stream.time_base);
        earliest = std::min(earliest.value_or(start), start);
    }
    return earliest.value_or(0);
}

}
