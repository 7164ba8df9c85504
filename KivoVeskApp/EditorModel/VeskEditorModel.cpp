/*
 * Applies changes to one document and keeps its undo history, selection and tool styles in step
 * with it. A change through mutateDocument() becomes an undo step at once, unless an edit is open;
 * between beginEdit() and commitEdit() changes gather into a single step, and cancelEdit() puts
 * the starting state back. Selections travel on two stacks beside the document history, so undo
 * and redo restore both. The current colour is shared by the tools, while sizes, outline and
 * strength are kept per tool and loaded from the defaults at construction.
 */
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"

#include "KivoVesk/VeskTextEffects.h"
#include "KivoVesk/VeskTextLayoutManager.h"
#include "Platform/BoundedJson.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/MainThread.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kivo {

namespace {

// Annotations and layers share one selection, so their ids are gathered into one list.
std::vector<QUuid> objectIDs(const VeskDocument& document)
{
    std::vector<QUuid> ids;
    ids.reserve(document.annotations.size() + document.layers.size());
    for (const auto& annotation : document.annotations)
        ids.push_back(annotation.id);
    for (const auto& layer : document.layers)
        ids.push_back(layer.id);
    return ids;
}

// Drops the selected ids that `ids` does not hold; an empty list gives an empty selection.
std::set<QUuid> keptIn(const std::set<QUuid>& selection, const std::vector<QUuid>& ids)
{
    std::set<QUuid> kept;
    for (const QUuid& id : selection) {
        if (std::find(ids.begin(), ids.end(), id) != ids.end())
            kept.insert(id);
    }
    return kept;
}

// Discards from the front, the oldest end: with a limit of 100, the 101st entry pushes out the
// first.
template <typename Entry>
void pushBounded(std::vector<Entry>& stack, Entry entry, std::size_t limit)
{
    stack.push_back(std::move(entry));
    while (stack.size() > limit)
        stack.erase(stack.begin());
}

}

// The document is copied into both the working state and the history, so the history starts from
// the document as opened. The root layer is the first one at that moment and stays unset for a
// document without layers.
VeskEditorModel::VeskEditorModel(VeskDocument document, Defaults& defaults, bool startsAcknowledged, Clock& clock,
    QObject* parent)
    : QObject(parent)
    , m_document(document)
    , m_history(document)
    , m_defaults(&defaults)
    , m_selectedEmoji(QString::fromUtf8("\xF0\x9F\x91\x8D"))
    , m_clock(&clock)
    , m_timeZone(QTimeZone::systemTimeZone())
{
    MainThread::assertCurrent();
    if (!m_document.layers.empty())
        m_rootLayerID = m_document.layers.front().id;
    if (startsAcknowledged)
        m_acknowledgedDocument = m_document;
    // Outside the window there is nothing to bring forward or to notify with;
    // the window installs its own hooks.
    m_requestAppActivation = [] { };
    // Until the window installs its own check, an open modal window is what blocks closing after
    // an output.
    m_outputCloseIsBlocked = [] { return QGuiApplication::modalWindow() != nullptr; };
    m_presentColorNotice = [](const QString&) { };
    loadStyles();
}

// Defined here because the header only forward-declares TimerHandle, and destroying a unique_ptr
// needs the complete type.
VeskEditorModel::~VeskEditorModel() = default;

// --- Plain state ---------------------------------------------------------------

void VeskEditorModel::setDocument(VeskDocument document)
{
    // Replaces the document and signals it, but records no history, refits no text, prunes no
    // selection and does not run the onChange hook. Callers that need those steps do them
    // themselves.
    assign(m_document, std::move(document), &VeskEditorModel::documentChanged);
}

void VeskEditorModel::setSelection(std::set<QUuid> selection)
{
    // An equal set returns before the explicit flag is touched, so a caller that needs a certain
    // flag must set it after this call.
    if (selection == m_selection)
        return;
    m_selection = std::move(selection);
    emit selectionChanged();
    setSelectionIsExplicit(!m_selection.empty());
}

void VeskEditorModel::setSelectionIsExplicit(bool isExplicit)
{
    assign(m_selectionIsExplicit, isExplicit, &VeskEditorModel::selectionIsExplicitChanged);
}

