/*
 * Checks a verbose archive listing as it streams in and throws at the first broken bound. consume
 * charges each chunk to the byte limit and gathers characters until a newline, where finishLine
 * counts the entry, reads its size and adds it to the total. Counts and total are never reset, so
 * each listing needs its own parser.
 */
#include "KivoEngines/Archive/ArchiveListingParser.h"

#include "KivoCore/FileKind.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/Archive/ExtractionError.h"

#include <QtCore/QString>

#include <limits>

namespace kivo {

void ArchiveListingParser::consume(std::string_view chunk)
{
    // The whole chunk is refused before any of it is read.
    if (static_cast<std::int64_t>(chunk.size()) > m_limits.bytes - m_byteCount)
        throw ExtractionError::listingTooLarge();
    m_byteCount += static_cast<std::int64_t>(chunk.size());
    for (char byte : chunk) {
        if (byte == '\n')
            finishLine();
        else
            m_pending += byte;
    }
}

void ArchiveListingParser::finishLine()
{
    // Blank lines don't count as entries, and the closing call after a final newline does nothing.
    if (m_pending.empty())
        return;
    if (++m_entryCount > m_limits.entries)
        throw ExtractionError::tooManyEntries();
    const QString line = QString::fromUtf8(m_pending.data(), static_cast<qsizetype>(m_pending.size()));
    // Fields are runs of anything but spaces and tabs; the fifth is the size.
    int field = 0;
    QString size;
    qsizetype at = 0;
    while (at < line.size() && field < 5) {
        while (at < line.size() && (line[at] == u' ' || line[at] == u'\t'))
            ++at;
        const qsizetype start = at;
        while (at < line.size() && line[at] != u' ' && line[at] != u'\t')
            ++at;
        if (at > start && ++field == 5)
            size = line.mid(start, at - start);
    }
    // A sixth field (date, time and name) must follow.
    while (at < line.size() && (line[at] == u' ' || line[at] == u'\t'))
        ++at;
    const auto undetermined = [&] { return ExtractionError::failed(lastPathComponent(m_source).toStdString(), engineString(ExtractionError::sizeUndetermined)); };
    if (field < 5 || at >= line.size())
        throw undetermined();
    QStringView digits(size);
    // One plus sign is accepted; "-5" or "1,234" is refused.
    if (digits.startsWith(u'+'))
        digits = digits.mid(1);
    std::uint64_t value = 0;
    if (digits.isEmpty())
        throw undetermined();
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            throw undetermined();
        const std::uint64_t digit = static_cast<std::uint64_t>(c.unicode() - u'0');
        // Tested before multiplying, so 18446744073709551615 is accepted and 18446744073709551616
        // is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            throw undetermined();
        value = value * 10 + digit;
    }
    // A wrapped sum would look small and pass the budget, so it saturates.
    m_total = value > std::numeric_limits<std::uint64_t>::max() - m_total ? std::numeric_limits<std::uint64_t>::max() : m_total + value;
    if (m_total > m_budget)
        throw ExtractionError::tooLarge(m_total);
    m_pending.clear();
}

}
