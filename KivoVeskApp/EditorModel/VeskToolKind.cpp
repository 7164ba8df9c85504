/*
 * Holds one table with the stored name, English title, shortcut letter and icon of each editor
 * tool, and answers lookups from it. The lookups by kind index the table with the enum value,
 * while the lookup by stored name scans the kinds until one matches. Titles pass through
 * localization on each call, so the table keeps the English text. A separate mapping leads from an
 * existing annotation back to the tool that stands for it.
 */
#include "KivoVeskApp/EditorModel/VeskToolKind.h"

#include "KivoVesk/Annotation.h"
#include "Platform/Localization.h"

namespace kivo {

namespace {

struct ToolInfo {
    std::string_view raw;
    std::string_view title;
    std::string_view letter; // empty: no letter
    KivoIcon symbol;
};

// Rows stand in the order of VeskToolKind, because info() uses the enum value as the index: rect
// has the value 3 and finds the fourth row. A kind inserted in the enum needs its row at the same
// place here, and an entry in allVeskToolKinds to be found by name.
constexpr std::array<ToolInfo, 14> tools { {
    { "crop", "Crop", "c", KivoIcon::crop },
    { "addImage", "Add image", "", KivoIcon::addImage },
    { "select", "Select", "v", KivoIcon::select },
    { "rect", "Rectangle", "r", KivoIcon::rectangle },
    { "filledRect", "Filled rectangle", "f", KivoIcon::filledRectangle },
    { "ellipse", "Ellipse", "o", KivoIcon::ellipse },
    { "line", "Line", "l", KivoIcon::line },
    { "arrow", "Arrow", "a", KivoIcon::arrow },
    { "text", "Text", "t", KivoIcon::textBackground },
    { "blur", "Blur / Censor", "b", KivoIcon::redactPixelate },
    { "number", "Number", "n", KivoIcon::number },
    { "draw", "Draw", "p", KivoIcon::draw },
    { "emoji", "Emoji", "e", KivoIcon::emoji },
    { "colorPicker", "Pick color", "i", KivoIcon::colorPicker },
} };

const ToolInfo& info(VeskToolKind kind)
{
    return tools[static_cast<std::size_t>(kind)];
}

}

std::string_view rawValue(VeskToolKind kind)
{
    return info(kind).raw;
}

std::optional<VeskToolKind> veskToolKindFromRawValue(std::string_view raw)
{
    for (VeskToolKind kind : allVeskToolKinds) {
        if (info(kind).raw == raw)
            return kind;
    }
    return std::nullopt;
}

std::string title(VeskToolKind kind)
{
    return localized("KivoVeskApp", info(kind).title);
}

std::optional<std::string> shortcutLetter(VeskToolKind kind)
{
    if (info(kind).letter.empty())
        return std::nullopt;
    return std::string(info(kind).letter);
}

KivoIcon symbol(VeskToolKind kind)
{
    return info(kind).symbol;
}

VeskToolKind toolKind(const Annotation& annotation)
{
    switch (annotation.kind.kindCase()) {
    case AnnotationKind::Case::arrow:
        return VeskToolKind::arrow;
    case AnnotationKind::Case::line:
        return VeskToolKind::line;
    case AnnotationKind::Case::shape:
        switch (annotation.kind.as<AnnotationKind::Shape>()->variant) {
        case ShapeVariant::rect:
            return VeskToolKind::rect;
        case ShapeVariant::filledRect:
            return VeskToolKind::filledRect;
        case ShapeVariant::ellipse:
            return VeskToolKind::ellipse;
        }
        // Reached only when the variant holds none of the three values above.
        return VeskToolKind::rect;
    case AnnotationKind::Case::text:
        return VeskToolKind::text;
    case AnnotationKind::Case::emoji:
        return VeskToolKind::emoji;
    case AnnotationKind::Case::counter:
        return VeskToolKind::number;
    case AnnotationKind::Case::pen:
        return VeskToolKind::draw;
    case AnnotationKind::Case::redact:
        return VeskToolKind::blur;
    }
    // An annotation kind without a case above falls back to the selection tool.
    return VeskToolKind::select;
}

}
