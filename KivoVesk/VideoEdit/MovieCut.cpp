#include "KivoVesk/VideoEdit/MovieCut.h"

#include "KivoVesk/VideoEdit/LastPictureVerdicts.h"
#include "KivoVesk/VideoEdit/MP4Ending.h"
#include "KivoVesk/VideoEdit/MatroskaEnding.h"
#include "KivoVesk/VideoEdit/MovieContainer.h"
#include "KivoVesk/VideoEdit/MoviePictures.h"
#include "KivoVesk/VideoEdit/MoviePieces.h"
#include "KivoVesk/VideoEdit/MovieReadStop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kivo {

namespace {

// Where a file has no index of its samples, its ends are read from this
// many bytes at its end: seconds of any movie but a camera's raw footage.
constexpr std::int64_t movieCutTailBytes = 4LL << 20;

struct MoviePacketTime {
    int stream = 0;
    std::int64_t pts = 0;
    std::int64_t dts = 0;
    std::int64_t duration = 0;
    bool key = false;
    std::int64_t position = -1;
};

using MovieContainerPointer = std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)>;

// The same file opened again, its header read and nothing probed: reading it
// leaves the caller's container where it stands.
MovieContainerPointer movieCutContainer(const AVFormatContext& format)
{
    AVFormatContext* second = format.url ? avformat_alloc_context() : nullptr;
    if (second)
        second->interrupt_callback = MovieReadStop::interrupt();
    if (second && avformat_open_input(&second, format.url, format.iformat, nullptr) < 0)
        second = nullptr;
    // A sound packet that holds several samples (MPEG-TS puts a few tenths of
    // a second of AAC in each) is split into them; unprobed, the split samples
    // have no length and no time but the first's, and the sound seemed to end
    // where its packet began. The probe's sample rate times them, as it does
    // the caller's.
    for (unsigned i = 0; second && i < second->nb_streams && second->nb_streams == format.nb_streams; ++i) {
        AVCodecParameters& unprobed = *second->streams[i]->codecpar;
        const AVCodecParameters& probed = *format.streams[i]->codecpar;
        if (probed.codec_type == AVMEDIA_TYPE_AUDIO && unprobed.codec_id == probed.codec_id)
            avcodec_parameters_copy(&unprobed, &probed);
    }
    return MovieContainerPointer(second, [](AVFormatContext* c) {
        if (c)
            avformat_close_input(&c);
    });
}

// What a packet flagged damaged means to a reader of packets.
enum class MovieDamage { endsWhatIsHeld, readOn };

// The packets read from where the container stands up to the end of what the
// file holds (its end, or a packet it holds in part, unless damage is read
// on) or to the first one `more` refuses.
template <typename More>
std::vector<MoviePacketTime> moviePacketsRead(AVFormatContext& format, More more, MovieDamage damage = MovieDamage::endsWhatIsHeld)
{
    std::vector<MoviePacketTime> packets;
    AVPacket* packet = av_packet_alloc();
    while (packet && !MovieReadStop::requested() && av_read_frame(&format, packet) >= 0) {
        const bool whole = damage == MovieDamage::readOn || !(packet->flags & AV_PKT_FLAG_CORRUPT);
        const MoviePacketTime time { packet->stream_index, packet->pts, packet->dts, packet->duration, bool(packet->flags & AV_PKT_FLAG_KEY),
            packet->pos };
        av_packet_unref(packet);
        if (!whole || !more(time))
            break;
        packets.push_back(time);
    }
    av_packet_free(&packet);
    return packets;
}

bool movieIsMatroska(const AVFormatContext& format)
{
    return format.iformat && std::string_view(format.iformat->name).substr(0, 8) == "matroska";
}

bool movieIsTransportStream(const AVFormatContext& format)
{
    return format.iformat && std::string_view(format.iformat->name) == "mpegts";
}