void VeskEditorModel::setCropSession(std::optional<VeskCropSession> session)
{
    assign(m_cropSession, std::move(session), &VeskEditorModel::cropSessionChanged);
}

void VeskEditorModel::setPreCropZoom(std::optional<VeskZoomState> zoom)
{
    // Signals even when the value is the same, unlike the setters that go through assign().
    m_preCropZoom = zoom;
    emit preCropZoomChanged();
}

void VeskEditorModel::setIsEditingText(bool editing)
{
    assign(m_isEditingText, editing, &VeskEditorModel::isEditingTextChanged);
}

void VeskEditorModel::setIsPointerGestureActive(bool active)
{
    assign(m_isPointerGestureActive, active, &VeskEditorModel::isPointerGestureActiveChanged);
}

void VeskEditorModel::setZoom(double zoom)
{
    assign(m_zoom, zoom, &VeskEditorModel::zoomChanged);
}

void VeskEditorModel::setFitsWindow(bool fits)
{
    assign(m_fitsWindow, fits, &VeskEditorModel::fitsWindowChanged);
}

void VeskEditorModel::setSelectedEmoji(QString emoji)
{
    assign(m_selectedEmoji, std::move(emoji), &VeskEditorModel::selectedEmojiChanged);
}

void VeskEditorModel::setPalettePresented(bool presented)
{
    assign(m_palettePresented, presented, &VeskEditorModel::palettePresentedChanged);
}

void VeskEditorModel::setEditing(bool editing)
{
    assign(m_editing, editing, &VeskEditorModel::editingChanged);
}

void VeskEditorModel::setEditSnapshot(std::optional<VeskDocument> snapshot)
{
    assign(m_editSnapshot, std::move(snapshot), &VeskEditorModel::editSnapshotChanged);
}

void VeskEditorModel::setNudging(bool nudging)
{
    assign(m_nudging, nudging, &VeskEditorModel::nudgingChanged);
}

void VeskEditorModel::setStylePreviewOwnsTransaction(bool owns)
{
    assign(m_stylePreviewOwnsTransaction, owns, &VeskEditorModel::stylePreviewOwnsTransactionChanged);
}

// --- Hooks -----------------------------------------------------------------------

void VeskEditorModel::setFinishTextSession(Hook hook)
{
    m_finishTextSession = std::move(hook);
    emit hooksChanged();
}

void VeskEditorModel::setOnFirstRedaction(Hook hook)
{
    m_onFirstRedaction = std::move(hook);
    emit hooksChanged();
}

void VeskEditorModel::setOnChange(Hook hook)
{
    m_onChange = std::move(hook);
    emit hooksChanged();
}

void VeskEditorModel::setRequestAppActivation(Hook hook)
{
    m_requestAppActivation = std::move(hook);
}

void VeskEditorModel::setRequestOutputClose(Hook hook)
{
    m_requestOutputClose = std::move(hook);
}

void VeskEditorModel::setOutputCloseIsBlocked(std::function<bool()> hook)
{
    m_outputCloseIsBlocked = std::move(hook);
}

void VeskEditorModel::setPresentColorNotice(std::function<void(const QString&)> hook)
{
    m_presentColorNotice = std::move(hook);
}

void VeskEditorModel::requestAppActivation() const
{
    // Calling an empty std::function throws, so a hook that was cleared is skipped.
    if (m_requestAppActivation)
        m_requestAppActivation();
}

void VeskEditorModel::presentColorNotice(const QString& text) const
{
    if (m_presentColorNotice)
        m_presentColorNotice(text);
}

void VeskEditorModel::notifyChange() const
{
    if (m_onChange)
        m_onChange();
}

void VeskEditorModel::finishTextSession() const
{
    if (m_finishTextSession)
        m_finishTextSession();
}

void VeskEditorModel::fireOnChange()
{
    if (m_onChange)
        m_onChange();
}

// --- Document changes ----------------------------------------------------------------

