#pragma once

#include "Platform/Error.h"

#include <string>

namespace kivo {

// The video editor's failures, in the app's words and language, naming the
// movie they are about; exportFailed carries the export's own words.
class VideoEditError : public Error {
public:
    enum class Case { exportFailed, noVideoTrack, cannotCreateExport, sourceIsDestination };

    // `file`: the movie's name (its last path component), put in the case's text.
    VideoEditError(Case kind, const std::string& file);
    // An empty message says only that the export did not complete.
    static VideoEditError exportFailed(std::string message);

    // A case's English text, also its key in the string table ("%@": the file).
    static std::string englishText(Case kind);

    Case kind() const { return m_case; }
    const std::string& exportMessage() const { return m_message; }

private:
    VideoEditError(Case kind, std::string text, std::string message);

    Case m_case;
    std::string m_message;
};

}