// Where a stream's packets read from the file (from a key picture on, for
// pictures) stop showing: at the first gap in the pictures, where one the file
// no longer holds would show, or after the last one. `length` is the last
// packet's own length (0: none said): else a picture lasts the shortest step
// between two, a sound packet the last step.
std::int64_t movieShownEnd(std::vector<std::int64_t> times, std::int64_t length, bool pictures)
{
    std::sort(times.begin(), times.end());
    if (length <= 0) {
        for (std::size_t i = 1; i < times.size(); ++i) {
            const std::int64_t step = times[i] - times[i - 1];
            if (step > 0 && (!pictures || length <= 0 || step < length))
                length = step;
        }
    }
    length = std::max<std::int64_t>(length, 1);
    if (!pictures)
        return times.back() + length;
    for (std::size_t i = 1; i < times.size(); ++i)
        if (times[i] - times[i - 1] > length + length / 2)
            return times[i - 1] + length;
    return times.back() + length;
}

// How an MP4 file ends, read once for all of its streams' cuts: a
// fragmented movie that does not end in its fragments' index has each of its
// boxes read to tell, most of an hour's file.
class MovieFileEnd {
public:
    explicit MovieFileEnd(AVFormatContext& format)
        : m_format(format)
    {
    }

    const MP4Ending& mp4()
    {
        if (!m_mp4)
            m_mp4 = m_format.pb ? mp4Ending(*m_format.pb) : MP4Ending {};
        return *m_mp4;
    }

private:
    AVFormatContext& m_format;
    std::optional<MP4Ending> m_mp4;
};

// A fragmented MP4 file that ends inside a fragment's index holds that
// fragment's samples nowhere the reader knows of: it leaves the fragment out,
// and each stream ends where its samples in the fragments before it do.
std::optional<MovieStreamCut> movieFragmentsCut(MovieFileEnd& fileEnd, const AVStream& stream)
{
    if (stream.start_time == AV_NOPTS_VALUE || stream.duration <= 0)
        return std::nullopt;
    const MP4Ending& ending = fileEnd.mp4();
    if (!ending.fragmented || !ending.cutBox)
        return std::nullopt;
    return MovieStreamCut { std::nullopt, stream.start_time + stream.duration };
}

// A file with an index of its samples (MP4, QuickTime): where the index places
// one beyond the file's end.
std::optional<MovieStreamCut> movieIndexedCut(AVFormatContext& format, AVStream& stream, MovieFileEnd& fileEnd)
{
    const std::int64_t size = format.pb ? avio_size(format.pb) : -1;
    const int entries = avformat_index_get_entries_count(&stream);
    if (size <= 0 || entries <= 0)
        return std::nullopt;
    int missing = 0;
    while (missing < entries) {
        const AVIndexEntry* entry = avformat_index_get_entry(&stream, missing);
        if (entry && entry->pos + entry->size > size)
            break;
        ++missing;
    }
    if (missing == entries)
        return movieFragmentsCut(fileEnd, stream);
    const std::int64_t firstMissing = avformat_index_get_entry(&stream, missing)->timestamp;
    MovieStreamCut cut { firstMissing, firstMissing };
    if (stream.codecpar->codec_type != AVMEDIA_TYPE_VIDEO || missing == 0)
        return cut;
    // Pictures decoded out of order show later than they are decoded: a
    // picture the file holds may show after one it no longer holds. The
    // pictures show at the times they are decoded at, moved on by the delay
    // of the key picture two before the cut (one might show after the
    // last): the first of those times no picture held before the cut shows at
    // is where the pictures stop.
    auto second = movieCutContainer(format);
    if (!second || static_cast<int>(second->nb_streams) <= stream.index)
        return cut;
    AVStream& copy = *second->streams[stream.index];
    for (unsigned i = 0; i < second->nb_streams; ++i)
        second->streams[i]->discard = static_cast<int>(i) == stream.index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const int lastKey = av_index_search_timestamp(&copy, firstMissing - 1, AVSEEK_FLAG_BACKWARD);
    const int key = lastKey > 0 ? std::max(0, av_index_search_timestamp(&copy, avformat_index_get_entry(&copy, lastKey)->timestamp - 1,
                                                  AVSEEK_FLAG_BACKWARD))
                                : 0;
    if (av_seek_frame(second.get(), stream.index, avformat_index_get_entry(&copy, key)->timestamp, AVSEEK_FLAG_BACKWARD) < 0)
        return cut;
    const auto packets
        = moviePacketsRead(*second, [&](const MoviePacketTime& packet) { return packet.dts != AV_NOPTS_VALUE && packet.dts < firstMissing; });
    if (packets.empty() || packets.front().pts == AV_NOPTS_VALUE)
        return cut;
    const std::int64_t delay = packets.front().pts - packets.front().dts;
    std::vector<std::int64_t> shown;
    for (const auto& packet : packets)
        shown.push_back(packet.pts);
    std::sort(shown.begin(), shown.end());
    for (int i = 0; i < entries; ++i) {
        const std::int64_t time = avformat_index_get_entry(&stream, i)->timestamp + delay;
        if (time >= firstMissing && !std::binary_search(shown.begin(), shown.end(), time)) {
            cut.end = time;
            break;
        }
    }
    return cut;
}

