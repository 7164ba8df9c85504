#pragma once

#include <cstdint>
#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

// One clipboard item: the same content in several representations, each a MIME
// type with its bytes, in the order the writer prefers them ("image/png" before
// "image/tiff").
struct PasteboardItem {
    std::vector<std::pair<std::string, std::string>> representations;

    // Adds a representation, or replaces the bytes of a type already present
    // (keeping its place).
    void setData(std::string_view type, std::string bytes);
    std::optional<std::string> data(std::string_view type) const;
    std::vector<std::string> types() const;

    bool operator==(const PasteboardItem&) const = default;
};

// A system clipboard seen through a change count: every time the contents
// change (our own writes included) the count goes up by at least one, so a
// reader can tell "still the same" from "something new" without comparing bytes.
//
// Writes replace the whole contents with one item and are all or nothing: a
// write that fails leaves the previous contents (and the count) as they were,
// so callers build every representation first and replace only when ready.
//
// Main thread only, like the clipboard it stands for.
class Pasteboard {
public:
    // Password managers mark secrets with this type holding "secret"; such an
    // item is concealed and must never be kept or shown.
    static constexpr std::string_view concealedHintType = "x-kde-passwordManagerHint";
    static constexpr std::string_view concealedHintValue = "secret";
    static constexpr std::int64_t maximumConcealedHintBytes = 64;

    virtual ~Pasteboard() = default;

    // A stable name for this clipboard ("CLIPBOARD" for the X11 selection).
    virtual std::string name() const = 0;
    virtual std::int64_t changeCount() const = 0;

    // Replaces the contents with `item`; false when the system refused the
    // write, in which case nothing changed.
    [[nodiscard]] virtual bool writeItem(const PasteboardItem& item) = 0;
    virtual void clearContents() = 0;

    // The MIME types of the current contents, in the owner's order; empty when
    // the clipboard is empty.
    virtual std::vector<std::string> availableTypes() const = 0;

    // The bytes of one type, taking in at most `maximumBytes`: content that is
    // larger throws PasteboardReadError tooLarge, and the transfer stops as soon
    // as the size is known to pass the limit (another application may offer
    // gigabytes). Absent when the type is not offered; a broken transfer throws
    // PasteboardReadError failed.
    virtual std::optional<std::string> data(std::string_view type, std::int64_t maximumBytes) const = 0;
    // The same without a limit, for our own small contents; every failure is
    // absent. Content from other applications is read with the limit.
    std::optional<std::string> data(std::string_view type) const;

    static constexpr std::int64_t unlimitedBytes = INT64_MAX;

    // Whether the current item asks not to be remembered (password managers'
    // secrets and other transient content).
    bool isConcealed() const;
};

}
