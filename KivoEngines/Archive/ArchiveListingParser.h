#pragma once

#include <QtCore/QUrl>

#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

// The bounds on how much of an archive's listing is read: bytes of listing
// text and entries (non-empty lines); reaching a bound exactly is allowed.
struct ArchiveListingLimits {
    std::int64_t bytes = 16'777'216;
    std::int64_t entries = 1'000'000;
    bool operator==(const ArchiveListingLimits&) const = default;
};

// Judges a verbose listing ("-tvf --numeric-owner": mode, links, owner, group,
// then the size in bytes as the fifth field) while it streams in, holding only
// the current line. Throws ExtractionError: listingTooLarge, tooManyEntries,
// failed (a line without a readable size) or tooLarge (declared sizes above
// the budget).
class ArchiveListingParser {
public:
    ArchiveListingParser(QUrl source, std::uint64_t budget, ArchiveListingLimits limits)
        : m_source(std::move(source)), m_budget(budget), m_limits(limits) { }

    void consume(std::string_view chunk);
    // Ends the current line; also called once after the tool has exited.
    void finishLine();

    std::int64_t entryCount() const { return m_entryCount; }
    std::uint64_t total() const { return m_total; }

private:
    QUrl m_source;
    std::uint64_t m_budget;
    ArchiveListingLimits m_limits;
    std::string m_pending;
    std::int64_t m_byteCount = 0;
    std::int64_t m_entryCount = 0;
    std::uint64_t m_total = 0;
};

}