// Where a stream of a Matroska or WebM file ends, read from the file's last
// megabytes (its pictures from the last key picture on), in the stream's
// time base, and where its last packet there lies in the file.
struct MovieTailEnd {
    std::int64_t time = 0;
    std::int64_t position = -1;
};

struct MovieTailEnds {
    // None for a stream with no packet there.
    std::vector<std::optional<MovieTailEnd>> streams;
    // The latest of them on the movie's clock, in seconds.
    std::optional<double> latest;
    MatroskaEnding ending;
};

std::optional<MovieTailEnds> movieTailEnds(AVFormatContext& format)
{
    const std::int64_t size = format.pb ? avio_size(format.pb) : -1;
    if (size <= 0)
        return std::nullopt;
    auto second = movieCutContainer(format);
    if (!second || second->nb_streams != format.nb_streams)
        return std::nullopt;
    // A smaller file is read from its first packet on, where its header leaves it.
    if (size > movieCutTailBytes && av_seek_frame(second.get(), -1, size - movieCutTailBytes, AVSEEK_FLAG_BYTE) < 0)
        return std::nullopt;
    const auto packets = moviePacketsRead(*second, [](const MoviePacketTime&) { return true; });
    MovieTailEnds ends;
    ends.ending = matroskaEnding(*second->pb, size, movieCutTailBytes);
    ends.streams.resize(format.nb_streams);
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& each = *format.streams[i];
        const auto type = each.codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
            continue;
        std::vector<std::int64_t> times;
        std::int64_t length = 0;
        std::int64_t position = -1;
        for (const auto& packet : packets) {
            if (packet.stream != static_cast<int>(i) || packet.pts == AV_NOPTS_VALUE)
                continue;
            if (packet.key && type == AVMEDIA_TYPE_VIDEO)
                times.clear(); // pictures in order from the last key picture on
            times.push_back(packet.pts);
            if (packet.duration > 0)
                length = packet.duration;
            position = std::max(position, packet.position);
        }
        if (times.empty())
            continue;
        const std::int64_t end = movieShownEnd(times, length, type == AVMEDIA_TYPE_VIDEO);
        ends.streams[i] = MovieTailEnd { end, position };
        const double seconds = movieCutSeconds(format, each, { std::nullopt, end });
        ends.latest = std::max(ends.latest.value_or(seconds), seconds);
    }
    return ends;
}

// A whole stream ends at the length said of it, within a millisecond of
// Matroska's clock; one cut short misses a sound packet's worth. Only a
// stream whose block the file ends inside is known to be cut from the bytes
// alone; another is told from its length said, its end read from times the
// clock rounded to the millisecond each and a last packet's length guessed
// from the step before it. Vorbis's short blocks (128 samples, 2.7 ms at
// 48 kHz) fit in this slack: the block the file ends inside tells of those.
constexpr double matroskaClockSlack = 0.005;
// How far before a cluster's time a stream still running at it may end.
constexpr double matroskaClusterReach = 0.02;

