#pragma once

#include "KivoCore/Jobs/JobResult.h"

#include <string>
#include <vector>

namespace kivo {

class JobRecord;

// What a job's row in the job list says, as the user reads it on the screen
// and as assistive technologies speak it: the status line, then the summary
// (left out when it only repeats the status line, as a result's message
// does) or, once the job was undone, the undo's outcome, then one line per
// failed file with its reason. Past a few failed files the rest are behind a line that
// shows them.
struct JobRowText {
    struct Line {
        enum class Tone { plain, alarming, showsMore };
        std::string text;
        Tone tone = Tone::plain;
        bool operator==(const Line&) const = default;
    };

    std::string title;
    bool failed = false;
    std::vector<Line> lines;

    static constexpr std::size_t failuresShownFolded = 3;
    // `allFailures`: every failed file, not only the first few.
    static JobRowText of(const JobRecord& record, bool allFailures);
    // Whether some failed files are left out when folded.
    static bool foldsFailures(const JobRecord& record);
    // The status line and every line after it, one a line.
    std::string wholeText() const;
};

// A failed file's line: its reason, after the file's name unless the reason
// names it already.
std::string jobFailureLine(const JobFailure& failure);

// A line as it is wrapped on the screen: the spaces of a name between “ and ”
// do not break, so a reason wrapped over two lines keeps the name of a file or
// folder on one ("the folder “USB Stick”"), unless it is wider than a line.
std::string jobLineKeepingNamesWhole(const std::string& line);

}
