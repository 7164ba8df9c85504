#pragma once

#include <optional>
#include <string>

namespace kivo {

// What an editor's upload shows: a running upload with its fraction once
// known, a finished one (its link copied, or not because the clipboard
// changed meanwhile), a failure with the text to show, nothing, or an upload
// whose outcome the shared store could not learn (the file may be stored).
struct VeskUploadState {
    enum class Kind { uploading, done, uploaded, failed, idle, outcomeUnknown };

    Kind kind = Kind::idle;
    std::optional<double> progress; // uploading: 0...1, absent while unknown
    std::optional<std::string> url; // done, uploaded: the link when it is a web address
    std::string message;            // failed: the text to show

    static VeskUploadState uploading(std::optional<double> progress = std::nullopt) { return { Kind::uploading, progress, {}, {} }; }
    static VeskUploadState done(std::optional<std::string> url) { return { Kind::done, {}, std::move(url), {} }; }
    static VeskUploadState uploaded(std::optional<std::string> url) { return { Kind::uploaded, {}, std::move(url), {} }; }
    static VeskUploadState failed(std::string message) { return { Kind::failed, {}, {}, std::move(message) }; }
    static VeskUploadState idle() { return {}; }
    static VeskUploadState outcomeUnknown() { return { Kind::outcomeUnknown, {}, {}, {} }; }

    bool is(Kind k) const { return kind == k; }
    friend bool operator==(const VeskUploadState&, const VeskUploadState&) = default;
};

// The link kept as a URL: only a text whose scheme, in any case, is http or https.
std::optional<std::string> veskUploadWebLink(const std::string& text);

// "42 %": the fraction as a truncated whole percent.
std::string veskUploadPercentLabel(double fraction);

}
