/*
 * Turns a symbol name into something drawable. One table maps each known name to a desktop theme
 * icon and a bundled SVG; icon() prefers the theme, while bundledIcon() and tintedImage() use the
 * SVG alone. Names that are not in the table give a null icon or image instead of an error, so
 * callers test for null, as PlissaLabel does. The bundled files live in Qt resources, which have
 * to be registered before the first access, so each function that opens one calls
 * ensureResources() first.
 */
#include "PlissaCore/PlissaSymbolImage.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <string_view>

// The bundled pictures are Lucide icons (ISC licence, icons/LICENSE-lucide.txt).
static void initPlissaIconResources()
{
    // The macro declares a function in the scope where it is used, so it has to stand outside any
    // namespace. The explicit call matters when resources are linked from a static library, where
    // their automatic registration can be dropped.
    Q_INIT_RESOURCE(PlissaIcons);
}

namespace kivo::PlissaSymbolImage {

namespace {

// The themeName is looked up in the user's icon theme, while bundledName is a file name without
// folder or extension.
struct SymbolRow {
    std::string_view symbolName;
    std::string_view themeName; // empty: the freedesktop icon naming has none
    std::string_view bundledName;
};

// Symbol names of both icon catalogues and the menu-bar icon, with the
// freedesktop icon-naming name nearest in meaning and the bundled picture.
constexpr SymbolRow rows[] = {
    { "plus", "list-add", "plus" },
    { "minus", "list-remove", "minus" },
    { "trash", "edit-delete", "trash-2" },
    { "xmark", "window-close", "x" },
    { "ellipsis", "view-more-horizontal", "ellipsis" },
    { "doc.on.doc", "edit-copy", "copy" },
    { "clipboard", "edit-paste", "clipboard" },
    { "list.clipboard", "edit-copy-path", "clipboard-list" },
    { "square.and.arrow.up", "document-share", "share" },
    { "link", "insert-link", "link" },
    { "arrow.clockwise", "view-refresh", "rotate-cw" },
    { "arrow.uturn.backward", "edit-undo", "undo-2" },
    { "arrow.uturn.forward", "edit-redo", "redo-2" },
    { "play.fill", "media-playback-start", "play" },
    { "pause.fill", "media-playback-pause", "pause" },
    { "pin", "pin", "pin" },
    { "pin.slash", "window-unpin", "pin-off" },
    { "pencil", "document-edit", "pencil" },
    { "scissors", "edit-cut", "scissors" },
    { "arrow.up.arrow.down", "view-sort", "arrow-up-down" },
    { "chevron.down", "go-down", "chevron-down" },
    { "chevron.up", "go-up", "chevron-up" },
    { "chevron.right", "go-next", "chevron-right" },
    { "arrow.up", "go-up", "arrow-up" },
    { "arrow.down", "go-down", "arrow-down" },
    { "line.3.horizontal", "open-menu", "menu" },
    { "plus.square.on.square", "edit-duplicate", "copy-plus" },
    { "star", "starred", "star" },
    { "dot.radiowaves.left.and.right", "network-wireless", "radio" },
    { "checkmark.circle.fill", "emblem-ok", "circle-check" },
    { "exclamationmark.triangle.fill", "dialog-warning", "triangle-alert" },
    { "checkmark", "object-select", "check" },
    { "xmark.octagon.fill", "dialog-error", "octagon-x" },
    { "info.circle", "dialog-information", "info" },
    { "pause", "media-playback-pause", "pause" },
    { "stop.circle", "media-playback-stop", "circle-stop" },
    { "bolt.slash.circle", "process-stop", "zap-off" },
    { "forward.end.circle", "media-skip-forward", "skip-forward" },
    { "folder", "folder", "folder" },
    { "doc", "text-x-generic", "file" },
    { "photo", "image-x-generic", "image" },
    { "square.stack.3d.up", "view-list-details", "layers" },
    { "archivebox", "package-x-generic", "archive" },
    { "icloud.and.arrow.up", "cloud-upload", "cloud-upload" },
    { "arrow.triangle.2.circlepath", "emblem-synchronizing", "refresh-cw" },
    { "lock", "changes-prevent", "lock" },
    { "person.2", "system-users", "users" },
    { "hand.raised", "security-medium", "hand" },
    { "text.alignleft", "format-justify-left", "text-align-start" },
    { "doc.richtext", "x-office-document", "file-text" },
    { "1.circle.fill", "", "circle-plus" },
    { "a.square", "", "square-pen" },
    { "accessibility", "preferences-desktop-accessibility", "accessibility" },
    { "aqi.medium", "", "grid-3x3" },
    { "arrow.down.right.and.arrow.up.left", "view-restore", "minimize-2" },
    { "arrow.triangle.branch", "", "git-branch" },
    { "arrow.triangle.merge", "", "git-merge" },
    { "arrow.up.bin", "", "archive-restore" },
    { "arrow.up.left", "", "arrow-up-left" },
    { "arrow.up.left.and.arrow.down.right", "view-fullscreen", "maximize-2" },
    { "arrow.up.right", "", "arrow-up-right" },
    { "aspectratio", "", "ratio" },
    { "bell.badge", "preferences-desktop-notification", "bell-dot" },
    { "character.textbox", "", "text-cursor-input" },
    { "clock.arrow.circlepath", "document-open-recent", "history" },
    { "contextualmenu.and.cursorarrow", "", "mouse-pointer-click" },
    { "crop", "transform-crop", "crop" },
    { "cursorarrow.motionlines", "", "mouse-pointer-2" },
    { "doc.on.clipboard", "edit-paste", "clipboard-copy" },
    { "eyedropper", "color-picker", "pipette" },
    { "face.smiling", "face-smile", "smile" },
    { "film.stack", "video-x-generic", "film" },
    { "flowchart", "", "workflow" },
    { "folder.badge.gearshape", "folder", "folder-cog" },
    { "gearshape", "preferences-system", "settings" },
    { "internaldrive", "drive-harddisk", "hard-drive" },
    { "keyboard", "input-keyboard", "keyboard" },
    { "line.diagonal", "draw-line", "slash" },
    { "note.text", "text-x-generic", "notebook-text" },
    { "oval", "draw-ellipse", "circle" },
    { "pencil.and.outline", "draw-freehand", "pen-tool" },
    { "photo.badge.plus", "insert-image", "image-plus" },
    { "plus.forwardslash.minus", "", "diff" },
    { "point.3.connected.trianglepath.dotted", "", "share-2" },
    { "power", "system-shutdown", "power" },
    { "puzzlepiece.extension", "application-x-addon", "puzzle" },
    { "qrcode", "", "qr-code" },
    { "rectangle", "draw-rectangle", "rectangle-horizontal" },
    { "rectangle.dashed.badge.record", "media-record", "square-dashed" },
    { "rectangle.inset.filled", "", "square-square" },
    { "rectangle.on.rectangle", "", "copy" },
    { "scribble", "draw-freehand", "signature" },
    { "slider.horizontal.3", "configure", "sliders-horizontal" },
    { "speaker.slash", "audio-volume-muted", "volume-x" },
    { "square.dotted", "", "square-dashed" },
    { "square.grid.2x2", "view-grid", "layout-grid" },
    { "sun.max", "weather-clear", "sun" },
    { "terminal", "utilities-terminal", "terminal" },
    { "text.viewfinder", "", "scan-text" },
    { "textformat", "format-text-bold", "type" },
    { "viewfinder", "", "scan" },
    { "camera", "camera-photo", "camera" },
    { "video", "camera-video", "video" },
    { "mic", "audio-input-microphone", "mic" },
    { "record.circle", "media-record", "circle-dot" },
    { "magnifyingglass", "edit-find", "search" },
    { "xmark.circle.fill", "edit-clear", "circle-x" },
    { "square.and.arrow.down", "document-save", "download" },
    { "paintbrush", "applications-graphics", "paintbrush" },
    { "cloud", "", "cloud" },
    { "circle.hexagongrid", "", "hexagon" },
    { "display", "video-display", "monitor" },
    { "macwindow", "window", "app-window" },
    { "cursorarrow", "", "mouse-pointer" },
    { "cursorarrow.click", "", "mouse-pointer-click" },
    { "speaker.wave.2", "audio-volume-high", "volume-2" },
    { "return", "", "corner-down-left" },
};

void ensureResources()
{
    // The initialiser of a local static runs once, even when several threads arrive together, so
    // later calls cost almost nothing.
    static const bool done = [] {
        initPlissaIconResources();
        return true;
    }();
    (void)done;
}

}

std::optional<Mapping> mapping(const std::string& symbolName)
{
    // An exact, case-sensitive search in which the first matching row wins. For example "trash"
    // gives the theme name edit-delete and the path :/plissa/icons/trash-2.svg. The path is only
    // composed here; whether the file exists is for the callers to check.
    for (const SymbolRow& row : rows) {
        if (row.symbolName == symbolName) {
            // The sizes are passed along because a string_view does not promise a terminating
            // zero.
            return Mapping { QString::fromUtf8(row.themeName.data(), qsizetype(row.themeName.size())),
                QStringLiteral(":/plissa/icons/%1.svg")
                    .arg(QString::fromUtf8(row.bundledName.data(), qsizetype(row.bundledName.size()))) };
        }
    }
    return std::nullopt;
}

QIcon bundledIcon(const PlissaSymbol& symbol)
{
    ensureResources();
    const auto found = mapping(symbol.symbolName);
    // QIcon loads its file on demand, so a missing picture would not show up at construction.
    // Checking first gives callers a null icon they can test for.
    if (!found || !QFile::exists(found->resourcePath))
        return {};
    return QIcon(found->resourcePath);
}

QIcon icon(const PlissaSymbol& symbol)
{
    const auto found = mapping(symbol.symbolName);
    if (!found)
        return {};
    // A row without a theme name, or a theme that lacks the icon, leads to the bundled picture.
    // "trash" therefore shows the desktop's edit-delete icon where there is one and trash-2
    // elsewhere.
    if (!found->themeName.isEmpty() && QIcon::hasThemeIcon(found->themeName))
        return QIcon::fromTheme(found->themeName, bundledIcon(symbol));
    return bundledIcon(symbol);
}

// Draws the bundled SVG as a one-colour square image. It passes over the desktop theme, so the
// glyph's shape is the same on every desktop. pixelSize counts image pixels, so a caller drawing
// for a scaled screen has to multiply by the scale beforehand.
QImage tintedImage(const PlissaSymbol& symbol, const QColor& color, int pixelSize)
{
    ensureResources();
    const auto found = mapping(symbol.symbolName);
    if (!found || pixelSize <= 0)
        return {};
    QSvgRenderer renderer(found->resourcePath);
    // Covers a picture that is missing from the resources as well as one that cannot be parsed.
    if (!renderer.isValid())
        return {};
    QImage image(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the tinting below relies on the alpha outside
    // the glyph being zero.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is returned, so nothing is still
        // painting on it when it is handed over.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixelSize, pixelSize));
        // Keep only the glyph's coverage and paint it in the wanted colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn multiplies the colour by the alpha already in the image and drops the SVG's own
        // colours. An edge pixel with half coverage gets the colour at half strength, and an
        // untouched pixel stays transparent. A translucent colour lowers the result further: alpha
        // 0.5 over half coverage leaves 0.25.
        painter.fillRect(image.rect(), color);
    }
    return image;
}

}
