/*
 * Reads a PDF date from left to right with one shared cursor, then converts the local time and its
 * offset to UTC text. The fields must be read in their written order, since each read starts where
 * the last stopped.
 */
#include "KivoEngines/PDF/PdfInfoDate.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include <cctype>

namespace kivo {

std::optional<std::string> pdfInfoDateText(const std::string& pdfDate)
{
    std::string text = pdfDate.rfind("D:", 0) == 0 ? pdfDate.substr(2) : pdfDate;
    std::size_t at = 0;
    // A field with no digit at the cursor yields its fallback and moves nothing; one that has
    // begun must be complete, so "2024013" fails at the day.
    auto number = [&](std::size_t digits, int fallback) -> std::optional<int> {
        if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at])))
            return fallback;
        if (at + digits > text.size())
            return std::nullopt;
        int value = 0;
        for (std::size_t i = 0; i < digits; ++i, ++at) {
            if (!std::isdigit(static_cast<unsigned char>(text[at])))
                return std::nullopt;
            value = value * 10 + (text[at] - '0');
        }
        return value;
    };
    if (text.size() < 4)
        return std::nullopt;
    auto year = number(4, 0), month = number(2, 1), day = number(2, 1), hour = number(2, 0), minute = number(2, 0), second = number(2, 0);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    int offsetSeconds = 0;
    // Without a sign, as with a trailing Z, the offset stays 0 and the time counts as UTC.
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int sign = text[at] == '-' ? -1 : 1;
        ++at;
        auto offsetHours = number(2, 0);
        if (at < text.size() && text[at] == '\'')
            ++at;
        auto offsetMinutes = number(2, 0);
        if (!offsetHours || !offsetMinutes)
            return std::nullopt;
        offsetSeconds = sign * (*offsetHours * 3600 + *offsetMinutes * 60);
    }
    // Rejects impossible values such as 30 February, and also text without a leading year, whose
    // fallback 0 is no valid QDate year.
    QDateTime local(QDate(*year, *month, *day), QTime(*hour, *minute, *second), QTimeZone(offsetSeconds));
    if (!local.isValid())
        return std::nullopt;
    return local.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")).toStdString();
}

}
