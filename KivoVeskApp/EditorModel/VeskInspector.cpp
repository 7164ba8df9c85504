// The crop session, the inspector summary and style changes of the editor model.
#include "KivoVeskApp/EditorModel/VeskInspector.h"

#include "KivoVesk/VeskGeometry.h"
#include "KivoVesk/VeskTextLayoutManager.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "Platform/MainThread.h"
#include "Platform/Localization.h"

#include <algorithm>
#include <cmath>

namespace kivo {

// --- Crop session ------------------------------------------------------------------

void VeskEditorModel::beginCrop()
{
    // A second call during a session would overwrite the saved zoom with the crop view's own.
    if (m_cropSession)
        return;
    // An open text session and a pending nudge end before the crop rectangle is read, so the crop
    // starts from the settled document.
    if (m_finishTextSession)
        m_finishTextSession();
    finishNudge();
    // The zoom state must be saved before the next line turns fitting on, or restorePreCropZoom
    // would always bring back a fitted window.
    setPreCropZoom(VeskZoomState { m_zoom, m_fitsWindow });
    setFitsWindow(true);
    // An existing crop is reopened for adjustment, yet the session's bounds remain the whole
    // canvas, so a crop can be widened again later.
    VeskRect rect = m_document.crop ? *m_document.crop : m_document.canvasBounds;
    setCropSession(VeskCropSession { rect, CropAspect::free, m_document.canvasBounds });
    setActiveTool(VeskToolKind::crop);
    fireOnChange();
}

void VeskEditorModel::finishCrop(bool selectTool)
{
    if (!m_cropSession)
        return;
    // Copied by value, because clearing the session on the next line destroys the original.
    const VeskRect rect = m_cropSession->rect;
    setCropSession(std::nullopt);
    restorePreCropZoom();
    // A rectangle under one unit on either side ends the session without touching the document:
    // 0.5 by 300 keeps whatever crop was there before.
    if (rect.width() >= 1 && rect.height() >= 1)
        mutateDocument([&](VeskDocument& document) { document.crop = rect; });
    if (selectTool)
        setActiveTool(VeskToolKind::select);
    fireOnChange();
}

void VeskEditorModel::setCropRect(const VeskRect& rect)
{
    if (!m_cropSession)
        return;
    VeskCropSession session = *m_cropSession;
    session.rect = fittedCropRect(rect, session.bounds);
    setCropSession(session);
    fireOnChange();
}

// Resizes the crop around its centre. Both sides are first capped to the canvas, then a fixed
// aspect derives one side from the other. Non-finite, zero or negative input is ignored.
void VeskEditorModel::setCropSize(double width, double height)
{
    if (!m_cropSession || !std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
        return;
    const VeskCropSession& session = *m_cropSession;
    const VeskRect current = session.rect;
    const VeskRect bounds = session.bounds;
    double w = std::min(width, bounds.width());
    double h = std::min(height, bounds.height());
    // The ratio is width over height; an aspect that yields none leaves the two sides independent.
    if (auto q = ratio(session.aspect)) {
        // The width leads unless only the height was changed. With ratio 2, bounds 800 by 600 and
        // a current size of 400 by 300, a request for 400 by 450 lets the height lead: the width
        // becomes 900, exceeds 800, and the result is 800 by 400.
        if (height == current.height() || width != current.width()) {
            h = w / *q;
            if (h > bounds.height()) {
                h = bounds.height();
                w = *q * h;
            }
        } else {
            w = h * *q;
            if (w > bounds.width()) {
                w = bounds.width();
                h = w / *q;
            }
        }
    }
    // Keeping the centre can push the rectangle over an edge: centre x 100 with width 400 starts
    // at x -100. Going through setCropRect fits it to the session's bounds and reports the change.
    setCropRect(VeskRect(current.midX() - w / 2, current.midY() - h / 2, w, h));
}

std::optional<VeskSize> VeskEditorModel::cropPixelSize() const
{
    MainThread::assertCurrent();
    if (!m_cropSession)
        return std::nullopt;
    // The session's rectangle is in document units, so 400 by 300 at scale 2 reads as 800 by 600
    // pixels.
    const double scale = documentScale();
    return VeskSize { m_cropSession->rect.width() * scale, m_cropSession->rect.height() * scale };
}

void VeskEditorModel::restorePreCropZoom()
{
    // With no saved state the current zoom stays; clearing it afterwards makes a repeated call
    // harmless to a zoom chosen since.
    if (m_preCropZoom) {
        setZoom(m_preCropZoom->zoom);
        setFitsWindow(m_preCropZoom->fitsWindow);
    }
    setPreCropZoom(std::nullopt);
}

void VeskEditorModel::setCropAspect(CropAspect aspect)
{
    if (!m_cropSession)
        return;
    VeskCropSession session = *m_cropSession;
    session.aspect = aspect;
    setCropSession(session);
    // Passing the current size counts as an unchanged height, so the width is kept and the height
    // follows: 400 by 300 at ratio 1 becomes 400 by 400 if the canvas is tall enough.
    setCropSize(session.rect.width(), session.rect.height());
}

void VeskEditorModel::cancelCrop()
{
    // The document's crop is not touched, so an earlier crop survives. There is no session check
    // here: a call outside a session still switches to the select tool.
    setCropSession(std::nullopt);
    restorePreCropZoom();
    setActiveTool(VeskToolKind::select);
    fireOnChange();
}

// --- Style changes ---------------------------------------------------------------

bool VeskStyleChange::applies(VeskToolKind kind) const
{
    using K = VeskToolKind;
    // This table decides both which tool defaults and which selected annotations a change reaches.
    // Emoji and blur take no colour, while emoji takes the font size as the side of its square.
    switch (changeCase) {
    case Case::color:
        return kind == K::rect || kind == K::filledRect || kind == K::ellipse || kind == K::line || kind == K::arrow
            || kind == K::text || kind == K::number || kind == K::draw;
    case Case::lineWidth:
        return kind == K::rect || kind == K::filledRect || kind == K::ellipse || kind == K::line || kind == K::arrow
            || kind == K::draw;
    case Case::fontSize:
        return kind == K::text || kind == K::number || kind == K::emoji;
    case Case::strength:
        return kind == K::blur;
    case Case::textOutline:
        return kind == K::text;
    }
    return false;
}

namespace {

// A stand-in annotation of the tool in hand, so the inspector can summarise a
// tool the same way it summarises a selection.
Annotation prototype(VeskToolKind tool, const VeskStyle& style, const QString& emoji)
{
    auto make = [&](AnnotationKind kind) { return Annotation { QUuid::createUuid(), std::move(kind), style }; };
    switch (tool) {
    case VeskToolKind::rect:
        return make(AnnotationKind::shape(ShapeVariant::rect, VeskRect::zero()));
    case VeskToolKind::filledRect:
        return make(AnnotationKind::shape(ShapeVariant::filledRect, VeskRect::zero()));
    case VeskToolKind::ellipse:
        return make(AnnotationKind::shape(ShapeVariant::ellipse, VeskRect::zero()));
    case VeskToolKind::line:
        return make(AnnotationKind::line({}, {}));
    case VeskToolKind::arrow:
        return make(AnnotationKind::arrow({}, {}));
    case VeskToolKind::text:
        return make(AnnotationKind::text(TextContent { QString(), VeskRect::zero() }));
    case VeskToolKind::blur:
        return make(AnnotationKind::redact(VeskRect::zero()));
    case VeskToolKind::number:
        return make(AnnotationKind::counter({}));
    case VeskToolKind::emoji:
        // The inspector reads an emoji's size from its bounds, so this rectangle has to carry the
        // tool's font size; the other kinds can do with empty geometry.
        return make(AnnotationKind::emoji(emoji, VeskRect(0, 0, style.fontSize, style.fontSize)));
    default:
        return make(AnnotationKind::pen({}));
    }
}

bool isOneOf(VeskToolKind kind, std::initializer_list<VeskToolKind> kinds)
{
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

}

VeskInspector VeskEditorModel::inspector() const
{
    MainThread::assertCurrent();
    using K = VeskToolKind;
    VeskInspector result;

    // These tools have no line, size, strength or outline to show, so those attributes stay
    // unavailable. Returning here also keeps them from reaching the pen fallback of prototype().
    if (m_selection.empty() && isOneOf(m_activeTool, { K::select, K::crop, K::addImage, K::colorPicker })) {
        result.title = title(m_activeTool);
        result.color = Mixed<VeskColor>::value(m_currentColor);
        return result;
    }

    std::vector<Annotation> selected;
    for (const auto& annotation : m_document.annotations) {
        if (m_selection.count(annotation.id))
            selected.push_back(annotation);
    }
    std::vector<Annotation> items = m_selection.empty()
        ? std::vector<Annotation> { prototype(m_activeTool, style(m_activeTool), m_selectedEmoji) }
        : selected;

    if (m_selection.empty())
        result.title = title(m_activeTool);
    else if (selected.size() == 1)
        result.title = title(toolKind(selected.front()));
    else
        result.title = localized("KivoVeskApp", "Selection");

    // An explicit selection shows its own colours; otherwise the current colour is shown. This
    // matches applyStyleChange, which recolours annotations only when the selection is explicit.
    if (m_selectionIsExplicit) {
        std::vector<VeskColor> colors;
        for (const auto& annotation : selected) {
            if (!isOneOf(toolKind(annotation), { K::emoji, K::blur }))
                colors.push_back(annotation.style.color);
        }
        result.color = Mixed<VeskColor>::summary(colors);
    } else if (!isOneOf(m_activeTool, { K::emoji, K::blur, K::colorPicker })) {
        result.color = Mixed<VeskColor>::value(m_currentColor);
    }

    // An item adds a value only for attributes its kind has, so a rectangle selected with a text
    // gives one width and one size rather than a disagreement.
    std::vector<double> widths, sizes, strengths;
    std::vector<bool> outlines;
    for (const auto& item : items) {
        const K kind = toolKind(item);
        if (isOneOf(kind, { K::rect, K::filledRect, K::ellipse, K::line, K::arrow, K::draw }))
            widths.push_back(item.style.lineWidth);
        // Resizing an emoji changes its rectangle, so the width is the size to show; its style's
        // font size may differ.
        if (kind == K::emoji)
            sizes.push_back(VeskGeometry::bounds(item).width());
        else if (isOneOf(kind, { K::text, K::number }))
            sizes.push_back(item.style.fontSize);
        if (kind == K::blur)
            strengths.push_back(item.style.strength);
        if (kind == K::text)
            outlines.push_back(item.style.textOutline);
        if (kind == K::arrow)
            result.hasArrow = true;
    }
    result.lineWidth = Mixed<double>::summary(widths);
    result.fontSize = Mixed<double>::summary(sizes);
    result.strength = Mixed<double>::summary(strengths);
    result.textOutline = Mixed<bool>::summary(outlines);
    return result;
}

void VeskEditorModel::applyStyleChange(const VeskStyleChange& change, bool commit)
{
    using C = VeskStyleChange::Case;
    if (m_cropSession)
        return;
    finishNudge();
    // An edit opened here is marked as owned by the style preview and stays open while commit is
    // false, so successive slider steps can share it. An edit that was already running belongs to
    // its opener and is not committed below.
    if (!m_editing) {
        beginEdit();
        setStylePreviewOwnsTransaction(true);
    }

    // The tool in hand is included with the selected kinds, so its default style follows the
    // change even when nothing is selected.
    std::set<VeskToolKind> affected { m_activeTool };
    for (const auto& annotation : m_document.annotations) {
        if (m_selection.count(annotation.id))
            affected.insert(toolKind(annotation));
    }

    auto withChange = [&](VeskStyle style) {
        switch (change.changeCase) {
        case C::color:
            style.color = change.colorValue;
            break;
        case C::lineWidth:
            style.lineWidth = change.number;
            break;
        case C::fontSize:
            style.fontSize = change.number;
            break;
        case C::strength:
            // Strength is the one number limited here; line width and font size are taken as
            // given, so callers must pass usable values.
            style.strength = VeskStyle::clampStrength(change.number);
            break;
        case C::textOutline:
            style.textOutline = change.flag;
            break;
        }
        return style;
    };

    // Colour is held once for the model, whereas the other attributes are kept per tool and also
    // stored.
    if (change.changeCase == C::color) {
        setCurrentColor(change.colorValue);
    } else {
        std::map<VeskToolKind, VeskStyle> styles = m_styles;
        for (VeskToolKind kind : allVeskToolKinds) {
            if (!affected.count(kind) || !change.applies(kind))
                continue;
            VeskStyle updated = withChange(style(kind));
            styles.insert_or_assign(kind, updated);
            storeStyle(kind, updated);
        }
        assign(m_styles, std::move(styles), &VeskEditorModel::stylesChanged);
    }

    // Copied first, so the mutation works from the selection and text state as they were when the
    // change arrived.
    const std::set<QUuid> selected = m_selection;
    const bool isExplicit = m_selectionIsExplicit;
    const bool editingText = m_isEditingText;
    mutateDocument([&](VeskDocument& document) {
        for (auto& annotation : document.annotations) {
            if (!selected.count(annotation.id))
                continue;
            const VeskToolKind kind = toolKind(annotation);
            if (!change.applies(kind))
                continue;
            // With an implicit selection a new colour becomes the current colour but leaves
            // existing annotations alone.
            if (change.changeCase == C::color && !isExplicit)
                continue;
            annotation.style = withChange(annotation.style);
            if (change.changeCase != C::fontSize)
                continue;
            if (auto* emoji = annotation.kind.as<AnnotationKind::Emoji>()) {
                // The emoji grows around its centre: a 40 square at (10, 10) set to 60 becomes a
                // 60 square at (0, 0).
                const double side = change.number;
                emoji->rect = VeskRect(emoji->rect.midX() - side / 2, emoji->rect.midY() - side / 2, side, side);
            } else if (auto* text = annotation.kind.as<AnnotationKind::Text>(); text && !editingText) {
                VeskRect box = text->content.rect;
                // A text box keeps its top left corner and width, and only its height is measured
                // anew for the font size. During text editing the rectangle is left alone.
                double height = VeskTextLayoutManager::measure(text->content.text, box.width(), change.number);
                text->content.rect = VeskRect(box.minX(), box.minY(), box.width(), height);
            }
        }
    });

    // Reached with commit true, this closes only an edit that a style change opened, whether in
    // this call or an earlier preview.
    if (commit && m_stylePreviewOwnsTransaction) {
        setStylePreviewOwnsTransaction(false);
        commitEdit();
    }
}

}
