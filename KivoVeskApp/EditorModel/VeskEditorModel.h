#pragma once

#include "KivoVesk/Annotation.h"
#include "KivoVesk/VeskDocument.h"
#include "KivoVesk/VeskHistory.h"
#include "KivoVesk/VeskStyle.h"
#include "KivoVeskApp/EditorModel/VeskCropSession.h"
#include "KivoVeskApp/EditorModel/VeskInspector.h"
#include "KivoVeskApp/Editor/VeskSettingsStore.h"
#include "KivoVeskApp/EditorModel/VeskStyleChange.h"
#include "KivoVeskApp/EditorModel/VeskToolKind.h"

#include <QtCore/QObject>
#include <QtCore/QTimeZone>
#include <QtCore/QUuid>
#include <QtGui/QImage>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kivo {

class Clock;
class Defaults;
class Pasteboard;
class TimerHandle;
class VeskColorPicker;

// The selection that undoing (or redoing) one history step puts back.
struct VeskSelectionEntry {
    std::set<QUuid> ids;
    bool isExplicit = false;
    bool operator==(const VeskSelectionEntry&) const = default;
};

struct VeskZoomState {
    double zoom = 1;
    bool fitsWindow = true;
    bool operator==(const VeskZoomState&) const = default;
};

// The state of one annotation editor window over one document: the document
// and its undo history, the selection, the tool in hand and its styles, the
// zoom, a crop in progress, and the edit transaction that gathers one gesture
// into one undo step. The canvas, its tools and the bars read and change it;
// they learn of changes from the signals (one per property, sent only when the
// value really changed, or always where noted) and from the window's hooks.
//
// Main thread only.
class VeskEditorModel : public QObject {
    Q_OBJECT

public:
    using Hook = std::function<void()>;
    using Body = std::function<void(VeskDocument&)>;

    static constexpr std::size_t selectionStackLimit = 100;

    // `defaults` keeps the tool styles and the output preferences and must
    // outlive the model; `clock` times the end of a keyboard nudge and names
    // quick saves. With `startsAcknowledged` the document counts as saved.
    VeskEditorModel(VeskDocument document, Defaults& defaults, bool startsAcknowledged, Clock& clock,
        QObject* parent = nullptr);
    ~VeskEditorModel() override;

    // --- State --------------------------------------------------------------
    const VeskDocument& document() const { return m_document; }
    // A direct write, for the router inside an open edit transaction.
    void setDocument(VeskDocument document);
    const VeskHistory& history() const { return m_history; }
    const std::set<QUuid>& selection() const { return m_selection; }
    // A different set is stored and becomes explicit exactly when non-empty.
    void setSelection(std::set<QUuid> selection);
    bool selectionIsExplicit() const { return m_selectionIsExplicit; }
    void setSelectionIsExplicit(bool isExplicit);
    const std::optional<VeskCropSession>& cropSession() const { return m_cropSession; }
    // For the callers that end a session without applying it.
    void setCropSession(std::optional<VeskCropSession> session);
    const std::optional<VeskZoomState>& preCropZoom() const { return m_preCropZoom; }
    const std::optional<QUuid>& rootLayerID() const { return m_rootLayerID; }
    bool isEditingText() const { return m_isEditingText; }
    void setIsEditingText(bool editing);
    bool isPointerGestureActive() const { return m_isPointerGestureActive; }
    void setIsPointerGestureActive(bool active);
    VeskToolKind activeTool() const { return m_activeTool; }
    void setActiveTool(VeskToolKind tool);
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    bool fitsWindow() const { return m_fitsWindow; }
    void setFitsWindow(bool fits);
    const std::map<VeskToolKind, VeskStyle>& styles() const { return m_styles; }
    const VeskColor& currentColor() const { return m_currentColor; }
    const QString& selectedEmoji() const { return m_selectedEmoji; }
    void setSelectedEmoji(QString emoji);
    bool palettePresented() const { return m_palettePresented; }
    void setPalettePresented(bool presented);
    const std::optional<VeskDocument>& acknowledgedDocument() const { return m_acknowledgedDocument; }
    bool hasCompletedOutput() const { return m_hasCompletedOutput; }
    bool editing() const { return m_editing; }
    const std::optional<VeskDocument>& editSnapshot() const { return m_editSnapshot; }
    const std::set<QUuid>& editSelection() const { return m_editSelection; }
    bool editSelectionIsExplicit() const { return m_editSelectionIsExplicit; }
    const std::vector<VeskSelectionEntry>& undoSelections() const { return m_undoSelections; }
    const std::vector<VeskSelectionEntry>& redoSelections() const { return m_redoSelections; }
    bool hasPendingNudgeEnd() const;
    bool nudging() const { return m_nudging; }
    const std::set<QUuid>& nudgeSelection() const { return m_nudgeSelection; }
    bool stylePreviewOwnsTransaction() const { return m_stylePreviewOwnsTransaction; }
    Defaults& defaults() const { return *m_defaults; }
    VeskSettingsStore settings() const { return VeskSettingsStore(*m_defaults); }
    // The clock that names the model's outputs and times its steps.
    Clock& clock() const { return *m_clock; }
    const QTimeZone& timeZone() const { return m_timeZone; }