// The length a Matroska file says of a stream, in seconds on the stream's
// clock: its own (ffmpeg tags each stream with it), else the movie's; none
// where the file says neither (written as it was recorded).
std::optional<double> movieSaidLength(const AVFormatContext& format, const AVStream& stream)
{
    if (const AVDictionaryEntry* tag = av_dict_get(stream.metadata, "DURATION", nullptr, 0)) {
        int hours = 0, minutes = 0;
        double seconds = 0;
        if (std::sscanf(tag->value, "%d:%d:%lf", &hours, &minutes, &seconds) == 3)
            return hours * 3600.0 + minutes * 60.0 + seconds;
    }
    if (format.duration > 0)
        return static_cast<double>(format.duration) / AV_TIME_BASE;
    return std::nullopt;
}

// A Matroska or WebM file keeps no index of its samples (only of some key
// pictures, written last): it is cut short where it ends inside an element
// (or, its sizes whole, its streams end before its length), and a stream
// runs out at the cut where it ran on into the file's last cluster and ends
// there before the length said of it. Its last megabytes say where it ends.
std::optional<MovieStreamCut> movieTailCut(AVFormatContext& format, AVStream& stream)
{
    const auto ends = movieTailEnds(format);
    if (!ends || !ends->latest)
        return std::nullopt;
    const auto& end = ends->streams[static_cast<std::size_t>(stream.index)];
    const bool endsShort = format.duration > 0 && *ends->latest < static_cast<double>(format.duration) / AV_TIME_BASE - matroskaClockSlack;
    if (!end || !(ends->ending.cut || endsShort))
        return std::nullopt;
    // Where the last cluster begins before the bytes read, all of them lie in
    // it. A stream whose next block would have been that cluster's first
    // (the file cut inside it) has none there, and runs on to its time (less
    // the few milliseconds of Opus's delay the reader takes off): a stream
    // that ended well before it ends nothing.
    const bool inLastCluster = end->position >= ends->ending.lastCluster.value_or(0);
    const auto clusterTime = ends->ending.lastClusterTime;
    const bool reachesLastCluster = clusterTime
        && static_cast<double>(end->time - *clusterTime) * av_q2d(stream.time_base) >= -matroskaClusterReach;
    if (!inLastCluster && !reachesLastCluster)
        return std::nullopt;
    const bool cutInItsBlock = ends->ending.cutBlockTrack == stream.index;
    const auto said = movieSaidLength(format, stream);
    if (!cutInItsBlock && said && static_cast<double>(end->time) * av_q2d(stream.time_base) >= *said - matroskaClockSlack)
        return std::nullopt;
    return MovieStreamCut { std::nullopt, end->time };
}

// How an MPEG-TS file ends: inside one of its packets of fixed size or after
// a whole one, and the stream (by its packet id) of that last packet, where
// what is held of it says.
struct TransportEnding {
    bool insidePacket = false;
    std::optional<int> packetId;
    // Ending after a whole packet: whether the writer filled it up with
    // stuffing, as it does only with the last packet of a sample, whose end
    // is then held.
    bool stuffed = false;
};

// Whether a packet's adaptation field holds stuffing: it is longer than its
// flags and the clock times they announce. One with splicing or private
// fields is taken as holding none.
bool transportPacketStuffed(const unsigned char* packet)
{
    if (!(packet[3] & 0x20) || !(packet[3] & 0x10))
        return false;
    const int length = packet[4];
    if (length == 0)
        return false;
    const unsigned char flags = packet[5];
    if (flags & 0x07)
        return false;
    const int said = 1 + ((flags & 0x10) ? 6 : 0) + ((flags & 0x08) ? 6 : 0);
    return length > said && packet[4 + length] == 0xff;
}

// A writer puts its tables (which streams the file holds) and clock packets
// between a stream's packets: ending after a whole one, the file ends where
// the last packet of a stream's sample before them ends.
constexpr int transportTablePacketsPassed = 16;

