/*
 * Fetches the overlay's wording by English key; the title swaps its placeholder for the digits, so
 * one key serves all region numbers.
 */
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayText.h"

#include "Platform/Localization.h"

namespace kivo {

QString recordingOverlayText(const char* englishKey)
{
    return QString::fromStdString(localized("RecordingReview", englishKey));
}

QString recordingOverlayBlurTitle(std::int64_t number)
{
    QString format = recordingOverlayText("Blur %lld");
    return format.replace(QStringLiteral("%lld"), QString::number(qlonglong(number)));
}

}
