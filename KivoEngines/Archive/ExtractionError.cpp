/*
 * Builds each extraction error through a named factory, the constructor being private. A factory
 * composes the user's sentence first, then stores the raw values beside it, so callers can compare
 * errors or read the figures without parsing text. Byte counts are rounded for the sentence only.
 */
#include "KivoEngines/Archive/ExtractionError.h"

#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/EngineText.h"
#include "Platform/NameInSentence.h"

#include <QtCore/QLocale>

#include <limits>

namespace kivo {

ExtractionError ExtractionError::tookTooLong(std::string fileName)
{
    // The sentence must be built before the name is moved away below, or it would quote an emptied
    // string. The same order holds in the other factories that take text.
    ExtractionError error(Case::tookTooLong, engineText("Extracting \"%@\" took too long.", { nameInSentence(fileName) }));
    error.m_text = std::move(fileName);
    return error;
}

ExtractionError ExtractionError::failed(std::string fileName, std::string detail)
{
    ExtractionError error(Case::failed, engineText("Could not extract \"%@\": %@", { nameInSentence(fileName), detail }));
    // Keeps the name as given; the form from nameInSentence goes into the message alone.
    error.m_text = std::move(fileName);
    error.m_detail = std::move(detail);
    return error;
}

ExtractionError ExtractionError::unsafePath(std::string component)
{
    ExtractionError error(Case::unsafePath, engineText("The archive contains an unsafe path: %@", { component }));
    error.m_text = std::move(component);
    return error;
}

ExtractionError ExtractionError::tooLarge(std::uint64_t byteCount)
{
    ExtractionError error(Case::tooLarge, engineText("Archive too large to extract (needs %@).", { fileSizeText(byteCount) }));
    // The exact count, which equality compares: two errors whose messages round to the same size
    // can still differ.
    error.m_byteCount = byteCount;
    return error;
}

ExtractionError ExtractionError::passwordProtected()
{
    return ExtractionError(Case::passwordProtected, engineString("Password-protected archives aren't supported."));
}

ExtractionError ExtractionError::listingTooLarge()
{
    return ExtractionError(Case::listingTooLarge, engineString("The archive listing exceeds the safe inspection limit."));
}

ExtractionError ExtractionError::tooManyEntries()
{
    return ExtractionError(Case::tooManyEntries, engineString("The archive contains too many entries to extract safely."));
}

ExtractionError ExtractionError::noRoom(std::string fileName, std::uint64_t needed, std::uint64_t available)
{
    ExtractionError error(Case::noRoom, engineText("Not enough space to extract \"%@\": it needs at least %@, and the disk has %@ free.",
                                            { nameInSentence(fileName), fileSizeText(needed), fileSizeText(available) }));
    error.m_text = std::move(fileName);
    // The need shares its field with tooLarge's total; the free space has its own.
    error.m_byteCount = needed;
    error.m_available = available;
    return error;
}

std::string fileSizeText(std::uint64_t byteCount)
{
    // Qt takes a signed count, and measureExtractedSize can report the largest unsigned value,
    // which would turn negative without the cap.
    const auto capped = static_cast<qint64>(std::min<std::uint64_t>(byteCount, std::numeric_limits<qint64>::max()));
    return QLocale().formattedDataSize(capped, 1, QLocale::DataSizeSIFormat).toStdString();
}

}
