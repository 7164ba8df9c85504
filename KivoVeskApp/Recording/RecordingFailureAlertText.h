#pragma once

#include <exception>
#include <string>

namespace kivo {

// What the alert says when a recording could not be started or kept: its
// headline and the detail under it, in the app's language. A recording that
// ended before its capture took any picture is told as nothing recorded, not
// as a failure of the recorder.
struct RecordingFailureAlertText {
    std::string headline;
    std::string detail;

    static RecordingFailureAlertText of(std::exception_ptr error);
};

}
