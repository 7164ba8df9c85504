/*
 * Maps the recording options to and from the defaults store, one key at a time. Loading fits the
 * stored values to the given capabilities and writes nothing back, so a choice this machine cannot
 * honour stays stored.
 */
#include "KivoVeskApp/VeskSettingsPanes/VeskRecordingSettingsStore.h"

#include "KivoVesk/Recording/RecordingCapabilities.h"
#include "Platform/Defaults.h"

namespace kivo {

RecordingOptions VeskRecordingSettingsStore::load(const RecordingCapabilities& capabilities) const
{
    RecordingOptions options;
    const auto text = [this](const char* key) { return m_defaults->stringValue(key).value_or(""); };
    const auto flag = [this](const char* key, bool fallback) { return m_defaults->boolValue(key).value_or(fallback); };
    // A missing key or an unknown text falls to the second choice here and in the next two lines.
    // A stored "hevc" without HEVC support reads as H.264.
    options.codec = text(codecKey) == "hevc" && capabilities.supportsHEVC ? RecordingCodec::hevc : RecordingCodec::h264;
    options.frameRate = text(frameRateKey) == "fps60" ? RecordingFrameRate::fps60 : RecordingFrameRate::fps30;
    options.resolution = text(resolutionKey) == "standard" ? RecordingResolution::standard : RecordingResolution::native;
    options.systemAudio = flag(systemAudioKey, false);
    options.microphone = flag(microphoneKey, false) && capabilities.supportsMicrophone;
    options.showsCursor = flag(showsCursorKey, true);
    options.highlightsClicks = flag(highlightsClicksKey, false) && capabilities.supportsClickHighlight;
    return options;
}

void VeskRecordingSettingsStore::writeCodec(RecordingCodec codec)
{
    m_defaults->setString(codecKey, rawValue(codec));
}

void VeskRecordingSettingsStore::writeFrameRate(RecordingFrameRate rate)
{
    m_defaults->setString(frameRateKey, rate == RecordingFrameRate::fps60 ? "fps60" : "fps30");
}

void VeskRecordingSettingsStore::writeResolution(RecordingResolution resolution)
{
    m_defaults->setString(resolutionKey, rawValue(resolution));
}

// The key is written as given; load sees the value only if it is one of the switch keys it reads.
void VeskRecordingSettingsStore::writeSwitch(const char* key, bool on)
{
    m_defaults->setBool(key, on);
}

}
