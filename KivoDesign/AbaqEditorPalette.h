#pragma once

#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/RGB.h"

#include <QColor>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace kivo {

class PlissaColor;

// A named colour that follows the appearance: the light value is a kit
// token's, the dark value the sibling editor's own. Dark only on a dark
// match; light on a light match and on no match.
class AbaqEditorColor {
public:
    AbaqEditorColor(QString name, const PlissaColor& lightToken, RGB dark);

    const QString& name() const { return m_name; }
    const PlissaColor& lightToken() const { return *m_lightToken; }
    RGB dark() const { return m_dark; }

    RGB resolve(AppearanceMatch appearance) const;
    QColor color(AppearanceMatch appearance) const;
    QColor color() const { return color(PlissaAppearance::current()); }

private:
    QString m_name;
    const PlissaColor* m_lightToken;
    RGB m_dark;
};

// The colour roles of the editor of Abaq, a sibling product of the family.
// Nothing in this app reads them; they are part of the design layer's offer.
enum class AbaqEditorPalette : unsigned char {
    background, text, keyword, unit, currency, result, heading, comment, variable, error, footerText, separator,
    selection, selectionText,
};

namespace AbaqEditorPalettes {
inline constexpr std::size_t count = 14;
const std::array<AbaqEditorPalette, count>& allCases();
std::string_view rawValue(AbaqEditorPalette role);
// Exact, case-sensitive match of the role names.
std::optional<AbaqEditorPalette> fromRawValue(std::string_view raw);
// The role's colour, named "KivoAbaq." + the role's name; the table is built
// once and the same object is handed out every time.
const AbaqEditorColor& color(AbaqEditorPalette role);
}

}