TransportEnding transportEnding(AVIOContext& io, std::int64_t size, std::int64_t packetSize, const std::vector<int>& streamIds)
{
    TransportEnding ending;
    const std::int64_t held = size % packetSize;
    ending.insidePacket = held != 0;
    const std::int64_t sync = packetSize == 192 ? 4 : 0;
    const std::int64_t bytes = held ? std::min<std::int64_t>(held - sync, 188) : 188;
    unsigned char packet[188] = {};
    for (std::int64_t last = held ? size - held : size - packetSize, passed = 0; passed <= transportTablePacketsPassed; last -= packetSize, ++passed) {
        if (last < 0 || bytes < 3 || avio_seek(&io, last + sync, SEEK_SET) < 0 || avio_read(&io, packet, static_cast<int>(bytes)) != bytes
            || packet[0] != 0x47)
            return ending;
        ending.packetId = ((packet[1] & 0x1f) << 8) | packet[2];
        ending.stuffed = !held && transportPacketStuffed(packet);
        if (held || std::find(streamIds.begin(), streamIds.end(), *ending.packetId) != streamIds.end())
            return ending;
    }
    return ending;
}

// What an MPEG-TS file's last bytes hold: each stream's packets in the order
// read, whether each stream's last one is held in part, and the pictures of
// one stream from its last key picture on.
struct TransportTail {
    std::vector<std::vector<MoviePacketTime>> packets;
    std::vector<bool> lastIsPart;
    MoviePictures fromKey;
};

