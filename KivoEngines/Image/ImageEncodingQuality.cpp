/*
 * Holds the JPEG, HEIC and WebP qualities as one value that can be taken from the preferences,
 * stored as JSON and shown as text. Reading JSON checks keys and types but not the range, so a
 * caller must run validate afterwards.
 */
#include "KivoEngines/Image/ImageEncodingQuality.h"

#include "KivoCore/KivoPreferences.h"
#include "KivoEngines/Image/ImageToolError.h"

#include <QtCore/QLocale>

#include <nlohmann/json.hpp>

#include <cmath>

namespace kivo {

namespace {

bool isValidQuality(double value)
{
    return std::isfinite(value) && value >= 0 && value <= 1;
}

// q x 100 in the current locale with 0 to 2 fraction digits, then "%".
std::string percent(double quality)
{
    QLocale locale;
    QString text = locale.toString(quality * 100, 'f', 2);
    const QString decimal = locale.decimalPoint();
    const QString zero = locale.zeroDigit();
    // Zeros are cut only behind a decimal separator, where the loop stops. 0.9 goes from "90.00"
    // to "90." and then "90", keeping its own zero; 0.855 ends as "85.5".
    if (text.contains(decimal)) {
        while (text.endsWith(zero))
            text.chop(zero.size());
        if (text.endsWith(decimal))
            text.chop(decimal.size());
    }
    return text.toStdString() + "%";
}

}

ImageEncodingQuality ImageEncodingQuality::fromPreferences(const KivoPreferences& preferences)
{
    // The values are matched by position, so their order must follow the struct's fields.
    return { preferences.jpgQuality(), preferences.heicQuality(), preferences.webpQuality() };
}

void ImageEncodingQuality::validate() const
{
    if (!isValidQuality(jpeg) || !isValidQuality(heic) || !isValidQuality(webp))
        throw ImageToolError::invalidOptions("Encoder quality must be between 0 and 1.");
}

std::string ImageEncodingQuality::summary() const
{
    return "JPG " + percent(jpeg) + " \u00b7 HEIC " + percent(heic) + " \u00b7 WebP " + percent(webp);
}

void to_json(nlohmann::json& json, const ImageEncodingQuality& quality)
{
    json = nlohmann::json { { "jpeg", quality.jpeg }, { "heic", quality.heic }, { "webp", quality.webp } };
}

void from_json(const nlohmann::json& json, ImageEncodingQuality& quality)
{
    // at() throws for a missing key, get<double>() for a non-number.
    quality.jpeg = json.at("jpeg").get<double>();
    quality.heic = json.at("heic").get<double>();
    quality.webp = json.at("webp").get<double>();
}

}
