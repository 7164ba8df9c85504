/*
 * Gives each editor colour role a light token and a fixed dark RGB, and finds roles by enum value
 * or by name. The table in rows() is the one source of the data, and a role's numeric value is its
 * index there, so rows and enumerators must stay in the same order. color() turns the rows into
 * AbaqEditorColor objects on first use; light or dark is chosen later, when such an object is
 * resolved.
 */
#include "KivoDesign/AbaqEditorPalette.h"

#include "PlissaCore/PlissaChrome.h"

#include <vector>

namespace kivo {

// Stores the token's address, not a copy, so the token must outlive this colour.
AbaqEditorColor::AbaqEditorColor(QString name, const PlissaColor& lightToken, RGB dark)
    : m_name(std::move(name))
    , m_lightToken(&lightToken)
    , m_dark(dark)
{
}

RGB AbaqEditorColor::resolve(AppearanceMatch appearance) const
{
    // The light side is the token itself, asked under the same appearance,
    // which gives its light row whenever this colour is not dark.
    return appearance == AppearanceMatch::dark ? m_dark : m_lightToken->resolve(appearance);
}

QColor AbaqEditorColor::color(AppearanceMatch appearance) const
{
    return resolve(appearance).color();
}

namespace AbaqEditorPalettes {

namespace {

struct Row {
    std::string_view rawValue;
    const PlissaColor& (*lightToken)();
    int red, green, blue;
};

const std::array<Row, count>& rows()
{
    // Row order is enum order: AbaqEditorPalette::unit is 3, and so is the index of "unit". A row
    // left out still compiles, but the last entry is then zero-filled and color() would call its
    // null lightToken.
    static const std::array<Row, count> table { {
        { "background", PlissaChrome::surface, 0x26, 0x27, 0x2B },
        { "text", PlissaChrome::ink, 0xEE, 0xED, 0xEF },
        { "keyword", PlissaChrome::ink, 0x95, 0xC9, 0xF0 },
        { "unit", PlissaChrome::accentText, 0x95, 0xC9, 0xF0 },
        { "currency", PlissaChrome::accent, 0x95, 0xC9, 0xF0 },
        { "result", PlissaChrome::ink, 0x94, 0xD6, 0x9C },
        { "heading", PlissaChrome::ink, 0xEA, 0xC4, 0x77 },
        { "comment", PlissaChrome::inkMuted, 0xAA, 0xAB, 0xB2 },
        { "variable", PlissaChrome::warning, 0xE8, 0xB8, 0x6D },
        { "error", PlissaChrome::danger, 0xF4, 0x9A, 0x91 },
        { "footerText", PlissaChrome::inkMuted, 0xAA, 0xAB, 0xB2 },
        { "separator", PlissaChrome::inkTertiary, 0x77, 0x7A, 0x85 },
        { "selection", PlissaChrome::accent, 0x95, 0xC9, 0xF0 },
        { "selectionText", PlissaChrome::paper, 0x26, 0x27, 0x2B },
    } };
    return table;
}

}

const std::array<AbaqEditorPalette, count>& allCases()
{
    static const auto cases = [] {
        std::array<AbaqEditorPalette, count> all {};
        for (std::size_t i = 0; i < count; ++i)
            all[i] = static_cast<AbaqEditorPalette>(i);
        return all;
    }();
    return cases;
}

std::string_view rawValue(AbaqEditorPalette role)
{
    // at() throws std::out_of_range for a value cast from outside 0 to 13.
    return rows().at(static_cast<std::size_t>(role)).rawValue;
}

std::optional<AbaqEditorPalette> fromRawValue(std::string_view raw)
{
    for (std::size_t i = 0; i < count; ++i)
        if (rows()[i].rawValue == raw)
            return static_cast<AbaqEditorPalette>(i);
    return std::nullopt;
}

const AbaqEditorColor& color(AbaqEditorPalette role)
{
    // A vector, since AbaqEditorColor has no default constructor. It never changes once built, so
    // references handed out stay valid.
    static const std::vector<AbaqEditorColor> table = [] {
        std::vector<AbaqEditorColor> colors;
        colors.reserve(count);
        for (const auto& row : rows())
            colors.emplace_back(QStringLiteral("KivoAbaq.") + QString::fromLatin1(row.rawValue.data(), row.rawValue.size()),
                row.lightToken(), RGB::from255(row.red, row.green, row.blue));
        return colors;
    }();
    return table.at(static_cast<std::size_t>(role));
}

}

}
