#pragma once

#include "KivoVesk/Recording/RecordingSoundGap.h"

#include <string>
#include <vector>

namespace kivo {

// What the user reads after a recording whose sound server went away while
// it ran: a headline naming the movie, and a sentence for each stretch
// without the sound of an input, at the recording's times as its bar showed
// them, in the app's language.
struct RecordingSoundGapText {
    std::string headline;
    std::string detail;

    static RecordingSoundGapText of(const std::string& movieName, const std::vector<RecordingSoundGap>& gaps);
};

}
