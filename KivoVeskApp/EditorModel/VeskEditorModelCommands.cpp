// Selection and object commands of the editor model: tool letters, Tab
// cycling, duplicate, delete, the arrow-key nudge, moving, end points, inserted
// images and layer order.
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"

#include "Platform/Clock.h"

#include <algorithm>
#include <chrono>

namespace kivo {

namespace {

// A run of arrow keys ends this long after the last key-up.
constexpr auto nudgeEndDelay = std::chrono::milliseconds(300);

bool contains(const std::set<QUuid>& set, const QUuid& id)
{
    return set.find(id) != set.end();
}

}

// Returns ids in document order, all layers first and then all annotations. The root layer is left
// out when one is set, so Tab cycling cannot land on it.
std::vector<QUuid> VeskEditorModel::selectableObjectIDs() const
{
    std::vector<QUuid> ids;
    for (const auto& layer : m_document.layers) {
        if (!m_rootLayerID || layer.id != *m_rootLayerID)
            ids.push_back(layer.id);
    }
    for (const auto& annotation : m_document.annotations)
        ids.push_back(annotation.id);
    return ids;
}

// Returns true only when a tool was switched, so the caller can tell whether the key was used. An
// open text, crop, edit or pointer gesture blocks the switch. Shift is not among the refused
// modifiers, and the text is lowercased first, so a capital letter picks the same tool as the
// small one.
bool VeskEditorModel::handleToolShortcut(const QString& characters, Qt::KeyboardModifiers modifiers)
{
    if (m_isEditingText || m_cropSession || m_editing || m_isPointerGestureActive)
        return false;
    // Ctrl is the Command key here, Alt is Option and Meta is Control.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const std::string lowered = characters.toLower().toStdString();
    for (VeskToolKind tool : allVeskToolKinds) {
        auto letter = shortcutLetter(tool);
        if (letter && *letter == lowered) {
            setActiveTool(tool);
            return true;
        }
    }
    return false;
}

void VeskEditorModel::selectNextObject(bool backward)
{
    if (m_cropSession)
        return;
    std::vector<QUuid> ids = selectableObjectIDs();
    if (ids.empty())
        return;
    const std::size_t n = ids.size();
    // With several objects selected, the first one in cycling order is the starting point. A
    // selection holding only the root layer is not found here, so cycling then starts from an end
    // of the list.
    auto first = std::find_if(ids.begin(), ids.end(), [&](const QUuid& id) { return contains(m_selection, id); });
    std::size_t next;
    if (first != ids.end()) {
        std::size_t i = std::size_t(first - ids.begin());
        // Adding n before subtracting keeps the unsigned index from wrapping below zero. With n =
        // 3, going back from 0 gives (0 + 3 - 1) % 3 = 2, and going forward from 2 gives 0.
        next = backward ? (i + n - 1) % n : (i + 1) % n;
    } else {
        next = backward ? n - 1 : 0;
    }
    setSelection({ ids[next] });
    confirmSelection();
}

void VeskEditorModel::duplicateSelection(double dx, double dy)
{
    if (m_cropSession)
        return;
    // An open run of nudges is committed first, so the copies are taken from the final positions
    // and do not join that edit.
    finishNudge();
    std::vector<Annotation> annotationCopies;
    for (const auto& annotation : m_document.annotations) {
        // Each copy needs its own id, because selection, moving and deletion find objects by id
        // alone.
        if (contains(m_selection, annotation.id))
            annotationCopies.push_back({ QUuid::createUuid(), translatedKind(annotation.kind, dx, dy), annotation.style });
    }
    std::vector<ImageLayer> layerCopies;
    for (const auto& layer : m_document.layers) {
        if (contains(m_selection, layer.id))
            layerCopies.emplace_back(QUuid::createUuid(), layer.image, layer.frame.offsetBy(dx, dy));
    }
    std::set<QUuid> copies;
    for (const auto& annotation : annotationCopies)
        copies.insert(annotation.id);
    for (const auto& layer : layerCopies)
        copies.insert(layer.id);

    // Only layers widen the canvas, never annotations, and only while no edit is open. The flag is
    // read before the mutation starts.
    const bool growCanvas = !m_editing;
    mutateDocument([&](VeskDocument& document) {
        document.annotations.insert(document.annotations.end(), annotationCopies.begin(), annotationCopies.end());
        document.layers.insert(document.layers.end(), layerCopies.begin(), layerCopies.end());
        if (growCanvas) {
            for (const auto& layer : layerCopies)
                document.canvasBounds = document.canvasBounds.united(layer.frame);
        }
    });
    setSelection(std::move(copies));
    setSelectionIsExplicit(false);
    fireOnChange();
}

void VeskEditorModel::deleteSelection()
{
    if (m_cropSession)
        return;
    finishNudge();
    // The lambda works from a copy, so the set stays the same even if m_selection changes during
    // the mutation.
    const std::set<QUuid> selected = m_selection;
    mutateDocument([&](VeskDocument& document) {
        std::erase_if(document.annotations, [&](const Annotation& annotation) { return contains(selected, annotation.id); });
        // The document always keeps one image layer: with every layer selected,
        // the last one stays.
        std::size_t removable = document.layers.empty() ? 0 : document.layers.size() - 1;
        // Collecting stops at one fewer than the number of layers. With three layers all selected,
        // removable is 2, so the first two go and the third stays; a single layer gives 0 and is
        // kept.
        std::set<QUuid> doomed;
        for (const auto& layer : document.layers) {
            if (doomed.size() == removable)
                break;
            if (contains(selected, layer.id))
                doomed.insert(layer.id);
        }
        std::erase_if(document.layers, [&](const ImageLayer& layer) { return contains(doomed, layer.id); });
    });
}

// While cropping, the arrow keys shift the crop rectangle, refitted to its bounds. Otherwise the
// first key opens an edit and later keys add to it, so a whole run is committed once, by
// finishNudge.
void VeskEditorModel::nudge(double dx, double dy)
{
    if (m_cropSession) {
        VeskCropSession session = *m_cropSession;
        session.rect = fittedCropRect(session.rect.offsetBy(dx, dy), session.bounds);
        setCropSession(session);
        fireOnChange();
        return;
    }
    if (m_selection.empty())
        return;
    // Another key press keeps the run alive, so the end planned by an earlier key-up must not fire
    // in the middle of it.
    if (m_nudgeTask)
        m_nudgeTask->cancel();
    // A run belongs to one selection. If that changed, the old run is committed here and the next
    // block opens a new one.
    if (m_nudging && m_selection != m_nudgeSelection)
        finishNudge();
    if (!m_nudging) {
        beginEdit();
        setNudging(true);
        assign(m_nudgeSelection, m_selection, &VeskEditorModel::nudgeSelectionChanged);
    }
    moveSelection(dx, dy);
}

void VeskEditorModel::scheduleNudgeEnd()
{
    // Each key-up restarts the wait: releases at 0 ms and 200 ms end the run at 500 ms, not at 300
    // ms.
    if (m_nudgeTask)
        m_nudgeTask->cancel();
    // The timer belongs to the model and is cancelled when the model goes, so
    // a late end never reaches a model that no longer exists.
    m_nudgeTask = std::make_unique<TimerHandle>(m_clock->schedule(nudgeEndDelay, [this] { finishNudge(); }));
    emit nudgeTaskChanged();
}

bool VeskEditorModel::hasPendingNudgeEnd() const
{
    return m_nudgeTask && m_nudgeTask->isActive();
}

// Can be called at any time: without a timer or an open run it does nothing. Other commands call
// it before changing the document, so their change stays apart from the nudge.
void VeskEditorModel::finishNudge()
{
    if (m_nudgeTask) {
        // Keep the handle alive until this returns: we may be inside its timer.
        std::unique_ptr<TimerHandle> task = std::move(m_nudgeTask);
        task->cancel();
        emit nudgeTaskChanged();
    }
    if (m_nudging) {
        // The flag is cleared before the commit, so a nested call to finishNudge finds no run left
        // and cannot commit twice.
        setNudging(false);
        commitEdit();
    }
}

// Does not call finishNudge, because nudge itself moves objects through here inside its open run.
void VeskEditorModel::moveSelection(double dx, double dy)
{
    if (m_cropSession)
        return;
    const std::set<QUuid> selected = m_selection;
    const bool growCanvas = !m_editing;
    mutateDocument([&](VeskDocument& document) {
        for (auto& annotation : document.annotations) {
            if (contains(selected, annotation.id))
                annotation.kind = translatedKind(annotation.kind, dx, dy);
        }
        for (auto& layer : document.layers) {
            if (!contains(selected, layer.id))
                continue;
            // The union only ever widens the canvas: with bounds from 0 to 100, a layer moved to
            // 80 to 130 gives 0 to 130, and moving it back does not shrink them.
            layer.frame = layer.frame.offsetBy(dx, dy);
            if (growCanvas)
                document.canvasBounds = document.canvasBounds.united(layer.frame);
        }
    });
}

void VeskEditorModel::setEndpoint(const QUuid& annotationID, bool isStart, VeskPoint point)
{
    auto found = std::find_if(m_document.annotations.begin(), m_document.annotations.end(),
        [&](const Annotation& annotation) { return annotation.id == annotationID; });
    if (found == m_document.annotations.end())
        return;
    if (!found->kind.is<AnnotationKind::Arrow>() && !found->kind.is<AnnotationKind::Line>())
        return;
    // The position is kept as an index because the lambda changes the document it is handed, and
    // an iterator into m_document need not be valid there.
    const std::size_t index = std::size_t(found - m_document.annotations.begin());
    mutateDocument([&](VeskDocument& document) {
        std::visit(
            [&](auto& payload) {
                using T = std::decay_t<decltype(payload)>;
                // The visitor is compiled for each payload type, so this test must be made at
                // compile time: the other kinds need not have from and to.
                if constexpr (std::is_same_v<T, AnnotationKind::Arrow> || std::is_same_v<T, AnnotationKind::Line>)
                    (isStart ? payload.from : payload.to) = point;
            },
            document.annotations[index].kind.payload());
    });
}

// Pending edits are finished even when the list is empty. The new layers become the selection.
void VeskEditorModel::insertImages(const std::vector<QImage>& images)
{
    finishPendingEdits();
    if (images.empty())
        return;
    // appendingImages does not report which layers it made, so they are found by comparing the ids
    // before and after.
    std::set<QUuid> before;
    for (const auto& layer : m_document.layers)
        before.insert(layer.id);
    mutateDocument([&](VeskDocument& document) { document = document.appendingImages(images); });
    std::set<QUuid> added;
    for (const auto& layer : m_document.layers) {
        if (!contains(before, layer.id))
            added.insert(layer.id);
    }
    setSelection(std::move(added));
    setSelectionIsExplicit(false);
    fireOnChange();
}

// Moves each selected layer one place, forward meaning towards the end of the list. Selected
// neighbours keep their order and move as a block.
void VeskEditorModel::moveSelectedLayer(bool forward)
{
    finishNudge();
    if (m_cropSession)
        return;
    const std::set<QUuid> selected = m_selection;
    mutateDocument([&](VeskDocument& document) {
        auto& layers = document.layers;
        // Signed numbers are needed because j becomes -1 when the first layer is moved backward.
        const long n = long(layers.size());
        const long step = forward ? 1 : -1;
        for (long k = 0; k < n; ++k) {
            // The walk starts at the end being moved towards. With A, B, C and A and B selected,
            // forward swaps B with C, then A with C, giving C, A, B. Walking the other way would
            // meet a moved layer again and carry it further.
            const long i = forward ? n - 1 - k : k;
            if (!contains(selected, layers[std::size_t(i)].id))
                continue;
            const long j = i + step;
            // A selected neighbour is not swapped, so a block already at the edge keeps its inner
            // order.
            if (j >= 0 && j < n && !contains(selected, layers[std::size_t(j)].id))
                std::swap(layers[std::size_t(i)], layers[std::size_t(j)]);
        }
    });
}

}