void VeskEditorModel::mutateDocument(const Body& body)
{
    MainThread::assertCurrent();
    // Redaction, selection and its flag are read before the body runs, because afterwards the
    // state to compare with and to restore on undo is gone.
    const bool had = containsRedaction();
    std::set<QUuid> previousSelection = m_selection;
    const bool previousExplicit = m_selectionIsExplicit;

    body(m_document);
    // Told whatever the body did: a change that turns out equal still redraws.
    emit documentChanged();

    // Inside an open edit, the refit and the history step are left to commitEdit(), so that a
    // gesture with many changes undoes in one go. Outside one, the last recorded state tells which
    // texts changed.
    if (!m_editing) {
        refitTextAnnotations(m_history.current());
        recordHistory(std::move(previousSelection), previousExplicit);
    }
    // Runs after the history step, which already holds the selection from before the change.
    // Deleting a selected object therefore leaves no dangling id, yet undo can select it again.
    pruneSelection();
    // Fires on the step from no redaction to at least one, so it can fire again once all of them
    // are gone and a new one appears.
    if (!had && containsRedaction() && m_onFirstRedaction)
        m_onFirstRedaction();
    fireOnChange();
}

void VeskEditorModel::pruneSelection()
{
    std::set<QUuid> kept = keptIn(m_selection, objectIDs(m_document));
    if (kept != m_selection)
        setSelection(std::move(kept));
}

void VeskEditorModel::addAnnotation(Annotation annotation)
{
    // Copied first, since the annotation is moved into the document below.
    QUuid id = annotation.id;
    mutateDocument([&](VeskDocument& document) { document.annotations.push_back(std::move(annotation)); });
    setSelection({ id });
    // setSelection() marks a non-empty selection as explicit, so the flag is cleared afterwards.
    // The hook then runs a second time because mutateDocument() called it before the new object
    // was selected.
    setSelectionIsExplicit(false);
    fireOnChange();
}

// Takes the selection that undoing this step should bring back. An unchanged document adds no step
// and leaves the redo selections alone, so a gesture that ends where it began costs nothing.
void VeskEditorModel::recordHistory(std::set<QUuid> ids, bool isExplicit)
{
    if (m_document == m_history.current())
        return;
    pushBounded(m_undoSelections, VeskSelectionEntry { std::move(ids), isExplicit }, selectionStackLimit);
    emit undoSelectionsChanged();
    // These entries belong to undone states that a new step replaces.
    m_redoSelections.clear();
    emit redoSelectionsChanged();
    m_history.record(m_document);
    emit historyChanged();
}

// Opens a transaction and remembers the document and selection for commitEdit() and cancelEdit().
// Calls do not nest: a second one returns early and keeps the first snapshot, so the first commit
// ends the whole edit.
void VeskEditorModel::beginEdit()
{
    // Comes before the check of m_editing, so the check sees the state that the finished nudge
    // leaves.
    finishNudge();
    if (m_editing)
        return;
    setEditing(true);
    setEditSnapshot(m_document);
    assign(m_editSelection, m_selection, &VeskEditorModel::editSelectionChanged);
    assign(m_editSelectionIsExplicit, m_selectionIsExplicit, &VeskEditorModel::editSelectionIsExplicitChanged);
}

void VeskEditorModel::commitEdit()
{
    if (!m_editing)
        return;
    setEditing(false);

    // Layers moved, copied or inserted past the canvas during the gesture grow
    // it now, inside the same undo step.
    for (const auto& layer : m_document.layers) {
        // A canvas from 0 to 100 with a layer that reaches 130 grows to 130. It never shrinks
        // here, as a union contains both rectangles.
        m_document.canvasBounds = m_document.canvasBounds.united(layer.frame);
        emit documentChanged();
    }
    // Compares with the snapshot rather than the history, and after the canvas has grown, because
    // the fit depends on the canvas bounds.
    refitTextAnnotations(m_editSnapshot);

    // Undo can only select objects that existed when the edit began. If A was selected and the
    // gesture made and selected B, nothing of the current selection is kept, so the step stores A
    // from beginEdit(). If objects from before the edit are selected now, those are stored
    // instead.
    std::vector<QUuid> known = m_editSnapshot ? objectIDs(*m_editSnapshot) : std::vector<QUuid> {};
    std::set<QUuid> kept = keptIn(m_selection, known);
    if (kept.empty())
        recordHistory(m_editSelection, m_editSelectionIsExplicit);
    else
        recordHistory(std::move(kept), m_selectionIsExplicit);

    // Cleared last, since the refit and the selection filter above read it.
    setEditSnapshot(std::nullopt);
    fireOnChange();
}

