/*
 * Matches an inspector colour against one fixed table of swatches and derives the selection, the
 * label and the checkmark colour from the result. namedColours builds the table, chosenIndex
 * searches it, and label and customChosen build on that search. No state is kept between calls, so
 * they can run in any order.
 */
#include "KivoVeskApp/Editor/VeskColourPaletteColours.h"

#include "KivoVeskApp/EditorModel/VeskEditorText.h"

#include <cmath>

namespace kivo {

namespace {

// Components are compared exactly, without tolerance. Green's red of 0.16 stored as a byte becomes
// 41/255, about 0.1608, and no longer matches.
bool sameComponents(const VeskColor& a, const VeskColor& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

}

std::vector<std::pair<QString, VeskColor>> VeskColourPaletteColours::namedColours()
{
    // The order matters beyond display: checkmarkIsBlack takes Yellow from position 2, and the
    // palette view passes positions back as indices.
    return {
        { editorText("Coral"), VeskColor { 1, 90.0 / 255, 78.0 / 255, 1 } },
        { editorText("Cobalt"), VeskColor { 43.0 / 255, 75.0 / 255, 1, 1 } },
        { editorText("Yellow"), VeskColor { 1, 201.0 / 255, 60.0 / 255, 1 } },
        { editorText("Green"), VeskColor { 0.16, 0.72, 0.39, 1 } },
        { editorText("Purple"), VeskColor { 0.62, 0.32, 0.88, 1 } },
        { editorText("White"), VeskColor { 1, 1, 1, 1 } },
        { editorText("Black"), VeskColor { 0, 0, 0, 1 } },
        { editorText("Grey"), VeskColor { 0.5, 0.5, 0.5, 1 } },
    };
}

std::optional<std::size_t> VeskColourPaletteColours::chosenIndex(const Mixed<VeskColor>& colour)
{
    if (colour.mixedCase() != Mixed<VeskColor>::Case::value)
        return std::nullopt;
    const auto& named = namedColours();
    for (std::size_t i = 0; i < named.size(); ++i) {
        if (sameComponents(named[i].second, *colour.sharedValue()))
            return i;
    }
    return std::nullopt;
}

bool VeskColourPaletteColours::customChosen(const Mixed<VeskColor>& colour)
{
    return colour.mixedCase() == Mixed<VeskColor>::Case::value && !chosenIndex(colour);
}

QString VeskColourPaletteColours::label(const Mixed<VeskColor>& colour)
{
    switch (colour.mixedCase()) {
    case Mixed<VeskColor>::Case::mixed:
        return editorText("Mixed");
    case Mixed<VeskColor>::Case::unavailable:
        return {};
    case Mixed<VeskColor>::Case::value:
        break;
    }
    if (const auto index = chosenIndex(colour))
        return namedColours()[*index].first;
    // Only a single unmatched colour gets here, so the shared value exists. Alpha takes part in
    // the match but not in the text: Coral at half alpha matches no swatch and reads "#FF5A4E".
    const VeskColor& c = *colour.sharedValue();
    const auto byte = [](double component) { return int(std::round(component * 255)); };
    return QStringLiteral("#%1%2%3")
        .arg(byte(c.red), 2, 16, QLatin1Char('0'))
        .arg(byte(c.green), 2, 16, QLatin1Char('0'))
        .arg(byte(c.blue), 2, 16, QLatin1Char('0'))
        .toUpper();
}

bool VeskColourPaletteColours::checkmarkIsBlack(const VeskColor& colour)
{
    return sameComponents(colour, VeskColor::white) || sameComponents(colour, namedColours()[2].second);
}

}
