/*
 * Translates recording options to and from single keys in the defaults store. Reading gives a
 * missing or unknown value its default, and load() then lowers the result to what the given
 * capabilities allow. Writing does no such check and stores the values as given. The strings
 * written by the save methods must stay the ones the read methods compare with, or a saved choice
 * would come back as the default.
 */
#include "KivoVeskApp/Recording/VeskRecordingPreferences.h"

#include "Platform/Defaults.h"

namespace kivo {

// With an empty store this gives H.264, 30 frames per second, native resolution, the cursor shown,
// and both sound sources, click highlights and the camera off.
RecordingOptions VeskRecordingPreferences::load(const RecordingCapabilities& capabilities) const
{
    RecordingOptions options;
    options.codec = readCodec();
    options.frameRate = readFrameRate();
    options.resolution = readResolution();
    options.systemAudio = readBool(systemAudioKey, false);
    options.microphone = readBool(microphoneKey, false);
    // No stored value means the system default device. The ID is kept even where the microphone is
    // switched off below.
    options.microphoneDeviceID = m_defaults->stringValue(microphoneDeviceKey);
    options.showsCursor = readBool(showsCursorKey, true);
    options.highlightsClicks = readBool(highlightsClicksKey, false);
    options.camera = readBool(cameraKey, false);
    // What the machine cannot record is switched off here, so a loaded value
    // always passes the recorder's check; the store keeps what it held.
    if (!capabilities.supportsHEVC && options.codec == RecordingCodec::hevc)
        options.codec = RecordingCodec::h264;
    if (!capabilities.supportsMicrophone)
        options.microphone = false;
    if (!capabilities.supportsClickHighlight)
        options.highlightsClicks = false;
    return options;
}

// Stores what it is given: a codec that load() lowered from hevc to h264 replaces the stored hevc
// if those options are saved.
void VeskRecordingPreferences::save(const RecordingOptions& options) const
{
    saveCodec(options.codec);
    saveFrameRate(options.frameRate);
    saveResolution(options.resolution);
    m_defaults->setBool(systemAudioKey, options.systemAudio);
    m_defaults->setBool(microphoneKey, options.microphone);
    if (options.microphoneDeviceID)
        m_defaults->setString(microphoneDeviceKey, *options.microphoneDeviceID);
    else
        m_defaults->remove(microphoneDeviceKey);
    // The key is removed above rather than left alone, since an old device ID would otherwise
    // return at the next load.
    m_defaults->setBool(showsCursorKey, options.showsCursor);
    m_defaults->setBool(highlightsClicksKey, options.highlightsClicks);
    m_defaults->setBool(cameraKey, options.camera);
}

// Kept apart from RecordingOptions, and on until a false is stored.
bool VeskRecordingPreferences::countdownEnabled() const
{
    return readBool(countdownKey, true);
}

void VeskRecordingPreferences::saveCodec(RecordingCodec codec) const
{
    m_defaults->setString(codecKey, codec == RecordingCodec::hevc ? "hevc" : "h264");
}

void VeskRecordingPreferences::saveFrameRate(RecordingFrameRate rate) const
{
    m_defaults->setString(frameRateKey, rate == RecordingFrameRate::fps60 ? "fps60" : "fps30");
}

void VeskRecordingPreferences::saveResolution(RecordingResolution resolution) const
{
    m_defaults->setString(resolutionKey, resolution == RecordingResolution::native ? "native" : "standard");
}

// The key is not checked, so the caller must pass one of this class's Boolean keys; under another
// key the value would not be read back as a switch.
void VeskRecordingPreferences::saveSwitch(const char* key, bool on) const
{
    m_defaults->setBool(key, on);
}

// The comparisons are exact and test different sides on purpose: codec and
// frame rate look for the value that is not the default, resolution for
// "standard", so an unknown string always reads as the default.
RecordingCodec VeskRecordingPreferences::readCodec() const
{
    // A missing key compares unequal to the text and so gives H.264; so does "HEVC", as case
    // counts.
    return m_defaults->stringValue(codecKey) == "hevc" ? RecordingCodec::hevc : RecordingCodec::h264;
}

RecordingFrameRate VeskRecordingPreferences::readFrameRate() const
{
    return m_defaults->stringValue(frameRateKey) == "fps60" ? RecordingFrameRate::fps60 : RecordingFrameRate::fps30;
}

RecordingResolution VeskRecordingPreferences::readResolution() const
{
    // Here the missing key falls to native, because only "standard" is tested for.
    return m_defaults->stringValue(resolutionKey) == "standard" ? RecordingResolution::standard : RecordingResolution::native;
}

// The fallback applies only when the store yields no Boolean; a stored false is returned as false
// even where the fallback is true.
bool VeskRecordingPreferences::readBool(const char* key, bool fallback) const
{
    return m_defaults->boolValue(key).value_or(fallback);
}

}
