#pragma once

#include "KivoVesk/VeskDocument.h"
#include "KivoVesk/VeskGeometryTypes.h"
#include "KivoVeskApp/Canvas/VeskCanvasPlacement.h"
#include "Platform/Clock.h"

#include <QtCore/QPoint>
#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtCore/QRectF>
#include <QtCore/QUuid>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QMimeData;
class QScrollArea;

namespace kivo {

class Pasteboard;
class VeskCanvasAccessibility;
class VeskDrawContext;
class VeskEditorModel;
class VeskInteractionRouter;
class VeskTextEditing;

// The editor's canvas: shows one model's document with its editing chrome and
// turns pointer, keyboard, context-menu and drop events into operations of the
// model, mostly through its interaction router. It is the document widget of a
// QScrollArea; y grows downward in view and document coordinates alike.
//
// The zoom and the fit flag live in the model; every mapping reads them afresh.
// Main thread only.
class VeskCanvasView : public QWidget {
    Q_OBJECT

public:
    using ModifierCallback = std::function<void(Qt::KeyboardModifiers)>;
    using ErrorCallback = std::function<void(const std::exception&)>;

    // The model must outlive the canvas. The canvas starts at the output size
    // of the model's document.
    explicit VeskCanvasView(VeskEditorModel& model, QWidget* parent = nullptr);
    ~VeskCanvasView() override;

    VeskEditorModel& model() const { return *m_model; }
    VeskInteractionRouter& router() const { return *m_router; }
    const std::shared_ptr<VeskInteractionRouter>& sharedRouter() const { return m_router; }

    // --- Callbacks of the window --------------------------------------------------
    void setOnSave(ModifierCallback callback) { m_onSave = std::move(callback); }
    void setOnSaveAs(ModifierCallback callback) { m_onSaveAs = std::move(callback); }
    // Receives the failures of copies and of drops; the canvas shows nothing itself.
    void setOnError(ErrorCallback callback) { m_onError = std::move(callback); }
    const ErrorCallback& onError() const { return m_onError; }

    // --- Injected platform effects ------------------------------------------------
    // The clipboard that copies write to; the desktop clipboard unless set.
    // Must outlive the canvas.
    void setPasteboard(Pasteboard& pasteboard) { m_pasteboard = &pasteboard; }
    Pasteboard& pasteboard();
    // Times the growth of a hovered handle; the system clock unless set.
    void setClock(Clock& clock) { m_clock = &clock; }
    Clock& clock() const { return *m_clock; }

    // --- The document as shown, and the mapping --------------------------------------
    // The model's document, without its crop and frame while a crop session is
    // open so that the whole canvas can be cropped.
    VeskDocument displayDocument() const;
    // The document's place in the widget now, from the model's zoom.
    VeskCanvasPlacement placement() const;
    VeskPoint documentPoint(const QPointF& fromView) const;
    QRectF viewRect(const VeskRect& fromDocument) const;
    // "W × H px" of the rectangle's size times scale, each side rounded.
    static QString dimensionText(const VeskRect& rect, double scale);

    // --- Layout and zoom ----------------------------------------------------------
    void updateLayout();
    // Keys and pinches stay within 0.05...4; a fit-to-window zoom may go down
    // to 0.0001.
    void setZoom(double zoom, bool fitsWindow);
    void magnify(double magnification);
    QScrollArea* enclosingScrollArea() const;

    // --- Drawing ------------------------------------------------------------------------
    // The box around a selected object that its outline follows and its handles
    // sit on, in document coordinates; none for an unknown id.
    std::optional<VeskRect> selectionRect(const QUuid& id) const;
    // The plain bounds of an annotation, else the frame of an image layer.
    std::optional<VeskRect> objectBounds(const QUuid& id) const;
    // The growth (0...1) of the handle drawn at this document point.
    double hoverAmount(const VeskPoint& point) const;
    void handleRouterVisualChange();
    void updateHoveredHandle();
    const std::optional<VeskPoint>& hoverPoint() const { return m_hoverPoint; }
    bool hoverAnimationRunning() const { return m_hoverAnimation.isActive(); }
    // The scale the document's rasterised parts are prepared at: zoom times the
    // window's pixel ratio, or times 2 when the canvas is not on screen.
    double renderScale() const;
    // One whole frame, as the paint event draws it, for a dirty rectangle in
    // view coordinates. The rendered document comes from a cached picture
    // that is made again only when what it shows changes (the document as
    // shown, zoom, pixel ratio, placement, appearance), so hover, selection and
    // other chrome repaints cost no document rendering; the cached picture is
    // copied only within the dirty rectangle.
    void drawCanvas(QPainter& painter, const QRectF& dirty);
    // Where the crop's size label stands, in view coordinates, and its text;
    // none without a crop session.
    std::optional<QRectF> cropLabelRect() const;

    // --- Keyboard, commands, menu, drops ---------------------------------------------------
    // The edit menu's actions; the modifiers come from the current event.
    void copyToPasteboard();
    void undo();
    void redo();
    void saveDocument();
    void saveDocumentAs();
    void beginTextEditing(const QUuid& annotationID, std::optional<VeskPoint> point, bool selectsWord);
    // The image-layer menu for a click at a view point; none where there is no
    // image layer or while cropping.
    std::unique_ptr<QMenu> contextMenu(const QPointF& viewPoint);
    void selectContextImage();
    void bringLayerForward();
    void sendLayerBackward();
    void deleteImageLayer();
    const std::optional<QUuid>& contextImageID() const { return m_contextImageID; }
    // Whether a drag carrying this data may be dropped (a copy), and the drop.
    static bool canAcceptDrop(const QMimeData& data);
    bool performDrop(const QMimeData& data);
    void nudgeWithArrowKey(int key, Qt::KeyboardModifiers modifiers);

