#pragma once

#include "Platform/Error.h"

#include <string>

namespace kivo {

// The video editor's failures. Only exportFailed carries words: the export's own text.
class VideoEditError : public Error {
public:
    enum class Case { exportFailed, noVideoTrack, cannotCreateExport, sourceIsDestination };

    explicit VideoEditError(Case kind, std::string message = {})
        : Error(message.empty() ? caseName(kind) : message)
        , m_case(kind)
        , m_message(std::move(message))
    {
    }
    static VideoEditError exportFailed(std::string message) { return VideoEditError(Case::exportFailed, std::move(message)); }

    Case kind() const { return m_case; }
    const std::string& exportMessage() const { return m_message; }

private:
    static std::string caseName(Case kind)
    {
        switch (kind) {
        case Case::exportFailed:
            return "exportFailed";
        case Case::noVideoTrack:
            return "noVideoTrack";
        case Case::cannotCreateExport:
            return "cannotCreateExport";
        case Case::sourceIsDestination:
            return "sourceIsDestination";
        }
        return {};
    }

    Case m_case;
    std::string m_message;
};

}
