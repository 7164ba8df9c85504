/*
 * Makes the bars' fonts and measures text with those same fonts, so computed widths match what is
 * drawn.
 */
#include "KivoVeskApp/Editor/VeskBarText.h"

#include <QtGui/QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace kivo {

QFont barFont(double size, QFont::Weight weight)
{
    QFont font;
    // 12.5 becomes 13; a size rounding to 0 becomes 1, since Qt refuses a pixel size of 0.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(weight);
    return font;
}

double measuredTextWidth(const QString& text, double size, QFont::Weight weight)
{
    if (text.isEmpty())
        return 0;
    // The small subtraction keeps a sum like 40.0000000001 at 40 instead of 41.
    return std::ceil(QFontMetricsF(barFont(size, weight)).horizontalAdvance(text) - 1e-9);
}

}
