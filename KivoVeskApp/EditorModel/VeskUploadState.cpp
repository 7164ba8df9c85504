/*
 * Checks whether a text is a web link, and formats upload progress as a percentage.
 */
#include "KivoVeskApp/EditorModel/VeskUploadState.h"

#include <QtCore/QUrl>

#include <algorithm>
#include <cmath>

namespace kivo {

std::optional<std::string> veskUploadWebLink(const std::string& text)
{
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return std::nullopt;
    return text;
}

std::string veskUploadPercentLabel(double fraction)
{
    // NaN and infinities become 0 before the clamp, so the conversion to int stays defined. 0.429
    // gives "42 %".
    const double clamped = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
    return std::to_string(int(std::trunc(clamped * 100))) + " %";
}

}