// Depends on the snapshot, so without an edit it does nothing. The history needs no repair, as an
// open edit has not recorded its changes yet.
void VeskEditorModel::cancelEdit()
{
    if (!m_editSnapshot)
        return;
    setDocument(*m_editSnapshot);
    setSelection(m_editSelection);
    // Must follow setSelection(), which may have set the flag by itself.
    setSelectionIsExplicit(m_editSelectionIsExplicit);
    setEditing(false);
    setEditSnapshot(std::nullopt);
    fireOnChange();
}

// Undo and redo refuse to run in these states, since they would swap the document under a crop, a
// text edit or a drag.
bool VeskEditorModel::isBusy() const
{
    return m_cropSession || m_isEditingText || m_isPointerGestureActive;
}

// Steps the document back and swaps selections: the present one goes onto the redo stack before
// the document changes, then the top of the undo stack is restored.
void VeskEditorModel::undo()
{
    if (isBusy())
        return;
    finishNudge();
    // An edit that is still open holds changes the history does not know, so undo waits for its
    // commit or cancel.
    if (m_editing)
        return;
    std::optional<VeskDocument> state = m_history.undo();
    if (!state)
        return;
    emit historyChanged();
    m_redoSelections.push_back({ m_selection, m_selectionIsExplicit });
    emit redoSelectionsChanged();
    setDocument(std::move(*state));
    // Stays empty when the bounded stack has run out; the selection is then cleared.
    std::optional<VeskSelectionEntry> entry;
    if (!m_undoSelections.empty()) {
        entry = m_undoSelections.back();
        m_undoSelections.pop_back();
        emit undoSelectionsChanged();
    }
    restoreSelection(entry);
    fireOnChange();
}

// Mirrors undo() with the two stacks exchanged, so a redone step can be undone with its selection.
void VeskEditorModel::redo()
{
    if (isBusy())
        return;
    finishNudge();
    if (m_editing)
        return;
    std::optional<VeskDocument> state = m_history.redo();
    if (!state)
        return;
    emit historyChanged();
    m_undoSelections.push_back({ m_selection, m_selectionIsExplicit });
    emit undoSelectionsChanged();
    setDocument(std::move(*state));
    std::optional<VeskSelectionEntry> entry;
    if (!m_redoSelections.empty()) {
        entry = m_redoSelections.back();
        m_redoSelections.pop_back();
        emit redoSelectionsChanged();
    }
    restoreSelection(entry);
    fireOnChange();
}

void VeskEditorModel::restoreSelection(const std::optional<VeskSelectionEntry>& entry)
{
    std::set<QUuid> candidate = entry ? entry->ids : std::set<QUuid> {};
    // Filtered against the restored document, so call this after setDocument(). An entry whose
    // objects are all absent gives an empty, non-explicit selection.
    std::set<QUuid> present = keptIn(candidate, objectIDs(m_document));
    const bool isExplicit = !present.empty() && entry && entry->isExplicit;
    setSelection(std::move(present));
    setSelectionIsExplicit(isExplicit);
}

// Fits text boxes to their content and the canvas. Texts whose kind and style equal those in
// `reference` are skipped, so an unrelated change does not move them; without a reference each
// text is refitted.
void VeskEditorModel::refitTextAnnotations(const std::optional<VeskDocument>& reference)
{
    MainThread::assertCurrent();
    for (auto& annotation : m_document.annotations) {
        auto* text = annotation.kind.as<AnnotationKind::Text>();
        if (!text)
            continue;
        if (reference) {
            auto prior = std::find_if(reference->annotations.begin(), reference->annotations.end(),
                [&](const Annotation& other) { return other.id == annotation.id; });
            if (prior != reference->annotations.end() && prior->kind == annotation.kind
                && prior->style == annotation.style)
                continue;
        }
        const VeskStyle& style = annotation.style;
        VeskTextEffects effects = VeskTextEffects::forText(style.fontSize, style.color, style.textOutline);
        // The first fit settles the width, the text is measured at that width, and the second fit
        // places the box at its new height. The height can grow but not drop below the first fit:
        // a box 20 high with text measuring 45 becomes 45 before the second fit.
        VeskRect r1 = effects.fittedTextRect(text->content.rect, m_document.canvasBounds);
        double h = std::max(r1.height(), VeskTextLayoutManager::measure(text->content.text, r1.width(), style.fontSize));
        VeskRect r2 = effects.fittedTextRect(VeskRect(r1.minX(), r1.minY(), r1.width(), h), m_document.canvasBounds);
        text->content.rect = r2;
        emit documentChanged();
    }
}