    // --- In-place text editing ----------------------------------------------------------
    VeskTextEditing* textEditing() const { return m_textEditing.get(); }
    // Takes the open session out of the canvas, for the paths that end it.
    std::unique_ptr<VeskTextEditing> takeTextEditing();
    bool resizingEditedText() const { return m_resizingEditedText; }

    // --- Eyedropper ------------------------------------------------------------------------
    const std::optional<QPointF>& pickerPoint() const { return m_pickerPoint; }

    // --- Accessibility -----------------------------------------------------------------------
    void refreshAccessibility();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum class KeyEquivalent { baseClass, handled, notHandled };

    KeyEquivalent performKeyEquivalent(QKeyEvent& event, bool perform);
    void handleKeyDown(QKeyEvent& event);
    void handlePress(QMouseEvent& event);
    void updateModifierHover(Qt::KeyboardModifiers modifiers);
    void applyCursor();
    bool gestureInProgress() const;
    void reportError(const std::exception& error) const;
    void scrollObjectIntoView(const QUuid& id);

    // Drawing, in VeskCanvasViewDrawing.cpp.
    void drawSelectionChrome(VeskDrawContext& context);
    void drawHandles(VeskDrawContext& context, const std::vector<VeskPoint>& points, double fillAlpha);
    void drawSelectionOutline(VeskDrawContext& context, const VeskRect& rect);
    void drawHoverHighlight(VeskDrawContext& context);
    void drawTextEditFrame(VeskDrawContext& context);
    void drawCropOverlay(VeskDrawContext& context);
    void drawCropLabel(QPainter& painter);
    void drawLoupeIfPicking(QPainter& painter);
    const QImage& checkerTile(const QColor& light, const QColor& shade);
    void markHandleSquare(const VeskPoint& point);
    void runHoverAnimationStep(VeskPoint point);
    void renderDocument(VeskDrawContext& context);
    // The rendered document with what lies under it (background and
    // checkerboard) for this frame, made again when stale; null when the frame
    // cannot use one (text editing, a transformed painter, a see-through
    // background, a picture too large to keep).
    // Draws the checkerboard and the document into `part` (device pixels) of the kept picture.
    void paintDocumentPicture(QImage& image, const VeskDocument& shown, const QRect& deviceRect, const QRect& part,
        const QColor& background, const QColor& light, const QColor& shade);
    const QImage* cachedDocument(QPainter& painter, const QColor& background, const QColor& light,
        const QColor& shade, int appearance, QPoint& deviceOrigin);

    VeskEditorModel* m_model;
    std::shared_ptr<VeskInteractionRouter> m_router;
    ModifierCallback m_onSave;
    ModifierCallback m_onSaveAs;
    ErrorCallback m_onError;
    std::unique_ptr<VeskTextEditing> m_textEditing;
    bool m_resizingEditedText = false;
    std::unique_ptr<VeskCanvasAccessibility> m_accessibility;
    std::optional<QUuid> m_contextImageID;
    std::optional<VeskPoint> m_hoverPoint;
    std::optional<QPointF> m_pickerPoint;
    Clock::Instant m_hoverStartedAt {};
    TimerHandle m_hoverAnimation;
    int m_hoverAnimationStep = 0;
    struct Checkerboard {
        QColor light;
        QColor shade;
        QImage tile;
    };
    std::optional<Checkerboard> m_checkerboard;
    int m_checkerTileBuilds = 0;
    // Everything the cached picture depends on, compared as a whole before
    // each use: a document that differs in any way makes a new picture.
    struct DocumentPicture {
        VeskDocument document;
        double zoom = 0;
        double pixelRatio = 0;
        QRect deviceRect;
        QPointF offset;
        int appearance = 0;
        QColor background;
        QColor light;
        QColor shade;
        QImage image;
    };
    std::optional<DocumentPicture> m_documentPicture;
    bool m_documentPictureEnabled = true;
    int m_documentRenders = 0;
    int m_partialDocumentRenders = 0;

    Pasteboard* m_pasteboard = nullptr;
    std::unique_ptr<Pasteboard> m_ownPasteboard;
    Clock* m_clock;

    // Click counting: Qt reports double clicks but not their count.
    int m_clickCount = 0;
    qint64 m_lastPressTime = 0;
    QPointF m_lastPressPosition;
    bool m_leftButtonDown = false;

public:
    // How many times the checkerboard tile was made (tests).
    int checkerTileBuilds() const { return m_checkerTileBuilds; }
    // How many times the document was rendered for the canvas (tests).
    int documentRenders() const { return m_documentRenders; }
    // Renders of only the changed part of the kept picture (counted in documentRenders too).
    int partialDocumentRenders() const { return m_partialDocumentRenders; }
    // Draws every frame straight, without the cached picture (tests and
    // benchmarks comparing both ways).
    void setDocumentPictureEnabled(bool enabled);
};

}
