/*
 * A constexpr table pairs each icon with its raw name and its system symbol name, and the lookups
 * below are built on it. Going from an icon to a string is a direct index by the enum's numeric
 * value, while going from a string to an icon is a linear scan. Row order must therefore match the
 * enum's declaration order: a swapped pair of rows still compiles but gives both icons the wrong
 * name and symbol. A new icon needs an enum case, a row at the same position and a higher count.
 */
#include "KivoDesign/KivoIcon.h"

namespace kivo::KivoIcons {

namespace {

// Both views point at string literals, so they stay valid for the whole run and can be returned by
// value.
struct Entry {
    std::string_view rawValue;
    std::string_view symbolName;
};

// In declaration order; the enum's value is the index.
constexpr std::array<Entry, count> table { {
    { "paneGeneral", "gearshape" },
    { "paneModules", "square.grid.2x2" },
    { "paneShortcuts", "keyboard" },
    { "paneWheel", "circle.hexagongrid" },
    { "paneAutomation", "folder.badge.gearshape" },
    { "paneQuality", "slider.horizontal.3" },
    { "featureTrell", "cursorarrow.motionlines" },
    { "featureClipboard", "doc.on.clipboard" },
    { "clipboardHistory", "clock.arrow.circlepath" },
    { "featureNotes", "note.text" },
    { "featureVesk", "viewfinder" },
    { "featureAwake", "sun.max" },
    { "featureTerminal", "terminal" },
    { "featureFloat", "rectangle.on.rectangle" },
    { "featureSharing", "point.3.connected.trianglepath.dotted" },
    { "compress", "arrow.down.right.and.arrow.up.left" },
    { "splitPDF", "arrow.triangle.branch" },
    { "mergePDF", "arrow.triangle.merge" },
    { "aspectRatio", "aspectratio" },
    { "workflow", "flowchart" },
    { "joinVideo", "film.stack" },
    { "resize", "arrow.up.left.and.arrow.down.right" },
    { "crop", "crop" },
    { "readQR", "qrcode" },
    { "recognizeText", "text.viewfinder" },
    { "mute", "speaker.slash" },
    { "annotate", "pencil.and.outline" },
    { "screenRecording", "rectangle.dashed.badge.record" },
    { "textBackground", "character.textbox" },
    { "formatText", "textformat" },
    { "textOutline", "a.square" },
    { "addImage", "photo.badge.plus" },
    { "select", "arrow.up.left" },
    { "rectangle", "rectangle" },
    { "filledRectangle", "rectangle.inset.filled" },
    { "ellipse", "oval" },
    { "line", "line.diagonal" },
    { "arrow", "arrow.up.right" },
    { "number", "1.circle.fill" },
    { "draw", "scribble" },
    { "emoji", "face.smiling" },
    { "calculate", "plus.forwardslash.minus" },
    { "permissionFullDisk", "internaldrive" },
    { "permissionAccessibility", "accessibility" },
    { "permissionNotifications", "bell.badge" },
    { "permissionLoginItem", "power" },
    { "permissionFinderExtension", "puzzlepiece.extension" },
    { "featureFilebin", "arrow.up.bin" },
    { "featureZendle", "contextualmenu.and.cursorarrow" },
    { "colorPicker", "eyedropper" },
    { "redactPixelate", "aqi.medium" },
    { "blur", "square.dotted" },
} };

}

const std::array<KivoIcon, count>& allCases()
{
    // Filled on the first call and kept, so the returned reference stays valid and later calls
    // cost nothing.
    static const auto cases = [] {
        std::array<KivoIcon, count> all {};
        for (std::size_t i = 0; i < count; ++i)
            all[i] = static_cast<KivoIcon>(i);
        return all;
    }();
    return cases;
}

std::string_view rawValue(KivoIcon icon)
{
    // The checked at() throws std::out_of_range for a number cast to the enum that lies outside 0
    // to 51.
    return table.at(static_cast<std::size_t>(icon)).rawValue;
}

std::optional<KivoIcon> fromRawValue(std::string_view raw)
{
    // The row index is the enum value, so "crop", found at index 22, comes back as KivoIcon::crop.
    // Unknown text yields nullopt.
    for (std::size_t i = 0; i < count; ++i)
        if (table[i].rawValue == raw)
            return static_cast<KivoIcon>(i);
    return std::nullopt;
}

std::string_view symbolName(KivoIcon icon)
{
    return table.at(static_cast<std::size_t>(icon)).symbolName;
}

PlissaSymbol symbol(KivoIcon icon)
{
    return PlissaSymbol(std::string(symbolName(icon)));
}

}
