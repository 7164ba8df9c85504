/*
 * Defines the writable audio formats and carries out the transcode that audio compression and
 * conversion share. audioTranscode probes the source for sound, fills in a plan with the muxer and
 * encoder for the format, and lets transcodeMedia write to the staged path. Failures to write are
 * translated into errors that name the user's file. The set of readable extensions comes from the
 * linked FFmpeg libraries, so it varies with how they were built.
 */
#include "KivoEngines/Media/AudioFormat.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoEngines/EngineText.h"
#include "KivoEngines/Media/MediaTranscoder.h"
#include "KivoCore/Jobs/FileWriteError.h"
#include "Platform/NameInSentence.h"

#include <QtCore/QString>

#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kivo {

std::string_view rawValue(AudioFormat format)
{
    switch (format) {
    case AudioFormat::m4a: return "m4a";
    case AudioFormat::wav: return "wav";
    case AudioFormat::aiff: return "aiff";
    case AudioFormat::flac: return "flac";
    }
    return "m4a";
}

std::optional<AudioFormat> audioFormatFromRawValue(std::string_view raw)
{
    for (AudioFormat format : allAudioFormats)
        if (raw == rawValue(format))
            return format;
    return std::nullopt;
}

std::string displayName(AudioFormat format)
{
    return QString::fromLatin1(rawValue(format).data(), static_cast<int>(rawValue(format).size())).toUpper().toStdString();
}

const std::set<std::string>& readableAudioExtensions()
{
    static std::once_flag built;
    static std::set<std::string> extensions;
    // call_once lets several threads ask at the same time: one fills the set, the others wait, and
    // afterwards it is only read. Demuxers of every kind are included, so callers must also check
    // that the item is audio.
    std::call_once(built, [] {
        const auto add = [](const char* list) {
            // FFmpeg leaves the extension list null for formats that declare none.
            if (list)
                for (const QString& extension : QString::fromLatin1(list).split(u',', Qt::SkipEmptyParts))
                    extensions.insert(extension.trimmed().toLower().toStdString());
        };
        void* state = nullptr;
        while (const AVInputFormat* format = av_demuxer_iterate(&state)) {
            add(format->extensions);
            // Some demuxers recognise their files by content alone; the
            // extensions their writing counterpart names are theirs too (aif).
            if (const AVOutputFormat* writer = av_guess_format(format->name, nullptr, nullptr); writer && std::string_view(writer->name) == format->name)
                add(writer->extensions);
        }
    });
    return extensions;
}

void audioTranscode(const std::filesystem::path& source, const EngineStagedOutput& destination, AudioFormat format,
    std::optional<std::int64_t> bitRate, const std::function<void(double)>& progress)
{
    CurrentTask::checkCancellation();
    const std::string name = source.filename().string();
    const MediaFileInfo info = probeMedia(source);
    // Tested before a plan is made, so a file without sound fails before anything is encoded.
    if (!info.firstOf(MediaStreamType::audio))
        throw AudioOperationError::failed(engineText("Could not read audio \"%@\".", { nameInSentence(name) }));
    MediaTranscodePlan plan;
    plan.sources = { source };
    plan.output = destination.path();
    plan.video = MediaTranscodePlan::Streams::drop;
    plan.audio = MediaTranscodePlan::Streams::encode;
    plan.audioTrackLimit = 1;
    switch (format) {
    case AudioFormat::m4a:
        plan.muxer = "ipod";
        plan.audioEncoder = "aac";
        // Only this case uses the bit rate; the PCM and FLAC cases ignore one that is passed.
        plan.audioBitRate = bitRate.value_or(256000);
        break;
    case AudioFormat::wav:
        plan.muxer = "wav";
        plan.audioEncoder = "pcm_s16le";
        break;
    case AudioFormat::aiff:
        plan.muxer = "aiff";
        plan.audioEncoder = "pcm_s16be";
        break;
    case AudioFormat::flac:
        plan.muxer = "flac";
        plan.audioEncoder = "flac";
        break;
    }
    std::int64_t framesWritten = 0;
    try {
        framesWritten = transcodeMedia(plan, progress).audioFramesWritten;
    } catch (const MediaWriteError& error) {
        // A system error is reported against the final target, not the staged path the user never
        // chose. Other write errors carry the media library's message and the source's name.
        if (error.systemError())
            throw FileWriteError(destination.target(), error.systemError());
        throw AudioOperationError::exportFailed(name, error.message());
    }
    // A sound stream may exist yet yield no samples. Such a run ends without an error of its own,
    // so it is refused here as unreadable.
    if (framesWritten < 1)
        throw AudioOperationError::failed(engineText("Could not read audio \"%@\".", { nameInSentence(name) }));
}

AudioOperationError AudioOperationError::exportFailed(const std::string& fileName, const std::string& reason)
{
    return failed(engineText("Could not export audio \"%@\": %@", { nameInSentence(fileName), reason }));
}

}
