/*
 * Turns raw metadata strings into text for display. dateText checks the fixed date form strictly
 * and hands back its input when anything is off, while coordinateText gives none instead. The date
 * and time patterns are derived from the locale's own, and each coordinate passes through a number
 * parser and a choice of hemisphere letter.
 */
#include "KivoInteraction/Jobs/MetadataPresentation.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kivo::MetadataPresentation {

namespace {

// The locale's long date without the weekday and with short month names:
// "MMM d, yyyy" in American English, "d. MMM yyyy" in German.
QString metadataAbbreviatedDateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Takes out the weekday with its comma or full stop: "dddd, MMMM d, yyyy" becomes "MMMM d,
    // yyyy". A weekday at the end leaves a space, which the final trim removes.
    format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

QString metadataShortTimeFormat(const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("AP"), Qt::CaseInsensitive)) {
        // A 24-hour locale shows the hour with two digits.
        format.replace(QRegularExpression(QStringLiteral("\\bH\\b")), QStringLiteral("HH"));
        // Without an AM/PM marker Qt counts h from 0 to 23 too. The word boundaries leave an
        // existing two-digit hour alone.
        format.replace(QRegularExpression(QStringLiteral("\\bh\\b")), QStringLiteral("HH"));
    }
    return format;
}

std::optional<double> metadataNumber(const std::optional<std::string>& text)
{
    if (!text || text->empty())
        return std::nullopt;
    double value = 0;
    const char* end = text->data() + text->size();
    // The whole text must be a number, so "48.8N" is refused because parsing stops before the end.
    // from_chars also reads "inf" and "nan", which the finite check turns away.
    auto [at, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || at != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string metadataHemisphere(const std::optional<std::string>& reference, double value, char positive, char negative)
{
    if (reference) {
        QString trimmed = QString::fromStdString(*reference).trimmed().toUpper();
        if (trimmed == QChar(positive) || trimmed == QChar(negative))
            return trimmed.toStdString();
    }
    // Reached for a missing reference or one that is neither letter. signbit also sees the sign of
    // -0.0, which a comparison with zero would miss.
    return std::string(1, std::signbit(value) ? negative : positive);
}

}

std::string dateText(const std::string& metadataDate, const QLocale& locale)
{
    // The length test also keeps out a trailing line break, which $ in the pattern would let
    // through.
    if (metadataDate.size() != 19)
        return metadataDate;
    static const QRegularExpression form(QStringLiteral("^(\\d{4}):(\\d{2}):(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})$"));
    QRegularExpressionMatch match = form.match(QString::fromStdString(metadataDate));
    if (!match.hasMatch())
        return metadataDate;
    QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    // Digits can fit the pattern and still name no real day, such as 2024:02:30.
    if (!date.isValid() || !time.isValid())
        return metadataDate;
    // Shown in UTC, as parsed: the digits of the metadata, not shifted.
    QDateTime moment(date, time, QTimeZone::utc());
    return (locale.toString(moment.date(), metadataAbbreviatedDateFormat(locale)) + QStringLiteral(", ")
        + locale.toString(moment.time(), metadataShortTimeFormat(locale))).toStdString();
}

std::optional<std::string> coordinateText(const std::optional<std::string>& latitude, const std::optional<std::string>& latitudeRef,
    const std::optional<std::string>& longitude, const std::optional<std::string>& longitudeRef)
{
    std::optional<double> lat = metadataNumber(latitude);
    std::optional<double> lon = metadataNumber(longitude);
    if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180)
        return std::nullopt;
    char text[96];
    // The sign is dropped because the letter carries the direction: -2.2945 without a reference
    // reads "2.2945° W".
    std::snprintf(text, sizeof text, "%.4f° %s, %.4f° %s", std::fabs(*lat), metadataHemisphere(latitudeRef, *lat, 'N', 'S').c_str(),
        std::fabs(*lon), metadataHemisphere(longitudeRef, *lon, 'E', 'W').c_str());
    return std::string(text);
}

}