void VeskEditorModel::setActiveTool(VeskToolKind tool)
{
    if (tool == m_activeTool)
        return;
    // Stored before the sessions below are ended, so their hooks and signal handlers already see
    // the new tool, and choosing it again from there returns at once.
    m_activeTool = tool;
    emit activeToolChanged();
    finishNudge();
    if (m_isEditingText && m_finishTextSession)
        m_finishTextSession();
    // Leaving the crop tool ends its session; entering it starts one unless a session is already
    // open.
    if (m_cropSession && tool != VeskToolKind::crop)
        finishCrop(false);
    if (tool == VeskToolKind::crop && !m_cropSession)
        beginCrop();
    fireOnChange();
}

// Turns a selection that was made implicitly, as by addAnnotation(), into an explicit one; an
// empty selection stays non-explicit.
void VeskEditorModel::confirmSelection()
{
    setSelectionIsExplicit(!m_selection.empty());
    fireOnChange();
}

// Unlike setActiveTool(), calls the text hook without checking m_isEditingText, so the hook must
// cope with no open text edit.
void VeskEditorModel::finishPendingEdits()
{
    if (m_finishTextSession)
        m_finishTextSession();
    finishNudge();
    if (m_cropSession)
        finishCrop(true);
}

bool VeskEditorModel::hasUnsavedChanges() const
{
    // Compares contents, so undoing back to the acknowledged state counts as saved again. With
    // nothing acknowledged, the document is unsaved.
    return !(m_acknowledgedDocument && *m_acknowledgedDocument == m_document);
}

// Returns 2 as soon as one layer has at least 1.5 pixels per point, else 1: an image 300 pixels
// wide in a frame of 150 gives 2, one of 140 in a frame of 100 gives 1.
double VeskEditorModel::documentScale() const
{
    MainThread::assertCurrent();
    for (const auto& layer : m_document.layers) {
        const double frameWidth = layer.frame.size.width;
        // Written as a negation so that NaN is skipped along with zero and negative widths.
        if (!(frameWidth > 0))
            continue;
        if (double(layer.image.width()) / frameWidth >= 1.5)
            return 2;
    }
    return 1;
}

bool VeskEditorModel::containsRedaction() const
{
    MainThread::assertCurrent();
    return std::any_of(m_document.annotations.begin(), m_document.annotations.end(),
        [](const Annotation& annotation) { return annotation.kind.is<AnnotationKind::Redact>(); });
}

// Works on a copy and leaves `kind` as it was. A payload type that no branch below names is
// returned unmoved, so a new kind with coordinates needs its own branch.
AnnotationKind VeskEditorModel::translatedKind(const AnnotationKind& kind, double dx, double dy)
{
    MainThread::assertCurrent();
    auto move = [&](VeskPoint p) { return VeskPoint { p.x + dx, p.y + dy }; };
    AnnotationKind moved = kind;
    std::visit(
        [&](auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, AnnotationKind::Arrow> || std::is_same_v<T, AnnotationKind::Line>) {
                payload.from = move(payload.from);
                payload.to = move(payload.to);
            } else if constexpr (std::is_same_v<T, AnnotationKind::Shape> || std::is_same_v<T, AnnotationKind::Emoji>
                || std::is_same_v<T, AnnotationKind::Redact>) {
                payload.rect = payload.rect.offsetBy(dx, dy);
            } else if constexpr (std::is_same_v<T, AnnotationKind::Text>) {
                payload.content.rect = payload.content.rect.offsetBy(dx, dy);
            } else if constexpr (std::is_same_v<T, AnnotationKind::Counter>) {
                payload.center = move(payload.center);
            } else if constexpr (std::is_same_v<T, AnnotationKind::Pen>) {
                for (auto& point : payload.points)
                    point = move(point);
            }
        },
        moved.payload());
    return moved;
}

// --- Tool styles ---------------------------------------------------------------------