    // --- Hooks --------------------------------------------------------------
    void setFinishTextSession(Hook hook);
    void setOnFirstRedaction(Hook hook);
    void setOnChange(Hook hook);
    void setRequestAppActivation(Hook hook);
    void setRequestOutputClose(Hook hook);
    void setOutputCloseIsBlocked(std::function<bool()> hook);
    void setPresentColorNotice(std::function<void(const QString&)> hook);
    void requestAppActivation() const;
    void presentColorNotice(const QString& text) const;
    // Runs the onChange hook, for collaborators (the canvas's pointer router)
    // whose own steps the bars must follow.
    void notifyChange() const;
    // Ends the open in-place text edit through its hook, when one is installed.
    void finishTextSession() const;
    // The zone quick-save names are written in; the system's by default.
    void setTimeZone(QTimeZone zone) { m_timeZone = std::move(zone); }

    // --- Document changes, transactions, history ------------------------------
    void mutateDocument(const Body& body);
    void addAnnotation(Annotation annotation);
    void beginEdit();
    void commitEdit();
    void cancelEdit();
    void undo();
    void redo();
    void confirmSelection();
    void finishPendingEdits();

    bool hasUnsavedChanges() const;
    double documentScale() const;
    bool containsRedaction() const;
    static AnnotationKind translatedKind(const AnnotationKind& kind, double dx, double dy);

    // --- Tool styles ----------------------------------------------------------
    VeskStyle style(VeskToolKind tool) const;
    void setCurrentColor(const VeskColor& color);
    static std::string styleKey(VeskToolKind tool);

    // --- Selection and object commands ------------------------------------------
    std::vector<QUuid> selectableObjectIDs() const;
    bool handleToolShortcut(const QString& characters, Qt::KeyboardModifiers modifiers);
    void selectNextObject(bool backward);
    void duplicateSelection(double dx, double dy);
    void deleteSelection();
    void nudge(double dx, double dy);
    void scheduleNudgeEnd();
    void finishNudge();
    void moveSelection(double dx, double dy);
    void setEndpoint(const QUuid& annotationID, bool isStart, VeskPoint point);
    void insertImages(const std::vector<QImage>& images);
    void moveSelectedLayer(bool forward);

    // --- Crop session -----------------------------------------------------------
    void beginCrop();
    void finishCrop(bool selectTool);
    void setCropRect(const VeskRect& rect);
    void setCropSize(double width, double height);
    std::optional<VeskSize> cropPixelSize() const;
    void restorePreCropZoom();
    // The crop bar's aspect menu: the new aspect, then the current size again
    // so that the width leads.
    void setCropAspect(CropAspect aspect);
    // The crop bar's Cancel and Esc: ends the session without touching the document.
    void cancelCrop();

    // --- Inspector ----------------------------------------------------------------
    VeskInspector inspector() const;
    void applyStyleChange(const VeskStyleChange& change, bool commit);

    // --- Outputs ----------------------------------------------------------------------
    // PNG and TIFF of the flattened document on one clipboard item. The new
    // contents are complete before the clipboard is touched, so a failure
    // leaves whatever the user had there. Throws VeskOutputError.
    void copyToPasteboard(Pasteboard& pasteboard, Qt::KeyboardModifiers modifiers);
    // Writes a new file (never replacing one) into the quick-save folder and
    // returns its path. The exporter's errors pass through; a file that
    // cannot be written (the folder, the disk) is a FileWriteError that names
    // the file and says why.
    std::filesystem::path quickSave(Qt::KeyboardModifiers modifiers, bool mayClose);
    void outputDidFinish(const VeskDocument& outputDocument, VeskOutputKind kind, Qt::KeyboardModifiers modifiers,
        bool mayClose);
    void markOutputCompleted();