std::optional<TransportTail> transportTail(AVFormatContext& second, std::int64_t size, int keepPicturesOf)
{
    // The seek also drops what reading the header left half read.
    if (av_seek_frame(&second, -1, std::max<std::int64_t>(0, size - movieCutTailBytes), AVSEEK_FLAG_BYTE) < 0)
        return std::nullopt;
    TransportTail tail;
    tail.packets.resize(second.nb_streams);
    // Pieces joined with cat each count from the same time: only the last
    // piece's samples tell how the file ends, on its own clock.
    std::vector<std::int64_t> lastTimes(second.nb_streams, AV_NOPTS_VALUE);
    // Only a stream's last sample tells of the end: one flagged further back
    // is damage inside the file (a continuity break where pieces were
    // joined), which leaves the file whole.
    tail.lastIsPart.assign(second.nb_streams, false);
    AVPacket* packet = av_packet_alloc();
    while (packet && av_read_frame(&second, packet) >= 0) {
        const auto index = static_cast<std::size_t>(packet->stream_index);
        if (packet->stream_index >= 0 && index < tail.packets.size()) {
            // The samples a packet is split into (sound) lie nowhere of their
            // own in the file and share their packet's flag, the last of them
            // (what is left at the file's end) too.
            tail.lastIsPart[index] = (packet->flags & AV_PKT_FLAG_CORRUPT) || (packet->pos < 0 && tail.lastIsPart[index]);
            const bool picture = second.streams[index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
            const std::int64_t decoded = MoviePieces::decodingTime(*packet);
            if (decoded != AV_NOPTS_VALUE && lastTimes[index] != AV_NOPTS_VALUE && MoviePieces::clockRestarts(decoded, lastTimes[index], picture)) {
                tail.packets[index].clear();
                if (packet->stream_index == keepPicturesOf)
                    tail.fromKey = {};
            }
            if (decoded != AV_NOPTS_VALUE)
                lastTimes[index] = decoded;
            if (packet->pts != AV_NOPTS_VALUE)
                tail.packets[index].push_back({ packet->stream_index, packet->pts, packet->dts, packet->duration, bool(packet->flags & AV_PKT_FLAG_KEY),
                    packet->pos });
            if (packet->stream_index == keepPicturesOf)
                tail.fromKey.add(*packet);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return tail;
}

// Where a stream's packets read stop showing (pictures from their last key picture on).
std::int64_t transportShownEnd(const std::vector<MoviePacketTime>& packets, bool pictures)
{
    auto from = packets.begin();
    if (pictures)
        for (auto it = packets.begin(); it != packets.end(); ++it)
            if (it->key)
                from = it;
    std::vector<std::int64_t> times;
    for (auto it = from; it != packets.end(); ++it)
        times.push_back(it->pts);
    return movieShownEnd(times, packets.back().duration, pictures);
}

// Whether a file that ends after the whole last packet of a picture of
// `video` ends before samples written ahead of it: pictures shown after a gap
// in their showing, each decoded ahead of pictures shown before it (B-frames),
// whose gap a writer fills with the pictures it writes next; or sound that
// ends over a picture and a sound sample before the pictures do, where a
// writer puts the sound it holds back into the file as the movie closes.
bool transportEndsBeforeItsSamples(const AVFormatContext& second, const TransportTail& tail, int video)
{
    const auto& pictures = tail.packets[static_cast<std::size_t>(video)];
    if (pictures.empty())
        return false;
    const AVRational pictureBase = second.streams[video]->time_base;
    const std::int64_t shownEnd = transportShownEnd(pictures, true);
    std::int64_t leastDelay = std::numeric_limits<std::int64_t>::max();
    for (const auto& picture : pictures)
        if (picture.dts != AV_NOPTS_VALUE)
            leastDelay = std::min(leastDelay, picture.pts - picture.dts);
    bool shownAfterGap = false, decodedAhead = true;
    for (const auto& picture : pictures)
        if (picture.pts >= shownEnd) {
            shownAfterGap = true;
            decodedAhead = decodedAhead && picture.dts != AV_NOPTS_VALUE && picture.pts - picture.dts > leastDelay;
        }
    if (shownAfterGap && decodedAhead)
        return true;
    std::int64_t lastShown = std::numeric_limits<std::int64_t>::min();
    for (const auto& picture : pictures)
        if (picture.pts < shownEnd)
            lastShown = std::max(lastShown, picture.pts);
    const std::int64_t pictureLength = shownEnd - lastShown;
    for (unsigned i = 0; i < second.nb_streams; ++i) {
        const auto& sound = tail.packets[i];
        if (second.streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || sound.empty())
            continue;
        const AVRational soundBase = second.streams[i]->time_base;
        const std::int64_t soundEnd = transportShownEnd(sound, false);
        const std::int64_t sampleLength = soundEnd - sound.back().pts;
        if (av_compare_ts(soundEnd + sampleLength, soundBase, shownEnd - pictureLength, pictureBase) < 0)
            return true;
    }
    return false;
}

// An MPEG-TS file says neither its length nor where its samples lie, and at
// its end hands each stream's last sample on however much of it the file
// holds. It is cut short where it ends inside one of its packets of fixed
// size, inside a sample whose length is said (sound), or, between two
// packets, inside a picture (whose length a writer leaves unsaid). A stream's
// last sample is then in doubt where the part of a packet at the end is the
// stream's (a writer puts each sample's packets together), or, where the part
// says no stream, for pictures; a sample whose said length is not held is part
// of one, and so is a last picture whose last packet the file ends with, not
// filled up as a sample's last packet is, and that does not decode whole. The
// stream ends before such a sample. Ending where a whole picture ends, it is
// cut short where samples written ahead of that picture are missing after it
// (transportEndsBeforeItsSamples); each stream then ends after its last
// sample held, pictures at the first gap in their showing.
std::optional<MovieStreamCut> transportStreamCut(AVFormatContext& format, AVStream& stream)
{
    const std::int64_t size = format.pb ? avio_size(format.pb) : -1;
    auto second = movieCutContainer(format);
    if (size <= 0 || !second || second->nb_streams != format.nb_streams)
        return std::nullopt;
    const auto packetSize = transportPacketSize(*second->pb);
    if (!packetSize)
        return std::nullopt;
    std::vector<int> streamIds;
    for (unsigned i = 0; i < second->nb_streams; ++i)
        streamIds.push_back(second->streams[i]->id);
    const TransportEnding ending = transportEnding(*second->pb, size, *packetSize, streamIds);
    // Ending after a whole packet of pictures: the stream they belong to. Not
    // filled up, its last picture is in doubt (its part ends the other
    // streams too).
    int endsOnPictures = -1;
    for (unsigned i = 0; i < second->nb_streams && !ending.insidePacket; ++i)
        if (second->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && ending.packetId == second->streams[i]->id)
            endsOnPictures = static_cast<int>(i);
    const int inDoubt = ending.stuffed ? -1 : endsOnPictures;
    const auto file = inDoubt >= 0 && format.url ? LastPictureVerdicts::identify(format.url, inDoubt) : std::nullopt;
    const std::optional<bool> decided = file ? LastPictureVerdicts::find(*file) : std::nullopt;
    const auto tail = transportTail(*second, size, inDoubt >= 0 && !decided ? inDoubt : -1);
    if (!tail)
        return std::nullopt;
    const bool anyPart = std::find(tail->lastIsPart.begin(), tail->lastIsPart.end(), true) != tail->lastIsPart.end();
    const bool lastIsPart = tail->lastIsPart[static_cast<std::size_t>(stream.index)];
    bool lastPictureIsPart = false;
    if (inDoubt >= 0) {
        const bool whole = decided ? *decided : tail->fromKey.lastWhole(*second->streams[inDoubt]->codecpar);
        if (file && !decided && !MovieReadStop::requested())
            LastPictureVerdicts::keep(*file, whole);
        lastPictureIsPart = !whole;
    }
    const bool endsBeforeWhatWasWritten = endsOnPictures >= 0 && !lastPictureIsPart && transportEndsBeforeItsSamples(*second, *tail, endsOnPictures);
    auto packets = tail->packets[static_cast<std::size_t>(stream.index)];
    if (!(ending.insidePacket || anyPart || lastPictureIsPart || endsBeforeWhatWasWritten) || packets.empty())
        return std::nullopt;
    const bool pictures = stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    const bool endsInStream = ending.insidePacket ? (ending.packetId ? *ending.packetId == stream.id : pictures) : lastPictureIsPart && inDoubt == stream.index;
    std::optional<std::int64_t> firstMissing;
    // Sound says its packets' lengths, and one held in part is flagged: where
    // the file ends inside a packet of sound that began no packet read, the
    // sound before it is whole.
    if (lastIsPart || (endsInStream && pictures)) {
        // A sound packet held in part is missing from where it begins: the
        // samples split from it lie nowhere of their own in the file.
        while (!pictures && packets.size() > 1 && packets.back().position < 0)
            packets.pop_back();
        firstMissing = packets.back().dts != AV_NOPTS_VALUE ? packets.back().dts : packets.back().pts;
        packets.pop_back();
    }
    if (packets.empty())
        return MovieStreamCut { firstMissing, firstMissing.value_or(0) };
    return MovieStreamCut { firstMissing, transportShownEnd(packets, pictures) };
}

std::optional<MovieStreamCut> movieStreamCutOf(AVFormatContext& format, AVStream& stream, MovieFileEnd& fileEnd)
{
    if (movieHasSampleIndex(format))
        return movieIndexedCut(format, stream, fileEnd);
    if (movieIsMatroska(format))
        return movieTailCut(format, stream);
    if (movieIsTransportStream(format))
        return transportStreamCut(format, stream);
    return std::nullopt;
}

}

bool movieHasSampleIndex(const AVFormatContext& format)
{
    return format.iformat && std::string_view(format.iformat->name).substr(0, 4) == "mov,";
}

std::optional<MovieStreamCut> movieStreamCut(AVFormatContext& format, AVStream& stream)
{
    MovieFileEnd fileEnd(format);
    return movieStreamCutOf(format, stream, fileEnd);
}

bool movieHoldsNoPicture(AVFormatContext& format, const AVStream& video)
{
    // MP4 and QuickTime say where each picture lies (movieStreamCut); a
    // fragmented one cut before its first fragment's index (in the data about
    // the movie its own index ends with) says of none.
    if (movieHasSampleIndex(format))
        return avformat_index_get_entries_count(&video) == 0;
    auto second = movieCutContainer(format);
    if (!second || second->nb_streams != format.nb_streams)
        return false;
    for (unsigned i = 0; i < second->nb_streams; ++i)
        second->streams[i]->discard = static_cast<int>(i) == video.index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    // MPEG-TS hands a picture on when the next one begins, and at the file's
    // end whatever part of one it holds: a picture followed by another is
    // whole, flagged damaged or not, and a file's only picture is whole
    // unless the stream's cut ends before it shows. Pieces joined with cat
    // start their packet counters again, and the break flags the picture
    // before each joint, though it is whole: a first piece of one picture is
    // all flagged so.
    const bool lastMayBePart = movieIsTransportStream(format);
    const int whole = lastMayBePart ? 2 : 1;
    int pictures = 0;
    std::int64_t firstShown = AV_NOPTS_VALUE;
    moviePacketsRead(
        *second,
        [&](const MoviePacketTime& packet) {
            if (packet.stream == video.index && ++pictures == 1)
                firstShown = packet.pts;
            return pictures < whole;
        },
        lastMayBePart ? MovieDamage::readOn : MovieDamage::endsWhatIsHeld);
    if (pictures == 1 && lastMayBePart) {
        const auto cut = transportStreamCut(format, *format.streams[video.index]);
        return cut && (firstShown == AV_NOPTS_VALUE || cut->end <= firstShown);
    }
    return pictures < whole;
}

std::optional<double> movieUnsaidLength(AVFormatContext& format)
{
    if (format.duration > 0 || !movieIsMatroska(format))
        return std::nullopt;
    const auto ends = movieTailEnds(format);
    return ends ? ends->latest : std::nullopt;
}

double movieCutSeconds(const AVFormatContext& format, const AVStream& stream, const MovieStreamCut& cut)
{
    return static_cast<double>(cut.end) * av_q2d(stream.time_base) - movieContainerStart(format);
}

namespace {

// Where a file's pictures end by its index, in seconds on the movie's clock.
std::optional<double> moviePicturesEnd(const AVFormatContext& format)
{
    std::optional<double> end;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        if (stream.codecpar->codec_type != AVMEDIA_TYPE_VIDEO || stream.start_time == AV_NOPTS_VALUE || stream.duration <= 0)
            continue;
        const double seconds = movieCutSeconds(format, stream, { std::nullopt, stream.start_time + stream.duration });
        end = std::max(end.value_or(seconds), seconds);
    }
    return end;
}

}

MovieEnding movieEnding(AVFormatContext& format)
{
    // Sound cut short before the first picture shows (inside its first
    // packet, its head held or not) plays with no picture: it ends nothing,
    // and the pictures play without it as far as they run.
    std::optional<double> firstPicture;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && stream.start_time != AV_NOPTS_VALUE) {
            const double seconds = movieCutSeconds(format, stream, { std::nullopt, stream.start_time });
            firstPicture = std::min(firstPicture.value_or(seconds), seconds);
        }
    }
    std::optional<double> earliest;
    bool soundGone = false;
    MovieFileEnd fileEnd(format);
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        AVStream& stream = *format.streams[i];
        const auto type = stream.codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
            continue;
        const auto cut = movieStreamCutOf(format, stream, fileEnd);
        if (!cut)
            continue;
        const double seconds = movieCutSeconds(format, stream, *cut);
        if (type == AVMEDIA_TYPE_AUDIO && firstPicture && seconds <= *firstPicture + 1e-6) {
            soundGone = true;
            continue;
        }
        earliest = std::min(earliest.value_or(seconds), seconds);
    }
    // With every picture whole (a fragmented MP4 cut in the sound of its
    // first fragment, written after its pictures), the file is still cut:
    // it lasts as long as its pictures, and is never copied as it is.
    if (!earliest && soundGone)
        earliest = moviePicturesEnd(format);
    // The walk of the boxes the streams' cuts made tells (a file cut short
    // is no copy anyway).
    const bool insideABox = !earliest && movieHasSampleIndex(format) && fileEnd.mp4().cutBox.has_value();
    return { earliest, insideABox };
}

std::optional<double> movieCut(AVFormatContext& format)
{
    return movieEnding(format).cut;
}

}
