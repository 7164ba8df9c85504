/*
 * Words the gaps in a recording's sound as one headline and one line of detail a gap, in the order
 * given. Each gap's sentence is chosen by its input and by whether the sound came back, and its
 * times go through the recording flow's own clock text.
 */
#include "KivoVeskApp/Recording/RecordingSoundGapText.h"

#include "KivoVeskApp/Recording/VeskRecordingFlow.h"
#include "Platform/Localization.h"
#include "Platform/NameInSentence.h"

#include <chrono>
#include <cmath>

namespace kivo {

namespace {

std::string soundGapAt(const MediaTime& movieTime)
{
    // A time before the movie's start counts as its start, and a part of a second is dropped: 61.9
    // becomes 61 seconds, -0.3 becomes 0.
    const double seconds = std::max(0.0, movieTime.seconds());
    return VeskRecordingFlow::elapsedClock(std::chrono::nanoseconds(static_cast<std::int64_t>(std::floor(seconds)) * 1'000'000'000));
}

std::string soundGapSentence(const RecordingSoundGap& gap)
{
    const bool microphone = gap.input == AudioInputKind::microphone;
    // Without an end the sentence has one placeholder to fill, otherwise two, start first.
    if (!gap.until)
        return fillingPlaceholders(microphone
                ? localized("KivoVeskApp", "The microphone stopped at %@ when the sound server stopped, and did not come back before the end of the recording.")
                : localized("KivoVeskApp", "The system sound stopped at %@ when the sound server stopped, and did not come back before the end of the recording."),
            { soundGapAt(gap.from) });
    return fillingPlaceholders(microphone
            ? localized("KivoVeskApp", "The microphone stopped at %@ when the sound server stopped, and came back at %@.")
            : localized("KivoVeskApp", "The system sound stopped at %@ when the sound server stopped, and came back at %@."),
        { soundGapAt(gap.from), soundGapAt(*gap.until) });
}

}

RecordingSoundGapText RecordingSoundGapText::of(const std::string& movieName, const std::vector<RecordingSoundGap>& gaps)
{
    RecordingSoundGapText text;
    text.headline = fillingPlaceholders(localized("KivoVeskApp", "The recording “%@” is missing sound"), { nameInSentence(movieName) });
    for (const RecordingSoundGap& gap : gaps) {
        // The break goes only between sentences; no gaps leave the detail empty.
        if (!text.detail.empty())
            text.detail += '\n';
        text.detail += soundGapSentence(gap);
    }
    return text;
}

}