    // --- Eyedropper -------------------------------------------------------------------
    // The sampler with its cached render, made on first use and kept for the
    // model's life.
    VeskColorPicker& colorPicker() const;
    // Copies the hex code of the colour under the point (document coordinates)
    // to the clipboard as plain text and tells the user through the colour
    // notice hook. None, with the clipboard untouched, outside the image or
    // when the clipboard refuses the write.
    std::optional<QString> pickColor(VeskPoint point, Pasteboard& pasteboard);

signals:
    void documentChanged();
    void historyChanged();
    void selectionChanged();
    void selectionIsExplicitChanged();
    void cropSessionChanged();
    void preCropZoomChanged();
    void hooksChanged();
    void isEditingTextChanged();
    void isPointerGestureActiveChanged();
    void activeToolChanged();
    void zoomChanged();
    void fitsWindowChanged();
    void stylesChanged();
    void currentColorChanged();
    void selectedEmojiChanged();
    void palettePresentedChanged();
    void acknowledgedDocumentChanged();
    void hasCompletedOutputChanged();
    void editingChanged();
    void editSnapshotChanged();
    void editSelectionChanged();
    void editSelectionIsExplicitChanged();
    void undoSelectionsChanged();
    void redoSelectionsChanged();
    void nudgeTaskChanged();
    void nudgingChanged();
    void nudgeSelectionChanged();
    void stylePreviewOwnsTransactionChanged();

private:
    // Stores the value and sends `changed` only when it differs.
    template <typename T>
    void assign(T& field, T value, void (VeskEditorModel::*changed)())
    {
        if (field == value)
            return;
        field = std::move(value);
        emit(this->*changed)();
    }
    void fireOnChange();
    void recordHistory(std::set<QUuid> ids, bool isExplicit);
    void refitTextAnnotations(const std::optional<VeskDocument>& reference);
    void restoreSelection(const std::optional<VeskSelectionEntry>& entry);
    void pruneSelection();
    void setEditing(bool editing);
    void setEditSnapshot(std::optional<VeskDocument> snapshot);
    void setPreCropZoom(std::optional<VeskZoomState> zoom);
    void setNudging(bool nudging);
    void setStylePreviewOwnsTransaction(bool owns);
    void loadStyles();
    void storeStyle(VeskToolKind tool, const VeskStyle& style);
    bool isBusy() const;

    VeskDocument m_document;
    VeskHistory m_history;
    std::set<QUuid> m_selection;
    bool m_selectionIsExplicit = false;
    std::optional<VeskCropSession> m_cropSession;
    std::optional<VeskZoomState> m_preCropZoom;
    std::optional<QUuid> m_rootLayerID;
    Hook m_finishTextSession;
    Hook m_onFirstRedaction;
    bool m_isEditingText = false;
    Hook m_requestAppActivation;
    bool m_isPointerGestureActive = false;
    VeskToolKind m_activeTool = VeskToolKind::select;
    double m_zoom = 1;
    bool m_fitsWindow = true;
    Hook m_onChange;
    Hook m_requestOutputClose;
    std::function<bool()> m_outputCloseIsBlocked;
    Defaults* m_defaults;
    std::function<void(const QString&)> m_presentColorNotice;
    std::map<VeskToolKind, VeskStyle> m_styles;
    VeskColor m_currentColor = VeskColor::defaultAnnotationColor;
    QString m_selectedEmoji;
    bool m_palettePresented = false;
    std::optional<VeskDocument> m_acknowledgedDocument;
    bool m_hasCompletedOutput = false;
    bool m_editing = false;
    std::optional<VeskDocument> m_editSnapshot;
    std::set<QUuid> m_editSelection;
    bool m_editSelectionIsExplicit = false;
    std::vector<VeskSelectionEntry> m_undoSelections;
    std::vector<VeskSelectionEntry> m_redoSelections;
    std::unique_ptr<TimerHandle> m_nudgeTask;
    bool m_nudging = false;
    std::set<QUuid> m_nudgeSelection;
    bool m_stylePreviewOwnsTransaction = false;
    Clock* m_clock;
    QTimeZone m_timeZone;
    // Shared so that this header need not see the sampler's definition.
    mutable std::shared_ptr<VeskColorPicker> m_colorPicker;
};

}