std::string VeskEditorModel::styleKey(VeskToolKind tool)
{
    // Stored styles are found by this key, so changing a tool's raw value would leave its saved
    // style unread.
    return "vesk.style." + std::string(rawValue(tool));
}

namespace {

constexpr const char* colorKey = "vesk.style.color";
constexpr const char* sizeDefaultsVersionKey = "vesk.style.sizeDefaultsVersion";

double defaultLineWidth(VeskToolKind tool)
{
    return tool == VeskToolKind::arrow ? 5 : 3;
}

// dump() throws on text that is not valid UTF-8; the empty result makes callers skip the write and
// keep what is stored.
std::optional<Defaults::Data> encode(const nlohmann::json& json)
{
    try {
        std::string text = json.dump();
        return Defaults::Data(text.begin(), text.end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Missing, malformed and rejected data all come back empty, so callers need a single fallback.
template <typename T>
std::optional<T> decode(const std::optional<Defaults::Data>& data)
{
    if (!data)
        return std::nullopt;
    try {
        return T::fromJson(parseBoundedJson(std::string_view(reinterpret_cast<const char*>(data->data()), data->size())));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}

// The colour comes from the current one, not from the stored style, so a colour change reaches
// every tool. A tool without a stored style gets the built-in sizes, and the strength is clamped
// on each read.
VeskStyle VeskEditorModel::style(VeskToolKind tool) const
{
    auto entry = m_styles.find(tool);
    double lineWidth = defaultLineWidth(tool);
    double fontSize = 18;
    bool textOutline = true;
    double strength = 12;
    if (entry != m_styles.end()) {
        lineWidth = entry->second.lineWidth;
        fontSize = entry->second.fontSize;
        textOutline = entry->second.textOutline;
        strength = entry->second.strength;
    }
    return VeskStyle(m_currentColor, lineWidth, fontSize, textOutline, VeskStyle::clampStrength(strength));
}

void VeskEditorModel::setCurrentColor(const VeskColor& color)
{
    assign(m_currentColor, color, &VeskEditorModel::currentColorChanged);
    // Stored even when the colour is unchanged, which lets loadStyles() save its fallback through
    // this method.
    if (auto data = encode(color.toJson()))
        m_defaults->setData(colorKey, *data);
}

void VeskEditorModel::storeStyle(VeskToolKind tool, const VeskStyle& style)
{
    if (auto data = encode(style.toJson()))
        m_defaults->setData(styleKey(tool), *data);
}

void VeskEditorModel::loadStyles()
{
    std::map<VeskToolKind, VeskStyle> styles;
    for (VeskToolKind tool : allVeskToolKinds) {
        if (auto style = decode<VeskStyle>(m_defaults->dataValue(styleKey(tool))))
            styles.insert_or_assign(tool, *style);
    }

    // A missing version counts as 0, so this also runs on a first start. It resets line width and
    // font size of the stored styles and keeps their colour, outline and strength.
    if (m_defaults->integerValue(sizeDefaultsVersionKey).value_or(0) < 2) {
        for (const char* key : { "vesk.redact.mode", "vesk.redact.default.v2", "vesk.style.customStrength",
                 "vesk.style.arrowWidthMigrationVersion" })
            m_defaults->remove(key);
        for (auto& [tool, style] : styles) {
            style.lineWidth = defaultLineWidth(tool);
            style.fontSize = 18;
            storeStyle(tool, style);
        }
        // Written after the styles, so the version stands for a finished reset and later loads
        // leave the user's sizes alone.
        m_defaults->setInteger(sizeDefaultsVersionKey, 2);
    }
    // Must precede the colour step, whose fallback looks up the arrow style in m_styles.
    assign(m_styles, std::move(styles), &VeskEditorModel::stylesChanged);

    if (auto color = decode<VeskColor>(m_defaults->dataValue(colorKey))) {
        assign(m_currentColor, *color, &VeskEditorModel::currentColorChanged);
    } else {
        auto arrow = m_styles.find(VeskToolKind::arrow);
        // Without a stored shared colour, the arrow's own colour is taken over, else the default.
        // It is saved at once, so the next load finds it under the shared key.
        setCurrentColor(arrow != m_styles.end() ? arrow->second.color : VeskColor::defaultAnnotationColor);
    }
}

}
