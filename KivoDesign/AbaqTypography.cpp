/*
 * Hands out shared fonts in two families: the system's fixed-pitch face for the mono names, and
 * KivoPaint's interface face for the sans and digits names. Each accessor keeps its font in a
 * function-local static, so the first call must come after the QGuiApplication exists, and a later
 * change of the system font is not picked up.
 */
#include "KivoDesign/AbaqTypography.h"

#include "KivoDesign/KivoPaint.h"

#include <QFontDatabase>

#include <cmath>

namespace kivo::AbaqTypography {

namespace {

QFont monospaced(double size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // setPixelSize takes an int, so a fractional size is rounded to the nearest pixel: 14.4 gives
    // 14, 14.5 gives 15.
    font.setPixelSize(static_cast<int>(std::lround(size)));
    font.setWeight(weight);
    return font;
}

QFont digits(double size, QFont::Weight weight)
{
    return KivoPaint::systemFont(size, weight);
}

}

const QFont& sans13()
{
    static const QFont font = KivoPaint::systemFont(13, QFont::Normal);
    return font;
}

const QFont& sans11()
{
    static const QFont font = KivoPaint::systemFont(11, QFont::Normal);
    return font;
}

const QFont& digits13Semibold()
{
    static const QFont font = digits(13, QFont::DemiBold);
    return font;
}

const QFont& mono15()
{
    static const QFont font = monospaced(15, QFont::Normal);
    return font;
}

const QFont& mono15Semibold()
{
    static const QFont font = monospaced(15, QFont::DemiBold);
    return font;
}

const QFont& mono15Medium()
{
    static const QFont font = monospaced(15, QFont::Medium);
    return font;
}

const QFont& digits12()
{
    static const QFont font = digits(12, QFont::Normal);
    return font;
}

const QFont& digits12Medium()
{
    static const QFont font = digits(12, QFont::Medium);
    return font;
}

const QFont& sans13Semibold()
{
    static const QFont font = KivoPaint::systemFont(13, QFont::DemiBold);
    return font;
}

}
